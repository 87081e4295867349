// The online trainer: what it records at a transition, the samples a good or
// bad run becomes, the spread and the exploration schedule.

#include "learning/smc_trainer.h"
#include "learning/trainer.h"
#include "learning_fixture.h"
#include "row_name.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace learning_fixture;
using learning::actionIdentity;

namespace {

// Drives the online trainer by hand and checks what reaches a strategy that just stores the
// samples it gets. A test plants a decision in the strategy's lastChoice, fires a transition so
// that the trainer turns it into a step, ends the run with goodRun or badRun, and then reads the
// stored samples, the spread or the explorationThreshold. The price is the value of clock 1, so
// sample values are differences between clock readings and the final price. Two further groups
// check how keys are interned and what the trainer factory and the observation helpers return.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr uint64_t never = std::numeric_limits<uint64_t>::max();

/// A learned strategy that records the samples it is given.
class Recorder : public learning::AbstractLearningStrategy {
public:
    // The flag tells which of the two entry points delivered the sample. The fields are filled by
    // position in both, so their order is part of the contract: exchanging value and spread here
    // would still compile and mix the two up.
    struct Sample {
        bool online;
        ValueVector key, nextKey;
        std::vector<uint64_t> labels;
        double value, spread;
        uint64_t action;
    };

    Recorder(System* system, bool qLearning) : AbstractLearningStrategy(system, nullptr, false), q(qLearning) {}

    bool restrictToAction(SymbolicState*, Transition) override { return true; }
    void swap(AbstractLearningStrategy&) override {}
    void forget() override { ++forgotten; }
    std::unique_ptr<AbstractLearningStrategy> copy() const override { return nullptr; }
    void addSample(const ValueVector& key, const ValueVector& nextKey, const ValueVector&, const ValueVector&,
                   const std::vector<uint64_t>& labels, double, double value, double spread, uint64_t action,
                   uint64_t, const LearningOptions&) override
    {
        samples.push_back({false, key, nextKey, labels, value, spread, action});
    }
    void addOnlineSample(const ValueVector& key, const ValueVector& nextKey, const ValueVector&, const ValueVector&,
                         const std::vector<uint64_t>& labels, double, double value, double spread, uint64_t action,
                         uint64_t, const LearningOptions&) override
    {
        samples.push_back({true, key, nextKey, labels, value, spread, action});
    }
    void updateDistribution() override { ++updates; }
    bool isQLearning() const override { return q; }
    double actionValues(learning::CandidateList&, const ConcreteState&, double) override { return nan; }
    void printRegressor(std::ostream&, learner::ActionNumbers&) const override {}
    // An empty move is enough, because the tests write lastChoice and waited themselves instead of
    // asking the strategy to choose.
    StrategyMove pickAction(learning::CandidateList&, double, double) override { return {}; }

    bool q;
    std::vector<Sample> samples;
    int forgotten = 0, updates = 0;
};

/// One process P with a clock x: L0 -a-> L1 (controllable), L1 -u-> L2
/// (uncontrollable), L0 -w-> L2 (controllable). The state variable is an
/// integer n, the price the clock x.
struct Trained {
    Model m{1};
    Edge* a;
    Edge* u;
    Edge* w;
    std::shared_ptr<Recorder> strategy;
    LearningOptions options;
    // Must stay below options, as members are initialised in the order of declaration. Some tests
    // change options after construction and expect the trainer to follow.
    learning::SMCTrainer trainer{options};
    std::unique_ptr<ConcreteState> state;

    explicit Trained(bool qLearning = true)
    {
        Process& p = m.process("P", 3);
        a = &controllable(m.edge(p, 0, 1));
        u = &m.edge(p, 1, 2);
        w = &controllable(m.edge(p, 0, 2));
        Variable* n = m.variable("n", 0, 5);
        m.finish();
        strategy = std::make_shared<Recorder>(m.system.get(), qLearning);
        strategy->setStateVariables({n->shared_from_this()}, {"n"});
        strategy->setPointVariables({}, {});
        // One recorder both learns and decides, so lastChoice and explorationThreshold are found
        // on the same object. ImitatedRunsStopExploration splits the two roles.
        trainer.setLearningStrategy(strategy);
        trainer.setSamplingStrategy(strategy);
        trainer.setObjective(m.system->getClock(1)->shared_from_this());
        state = std::make_unique<ConcreteState>(start(m));
    }
    /// The sampling strategy decided `e` (null: to wait), at clock value x.
    void decide(Edge* e, double x, Edge* fired)
    {
        // A null edge alone would look like no decision at all; the waited flag is what marks a
        // decision to wait as pending.
        strategy->lastChoice.edge = e;
        strategy->waited = e == nullptr;
        // The clock has to be set before the transition is reported, since the step's price is
        // taken from the state passed along. The edge array ends with a null entry.
        setClock(*state, 1, x);
        Edge* edges[2] = {fired, nullptr};
        trainer.setTransition(edges, *state);
    }
};

// A step needs both a pending decision and a controllable edge. Firing u meets the first condition
// but not the second, so the choice of a survives; firing a then consumes it, and firing a again
// finds nothing to record.
TEST(SMCTrainer, RecordsOnlyPendingDecisionsAtControllableTransitions)
{
    Trained t;
    Edge* edges[2] = {t.u, nullptr};
    t.strategy->lastChoice.edge = t.a;
    t.trainer.setTransition(edges, *t.state);  // uncontrollable: the decision stays pending
    EXPECT_EQ(t.trainer.stepCount(), 0u);
    EXPECT_EQ(t.strategy->lastChoice.edge, t.a);
    edges[0] = t.a;
    t.trainer.setTransition(edges, *t.state);
    EXPECT_EQ(t.trainer.stepCount(), 1u);
    EXPECT_EQ(t.strategy->lastChoice.edge, nullptr);
    t.trainer.setTransition(edges, *t.state);  // nothing pending any more
    EXPECT_EQ(t.trainer.stepCount(), 1u);
}

TEST(SMCTrainer, AGoodRunBecomesSamplesFromItsEnd)
{
    Trained t;
    t.decide(t.a, 1.0, t.a);
    t.decide(nullptr, 3.0, t.a);  // waited, then a transition
    // A step's value is known once the next step arrives: 3 - 1 = 2. The second step is still
    // open, hence one sample so far.
    ASSERT_EQ(t.strategy->samples.size(), 1u);  // the first step, offered online
    EXPECT_TRUE(t.strategy->samples[0].online);
    EXPECT_EQ(t.strategy->samples[0].value, 2.0);
    // Cleared so that the indexes below count from the first sample goodRun delivers.
    t.strategy->samples.clear();
    // The run ends at price 7, which closes the open step with 7 - 3 = 4. That step is offered
    // online first, then the whole run is replayed offline from its last step back to its first.
    t.trainer.goodRun(*t.state, 10, 0, 7.0);
    const auto& s = t.strategy->samples;
    ASSERT_EQ(s.size(), 3u);
    EXPECT_TRUE(s[0].online);  // the last step, once more online
    EXPECT_EQ(s[0].value, 4.0);
    EXPECT_FALSE(s[1].online);  // the last step: what was left to the goal
    EXPECT_EQ(s[1].value, 4.0);
    // Waiting has no edge, so its action number is 0.
    EXPECT_EQ(s[1].action, 0u);
    EXPECT_TRUE(s[1].nextKey.empty());
    EXPECT_FALSE(s[2].online);  // the first: what it took to the next step
    EXPECT_EQ(s[2].value, 2.0);
    EXPECT_EQ(s[2].action, actionIdentity(t.a));
    // The replay links the steps: the key of the later step is the next key of the earlier one.
    EXPECT_EQ(s[2].nextKey.values(), s[1].key.values());
    // Both candidates of L0 (a, w; waiting is no candidate) as labels of the next step.
    EXPECT_EQ(s[2].labels.size(), 2u);
    // Spread: D = {7 - 3} and {3 - 1, 3 - 3}: (4 - 0) / 2 steps.
    EXPECT_EQ(t.trainer.getSpread(), 2.0);
    EXPECT_EQ(s[1].spread, 2.0);
}

// With isQLearning() false the labels stay empty, also for a step that has a successor. In the
// Q-learning run above, such a step carries two.
TEST(SMCTrainer, ModelLearningStepsCarryNoLabels)
{
    Trained t(false);
    t.decide(t.a, 1.0, t.a);
    t.decide(t.w, 2.0, t.w);
    t.trainer.goodRun(*t.state, 10, 0, 5.0);
    for (const auto& s : t.strategy->samples) EXPECT_TRUE(s.labels.empty());
}

TEST(SMCTrainer, ABadRunOffersItsLastStepWithoutAValue)
{
    Trained t;
    t.decide(t.a, 1.0, t.a);
    // No final price exists, so the open step goes out online with NaN as its value. There is no
    // offline replay, and the step list is emptied for the next run.
    t.trainer.badRun();
    ASSERT_EQ(t.strategy->samples.size(), 1u);
    EXPECT_TRUE(t.strategy->samples[0].online);
    EXPECT_TRUE(std::isnan(t.strategy->samples[0].value));
    EXPECT_EQ(t.trainer.stepCount(), 0u);
    // A good run without steps changes nothing.
    t.strategy->explorationThreshold = 17;
    t.trainer.goodRun(*t.state, 10, 0, 5.0);
    EXPECT_EQ(t.strategy->samples.size(), 1u);
    EXPECT_EQ(t.strategy->explorationThreshold, 17u);
}

TEST(SMCTrainer, SpreadSettlesToARunningMean)
{
    Trained t;
    // Smoothing 1 keeps the weight of a new run from falling below one half. A plain mean of 2, 4
    // and 8 would end at 14 / 3, not at 5.5.
    t.options.indifferenceSmoothing = 1;
    for (double v : {3.0, 5.0, 9.0}) {
        t.trainer.beginRun(*t.state, 0, 0);
        t.decide(t.a, 1.0, t.a);
        t.trainer.goodRun(*t.state, 10, 0, v);
    }
    // r = v - 1 per run: 2, then (2 + 4) / 2 = 3, then 3 + (8 - 3) / 2.
    EXPECT_EQ(t.trainer.getSpread(), 5.5);
    // Forgetting must reset the running mean as well as the strategy. The next run has r = 2 - 1 =
    // 1 and gives exactly 1; blended at one half with the old 5.5 it would give 3.25.
    t.trainer.forget();
    EXPECT_EQ(t.strategy->forgotten, 1);
    t.decide(t.a, 1.0, t.a);
    t.trainer.goodRun(*t.state, 10, 0, 2.0);
    EXPECT_EQ(t.trainer.getSpread(), 1.0);
}

// The limits are fractions of the n runs, and index is the run that has just ended well; threshold
// is what the strategy should hold afterwards.
struct ScheduleRow {
    const char* name;
    double randomLimit, deterministicLimit;
    uint64_t n, index;
    uint64_t threshold;
};
using velmor::test::PrintTo;

class Schedule : public ::testing::TestWithParam<ScheduleRow> {};

TEST_P(Schedule, ThresholdFollowsTheGoodRuns)
{
    const ScheduleRow& row = GetParam();
    Trained t;
    t.options.randomSearchLimit = row.randomLimit;
    t.options.deterministicSearchLimit = row.deterministicLimit;
    // Gives the middle of the schedule something to scale: halfway between the limits the expected
    // threshold is 50, half of these lookups.
    t.strategy->lookupCount = 100;
    t.decide(t.a, 1.0, t.a);
    t.trainer.goodRun(*t.state, row.n, row.index, 2.0);
    EXPECT_EQ(t.strategy->explorationThreshold, row.threshold);
}

// The fraction index / n picks the case. 1099 / 2200 lies just under 0.5 and gives 0, while 1100 /
// 2200 reaches it and gives the maximum at once, as equal limits leave no range between them. 50 /
// 100 is halfway from 0.25 to 0.75, and 76 / 100 is past 0.75.
INSTANTIATE_TEST_SUITE_P(SMCTrainer, Schedule,
                         ::testing::Values(ScheduleRow{"BelowTheRandomLimit", 0.5, 0.5, 2200, 1099, 0},
                                           ScheduleRow{"AtEqualLimits", 0.5, 0.5, 2200, 1100, never},
                                           ScheduleRow{"BetweenTheLimits", 0.25, 0.75, 100, 50, 50},
                                           ScheduleRow{"PastTheDeterministicLimit", 0.25, 0.75, 100, 76, never}),
                         velmor::test::RowName{});

TEST(SMCTrainer, ImitatedRunsStopExploration)
{
    Trained t;
    auto other = std::make_shared<Recorder>(t.m.system.get(), true);
    t.trainer.setSamplingStrategy(other);
    // The decision is planted in the sampling strategy, which is why decide() cannot be used here:
    // it writes to the learning one. The threshold is still expected on the learning strategy.
    other->lastChoice.edge = t.a;
    Edge* edges[2] = {t.a, nullptr};
    t.trainer.setTransition(edges, *t.state);
    t.trainer.goodRun(*t.state, 10, 0, 2.0);
    EXPECT_EQ(t.strategy->explorationThreshold, never);
}

TEST(SMCTrainer, StepsAtEqualKeysShareOneArray)
{
    Trained t;
    // A constant as the sole state variable gives each step the same key, whatever the clock says.
    t.strategy->setStateVariables({makeConstant(0)}, {"c"});
    t.decide(t.a, 1.0, t.a);
    t.decide(t.a, 2.0, t.a);
    t.decide(t.a, 3.0, t.a);
    EXPECT_EQ(t.trainer.internSet().size(), 1u);
    const auto& s = t.strategy->samples;
    // Three steps give two samples, because the third has no successor yet.
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].key.values(), s[1].key.values());
}

// The two keys differ in their sign bits, and NaN is unequal even to itself. Neither a comparison
// of raw bytes nor one with == would therefore merge them.
TEST(InternSet, KeysWithNaNOrNegativeZeroAreOneKey)
{
    learning::InternSet set;
    ValueVector first = key({nan, -0.0});
    ValueVector second = key({-nan, 0.0});
    set.intern(first);
    set.intern(second);
    EXPECT_EQ(set.size(), 1u);
    EXPECT_EQ(first.values(), second.values());
    ValueVector other = key({1.0, 0.0});
    set.intern(other);
    EXPECT_EQ(set.size(), 2u);
}

TEST(TrainerFactory, TheFactoryGivesTheOnlineTrainerToOnlineMethods)
{
    LearningOptions options;
    for (LearningMethod m : {LearningMethod::qLearning, LearningMethod::modelLearning, LearningMethod::external}) {
        options.learningMethod = m;
        // The temporary that owns the trainer lives until the end of this full expression, so the
        // raw pointer may be tested here but not kept.
        EXPECT_NE(dynamic_cast<learning::SMCTrainer*>(learning::makeTrainer(options, false).get()), nullptr);
    }
}

// A clock is read from the state with its fraction, an integer constant comes back as a double,
// and an empty list of observations gives an empty result.
TEST(TrainerFactory, ObservationsReadClocksAndNumbers)
{
    Model m(1);
    m.process("P", 1);
    m.finish();
    ConcreteState s = start(m);
    setClock(s, 1, 2.75);
    EXPECT_EQ(learning::observationValue(s, *m.system->getClock(1)), 2.75);
    EXPECT_EQ(learning::observationValue(s, *makeConstant(4)), 4.0);
    EXPECT_TRUE(learning::evaluateObservations(s, {}).empty());
}

}  // namespace
