/*
 * Checks the table that maps a state's key to the index of its learner, through insertion, lookup,
 * hashing, copying, swapping and forgetting, and then which strategy class the factory builds for
 * a method. A typical test takes a finished model, constructs a strategy on its system, feeds it
 * samples and reads learners and learnerIndex directly. The empty key owns index 0 from
 * construction on, so the first state a test adds gets index 1 and a table of n distinct states
 * has n + 1 learners.
 */
#include "learning_fixture.h"
#include "row_name.h"
#include "zones/exceptions.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <cmath>
#include <limits>
#include <typeindex>

using namespace learning_fixture;
using learning::makeLearningStrategy;

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Owns the model whose system the strategies point to. Tests declare it before the strategy, so it
// is destroyed after it.
struct Fresh {
    Model m{1};
    Fresh() { m.finish(); }
};

TEST(LearnerTable, AFreshStrategyHasOneLearnerAndNewKeysTakeTheNextIndex)
{
    Fresh f;
    QSimple s(f.m.system.get(), nullptr, false);
    EXPECT_EQ(s.learners.size(), 1u);
    EXPECT_EQ(s.learnerIndex.size(), 1u);
    EXPECT_EQ(s.indexOf(ValueVector{}), 0u);
    EXPECT_EQ(s.indexOf(key({2.0})), 1u);
    EXPECT_EQ(s.learners.size(), 2u);
    EXPECT_EQ(s.indexOf(key({2.0})), 1u) << "a new array with the same values is the same state";
    EXPECT_EQ(s.indexOf(key({2.0, 0.0})), 2u) << "a longer key with equal leading values is another state";
    EXPECT_EQ(s.find(key({3.0})), nullptr);
    EXPECT_EQ(s.learners.size(), 3u) << "find inserts nothing";
}

struct KeyRow {
    const char* name;
    std::vector<double> a, b;
    bool same;
};
using velmor::test::PrintTo;

class KeyEquality : public ::testing::TestWithParam<KeyRow> {};

// Builds a key whose length is known only at run time, for the vectors stored in the rows.
learning::ValueVector fromVector(const std::vector<double>& v)
{
    auto k = ValueVector::zeros(v.size());
    for (size_t i = 0; i < v.size(); ++i) k.data[i] = v[i];
    return k;
}

// Each row is checked through equalValues, the hash and the index handed out by the table. Hashes
// are compared for equal keys only, because different keys may share one.
TEST_P(KeyEquality, KeysCompareByCanonicalBits)
{
    const KeyRow& row = GetParam();
    const ValueVector a = fromVector(row.a), b = fromVector(row.b);
    EXPECT_EQ(learning::equalValues(a, b), row.same);
    if (row.same) {
        EXPECT_EQ(learning::hashValues(a), learning::hashValues(b));
    }
    Fresh f;
    QSimple s(f.m.system.get(), nullptr, false);
    const uint64_t first = s.indexOf(a);
    // The call for a has already inserted it, so b gets either the same index or the next free
    // one: for {1} and {1, 0} these are 1 and 2.
    EXPECT_EQ(s.indexOf(b) == first, row.same);
}

const KeyRow keyRows[] = {
    {"equal values", {1, 2}, {1, 2}, true},
    {"different values", {1, 2}, {1, 3}, false},
    {"different lengths", {1}, {1, 0}, false},
    {"minus zero is zero", {-0.0, 4}, {0.0, 4}, true},
    {"NaN is found again", {nan}, {nan}, true},
    {"NaN of another sign", {-nan, 1}, {nan, 1}, true},
    {"NaN differs from a number", {nan}, {0}, false},
    {"empty keys", {}, {}, true},
};
INSTANTIATE_TEST_SUITE_P(Rows, KeyEquality, ::testing::ValuesIn(keyRows), velmor::test::RowName{});

TEST(LearnerTable, KeysHashWithXxh3AndSeed9001)
{
    const ValueVector k = key({1.5, -2.0, 7.0});
    // None of these values has a second representation, so the hash must be that of the array's
    // bytes as they stand.
    EXPECT_EQ(learning::hashValues(k), XXH3_64bits_withSeed(k.values(), 3 * sizeof(double), 9001));
    EXPECT_EQ(learning::hashValues(ValueVector{}), 0u);
    // The expected hash comes from an array that is already canonical. The check passes only if
    // -0.0 and -nan are replaced before hashing and not merely treated as equal on comparison.
    const ValueVector canonical = key({0.0, nan});
    EXPECT_EQ(learning::hashValues(key({-0.0, -nan})),
              XXH3_64bits_withSeed(canonical.values(), 2 * sizeof(double), 9001));
}

TEST(LearnerTable, ARunObservingNaNKeepsTheTableSize)
{
    Fresh f;
    QSimple s(f.m.system.get(), nullptr, false);
    LearningOptions options;
    // Starts empty, which marks the first sample added as the last step of the run.
    ValueVector next;
    // Samples reach the learners from the end of a run back to its start; every
    // step observes NaN (and a zero of either sign) in fresh arrays.
    for (int step = 0; step < 1000; ++step) {
        const ValueVector here = key({nan, step % 2 == 0 ? -0.0 : 0.0});
        s.addSample(here, next, {}, {}, {}, 0, 1.0, 0, 7, 0, options);
        next = here;
    }
    // The empty key and one state. If NaN did not match itself, each of the 1000 steps would add a
    // learner; if the zeros differed, there would be three.
    EXPECT_EQ(s.learnerIndex.size(), 2u);
    EXPECT_EQ(s.learners.size(), 2u);
}

TEST(LearnerTable, ForgetLeavesOneLearnerAndKeepsTheLookupCounter)
{
    Fresh f;
    QSimple s(f.m.system.get(), nullptr, false);
    // Five distinct keys bring the table to six learners before it is forgotten.
    for (double v = 1; v <= 5; ++v) lastStep(s, key({v}), 1, v);
    // Set by hand to a value the samples would not leave behind, so that a reset by forget() would
    // show.
    s.lookupsSinceUpdate = 9;
    s.forget();
    EXPECT_EQ(s.learners.size(), 1u);
    EXPECT_EQ(s.learnerIndex.size(), 1u);
    EXPECT_EQ(s.indexOf(ValueVector{}), 0u);
    EXPECT_EQ(s.lookupsSinceUpdate, 9u);
    // Numbering starts again after the empty key: {1.0} is no longer known and is inserted as the
    // first new state.
    EXPECT_EQ(s.indexOf(key({1.0})), 1u);
}

TEST(LearnerTable, ACopyKeepsTheTableButNotTheChoiceState)
{
    Fresh f;
    QSimple s(f.m.system.get(), nullptr, true);
    // With no variables given, the strategy stores the constant 1 as its single state variable;
    // the size check on the copy below depends on it.
    s.setStateVariables({}, {});
    lastStep(s, key({1.0}), 5, 10.0);
    // The choice state gets values other than those expected in the copy, so that carrying them
    // over would be noticed.
    s.greedy = true;
    s.explorationThreshold = 4;
    s.lookupsSinceUpdate = 3;
    auto c = s.copy();
    auto& copy = dynamic_cast<QSimple&>(*c);
    EXPECT_FALSE(copy.greedy);
    EXPECT_EQ(copy.explorationThreshold, 0u);
    EXPECT_TRUE(copy.minimize);
    EXPECT_EQ(copy.lookupsSinceUpdate, 3u);
    EXPECT_EQ(copy.stateVariables.size(), 1u) << "the constant 1 is not handed on as a variable of its own";
    ASSERT_NE(copy.find(key({1.0})), nullptr);
    EXPECT_EQ(copy.find(key({1.0}))->lookup(5).mean, 10.0);
    // Trains the copy on a shared key and on a new one. The original must keep its mean of 10 and
    // its two learners, which holds only if the copy has learners of its own.
    lastStep(copy, key({1.0}), 5, 0.0);
    lastStep(copy, key({2.0}), 5, 0.0);
    EXPECT_EQ(s.find(key({1.0}))->lookup(5).mean, 10.0);
    EXPECT_EQ(s.learners.size(), 2u);
}

TEST(LearnerTable, SwapNeedsTheSameClass)
{
    Fresh f;
    QSimple a(f.m.system.get(), nullptr, false), b(f.m.system.get(), nullptr, true);
    lastStep(a, key({1.0}), 1, 1.0);
    // Before the swap a has two learners and b has one. Both the sizes and the minimize flag must
    // change sides, since learned values mean little without their direction.
    a.swap(b);
    EXPECT_EQ(a.learners.size(), 1u);
    EXPECT_EQ(b.learners.size(), 2u);
    EXPECT_TRUE(a.minimize);
    QTree other(f.m.system.get(), nullptr, false);
    try {
        // FAIL() leaves the test if nothing is thrown, so a silent swap between classes cannot
        // pass.
        a.swap(other);
        FAIL() << "swapped with another class";
    } catch (const Bug& e) {
        EXPECT_STREQ(e.what(), "Invalid strategy type");
    }
}

TEST(LearnerTable, NoStateVariablesGiveEveryStateTheKeyOne)
{
    Model m(1);
    Process& p = m.process("P", 2);
    controllable(m.edge(p, 0, 1));
    m.finish();
    QSimple s(m.system.get(), nullptr, false);
    s.setStateVariables({}, {});
    EXPECT_TRUE(s.stateVariableNames.empty());
    // The single variable is a constant, so the result is {1} whatever state is evaluated; all
    // states then share one learner.
    learning::evaluateVariables(start(m), s.stateVariables, s.stateValues);
    ASSERT_EQ(s.stateValues.length, 1u);
    EXPECT_EQ(s.stateValues.data[0], 1.0);
}

struct FactoryRow {
    const char* name;
    LearningMethod method;
    bool noPoints;
    // A type_index because std::type_info itself cannot be copied into a row.
    std::type_index made;
};

class Factory : public ::testing::TestWithParam<FactoryRow> {};

TEST_P(Factory, TheMethodAndThePointVariablesChooseTheLearner)
{
    Fresh f;
    auto s = makeLearningStrategy(f.m.system.get(), nullptr, GetParam().method, false, GetParam().noPoints);
    ASSERT_NE(s, nullptr);
    // Dereferencing makes typeid report the dynamic class of the object behind the base pointer.
    EXPECT_EQ(std::type_index(typeid(*s)), GetParam().made);
    EXPECT_EQ(s->isQLearning(), GetParam().method == LearningMethod::qLearning);
}

// For Q learning and model learning, noPoints chooses between the simple learner and the tree. The
// cloud rows each try a single setting of it.
const FactoryRow factoryRows[] = {
    {"Q learning without points", LearningMethod::qLearning, true, typeid(QSimple)},
    {"Q learning over points", LearningMethod::qLearning, false, typeid(QTree)},
    {"model learning without points", LearningMethod::modelLearning, true, typeid(MSimple)},
    {"model learning over points", LearningMethod::modelLearning, false, typeid(MTree)},
    {"covariance cloud", LearningMethod::covariance, false, typeid(learning::LearningStrategy<learning::CovarianceCloud>)},
    {"split cloud", LearningMethod::splitting, false, typeid(learning::LearningStrategy<learning::SplitCloud>)},
    {"logistic cloud", LearningMethod::regression, false,
     typeid(learning::LearningStrategy<learning::LogisticRegressionCloud>)},
    {"naive cloud", LearningMethod::naive, true, typeid(learning::LearningStrategy<learning::NaiveCloud>)},
};
INSTANTIATE_TEST_SUITE_P(Rows, Factory, ::testing::ValuesIn(factoryRows), velmor::test::RowName{});

// The two failures differ: the external method throws, while a number that selects no learner
// gives a null pointer, so callers have to handle both.
TEST(Factory, OtherMethodsAreRefusedOrUnknown)
{
    Fresh f;
    System* sys = f.m.system.get();
    try {
        makeLearningStrategy(sys, nullptr, LearningMethod::external, false, true);
        FAIL();
    } catch (const Bug& e) {
        EXPECT_STREQ(e.what(), "External learning methods are currently only supported on linux");
    }
    EXPECT_EQ(makeLearningStrategy(sys, nullptr, static_cast<LearningMethod>(6), false, true), nullptr);
    EXPECT_EQ(makeLearningStrategy(sys, nullptr, static_cast<LearningMethod>(-2), false, true), nullptr);
}

}  // namespace
