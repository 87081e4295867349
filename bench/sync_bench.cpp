// Successor generation through the broadcast successor filter and through the
// priority filter on hand-built systems, with the heap allocations made per
// successor.

#include "../tests/pipeline/model.h"
#include "allocation_counter.h"
#include "pipeline/basic_filters.h"
#include "pipeline/broadcast_successor_filter.h"
#include "pipeline/priority_filter.h"
#include "pipeline/property_keys.h"
#include "pipeline/successor_filter.h"
#include "pipeline/transition_filter.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace pipeline;
using model::Model;

class Recycler : public Sink<Successor> {
public:
    bool put(Successor* s) override
    {
        if (s == nullptr) return true;
        ++count;
        SymbolicState::recycle(s->state);
        return true;
    }
    uint64_t count = 0;
};

void measure(benchmark::State& state, TransitionFilter& first, Recycler& sink, SymbolicState* source)
{
    for (int i = 0; i < 64; ++i) first.put(source->clone());  // warm the pools and the transition table
    uint64_t successors = 0;
    uint64_t allocated = 0;
    for (auto _ : state) {
        const uint64_t before = sink.count;
        const uint64_t heap = bench::allocationCount();
        first.put(source->clone());
        allocated += bench::allocationCount() - heap;
        successors += sink.count - before;
    }
    state.counters["successors/s"] = benchmark::Counter(static_cast<double>(successors), benchmark::Counter::kIsRate);
    state.counters["allocs/successor"] = static_cast<double>(allocated) / static_cast<double>(successors);
    SymbolicState::recycle(source);
}

/// A bus: one sender, `receivers` receivers each with its own clock guard
/// x_k >= 5, so every broadcast splits into 2^receivers parts; plus one plain edge.
void BM_BroadcastSuccessors(benchmark::State& state)
{
    const int receivers = static_cast<int>(state.range(0));
    Model m(receivers);
    const int b = m.channel("b", true);
    Process& sender = m.process("S", 2);
    m.edge(sender, 0, 1, b);
    m.edge(sender, 0, 0, 0, nullptr, model::bound(0, 1, -1));
    for (int k = 0; k < receivers; ++k) {
        Process& r = m.process("R" + std::to_string(k), 2);
        m.edge(r, 0, 1, -b, nullptr, model::bound(0, static_cast<uint32_t>(k + 1), -5));
    }
    m.finish();
    TransitionFilter transitions;
    LazyCopyFilter copy;
    SuccessorFilterBroadcast successors;
    Recycler sink;
    transitions.setSink(&copy);
    copy.setSink(&successors);
    successors.setSink(&sink);
    transitions.setProperty({keys::SYSTEM, m.system.get()});
    successors.setProperty({keys::SYSTEM, m.system.get()});
    transitions.start();
    measure(state, transitions, sink, m.initial());
}
BENCHMARK(BM_BroadcastSuccessors)->Arg(1)->Arg(3);

/// Four processes of priorities 0..3 with one clock-guarded internal edge each
/// (timed: every class cuts the zone) or without clocks (untimed).
void BM_PrioritySuccessors(benchmark::State& state)
{
    const bool timed = state.range(0) != 0;
    Model m(timed ? 1 : 0);
    for (int k = 0; k < 4; ++k) {
        Process& p = m.process("P" + std::to_string(k), 2);
        p.priority = k;
        m.edge(p, 0, 1, 0, nullptr, timed ? model::bound(0, 1, -(8 - 2 * k), true) : nullptr);
    }
    m.system->prioritised = true;
    m.system->totalPriorityOrder = true;
    m.system->channelPriorities.assign(1, false);
    m.finish();
    TransitionFilter transitions;
    PriorityFilter priorities;
    SuccessorFilter successors;
    Recycler sink;
    transitions.setSink(&priorities);
    priorities.setSink(&successors);
    successors.setSink(&sink);
    transitions.setProperty({keys::SYSTEM, m.system.get()});
    priorities.setProperty({keys::SYSTEM, m.system.get()});
    transitions.start();
    measure(state, transitions, sink, m.initial());
}
BENCHMARK(BM_PrioritySuccessors)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
