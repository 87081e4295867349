// Observed values and comparisons: expected values E[<=100; 1000] over an
// integer and over a double that every transition changes, the same over a
// value that no transition changes (dependency tracking skips its
// evaluation), the dynamic-template path where every transition counts as a
// change, and a parametric comparison of 200 horizons.

#include "../tests/support/test_backends.h"
#include "../tests/support/test_job.h"
#include "driver/model_checker.h"
#include "model/builders/property_builder.h"
#include "model/document/document.h"
#include "model/document_entry_points.h"
#include "runtime/system.h"
#include "statistical/checker_registration.h"
#include "zones/random_seed.h"

#include "smc_models.h"

#include <benchmark/benchmark.h>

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
using namespace smc_bench;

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
    std::shared_ptr<TestJob> job(const std::string& query)
    {
        auto builder = checker->makePropertyBuilder();
        builder->parse(query.c_str());
        if (builder->getProperties().empty()) throw std::runtime_error("query: " + query);
        return std::make_shared<TestJob>(std::move(builder->getProperties().back()));
    }
};

/// One process stepping at rate 1: n and d change with every transition,
/// still never; with `dynamic`, a dynamic template is declared (never spawned).
std::string stepper(bool dynamic)
{
    const std::string declaration =
        std::string("int n; int still = 4; double d;") + (dynamic ? " dynamic Spare();" : "");
    std::string templates = "<template><name>P</name>" + location("a", "A", "1", "exponentialrate") +
                            "<init ref=\"a\"/>" + edge("a", "a", "", "", "n = (n + 1) % 7, d = d + 0.5") +
                            "</template>";
    if (dynamic) templates += "<template><name>Spare</name>" + location("s", "S") + "<init ref=\"s\"/></template>";
    return nta(declaration, templates, "system P;");
}

/// Whole queries; runs/s counts the runs they made.
void runQueries(benchmark::State& bs, Compiled& c, const std::string& query)
{
    setRandomSeed(1);
    uint64_t runs = 0;
    for (auto _ : bs) {
        auto job = c.job(query);
        c.checker->run(job);
        runs += job->samples.empty() ? job->runs : job->samples.size();
    }
    // A comparison reports its runs only in its message.
    if (runs > 0) bs.counters["runs/s"] = benchmark::Counter(static_cast<double>(runs), benchmark::Counter::kIsRate);
}

/// 0: an integer, 1: a double, 2: a value no transition writes.
void BM_Expectation(benchmark::State& bs)
{
    static const char* const observed[] = {"n", "d", "still * 2"};
    Compiled c(stepper(false));
    bs.SetLabel(observed[bs.range(0)]);
    runQueries(bs, c, std::string("E[<=100; 1000](max: ") + observed[bs.range(0)] + ")");
}
BENCHMARK(BM_Expectation)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

/// The dynamic-template path: every transition counts as changing the value.
void BM_ExpectationDynamic(benchmark::State& bs)
{
    Compiled c(stepper(true));
    runQueries(bs, c, "E[<=100; 1000](max: still * 2)");
}
BENCHMARK(BM_ExpectationDynamic)->Unit(benchmark::kMillisecond);

/// A parametric comparison of 200 horizons (bucket options automatic).
void BM_Comparison200(benchmark::State& bs)
{
    Compiled c(stepper(false));
    runQueries(bs, c, "Pr[<=100](<> n == 6) >= Pr[<=100](<> d >= 40)");
}
BENCHMARK(BM_Comparison200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
