// Whole simulate queries, simulate[<=100; 100]{...}, observing 1, 10 and 50
// expressions over the alternating processes of smc_models.h: runs per
// second and the points each run keeps after thinning, with the heap
// allocations per run.

#include "../tests/support/test_backends.h"
#include "../tests/support/test_job.h"
#include "driver/model_checker.h"
#include "driver/jobs/verification_job.h"
#include "model/builders/property_builder.h"
#include "model/document/document.h"
#include "model/document_entry_points.h"
#include "model/parsing/position_tracker.h"
#include "runtime/system.h"
#include "statistical/checker_registration.h"
#include "zones/random_seed.h"

#include "allocation_counter.h"
#include "smc_models.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace {

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid for every checker made from it.
const QueryBackends& statisticalBackends()
{
    static const QueryBackends table = velmor::test::backends(makeStatisticalChecker);
    return table;
}

using velmor::test::TestJob;

/// simulate[<=100; 100] over n, n + 1, ..., n + k - 1: every series changes
/// at every transition.
std::string query(int64_t k)
{
    // The first term goes in without a comma: k = 3 gives simulate[<=100; 100]{n + 0, n + 1, n +
    // 2}.
    std::string q = "simulate[<=100; 100]{";
    for (int64_t i = 0; i < k; ++i) q += (i ? ", n + " : "n + ") + std::to_string(i);
    return q + "}";
}

void BM_Simulate(benchmark::State& bs)
{
    // The tracker is global and the benchmark function is entered more than once per process, so
    // it is restarted before each parse of the model.
    ZOLT::position_tracker.restart();
    ZOLT::Document document;
    if (ZOLT::parse_xml_buffer(smc_bench::ratesOnly().c_str(), document, true, {}) != 0 || !document.errors.empty())
        throw std::runtime_error("model does not load");
    auto checker = std::make_shared<ModelChecker>(document, VerificationOptions(), statisticalBackends());
    checker->initialise();
    checker->prepare(false);
    const std::string text = query(bs.range(0));
    uint64_t runs = 0, points = 0, allocated = 0;
    // Seeded once before the loop: later iterations continue the random sequence and do not repeat
    // the first one's runs.
    setRandomSeed(1);
    for (auto _ : bs) {
        auto builder = checker->makePropertyBuilder();
        builder->parse(text.c_str());
        // Running a query stores its status and series in the job, so each iteration parses the
        // text anew. This parsing is timed, but the heap count is read after it and leaves it out
        // of allocs/run.
        auto job = std::make_shared<TestJob>(std::move(builder->getProperties().back()));
        const uint64_t heap = bench::allocationCount();
        checker->run(job);
        allocated += bench::allocationCount() - heap;
        // Stops the benchmark program on failure, since figures from a failed query would mean
        // nothing.
        if (job->status != ZOLT::SATISFIED) throw std::runtime_error("simulate failed");
        runs += job->simulation->runsTried;
        // Each series holds its own list of runs, so points adds up over all observed expressions:
        // 10 series keeping 20 points each in a run give 200 points/run.
        for (const auto& series : job->simulation->series)
            for (const auto& run : series.runs) points += run.size();
    }
    // Replaces zero runs by 1 to avoid a division by zero.
    const double perRun = static_cast<double>(runs ? runs : 1);
    bs.counters["runs/s"] = benchmark::Counter(static_cast<double>(runs), benchmark::Counter::kIsRate);
    bs.counters["points/run"] = static_cast<double>(points) / perRun;
    bs.counters["allocs/run"] = static_cast<double>(allocated) / perRun;
}
BENCHMARK(BM_Simulate)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
