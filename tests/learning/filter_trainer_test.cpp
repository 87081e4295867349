// The filter trainers: which transitions they record, the values their
// samples carry under each filter, and what learning does with the filters.

#include "learning/filter_trainer.h"
#include "learning_fixture.h"
#include "row_name.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <typeindex>

using namespace learning_fixture;
using learning::FilterTrainer;
using learning::HeapFilter;
using learning::SplitFilter;
using learning::SweepFilter;

namespace {

using Naive = learning::LearningStrategy<learning::NaiveCloud>;
using Split = learning::LearningStrategy<learning::SplitCloud>;

/// P with a clock x: L0 -a-> L1 and L0 -w-> L2 controllable, L1 -u-> L2 not.
/// No state variables; the price is x; the point is x.
template <class F, class S = std::conditional_t<std::is_same_v<F, SplitFilter<HeapFilter>> ||
                                                    std::is_same_v<F, SplitFilter<SweepFilter>>,
                                                Split, Naive>>
struct Trained {
    // Declared first and so destroyed last, after the strategy and the trainer that were given its
    // system and edges.
    Model m{1};
    Edge* a;
    Edge* u;
    Edge* w;
    LearningOptions options;
    std::shared_ptr<S> strategy;
    std::unique_ptr<FilterTrainer<F>> trainer;
    std::unique_ptr<ConcreteState> state;

    explicit Trained(LearningFilter filter = LearningFilter::local, bool minimise = false)
    {
        Process& p = m.process("P", 3);
        a = &controllable(m.edge(p, 0, 1));
        u = &m.edge(p, 1, 2);
        w = &controllable(m.edge(p, 0, 2));
        m.finish();
        options.filter = filter;
        strategy = std::make_shared<S>(m.system.get(), nullptr, minimise);
        strategy->setStateVariables({}, {});
        // The same clock expression serves as the point variable and as the objective, so a step's
        // recorded price equals its point value.
        std::shared_ptr<Expression> x = m.system->getClock(1)->shared_from_this();
        strategy->setPointVariables({x}, {"x"});
        trainer = std::make_unique<FilterTrainer<F>>(options, minimise, true);
        trainer->setLearningStrategy(strategy);
        // The strategy that learns is also the one whose decisions are recorded, so decide() can
        // plant a decision in it directly.
        trainer->setSamplingStrategy(strategy);
        trainer->setObjective(x);
        state = std::make_unique<ConcreteState>(start(m));
    }

    /// The strategy decided `e` (null: wait); then `fired` (and `also`) fire at x.
    void decide(Edge* e, double x, Edge* fired, Edge* also = nullptr)
    {
        strategy->lastChoice.edge = e;
        // A null edge alone could also mean that nothing was decided; this flag tells waiting from
        // having no decision pending.
        strategy->waited = e == nullptr;
        // Set before the trainer is told of the transition, because it takes the point and the
        // price from this state.
        setClock(*state, 1, x);
        // The list ends at the first null, so leaving out `also` gives a transition of one edge.
        Edge* edges[3] = {fired, also, nullptr};
        trainer->setTransition(edges, *state);
    }

    /// The samples of the only state key (1), in the filter's order.
    std::vector<learning::FilterSample> samples() const
    {
        const auto& filters = trainer->getFilters();
        auto it = filters.find(key({1.0}));
        // Without a filter for the key, because nothing was recorded or the filters were dropped,
        // the result is empty.
        if (it == filters.end()) return {};
        return it->second.samples();
    }
};

TEST(FilterTrainer, RecordsOnlyWhenEveryEdgeIsControllable)
{
    Trained<HeapFilter> t;
    // The uncontrollable u takes part in the transition, so no step is recorded.
    t.decide(t.a, 1.0, t.a, t.u);
    EXPECT_EQ(t.trainer->stepCount(), 0u);
    EXPECT_EQ(t.strategy->lastChoice.edge, t.a) << "the decision stays pending";
    // w fires although a was decided; the step still counts, since its only edge is controllable
    // and a decision is pending.
    Edge* edges[2] = {t.w, nullptr};
    t.trainer->setTransition(edges, *t.state);
    EXPECT_EQ(t.trainer->stepCount(), 1u);
    EXPECT_EQ(t.strategy->lastChoice.edge, nullptr);
    // Recording cleared the decision, so the same transition adds nothing the second time.
    t.trainer->setTransition(edges, *t.state);
    EXPECT_EQ(t.trainer->stepCount(), 1u) << "nothing pending any more";
    // A bad run throws its recorded steps away.
    t.trainer->badRun();
    EXPECT_EQ(t.trainer->stepCount(), 0u);
}

/// A good run of price 7 over the steps a at x = 1 and waiting at x = 3;
/// the values the state's filter holds.
template <class F>
std::vector<double> runValues(LearningFilter filter)
{
    Trained<F> t(filter);
    t.decide(t.a, 1.0, t.a);
    // The decision was to wait, but w fires; the step is recorded because w is controllable.
    t.decide(nullptr, 3.0, t.w);
    // With a final price of 7, the steps at prices 1 and 3 still have 7 - 1 = 6 and 7 - 3 = 4 to
    // come. Under the global filter both carry the whole 7.
    t.trainer->goodRun(*t.state, 10, 0, 7.0);
    // A good run uses up its steps, so the next run starts without any.
    EXPECT_EQ(t.trainer->stepCount(), 0u);
    std::vector<double> out;
    for (const auto& s : t.samples()) {
        EXPECT_EQ(s.point.length, 1u);
        out.push_back(s.value);
    }
    return out;
}

struct ValueRow {
    const char* name;
    // An instance of runValues for one filter type, which lets a single table cover trainers of
    // different types.
    std::vector<double> (*run)(LearningFilter);
    LearningFilter filter;
    // Order matters: the sweep filter receives the steps from the end of the run, so the later
    // step's 4 comes before 6, while the heap rows list 6 first.
    std::vector<double> values;
};
using velmor::test::PrintTo;

class SampleValues : public ::testing::TestWithParam<ValueRow> {};

TEST_P(SampleValues, ThePriceStillToComeOrTheRunsWholePrice)
{
    EXPECT_EQ(GetParam().run(GetParam().filter), GetParam().values);
}

const ValueRow valueRows[] = {
    {"local heap", runValues<HeapFilter>, LearningFilter::local, {6, 4}},
    {"sweep, in arrival order from the end", runValues<SweepFilter>, LearningFilter::sweep, {4, 6}},
    {"global heap", runValues<HeapFilter>, LearningFilter::global, {7, 7}},
    {"split local heap", runValues<SplitFilter<HeapFilter>>, LearningFilter::local, {6, 4}},
    {"split sweep", runValues<SplitFilter<SweepFilter>>, LearningFilter::sweep, {4, 6}},
    {"split global heap", runValues<SplitFilter<HeapFilter>>, LearningFilter::global, {7, 7}},
};
INSTANTIATE_TEST_SUITE_P(Rows, SampleValues, ::testing::ValuesIn(valueRows), velmor::test::RowName{});

TEST(FilterTrainer, LearningHandsEachFilterToItsCloudAndDropsIt)
{
    Trained<HeapFilter> t;
    // Four runs of one step at x = 1 with prices 2 to 5 give the values 1, 2, 3 and 4. The first
    // three belong to a and the last to w.
    for (int run = 0; run < 4; ++run) {
        t.decide(run < 3 ? t.a : t.w, 1.0, run < 3 ? t.a : t.w);
        t.trainer->goodRun(*t.state, 10, 0, 2.0 + run);
    }
    t.trainer->learn();
    // Plain filters serve one batch and are gone after learning.
    EXPECT_TRUE(t.trainer->getFilters().empty());
    // Four offered keep the best two (values 4 and 3: w once, a once).
    const learning::NaiveCloud* cloud = t.strategy->find(key({1.0}));
    ASSERT_NE(cloud, nullptr);
    EXPECT_EQ(cloud->counts.size(), 2u);
    learning::CandidateList list;
    learning::candidateActions(*t.strategy, *t.state, list);
    // Greedy weighing gives unknown actions 0, so the total below comes from the learned counts
    // only: 1 for a and 1 for w.
    t.strategy->setGreedy(true);
    EXPECT_EQ(t.strategy->actionValues(list, *t.state, 0), 2.0);
}

TEST(FilterTrainer, SplitFiltersOutliveTheBatchUntilForgotten)
{
    Trained<SplitFilter<HeapFilter>> t;
    t.decide(t.a, 1.0, t.a);
    t.trainer->goodRun(*t.state, 10, 0, 2.0);
    t.trainer->learn();
    // Unlike the plain heap filter above, the split filter stays after learn(), so it can take
    // samples from later batches too.
    EXPECT_EQ(t.trainer->getFilters().size(), 1u);
    EXPECT_EQ(t.strategy->learners.size(), 2u) << "learning made the state's split cloud";
    // Clears the filters and the strategy's clouds together, leaving the one learner that was
    // there before learning.
    t.trainer->forget();
    EXPECT_TRUE(t.trainer->getFilters().empty());
    EXPECT_EQ(t.strategy->learners.size(), 1u) << "the strategy forgot too";
}

TEST(FilterTrainer, WaitingIsRecordedAsTheNullAction)
{
    Trained<SweepFilter> t(LearningFilter::sweep);
    // The strategy waited and then a fired; the sample must carry the decision, null, and not the
    // edge that fired.
    t.decide(nullptr, 0.5, t.a);
    t.trainer->goodRun(*t.state, 10, 0, 1.0);
    const auto s = t.samples();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].action, nullptr);
    // The point is the clock value at the moment of the transition.
    EXPECT_EQ(s[0].point.data[0], 0.5);
}

struct FactoryRow {
    const char* name;
    LearningMethod method;
    LearningFilter filter;
    // The exact type expected behind the base pointer; a type_index can be stored in a row and
    // compared, which a type_info object cannot so simply.
    std::type_index made;
};

class TrainerKinds : public ::testing::TestWithParam<FactoryRow> {};

TEST_P(TrainerKinds, TheMethodAndTheFilterChooseTheTrainer)
{
    LearningOptions options;
    options.learningMethod = GetParam().method;
    options.filter = GetParam().filter;
    const auto trainer = learning::makeTrainer(options, true);
    // Dereferencing makes typeid report the type of the object actually created, not that of the
    // pointer's declared target.
    EXPECT_EQ(std::type_index(typeid(*trainer)), GetParam().made);
}

constexpr auto local = LearningFilter::local;
constexpr auto sweep = LearningFilter::sweep;
constexpr auto global = LearningFilter::global;

// Sweep selects the sweep filter, while local and global both select the heap and differ only in
// the sample values. Only the splitting method wraps its filter in SplitFilter; the other methods
// use it as it is.
const FactoryRow factoryRows[] = {
    {"covariance local heap", LearningMethod::covariance, local, typeid(FilterTrainer<HeapFilter>)},
    {"covariance sweep", LearningMethod::covariance, sweep, typeid(FilterTrainer<SweepFilter>)},
    {"logistic global heap", LearningMethod::regression, global, typeid(FilterTrainer<HeapFilter>)},
    {"naive sweep", LearningMethod::naive, sweep, typeid(FilterTrainer<SweepFilter>)},
    {"splitting heap", LearningMethod::splitting, local, typeid(FilterTrainer<SplitFilter<HeapFilter>>)},
    {"splitting sweep", LearningMethod::splitting, sweep, typeid(FilterTrainer<SplitFilter<SweepFilter>>)},
    {"splitting global heap", LearningMethod::splitting, global, typeid(FilterTrainer<SplitFilter<HeapFilter>>)},
};
INSTANTIATE_TEST_SUITE_P(Rows, TrainerKinds, ::testing::ValuesIn(factoryRows), velmor::test::RowName{});

}  // namespace
