// The randomized search: random walks of up to 262144 steps under each
// heuristic (walks and steps per second, heap allocations per step), and the
// time to the first success of a whole search on a goal at depth 100.

#include "../tests/support/test_backends.h"
#include "../tests/support/test_job.h"
#include "driver/model_checker.h"
#include "sampling/rand_options.h"
#include "model/builders/property_builder.h"
#include "model/document/document.h"
#include "model/document_entry_points.h"
#include "pipeline/property_keys.h"
#include "runtime/concrete_state.h"
#include "runtime/system.h"
#include "statistical/random/rand_simulator.h"
#include "statistical/random/random_walker.h"
#include "zones/random_seed.h"

#include "allocation_counter.h"
#include "smc_models.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace {

using velmor::test::TestJob;

// The document is declared before the checker that is built from it, so on destruction the checker
// goes first.
struct Compiled {
    ZOLT::Document document;
    std::shared_ptr<ModelChecker> checker;

    explicit Compiled(const std::string& xml)
    {
        // A non-zero return and a non-empty error list both count as failure. The conditional in
        // the message covers a failing return with no recorded error, where front() on the empty
        // list would be undefined.
        if (ZOLT::parse_xml_buffer(xml.c_str(), document, true, {}) != 0 || !document.errors.empty())
            throw std::runtime_error("model: " + (document.errors.empty() ? "" : document.errors.front().msg));
        // The order matters: the checker is initialised and prepared here, so that system() and
        // job() can be used as soon as the constructor returns.
        checker = std::make_shared<ModelChecker>(document, VerificationOptions(), velmor::test::symbolicBackends());
        checker->initialise();
        checker->prepare(false);
    }
    System& system() { return *checker->getSystem(); }
    // Parses the text with a fresh builder and moves the last property out of it into a job. The
    // query must yield at least one property, since back() needs a non-empty list. prepareQuery
    // runs before the job is returned, so the caller can hand expression(0) straight to a search.
    std::shared_ptr<TestJob> job(const std::string& query)
    {
        auto builder = checker->makePropertyBuilder();
        builder->parse(query.c_str());
        auto made = std::make_shared<TestJob>(std::move(builder->getProperties().back()));
        checker->prepareQuery(made);
        return made;
    }
};

/// One process counting its steps, one step per one or two time units.
std::string counter()
{
    using namespace smc_bench;
    // The guard x >= 1 and the invariant x <= 2 confine each firing to one or two time units after
    // the last reset. Every firing adds one to n, so n == 100 first holds after exactly 100
    // transitions. The modulo wraps 99999 to 0 and so keeps n within its declared range.
    return nta("int[0,100000] n;",
               "<template><name>C</name><declaration>clock x;</declaration>" + location("a", "A", "x &lt;= 2") +
                   "<init ref=\"a\"/>" + edge("a", "a", "x &gt;= 1", "", "x = 0, n = (n + 1) % 100000") + "</template>",
               "system C;");
}

// Arguments: heuristic, model (0 guards and invariants, 1 broadcast).
void BM_RandomWalk(benchmark::State& state)
{
    Compiled model(state.range(1) == 0 ? smc_bench::guardsAndInvariants() : smc_bench::broadcast());
    // A fixed seed makes repeated calls of this benchmark start from the same random sequence.
    setRandomSeed(1);
    RandOptions options;
    options.heuristic = static_cast<RandHeuristic>(state.range(0));
    RandomWalker walker(model.system().shared_from_this(), false, options);
    // The start token is added once; the warm-up and all timed walks below use this same walker.
    walker.addToken(*ConcreteState::makeInitial(&model.system()));
    WalkMonitor monitor(nullptr);
    constexpr uint32_t depth = 262144;
    walker.walk(monitor, depth);  // warm the buffers
    // Read after the warm-up walk, so that allocations made while buffers first grow stay out of
    // allocs/step.
    const uint64_t before = bench::allocationCount();
    uint64_t walks = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(walker.walk(monitor, depth));
        ++walks;
    }
    // Takes each walk at its full depth: 10 walks count as 2621440 steps. The models must
    // therefore keep firing for the whole walk.
    const double steps = static_cast<double>(walks) * depth;
    state.counters["walks/s"] = benchmark::Counter(static_cast<double>(walks), benchmark::Counter::kIsRate);
    state.counters["steps/s"] = benchmark::Counter(steps, benchmark::Counter::kIsRate);
    state.counters["allocs/step"] = static_cast<double>(bench::allocationCount() - before) / steps;
}
// Five heuristics times two models give ten runs. The first argument is cast to RandHeuristic
// unchecked, so 0 to 4 must be values of that enum.
BENCHMARK(BM_RandomWalk)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})
    ->ArgNames({"heuristic", "model"})
    ->Unit(benchmark::kMillisecond);

// The whole search until the goal at depth 100 is found (walk 34, bound 128).
void BM_FirstSuccess(benchmark::State& state)
{
    Compiled model(counter());
    auto job = model.job("E<> n == 100");
    // The options, the feedback string and the system are handed to the search by address, so they
    // are declared outside the loop and outlive each search.
    RandOptions options;
    options.heuristic = static_cast<RandHeuristic>(state.range(0));
    std::string feedback;
    uint64_t seed = 1;
    for (auto _ : state) {
        // The seed moves on with each iteration (1, 2, 3, ...), so the time is an average over
        // different random searches, while a rerun repeats the same series.
        setRandomSeed(static_cast<uint32_t>(seed++));
        // A new search per iteration, since its walk count and progress must start afresh. All
        // properties are set before start(), and the initial state is put in after it.
        RandSimulator search;
        search.setProperty({pipeline::keys::SYSTEM, &model.system()});
        search.setProperty({pipeline::keys::EXPRESSION, job->expression(0).get()});
        search.setProperty({pipeline::keys::FEEDBACK, &feedback});
        search.setProperty({pipeline::keys::RANDOPTIONS, &options});
        search.start();
        auto initial = ConcreteState::makeInitial(&model.system());
        // SkipWithError does not leave the loop body: finish() still runs for this search, and the
        // loop ends afterwards.
        if (!search.put(initial.get())) state.SkipWithError("goal not found");
        search.finish();
        // Overwritten in each iteration, so the reported value is the number of walks of the last
        // search.
        state.counters["walks"] = static_cast<double>(search.walks);
    }
}
BENCHMARK(BM_FirstSuccess)->DenseRange(0, 4)->ArgName("heuristic")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
