// The sample-cloud learning methods: the trainer's time per recorded step
// (filter trainers of methods 0 to 3, the online trainer for comparison), an
// offer to a full heap filter, and the learn time of the covariance and
// logistic-regression clouds against the number of observed variables.
// Learning runs per second of each method: learning_runs_bench.

#include "../tests/learning/learning_fixture.h"

#include "learning/filter_trainer.h"
#include "learning/smc_trainer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

using namespace learning_fixture;
using learning::FilterSample;
using learning::FilterSamples;

/// One process with a clock x and four controllable self-loops; the state
/// key is the constant 1, the point is x.
template <class S>
struct Game {
    Model m{1};
    std::vector<Edge*> edges;
    std::shared_ptr<S> strategy;
    LearningOptions options;

    Game()
    {
        Process& p = m.process("P", 1);
        for (int k = 0; k < 4; ++k) edges.push_back(&controllable(m.edge(p, 0, 0)));
        m.finish();
        strategy = std::make_shared<S>(m.system.get(), nullptr, true);
        strategy->setStateVariables({}, {});
        std::shared_ptr<Expression> x = m.system->getClock(1)->shared_from_this();
        strategy->setPointVariables({x}, {"x"});
    }
};

/// Runs of 20 steps: each step one decision and one transition; a good run
/// after each. Items: recorded steps.
template <class S>
void stepsThrough(benchmark::State& bs, learning::Trainer& trainer, Game<S>& g)
{
    trainer.setLearningStrategy(g.strategy);
    trainer.setSamplingStrategy(g.strategy);
    trainer.setObjective(g.m.system->getClock(1)->shared_from_this());
    ConcreteState state = start(g.m);
    uint64_t steps = 0;
    for (auto _ : bs) {
        for (int k = 0; k < 20; ++k) {
            Edge* e = g.edges[static_cast<size_t>(k) % g.edges.size()];
            g.strategy->lastChoice.edge = e;
            setClock(state, 1, k * 0.5);
            Edge* fired[2] = {e, nullptr};
            trainer.setTransition(fired, state);
        }
        trainer.goodRun(state, 100, 0, 20.0);
        steps += 20;
        if (steps % 2000 == 0) trainer.learn();
    }
    bs.SetItemsProcessed(static_cast<int64_t>(steps));
}

template <class F, class C>
void BM_FilterTrainerStep(benchmark::State& bs)
{
    Game<learning::LearningStrategy<C>> g;
    g.options.filter = static_cast<LearningFilter>(bs.range(0));
    learning::FilterTrainer<F> trainer(g.options, true, true);
    stepsThrough(bs, trainer, g);
}
BENCHMARK(BM_FilterTrainerStep<learning::HeapFilter, learning::CovarianceCloud>)->Arg(0)->Arg(2);
BENCHMARK(BM_FilterTrainerStep<learning::SweepFilter, learning::CovarianceCloud>)->Arg(1);
BENCHMARK(BM_FilterTrainerStep<learning::SplitFilter<learning::HeapFilter>, learning::SplitCloud>)->Arg(0);
BENCHMARK(BM_FilterTrainerStep<learning::SplitFilter<learning::SweepFilter>, learning::SplitCloud>)->Arg(1);
BENCHMARK(BM_FilterTrainerStep<learning::HeapFilter, learning::LogisticRegressionCloud>)->Arg(0);
BENCHMARK(BM_FilterTrainerStep<learning::HeapFilter, learning::NaiveCloud>)->Arg(0);

void BM_OnlineTrainerStep(benchmark::State& bs)
{
    Game<QTree> g;
    learning::SMCTrainer trainer(g.options);
    stepsThrough(bs, trainer, g);
}
BENCHMARK(BM_OnlineTrainerStep);

/// An offer to a heap filter at capacity that the filter drops.
void BM_HeapOfferWhenFull(benchmark::State& bs)
{
    learning::HeapFilter f;
    const ValueVector p = key({1.0});
    for (int k = 0; k < 100; ++k) f.add(p, nullptr, 100, true, k);
    for (auto _ : bs) f.add(p, nullptr, 100, true, 1000.0);
    bs.SetItemsProcessed(static_cast<int64_t>(bs.iterations()));
}
BENCHMARK(BM_HeapOfferWhenFull);

/// 300 samples of three actions over `dimension` values in general position.
FilterSamples cloudSamples(size_t dimension, const std::vector<Edge*>& actions)
{
    FilterSamples out;
    for (size_t s = 0; s < 300; ++s) {
        ValueVector p = ValueVector::zeros(dimension);
        for (size_t j = 0; j < dimension; ++j)
            p.data[j] = 10 * std::sin(1.3 * static_cast<double>(s + 1) * (static_cast<double>(j) + 1.7));
        out.push_back({p, actions[s % 3], 0});
    }
    return out;
}

template <class C>
void BM_CloudLearn(benchmark::State& bs)
{
    Game<learning::LearningStrategy<C>> g;
    const FilterSamples samples = cloudSamples(static_cast<size_t>(bs.range(0)), g.edges);
    for (auto _ : bs) {
        C cloud;
        cloud.learn(samples);
        benchmark::DoNotOptimize(cloud);
    }
    bs.counters["dimension"] = static_cast<double>(bs.range(0));
}
BENCHMARK(BM_CloudLearn<learning::CovarianceCloud>)->DenseRange(2, 10, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CloudLearn<learning::LogisticRegressionCloud>)->DenseRange(2, 10, 2)->Unit(benchmark::kMicrosecond);

/// One lookup of four candidates in a trained cloud.
template <class C>
void BM_CloudLookup(benchmark::State& bs)
{
    Game<learning::LearningStrategy<C>> g;
    const auto dimension = static_cast<size_t>(bs.range(0));
    C cloud;
    cloud.learn(cloudSamples(dimension, g.edges));
    std::vector<learning::ActionCandidate> list;
    for (Edge* e : g.edges) list.push_back({0, e, 0, 0, 0, 0});
    const std::vector<double> point(dimension, 1.0);
    for (auto _ : bs) benchmark::DoNotOptimize(cloud.lookup(list, dimension, point.data()));
}
BENCHMARK(BM_CloudLookup<learning::CovarianceCloud>)->Arg(2)->Arg(10);
BENCHMARK(BM_CloudLookup<learning::LogisticRegressionCloud>)->Arg(2)->Arg(10);

}  // namespace

BENCHMARK_MAIN();
