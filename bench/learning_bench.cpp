// Learned strategies: greedy decisions per second of a trained strategy (one
// table lookup each, heap allocations per decision counted), and the memory
// of the learner table against the number of distinct state keys.

#include "../tests/learning/learning_fixture.h"

#include "allocation_counter.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>

namespace {

using namespace learning_fixture;

/// Reads a number the benchmark sets: the state variable of the keys.
class Probe : public Expression {
public:
    explicit Probe(const int32_t* value) : Expression(true, true, false), value(value) {}
    void accept(ExpressionVisitor&) override {}
    std::shared_ptr<Expression> negate() override { return nullptr; }
    int32_t evaluate(EvaluationContext&) override { return *value; }
    std::ostream& print(std::ostream& out) const override { return out << "probe"; }

private:
    const int32_t* value;
};

constexpr int32_t trainedKeys = 1000;

/// One process with four controllable self-loops; the state key is the probe.
template <class S>
struct Trained {
    Model m{1};
    int32_t current = 0;
    std::vector<Edge*> edges;
    std::shared_ptr<S> strategy;

    Trained()
    {
        Process& p = m.process("P", 1);
        for (int k = 0; k < 4; ++k) edges.push_back(&controllable(m.edge(p, 0, 0)));
        m.finish();
        strategy = std::make_shared<S>(m.system.get(), nullptr, false);
        auto probe = std::make_shared<Probe>(&current);
        strategy->setStateVariables({probe}, {"probe"});
        strategy->setPointVariables({probe}, {"probe"});
        LearningOptions options;
        for (int32_t k = 0; k < trainedKeys; ++k)
            for (size_t e = 0; e < edges.size(); ++e) {
                const ValueVector point = key({static_cast<double>(k)});
                strategy->addSample(key({static_cast<double>(k)}), {}, point, {}, {}, 0,
                                    static_cast<double>((k + static_cast<int32_t>(e)) % 7), 0,
                                    learning::actionIdentity(edges[e]), 0, options);
            }
        strategy->setGreedy(true);
    }
};

template <class S>
void BM_TrainedDecisions(benchmark::State& bs)
{
    Trained<S> t;
    const ConcreteState state = start(t.m);
    for (int k = 0; k < 100; ++k) t.strategy->chooseMove(state, 0);  // warm the buffers
    uint64_t decisions = 0;
    const uint64_t before = bench::allocationCount();
    for (auto _ : bs) {
        t.current = static_cast<int32_t>(decisions % trainedKeys);
        benchmark::DoNotOptimize(t.strategy->chooseMove(state, 0));
        ++decisions;
    }
    bs.SetItemsProcessed(static_cast<int64_t>(decisions));
    bs.counters["allocs/decision"] =
        static_cast<double>(bench::allocationCount() - before) / static_cast<double>(decisions);
}
BENCHMARK(BM_TrainedDecisions<QSimple>);
BENCHMARK(BM_TrainedDecisions<QTree>);
BENCHMARK(BM_TrainedDecisions<MSimple>);
BENCHMARK(BM_TrainedDecisions<MTree>);

/// Bytes the table and its (empty) learners take per distinct key.
void BM_TableMemory(benchmark::State& bs)
{
    const auto keys = static_cast<int64_t>(bs.range(0));
    Model m(1);
    m.finish();
    double bytesPerKey = 0;
    for (auto _ : bs) {
        const size_t before = mallinfo2().uordblks;
        auto s = std::make_unique<QSimple>(m.system.get(), nullptr, false);
        for (int64_t k = 0; k < keys; ++k) s->indexOf(key({static_cast<double>(k), 1.0}));
        const size_t after = mallinfo2().uordblks;
        bytesPerKey = static_cast<double>(after - before) / static_cast<double>(keys);
        benchmark::DoNotOptimize(s->learners.size());
    }
    bs.counters["bytes/key"] = bytesPerKey;
    bs.counters["keys"] = static_cast<double>(keys);
}
BENCHMARK(BM_TableMemory)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
