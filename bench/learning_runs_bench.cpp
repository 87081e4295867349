// Strategy learning: learning runs per second of a whole learning query
// (methods 4 and 5), the online trainer's time per controllable step, and
// the write and read time of a strategy document of 10^4 keys.

#include "../tests/learning/learning_fixture.h"
#include "../tests/support/test_backends.h"
#include "../tests/support/test_job.h"
#include "games/partial/po_run.h"
#include "statistical/checker_registration.h"

#include "driver/options/verification_options.h"
#include "games/game_checker.h"
#include "learning/imported_strategy.h"
#include "learning/learning_driver.h"
#include "learning/smc_trainer.h"
#include "learning/strategy_tree.h"
#include "model/builders/property_builder.h"
#include "model/document/document.h"
#include "model/document_entry_points.h"

#include <benchmark/benchmark.h>

#include <regex>
#include <sstream>
#include <string>

namespace {

using namespace learning_fixture;

/// The route race of the end-to-end tests: two controllable routes, the
/// environment's arrival broadcast to an observer.
const char* const race = R"(<?xml version="1.0" encoding="utf-8"?>
<nta><declaration>clock x; broadcast chan done; int trips;</declaration>
<template><name>P</name>
<location id="s"><name>S</name><label kind="invariant">x &lt;= 1</label></location>
<location id="a"><name>A</name><label kind="invariant">x &lt;= 2</label></location>
<location id="b"><name>B</name><label kind="invariant">x &lt;= 6</label></location>
<location id="g"><name>G</name></location><init ref="s"/>
<transition><source ref="s"/><target ref="a"/><label kind="assignment">x = 0</label></transition>
<transition><source ref="s"/><target ref="b"/><label kind="assignment">x = 0</label></transition>
<transition controllable="false"><source ref="a"/><target ref="g"/><label kind="guard">x &gt;= 1</label><label kind="synchronisation">done!</label></transition>
<transition controllable="false"><source ref="b"/><target ref="g"/><label kind="guard">x &gt;= 5</label><label kind="synchronisation">done!</label></transition>
</template>
<template><name>Obs</name><location id="i"><name>Idle</name></location><location id="d"><name>Done</name></location>
<init ref="i"/><transition controllable="false"><source ref="i"/><target ref="d"/><label kind="synchronisation">done?</label><label kind="assignment">trips = trips + 1</label></transition>
</template><system>system P, Obs;</system></nta>)";

/// A whole minE(x)[<=10] {} -> {} : <> P.G learning query with the learning
/// method and the run filter of the arguments; counters: runs per second.
void BM_LearningRuns(benchmark::State& state)
{
    // Built once and shared by all argument combinations.
    static const QueryBackends backends =
        velmor::test::backends(makeStatisticalChecker, learning::makeLearningDriver, velmor::test::noImport,
                               velmor::test::noScenario, [](GameContext& context, const QueryBackends& table) {
                                   // Adapts the game checker to the backend signature by adding
                                   // the partial-observation run as a third argument.
                                   return zuba::makeGameChecker(context, table, zuba::makePartialObservationRun);
                               });
    ZOLT::Document document;
    if (ZOLT::parse_xml_buffer(race, document, true, {}) != 0) state.SkipWithError("model");
    VerificationOptions options;
    // Every combination of method and filter is given the same seed, so they differ only in the
    // two arguments.
    options.seed = 1;
    options.learning.learningMethod = static_cast<LearningMethod>(state.range(0));
    options.learning.filter = static_cast<LearningFilter>(state.range(1));
    options.learning.maxIterations = 5;
    ModelChecker checker(document, options, backends);
    checker.initialise();
    uint64_t runs = 0;
    // The checker and the builder serve all iterations; model parsing and initialisation stay
    // outside the timed loop.
    auto parser = checker.makePropertyBuilder();
    for (auto _ : state) {
        // The query is parsed again in each iteration because the job takes the property out of
        // the list by move. Parsing is therefore part of the time.
        parser->parse("minE(x)[<=10] {} -> {} : <> P.G");
        auto job = std::make_shared<velmor::test::TestJob>(std::move(parser->getProperties().back()));
        checker.run(job);
        std::smatch m;
        // The number of runs is read from the checker's message: "(250 runs)" adds 250. A message
        // without such a text adds nothing, and of several matches the first counts.
        if (std::regex_search(checker.message(), m, std::regex(R"(\((\d+) runs\))"))) runs += std::stoull(m[1]);
    }
    // A rate counter: the sum over all iterations is divided by the elapsed time.
    state.counters["runs/s"] = benchmark::Counter(static_cast<double>(runs), benchmark::Counter::kIsRate);
}
// Methods 0 to 3 run with each of the three filters, methods 4 and 5 with filter 0 alone: 14
// combinations.
BENCHMARK(BM_LearningRuns)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1, 2}})
    ->Args({4, 0})
    ->Args({5, 0})
    ->ArgNames({"method", "filter"})
    ->Unit(benchmark::kMillisecond);

/// Ten controllable steps and a good run, per iteration; time per step.
template <class S>
void BM_TrainerStep(benchmark::State& state)
{
    // Drives the trainer directly, without a simulator: the loop sets the clock and the chosen
    // edge by hand, and the state is not moved along the edge.
    Model m(1);
    Process& p = m.process("P", 2);
    Edge* a = &controllable(m.edge(p, 0, 1));
    // A second controllable edge from location 0, so the state offers an alternative to a.
    controllable(m.edge(p, 0, 0));
    // The state key of the strategy. The loop does not change n, so all steps fall on one key and
    // the table does not grow with the iterations.
    Variable* n = m.variable("n", 0, 100);
    m.finish();
    auto strategy = std::make_shared<S>(m.system.get(), nullptr, true);
    strategy->setStateVariables({n->shared_from_this()}, {"n"});
    strategy->setPointVariables({}, {});
    LearningOptions options;
    learning::SMCTrainer trainer(options);
    // One strategy is both learned and sampled from. Both roles and the objective are set before
    // the first run begins.
    trainer.setLearningStrategy(strategy);
    trainer.setSamplingStrategy(strategy);
    trainer.setObjective(m.system->getClock(1)->shared_from_this());
    ConcreteState s = start(m);
    Edge* edges[2] = {a, nullptr};
    for (auto _ : state) {
        trainer.beginRun(s, 0, 0);
        for (int k = 0; k < 10; ++k) {
            // No chooseMove is called here, so the decision is put into lastChoice by hand before
            // the transition is reported.
            strategy->lastChoice.edge = a;
            setClock(s, 1, k);
            trainer.setTransition(edges, s);
        }
        // The run ends at 12.0, after the last step's clock value of 9.
        trainer.goodRun(s, 100, 0, 12.0);
    }
    // Ten items per iteration. The time of beginRun and goodRun is thus spread over the ten steps.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 10);
}
BENCHMARK(BM_TrainerStep<QSimple>);
BENCHMARK(BM_TrainerStep<MSimple>);

// The keys are k = 0 to 9999; with two samples each, the table is filled by 20000 calls.
constexpr int documentKeys = 10000;

/// A Q-learning strategy with 10^4 keys of two actions each, written out.
struct BigDocument {
    // Declared before the strategy, which is built on its system, and so destroyed after it.
    Model m{1};
    std::shared_ptr<QSimple> strategy;
    std::string text;

    BigDocument()
    {
        Process& p = m.process("P", 1);
        Edge* a = &controllable(m.edge(p, 0, 0));
        Edge* b = &controllable(m.edge(p, 0, 0));
        m.finish();
        strategy = std::make_shared<QSimple>(m.system.get(), nullptr, false);
        // Two variables, to match the two values of each key. The samples below pass their keys
        // directly, so the constants merely stand in as expressions to go with the names.
        strategy->setStateVariables({makeConstant(0), makeConstant(1)}, {"u", "v"});
        LearningOptions options;
        for (int k = 0; k < documentKeys; ++k) {
            // The first value alone makes the key unique; the second repeats after 13. For k = 27
            // the key is (27, 1), with the sample values 27 / 7 = 3.857... for a and 27 / 3 = 9
            // for b.
            const ValueVector keyed = key({static_cast<double>(k), static_cast<double>(k % 13)});
            strategy->addSample(keyed, {}, {}, {}, {}, 0, k / 7.0, 0, learning::actionIdentity(a), 0, options);
            strategy->addSample(keyed, {}, {}, {}, {}, 0, k / 3.0, 0, learning::actionIdentity(b), 0, options);
        }
        std::ostringstream out;
        strategy->print(out);
        // Kept as input for the read benchmark and as the byte count for both.
        text = out.str();
    }
};

void BM_WriteDocument(benchmark::State& state)
{
    BigDocument d;
    for (auto _ : state) {
        // A new stream per iteration, so the growth of its buffer is timed along with the
        // printing, as is the copy made by str() below.
        std::ostringstream out;
        d.strategy->print(out);
        benchmark::DoNotOptimize(out.str().size());
    }
    // The strategy does not change in the loop, so the length of the text printed at construction
    // stands for each iteration.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.text.size()));
}
BENCHMARK(BM_WriteDocument)->Unit(benchmark::kMillisecond);

void BM_ReadDocument(benchmark::State& state)
{
    BigDocument d;
    for (auto _ : state) {
        // A stream that has been read is at its end, so each iteration makes a new one. Copying
        // the text into it is part of the time.
        std::istringstream in(d.text);
        // Read against the same system the strategy was written from, so the document's edges and
        // locations belong to this model.
        auto loaded = learning::importSimpleTreeStrategy(d.m.system.get(), in, {}, {}, {}, {});
        benchmark::DoNotOptimize(loaded->getTree().size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.text.size()));
}
BENCHMARK(BM_ReadDocument)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
