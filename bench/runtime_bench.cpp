// Transition interning (hits and misses) and the urgent-transition test of
// discrete states with many processes.

#include "runtime/discrete_state.h"
#include "runtime/edge.h"
#include "runtime/expressions.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/system.h"
#include "runtime/transition.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

// Two-edge arrays made of fake, never dereferenced edge pointers.
Edge* fake(uintptr_t i) { return reinterpret_cast<Edge*>(i * 16 + 16); }

// Measures insertion into an empty table. The pairs (i, i + 1) differ for every i, so after the
// clearing none of the n calls can find an earlier entry.
void BM_InternMiss(benchmark::State& state)
{
    const auto n = static_cast<uintptr_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        // Emptying the table costs time that grows with the previous iteration's entries, hence
        // the paused timer.
        Transition::clearTable();
        state.ResumeTiming();
        for (uintptr_t i = 0; i < n; ++i) {
            // The null pointer ends the array. The offset of 16 in fake() keeps the real entries
            // non-null: i = 0 gives 16 and 32, so the list does not end early.
            Edge* arr[] = {fake(i), fake(i + 1), nullptr};
            benchmark::DoNotOptimize(Transition::intern(arr));
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
    // Leaves no entries made of fake pointers behind for the next benchmark.
    Transition::clearTable();
}
BENCHMARK(BM_InternMiss)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);

// The table is filled with n pairs before timing starts; the timed loop then asks for the same
// pairs again in turn.
void BM_InternHit(benchmark::State& state)
{
    const auto n = static_cast<uintptr_t>(state.range(0));
    Transition::clearTable();
    for (uintptr_t i = 0; i < n; ++i) {
        Edge* arr[] = {fake(i), fake(i + 1), nullptr};
        Transition::intern(arr);
    }
    uintptr_t i = 0;
    for (auto _ : state) {
        Edge* arr[] = {fake(i), fake(i + 1), nullptr};
        benchmark::DoNotOptimize(Transition::intern(arr));
        // Wraps before an unseen pair comes up: with n = 1000, i goes from 999 back to 0, as the
        // pair starting at 1000 was not interned and would be a miss.
        if (++i == n)
            i = 0;
    }
    // One lookup per iteration here, against n per iteration in the miss benchmark.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    Transition::clearTable();
}
BENCHMARK(BM_InternHit)->RangeMultiplier(10)->Range(1000, 1000000);

// n processes, each in a location with one urgent send and one urgent receive
// whose guards are false, so the test has to look at every pair.
void BM_HasEnabledUrgentTransition(benchmark::State& state)
{
    const auto n = static_cast<int>(state.range(0));
    auto system = std::make_shared<System>();
    // The channel number is used with both signs below, so it must not be zero: the two edges
    // would then carry the same synchronisation.
    const int32_t ch = system->addChannel(true, false, "u");
    std::vector<std::shared_ptr<Process>> processes;
    for (int p = 0; p < n; ++p) {
        auto proc = std::make_shared<Process>(system.get(), "P" + std::to_string(p), "T", 1);
        system->addProcess(proc, false);
        Location* l = system->locations.addLocation(proc->index, 0, "L", {}, false, false, false);
        proc->setLocation(0, l);
        // The urgent sets are filled in by hand because the system is assembled directly, without
        // a model being compiled. They are the same in every location, so no process can be ruled
        // out by them.
        l->urgentSend.assign(1, 1u);
        l->urgentReceive.assign(1, 1u);
        for (int32_t sync : {ch, -ch}) {
            auto e = std::make_shared<Edge>();
            e->source = l;
            e->process = proc.get();
            // The constant 0 makes the guard false, so the test finds no enabled pair and cannot
            // stop early.
            e->setGuard(makeConstant(0), makeConstant(1), {});
            e->setSync(makeConstant(sync), {}, {});
            l->urgentEdges.push_back(e);
            proc->edges.push_back(e);
        }
        processes.push_back(proc);
    }
    // Created once all n processes are in the system; the loop after it then places each process
    // in its single location.
    DiscreteState s(system.get());
    for (int p = 0; p < n; ++p)
        s.setLocation(p, processes[p]->locations[0]);
    for (auto _ : state)
        benchmark::DoNotOptimize(s.hasEnabledUrgentTransition());
    state.SetComplexityN(n);
}
// Sizes 4, 16, 64 and 256. At 256 there are 256 * 255 = 65280 ordered pairs of distinct processes,
// and Complexity() fits the growth of the times against n.
BENCHMARK(BM_HasEnabledUrgentTransition)->RangeMultiplier(4)->Range(4, 256)->Complexity();

}  // namespace

BENCHMARK_MAIN();
