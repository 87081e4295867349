// Successor generation through transition -> copy -> successor -> delay over a
// recorded set of states of a hand-built system, with the heap allocations
// made per successor (counted through allocation_counter.h).

#include "../tests/pipeline/model.h"
#include "pipeline/basic_filters.h"
#include "pipeline/delay_filter.h"
#include "pipeline/property_keys.h"
#include "pipeline/successor_filter.h"
#include "pipeline/transition_filter.h"
#include "runtime/symbolic_contexts.h"

#include "allocation_counter.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <new>
#include <vector>



namespace {

using namespace pipeline;
using model::Model;

/// Four processes, each with its own clock, cycling L0 -> L1 -> L0 with guards,
/// invariants and resets; P0 and P1 also meet on a channel, P2 and P3 on another.
struct Ring {
    Model m{4};
    Ring()
    {
        const int a = m.channel("a");
        const int b = m.channel("b");
        for (uint32_t k = 0; k < 4; ++k) {
            Process& p = m.process("P" + std::to_string(k), 2);
            const uint32_t x = k + 1;
            m.invariant(p, 0, model::bound(x, 0, 10));
            m.invariant(p, 1, model::bound(x, 0, 5));
            m.edge(p, 0, 1, 0, nullptr, model::bound(0, x, -2), model::reset(x));
            m.edge(p, 1, 0, 0, nullptr, model::bound(0, x, -1), model::reset(x));
            const int channel = k < 2 ? a : b;
            m.edge(p, 1, 1, k % 2 == 0 ? channel : -channel, nullptr, model::bound(0, x, -3));
        }
        m.finish();
    }
};

/// Collects successors (recording mode) or recycles them (measuring mode).
class Sinker : public Sink<Successor> {
public:
    bool put(Successor* s) override
    {
        ++count;
        if (keep != nullptr && keep->size() < limit) {
            keep->push_back(s->state);
        } else {
            SymbolicState::recycle(s->state);
        }
        return true;
    }
    std::vector<SymbolicState*>* keep = nullptr;
    size_t limit = 0;
    uint64_t count = 0;
};

struct Chain {
    TransitionFilter transitions;
    LazyCopyFilter copies;
    SuccessorFilter successors;
    DelayFilter delay;
    Sinker sink;
    explicit Chain(System* system)
    {
        transitions.setSink(&copies);
        copies.setSink(&successors);
        successors.setSink(&delay);
        delay.setSink(&sink);
        transitions.setProperty({keys::SYSTEM, system});
        transitions.start();
    }
};

void BM_SuccessorPipeline(benchmark::State& state)
{
    Ring ring;
    System* system = ring.m.system.get();
    Chain chain(system);

    // Record a set of reachable states, breadth first.
    std::vector<SymbolicState*> recorded;
    SymbolicState* s0 = ring.m.initial();
    s0->zone.setZero();
    s0->delay();
    {
        SymbolicEvalContext context(s0);
        system->checkInvariants(context, nullptr);
    }
    recorded.push_back(s0);
    const size_t wanted = 256;
    chain.sink.keep = &recorded;
    chain.sink.limit = wanted;
    for (size_t i = 0; i < recorded.size() && recorded.size() < wanted; ++i) chain.transitions.put(recorded[i]->clone());
    chain.sink.keep = nullptr;

    // Warm up the pool and the transition table.
    for (SymbolicState* s : recorded) chain.transitions.put(s->clone());

    uint64_t successors = 0;
    uint64_t allocated = 0;
    for (auto _ : state) {
        const uint64_t before = chain.sink.count;
        const uint64_t heap = bench::allocationCount();
        for (SymbolicState* s : recorded) chain.transitions.put(s->clone());
        allocated += bench::allocationCount() - heap;
        successors += chain.sink.count - before;
    }
    state.counters["successors/s"] = benchmark::Counter(static_cast<double>(successors), benchmark::Counter::kIsRate);
    state.counters["allocs/successor"] = static_cast<double>(allocated) / static_cast<double>(successors);
    state.counters["states"] = static_cast<double>(recorded.size());
    for (SymbolicState* s : recorded) SymbolicState::recycle(s);
}
BENCHMARK(BM_SuccessorPipeline);

}  // namespace

BENCHMARK_MAIN();
