// Pooled symbolic states and clock guards.
//
// CreateCopyRecycle: one cycle takes a clean state from the pool, copies a
// populated state (sharing its zone) and gives both back; "allocs/cycle"
// counts heap allocations through the global operator new (0 expected in the
// steady state). GuardEvaluation/N: a ClockExpr of N constraints narrowing a
// state's zone, restored by sharing before every evaluation.

#include "allocation_counter.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "runtime/clock_expressions.h"
#include "runtime/expressions.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/symbolic_contexts.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "runtime/variable.h"



namespace {

// Both benchmarks build a Model, take its initial symbolic state, let time pass in it and run a
// warm-up before reading the allocation counter. The difference read after the loop therefore
// covers the timed iterations but not the set-up. States are created from the raw System pointer
// that Model owns, so the Model is declared first and outlives them, and the long-lived state is
// recycled before the function returns.
struct Model {
    std::shared_ptr<System> system = std::make_shared<System>();
    explicit Model(int clocks)
    {
        // These two clocks take indices 0 and 1, so x0 gets index 2 and clock k gets 2 + k.
        // GuardEvaluation relies on this offset.
        system->addClockVariable("#t(0)", false, false, 0.0);
        system->addClockVariable("#time", false, false, 0.0);
        for (int k = 0; k < clocks; ++k) system->addClockVariable("x" + std::to_string(k), false, false, 0.0);
        for (int k = 0; k < 8; ++k) system->addStateVariable("v" + std::to_string(k), 0, 100, k, false);
        for (int k = 0; k < 3; ++k) {
            auto p = std::make_shared<Process>(system.get(), "P" + std::to_string(k), "T", 1);
            p->setLocation(0, system->locations.addLocation(k, 0, "l", {}, false, false, false));
            p->initial = p->locations[0];
            system->addProcess(p, false);
        }
    }
    dbm::cindex_t dim() const { return static_cast<dbm::cindex_t>(system->clocks.size()); }
};

void CreateCopyRecycle(benchmark::State& state)
{
    Model model(static_cast<int>(state.range(0)));
    System* system = model.system.get();
    SymbolicState* base = system->initialSymbolicState();
    base->delay();
    base->userWords = {1, 2};
    // Warm the pool and the zone allocators.
    for (int k = 0; k < 4; ++k) {
        // Two states are held at once, as in the timed loop. Recycling the first before taking the
        // second would warm the pool for one state only.
        SymbolicState* a = SymbolicState::create(system);
        SymbolicState* b = base->copy();
        SymbolicState::recycle(a);
        SymbolicState::recycle(b);
    }
    const uint64_t before = bench::allocationCount();
    for (auto _ : state) {
        SymbolicState* a = SymbolicState::create(system);
        SymbolicState* b = base->copy();
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        SymbolicState::recycle(a);
        SymbolicState::recycle(b);
    }
    const uint64_t made = bench::allocationCount() - before;
    // Dividing as doubles keeps rare allocations visible: 5 in 1000 cycles gives 0.005, not 0.
    state.counters["allocs/cycle"] = static_cast<double>(made) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations());
    SymbolicState::recycle(base);
}
// With the two fixed clocks these sizes give 4, 10 and 32 clocks.
BENCHMARK(CreateCopyRecycle)->Arg(2)->Arg(8)->Arg(30);

void GuardEvaluation(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    Model model(10);
    System* system = model.system.get();
    SymbolicState* s = system->initialSymbolicState();
    s->delay();
    // Evaluation narrows s->zone, so without this saved zone later iterations would meet
    // constraints that already hold.
    const dbm::fed_t start = s->zone;
    std::vector<ClockExprRecord> records;
    for (int k = 0; k < n; ++k) {
        // For k = 0 this is clock 2 with bound 10, for k = 9 clock 11 with bound 19. Clock 11 is
        // the last one of Model(10), so n must not exceed 10.
        const int32_t clock = 2 + k;
        IntervalSet one{{clock, clock}};
        records.emplace_back(makeConstant(clock), makeConstant(0), makeConstant(10 + k), false, one, IntervalSet(),
                             10 + k, 10 + k, IntervalSet());
    }
    auto guard = std::make_shared<ClockExpr>(std::move(records));
    SymbolicEvalContext context(s);
    guard->evaluate(context);  // warm the allocators
    s->zone = start;
    const uint64_t before = bench::allocationCount();
    for (auto _ : state) {
        benchmark::DoNotOptimize(guard->evaluate(context));
        // The restore is inside the timed region, so its cost is part of every result.
        s->zone = start;
    }
    const uint64_t made = bench::allocationCount() - before;
    state.counters["allocs/eval"] = static_cast<double>(made) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations());
    SymbolicState::recycle(s);
}
BENCHMARK(GuardEvaluation)->DenseRange(1, 10);

}  // namespace

BENCHMARK_MAIN();
