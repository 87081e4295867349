// Stochastic steps of the trace generator (delay sampling, the race, the edge
// choice with branch weights, receivers joining a sender, firing) on a
// hand-built system, with the heap allocations made per step.

#include "../tests/concrete/concrete_model.h"
#include "concrete/trace_generator.h"

#include "allocation_counter.h"

#include <benchmark/benchmark.h>

#include <limits>

namespace {

using namespace concrete_fixture;

/// Four processes with their own clocks cycling L0 -> L1 -> L0 under
/// invariants; P0 sends on a channel P1 listens to, P2 branches by weights.
struct Cycle {
    Model m{5};
    Cycle()
    {
        const int a = m.channel("a");
        for (int k = 0; k < 4; ++k) {
            Process& p = m.process("P" + std::to_string(k), 2);
            const int x = k + 2;
            m.invariant(p, 0, le(x, 3));
            m.invariant(p, 1, le(x, 2));
            if (k == 2) {
                Edge& e1 = m.edge(p, 0, 1, 0, nullptr, between(x, 1, 3), model::reset(static_cast<uint32_t>(x)));
                Edge& e2 = m.edge(p, 0, 1, 0, nullptr, between(x, 1, 3), model::reset(static_cast<uint32_t>(x)));
                e1.branchMark = e2.branchMark = 1;
                e1.setProbability(makeConstant(1), {});
                e2.setProbability(makeConstant(3), {});
            } else {
                m.edge(p, 0, 1, 0, nullptr, between(x, 1, 3), model::reset(static_cast<uint32_t>(x)));
            }
            m.edge(p, 1, 0, k == 0 ? a : 0, nullptr, between(x, 1, 2), model::reset(static_cast<uint32_t>(x)));
            if (k == 1) {
                m.edge(p, 0, 0, -a);
                m.edge(p, 1, 1, -a);
            }
        }
        m.finish();
    }
};

void BM_StochasticSteps(benchmark::State& bs)
{
    Cycle c;
    VerificationOptions options;
    TraceGenerator g(*c.m.system, options);
    const ConcreteState origin = start(c.m);
    constexpr double horizon = std::numeric_limits<double>::infinity();
    g.prepareRun(origin);
    for (int k = 0; k < 1000; ++k) g.step(horizon);  // grow every buffer
    uint64_t steps = 0;
    const uint64_t before = bench::allocationCount();
    for (auto _ : bs) {
        const auto r = g.step(horizon);
        benchmark::DoNotOptimize(r);
        if (++steps % 100000 == 0) g.prepareRun(origin);  // keep the clocks small
    }
    bs.SetItemsProcessed(static_cast<int64_t>(steps));
    bs.counters["allocs/step"] =
        static_cast<double>(bench::allocationCount() - before) / static_cast<double>(steps ? steps : 1);
}
BENCHMARK(BM_StochasticSteps);

}  // namespace

BENCHMARK_MAIN();
