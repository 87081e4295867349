// Simulation runs of statistical checking beside bare stochastic steps, on
// four models of our own: runs of 100 time units, driven by the trace
// generator alone and by the goal-monitored run, and whole probability
// estimations (Pr[<=100](<> false): every run lasts the whole bound), with
// the heap allocations made per step (per run for whole queries, whose
// set-up allocates). Two more: a loop whose guard reads a double bound beside
// its integer twin, and the time at which such a guard fires under several
// discretizations (it opens at an exact time, which stepping would overshoot).

#include "../tests/support/test_backends.h"
#include "../tests/support/test_job.h"
#include "concrete/trace_generator.h"
#include "driver/model_checker.h"
#include "model/builders/property_builder.h"
#include "model/document/document.h"
#include "model/document_entry_points.h"
#include "runtime/concrete_state.h"
#include "runtime/system.h"
#include "statistical/checker_registration.h"
#include "statistical/run_monitors.h"
#include "statistical/single_run.h"
#include "zones/random_seed.h"

#include "allocation_counter.h"
#include "smc_models.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

const QueryBackends& statisticalBackends()
{
    static const QueryBackends table = velmor::test::backends(makeStatisticalChecker);
    return table;
}

using velmor::test::TestJob;

struct Compiled {
    ZOLT::Document document;
    std::shared_ptr<ModelChecker> checker;

    explicit Compiled(const std::string& xml)
    {
        if (ZOLT::parse_xml_buffer(xml.c_str(), document, true, {}) != 0 || !document.errors.empty())
            throw std::runtime_error("model: " + (document.errors.empty() ? "" : document.errors.front().msg));
        checker = std::make_shared<ModelChecker>(document, VerificationOptions(), statisticalBackends());
        checker->initialise();
        checker->prepare(false);
    }
    System& system() { return *checker->getSystem(); }
    std::shared_ptr<TestJob> job(const std::string& query)
    {
        auto builder = checker->makePropertyBuilder();
        builder->parse(query.c_str());
        auto made = std::make_shared<TestJob>(std::move(builder->getProperties().back()));
        return made;
    }
};

std::string modelOf(int64_t index)
{
    switch (index) {
    case 0: return smc_bench::ratesOnly();
    case 1: return smc_bench::guardsAndInvariants();
    case 2: return smc_bench::broadcast();
    default: return smc_bench::hybridRates();
    }
}

const char* nameOf(int64_t index)
{
    static const char* const names[] = {"rates", "guards+invariants", "broadcast", "hybrid"};
    return names[index];
}

/// Counts the transitions of a monitored run.
struct CountingMonitor : GoalMonitor<TimeBound> {
    using GoalMonitor::GoalMonitor;
    uint64_t transitions = 0;
    bool afterTransition(const ConcreteState& state, const std::vector<Edge*>& edges)
    {
        ++transitions;
        return GoalMonitor::afterTransition(state, edges);
    }
};

void report(benchmark::State& bs, uint64_t runs, uint64_t steps, uint64_t allocated)
{
    bs.SetLabel(nameOf(bs.range(0)));
    bs.counters["runs/s"] = benchmark::Counter(static_cast<double>(runs), benchmark::Counter::kIsRate);
    bs.counters["steps/s"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
    bs.counters["allocs/step"] = static_cast<double>(allocated) / static_cast<double>(steps ? steps : 1);
}

/// Runs of 100 time units by the generator's own step, one run per iteration.
void BM_BareRuns(benchmark::State& bs)
{
    Compiled c(modelOf(bs.range(0)));
    TraceGenerator g(c.system(), c.checker->getOptions());
    const auto origin = ConcreteState::makeInitial(&c.system());
    const uint32_t clock = static_cast<uint32_t>(c.system().timeClock);
    auto run = [&] {
        uint64_t steps = 0;
        g.prepareRun(*origin);
        while (g.currentState->getValuation()[clock] < 100) {
            g.step(100);
            ++steps;
        }
        return steps;
    };
    for (int k = 0; k < 50; ++k) run();  // grow every buffer
    uint64_t runs = 0, steps = 0, allocated = 0;
    for (auto _ : bs) {
        const uint64_t heap = bench::allocationCount();
        steps += run();
        allocated += bench::allocationCount() - heap;
        ++runs;
    }
    report(bs, runs, steps, allocated);
}
BENCHMARK(BM_BareRuns)->DenseRange(0, 3);

/// What timed runs under a goal monitor came to.
struct MonitoredFigures {
    uint64_t runs = 0, transitions = 0, allocated = 0;
};

/// Times runs of Pr[<=limit](<> false) through runOnce under its goal
/// monitor, after `warmup` untimed ones.
MonitoredFigures timeMonitoredRuns(benchmark::State& bs, Compiled& c, int32_t limit, int warmup)
{
    auto job = c.job("Pr[<=" + std::to_string(limit) + "](<> false)");
    c.checker->prepareQuery(job);
    TraceGenerator g(c.system(), c.checker->getOptions());
    CountingMonitor monitor(c.system(), job->expression(0),
                            TimeBound{static_cast<uint32_t>(c.system().timeClock), limit});
    monitor.job = job;
    const auto origin = ConcreteState::makeInitial(&c.system());
    for (int k = 0; k < warmup; ++k) runOnce(g, *origin, monitor);
    MonitoredFigures figures;
    monitor.transitions = 0;
    for (auto _ : bs) {
        const uint64_t heap = bench::allocationCount();
        runOnce(g, *origin, monitor);
        figures.allocated += bench::allocationCount() - heap;
        ++figures.runs;
    }
    figures.transitions = monitor.transitions;
    return figures;
}

/// The same runs through runOnce under the goal monitor of Pr[<=100](<> false).
void BM_MonitoredRuns(benchmark::State& bs)
{
    Compiled c(modelOf(bs.range(0)));
    const MonitoredFigures f = timeMonitoredRuns(bs, c, 100, 50);
    report(bs, f.runs, f.transitions, f.allocated);
}
BENCHMARK(BM_MonitoredRuns)->DenseRange(0, 3);

/// Whole estimations of Pr[<=100](<> false) at epsilon 0.05 and 0.01.
void BM_Estimation(benchmark::State& bs)
{
    Compiled c(modelOf(bs.range(0)));
    VerificationOptions options = c.checker->getOptions();
    options.epsilon = bs.range(1) == 5 ? 0.05 : 0.01;
    options.silenceProgress = false;  // the job counts every delay and transition
    c.checker->setOptions(options);
    uint64_t runs = 0, units = 0, allocated = 0;
    setRandomSeed(1);
    for (auto _ : bs) {
        auto job = c.job("Pr[<=100](<> false)");
        const uint64_t heap = bench::allocationCount();
        c.checker->run(job);
        allocated += bench::allocationCount() - heap;
        runs += job->runs;
        units += static_cast<uint64_t>(job->steps);
    }
    // Steps here are delays and transitions, as the job counts them.
    report(bs, runs, units, allocated);
    bs.counters["runs/query"] = static_cast<double>(runs) / static_cast<double>(bs.iterations());
    bs.counters["allocs/run"] = static_cast<double>(allocated) / static_cast<double>(runs ? runs : 1);
}
BENCHMARK(BM_Estimation)->ArgsProduct({{0, 1, 2, 3}, {5, 1}})->Unit(benchmark::kMillisecond);

/// Runs of Pr[<=T](<> false) over the loop whose guard reads a double bound
/// (arg 1) beside its integer twin (arg 0), for T = range(1).
void BM_GuardLoop(benchmark::State& bs)
{
    const bool doubleBound = bs.range(0) == 1;
    Compiled c(smc_bench::guardLoop(doubleBound));
    const MonitoredFigures f = timeMonitoredRuns(bs, c, static_cast<int32_t>(bs.range(1)), 20);
    bs.counters["runs/s"] = benchmark::Counter(static_cast<double>(f.runs), benchmark::Counter::kIsRate);
    bs.counters["allocs/step"] =
        static_cast<double>(f.allocated) / static_cast<double>(f.transitions ? f.transitions : 1);
    bs.SetLabel(doubleBound ? "double bound" : "integer bound");
}
BENCHMARK(BM_GuardLoop)->ArgsProduct({{0, 1}, {10, 1000}});

/// The time at which a guard over a double opens and fires (sqrt(2)), at
/// discretization 1/range(0): "late" is the largest distance from it seen.
void BM_GuardOpening(benchmark::State& bs)
{
    Compiled c(smc_bench::guardOpening());
    VerificationOptions options = c.checker->getOptions();
    options.discretization = 1.0 / static_cast<double>(bs.range(0));
    TraceGenerator g(c.system(), options);
    const auto origin = ConcreteState::makeInitial(&c.system());
    const uint32_t clock = static_cast<uint32_t>(c.system().timeClock);
    double late = 0;
    for (auto _ : bs) {
        g.prepareRun(*origin);
        g.step(10);
        late = std::max(late, std::fabs(g.currentState->getValuation()[clock] - std::sqrt(2.0)));
    }
    bs.counters["late"] = late;
}
BENCHMARK(BM_GuardOpening)->Arg(10)->Arg(100)->Arg(300);

}  // namespace

BENCHMARK_MAIN();
