// MITL progression: formulas with until and release nested in each other,
// progressed over a stream of observations (a delay of one time unit, then
// a transition that changes n) and over whole simulation runs under the MITL
// run monitor, with the heap allocations made per observation (0 expected:
// sub-trees are shared and new nodes come from the node pool).

#include "../tests/support/test_backends.h"
#include "../tests/support/test_job.h"
#include "concrete/trace_generator.h"
#include "driver/model_checker.h"
#include "model/builders/property_builder.h"
#include "model/document/document.h"
#include "model/document_entry_points.h"
#include "runtime/concrete_state.h"
#include "runtime/evaluation_context.h"
#include "runtime/mitl_formula.h"
#include "runtime/system.h"
#include "runtime/variable.h"
#include "statistical/checker_registration.h"
#include "statistical/mitl/alterator.h"
#include "statistical/mitl/mitl_monitor.h"
#include "statistical/single_run.h"
#include "zones/random_seed.h"

#include "allocation_counter.h"
#include "smc_models.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_set>

namespace {

const QueryBackends& statisticalBackends()
{
    static const QueryBackends table = velmor::test::backends(makeStatisticalChecker);
    return table;
}

using velmor::test::TestJob;

/// n counts the time units, modulo 100.
std::string counter()
{
    using namespace smc_bench;
    return nta("clock x; int n;",
               "<template><name>C</name>" + location("c", "Count", "x &lt;= 1") + "<init ref=\"c\"/>" +
                   edge("c", "c", "x &gt;= 1", "", "x = 0, n = (n + 1) % 100") + "</template>",
               "system C;");
}

const char* const formulas[] = {
    // A box over an until: each observation opens an obligation met within two steps.
    "Pr ([][0,1000000] (n >= 0 U[0,10] n % 2 == 0))",
    // A box over a release over an until: a few obligations live at a time.
    "Pr ([][0,1000000] (n < 0 R[0,5] (n >= 0 U[0,3] n % 3 == 0)))",
};

struct Compiled {
    ZOLT::Document document;
    std::shared_ptr<ModelChecker> checker;
    MitlPtr formula;

    explicit Compiled(const char* query)
    {
        if (ZOLT::parse_xml_buffer(counter().c_str(), document, true, {}) != 0 || !document.errors.empty())
            throw std::runtime_error("model: " + (document.errors.empty() ? "" : document.errors.front().msg));
        checker = std::make_shared<ModelChecker>(document, VerificationOptions(), statisticalBackends());
        checker->initialise();
        checker->prepare(false);
        auto builder = checker->makePropertyBuilder();
        builder->parse(query);
        if (!document.errors.empty()) throw std::runtime_error("query: " + document.errors.front().msg);
        auto job = std::make_shared<TestJob>(std::move(builder->getProperties().back()));
        checker->prepareQuery(job);
        formula = std::dynamic_pointer_cast<MitlExpr>(job->expression(0));
        if (!formula) throw std::runtime_error("no MITL formula");
    }
    System& system() { return *checker->getSystem(); }
};

/// Every node of the tree, shared ones once.
void collectNodes(const MitlExpr& f, std::unordered_set<const MitlExpr*>& nodes)
{
    if (!nodes.insert(&f).second) return;
    if (const auto* b = dynamic_cast<const MitlBinary*>(&f)) {
        collectNodes(*b->left, nodes);
        collectNodes(*b->right, nodes);
    } else if (const auto* n = dynamic_cast<const MitlNext*>(&f)) {
        collectNodes(*n->sub, nodes);
    } else if (const auto* q = dynamic_cast<const MitlQuantifier*>(&f)) {
        collectNodes(*q->body, nodes);
        for (const MitlPtr& i : q->instances) collectNodes(*i, nodes);
    }
}

void BM_Progression(benchmark::State& state)
{
    Compiled m(formulas[state.range(0)]);
    auto s = ConcreteState::makeInitial(&m.system());
    ConcreteEvalContext context(s.get());
    Variable& n = *m.system().findVariable("n");
    Alterator alterator;
    MitlPtr f = m.formula;
    int32_t value = 0;
    uint64_t observations = 0;
    auto observe = [&] {
        f = alterator.alter(f, *s, 1.0);
        value = (value + 1) % 100;
        n.setValue(context, 0, value, nullptr);
        f = alterator.alter(f, *s, 0.0);
        observations += 2;
        if (f->isTrue() || f->isFalse()) f = m.formula;
    };
    for (int i = 0; i < 1000; ++i) observe();  // the pool grows to its working size
    // The nodes each observation builds: those of the new tree not in the old one.
    uint64_t built = 0;
    observations = 0;
    std::unordered_set<const MitlExpr*> before, after;
    for (int i = 0; i < 1000; ++i) {
        before.clear();
        after.clear();
        collectNodes(*f, before);
        observe();
        collectNodes(*f, after);
        for (const MitlExpr* node : after) built += before.count(node) == 0 ? 1 : 0;
    }
    state.counters["nodes/obs"] = static_cast<double>(built) / static_cast<double>(observations);
    observations = 0;
    const uint64_t start = bench::allocationCount();
    for (auto _ : state) observe();
    const uint64_t allocations = bench::allocationCount() - start;
    state.counters["observations/s"] = benchmark::Counter(static_cast<double>(observations), benchmark::Counter::kIsRate);
    state.counters["allocs/obs"] = static_cast<double>(allocations) / static_cast<double>(observations);
}
BENCHMARK(BM_Progression)->DenseRange(0, 1)->ArgName("formula");

void BM_MonitoredRun(benchmark::State& state)
{
    // Runs of 200 time units: the formula's windows end the run.
    const std::string query = "Pr ([][0,200] (n >= 0 U[0,10] n % 2 == 0))";
    Compiled m(query.c_str());
    setRandomSeed(7);
    auto s0 = ConcreteState::makeInitial(&m.system());
    TraceGenerator generator(m.system(), m.checker->getOptions());
    MitlMonitor monitor(m.system().shared_from_this(), m.formula);
    runOnce(generator, *s0, monitor);
    uint64_t runs = 0;
    const uint64_t before = bench::allocationCount();
    for (auto _ : state) {
        runOnce(generator, *s0, monitor);
        ++runs;
    }
    const uint64_t allocations = bench::allocationCount() - before;
    // Two observations per time unit.
    state.counters["allocs/obs"] = static_cast<double>(allocations) / static_cast<double>(runs * 400);
    state.counters["runs/s"] = benchmark::Counter(static_cast<double>(runs), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MonitoredRun);

}  // namespace

BENCHMARK_MAIN();
