/*
 * Checks what samples do to the learners: how a mean moves, how the Q-learning target is formed,
 * when a refinement tree splits and how model learning passes values back along a run. Strategy
 * tests add samples for a key and an action and read the mean back by the same pair. A next state
 * is trained before the sample that leads to it, because the Q-learning target uses what is known
 * there at that moment.
 */
#include "learning_fixture.h"
#include "row_name.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace learning_fixture;

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
using velmor::test::PrintTo;

struct Fresh {
    Model m{1};
    Fresh() { m.finish(); }
};

// Sets the two options on which the expected numbers depend and leaves the others at their
// defaults.
LearningOptions withAlpha(uint64_t alpha, double discount = 0.99)
{
    LearningOptions o;
    o.learner.qlearningAlpha = alpha;
    o.learner.discount = discount;
    return o;
}

// The regressor's count before each addition is min(updates, qlearning-alpha):
// the values 6, 0, 0, 0 move the mean by 1/1, 1/2, 1/3, ... up to 1/(alpha + 1).
struct AlphaRow {
    const char* name;
    uint64_t alpha;
    double means[4];
};

class RegressorCount : public ::testing::TestWithParam<AlphaRow> {};

TEST_P(RegressorCount, TheCountBeforeEachAdditionIsCappedAtAlpha)
{
    Fresh f;
    QSimple s(f.m.system.get(), nullptr, false);
    const double values[4] = {6, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        lastStep(s, key({1.0}), 3, values[i], withAlpha(GetParam().alpha));
        // Looked up again after each sample, so that each intermediate mean is checked and not
        // just the last.
        const learner::qvar_t q = s.find(key({1.0}))->lookup(3);
        EXPECT_NEAR(q.mean, GetParam().means[i], 1e-12) << "after sample " << i + 1;
        EXPECT_EQ(q.count, i + 1) << "the lookup counts every update";
    }
}

// With alpha 2 the counts before the additions are 0, 1, 2 and 2, so the mean goes 6, 6 / 2 = 3, 3
// * 2/3 = 2 and 2 * 2/3 = 4/3. With alpha 3 the last count is 3 and the step gives 2 * 3/4 = 1.5.
const AlphaRow alphaRows[] = {
    {"alpha 1", 1, {6, 3, 1.5, 0.75}},
    {"alpha 2", 2, {6, 3, 2, 4.0 / 3}},
    {"alpha 3", 3, {6, 3, 2, 1.5}},
};
INSTANTIATE_TEST_SUITE_P(Rows, RegressorCount, ::testing::ValuesIn(alphaRows), velmor::test::RowName{});

TEST(SimpleRegressor, EntriesStayInActionOrderAndLookupsOfUnknownActionsHaveNoValue)
{
    learner::SimpleRegressor r;
    LearnerOptions o;
    // The actions arrive as 30, 10, 20, so the sorted entries cannot be a result of insertion
    // order.
    r.update(30, 1, o);
    r.update(10, 2, o);
    r.update(20, 3, o);
    ASSERT_EQ(r.entries().size(), 3u);
    EXPECT_EQ(r.entries()[0].action, 10u);
    EXPECT_EQ(r.entries()[2].action, 30u);
    EXPECT_FALSE(r.lookup(15).known());
    // As the first value of its action, NaN becomes the mean. The lookup has to treat that like an
    // action never seen.
    r.update(15, nan, o);
    EXPECT_FALSE(r.lookup(15).known()) << "a NaN mean gives no value";
}

// The Q-learning target of a sample: value + discount * best value at the next
// state, unless the run ended there, the discount is 0 or nothing finite is known.
struct TargetRow {
    const char* name;
    bool runEnds;
    double discount;
    std::vector<std::pair<uint64_t, double>> nextValues;  ///< trained at the next state
    std::vector<uint64_t> labels;
    bool minimize;
    double target;
};

class QTarget : public ::testing::TestWithParam<TargetRow> {};

TEST_P(QTarget, TheTargetAddsTheDiscountedBestOfTheNextState)
{
    const TargetRow& row = GetParam();
    Fresh f;
    QSimple s(f.m.system.get(), nullptr, row.minimize);
    const LearningOptions o = withAlpha(2, row.discount);
    const ValueVector next = key({2.0});
    // These samples end their run, so nothing is added to them and each mean at the next state is
    // exactly the row's value.
    for (auto [action, value] : row.nextValues) lastStep(s, next, action, value, o);
    // An empty next key marks the end of the run; the values trained above must then have no
    // influence on the immediate value 4.
    s.addSample(key({1.0}), row.runEnds ? ValueVector{} : next, {}, {}, row.labels, 0, 4.0, 0, 9, 0, o);
    EXPECT_EQ(s.find(key({1.0}))->lookup(9).mean, row.target);
}

// The targets are 4 + 0.5 * best: 9 for a best of 10 and 14 for 20. Label 1 limits the choice to
// 10 and gives 9 again, while label 3 matches nothing and leaves 4. NaN and infinity are passed
// over, because one such target would spoil the mean for good.
const TargetRow targetRows[] = {
    {"run ends", true, 0.5, {{1, 10}}, {}, false, 4},
    {"discount 0", false, 0, {{1, 10}}, {}, false, 4},
    {"next state learned", false, 0.5, {{1, 10}}, {}, false, 9},
    {"next state never trained", false, 0.5, {}, {}, false, 4},
    {"next state only NaN", false, 0.5, {{1, nan}}, {}, false, 4},
    {"next state only infinite", false, 0.5, {{1, inf}}, {}, false, 4},
    {"all actions count", false, 0.5, {{1, 10}, {2, 20}}, {}, false, 14},
    {"labels restrict the best", false, 0.5, {{1, 10}, {2, 20}}, {1}, false, 9},
    {"labels of unknown actions", false, 0.5, {{1, 10}, {2, 20}}, {3}, false, 4},
    {"minimising takes the smallest", false, 0.5, {{1, 10}, {2, 20}}, {}, true, 9},
};
INSTANTIATE_TEST_SUITE_P(Rows, QTarget, ::testing::ValuesIn(targetRows), velmor::test::RowName{});

TEST(QTarget, SamplesWithNewKeysMakeLearnersForBoth)
{
    Fresh f;
    QSimple s(f.m.system.get(), nullptr, false);
    // Neither key is known, so this one call inserts the sampled state first and its next state
    // second, as the indices below show.
    s.addSample(key({1.0}), key({2.0}), {}, {}, {}, 0, 1.0, 0, 9, 0, {});
    EXPECT_EQ(s.learners.size(), 3u);
    EXPECT_EQ(s.indexOf(key({1.0})), 1u);
    EXPECT_EQ(s.indexOf(key({2.0})), 2u);
}

TEST(RefinementTree, ASplitSeparatesThePartsOfThePointWhereValuesDiffer)
{
    learner::RefinementTree t;
    LearnerOptions o;
    // Far above the 30 updates made here, so the cap on the count never takes effect and old
    // values keep their full weight.
    o.qlearningAlpha = 1000;
    // The second coordinate says nothing; the first splits the values at 4.
    const double xs[] = {4, 0, 9, 1, 8, 2, 7, 3, 6, 5};
    // Three rounds of ten points give each side of the split 15 updates. The points are shuffled,
    // so low and high values mix from the start.
    for (int round = 0; round < 3; ++round)
        for (double x : xs) {
            const double point[2] = {x, 1.0};
            t.update(7, point, 2, x <= 4 ? 0.0 : 10.0, 0, o);
        }
    EXPECT_GT(t.nodeCount(), 1u);
    const double low[2] = {1, 1}, high[2] = {8, 1};
    EXPECT_NEAR(t.lookup(7, low, 2).mean, 0, 1e-9);
    EXPECT_NEAR(t.lookup(7, high, 2).mean, 10, 1e-9);
    EXPECT_FALSE(t.lookup(8, low, 2).known());
    const uint64_t other[1] = {8};
    // A null label list with length 0 means no restriction, whereas the next call passes one label
    // that the tree has never seen.
    EXPECT_EQ(t.getBestQ(high, false, nullptr, 0), 10);
    // When maximising, negative infinity stands for no candidate at all; callers have to test for
    // it before using the result.
    EXPECT_EQ(t.getBestQ(high, false, other, 1), -inf) << "labels of unknown actions leave nothing";
}

TEST(RefinementTree, NaNPointsNeitherGrowNorSplitTheTree)
{
    learner::RefinementTree t;
    LearnerOptions o;
    o.qlearningAlpha = 1000;
    // NaN fails every ordered comparison, so no threshold could separate these points. The values
    // alternate between 0 and 10, which would invite a split if the coordinate were usable, and
    // average 5.
    for (int i = 0; i < 200; ++i) {
        const double point[1] = {nan};
        t.update(7, point, 1, i % 2 == 0 ? 0.0 : 10.0, 0, o);
    }
    EXPECT_EQ(t.nodeCount(), 1u);
    const double point[1] = {nan};
    EXPECT_NEAR(t.lookup(7, point, 1).mean, 5, 0.1);
}

// Model learning values an action by its immediate value plus the discounted
// best value of the learners that followed it; samples come from the end of a
// run back to its start.
template <class S>
double chainValue(const std::vector<double>& point)
{
    // Builds a two-step run for either model learner. The point may be empty, as for the simple
    // learner, or have coordinates, as for the tree.
    Fresh f;
    S s(f.m.system.get(), nullptr, false);
    const LearningOptions o = withAlpha(2, 0.5);
    ValueVector p = ValueVector::zeros(point.size());
    for (size_t i = 0; i < point.size(); ++i) p.data[i] = point[i];
    s.addSample(key({2.0}), {}, p, {}, {}, 0, 10.0, 0, 2, 0, o);    // B --b--> end, gains 10
    s.addSample(key({2.0}), {}, p, {}, {}, 0, 6.0, 0, 3, 0, o);     // B --c--> end, gains 6
    // Added last, when both actions at B have their values. The best of them is 10, so A's action
    // is worth 1 + 0.5 * 10 = 6; averaging B's actions would give 5.
    s.addSample(key({1.0}), key({2.0}), p, p, {}, 0, 1.0, 0, 1, 0, o);  // A --a--> B, gains 1
    return s.find(key({1.0}))->lookup(1, p.values(), p.length).mean;
}

TEST(ModelLearning, AnActionIsWorthItsValueAndTheDiscountedBestAfterIt)
{
    EXPECT_DOUBLE_EQ(chainValue<MSimple>({}), 1 + 0.5 * 10);
    EXPECT_DOUBLE_EQ(chainValue<MTree>({3.0}), 1 + 0.5 * 10);
}

TEST(ModelLearning, TheNextStatesAreWeighedByHowOftenTheyFollowed)
{
    Fresh f;
    MSimple s(f.m.system.get(), nullptr, false);
    // A discount of 1 leaves the weighting by frequency as the only effect on the result.
    const LearningOptions o = withAlpha(2, 1.0);
    lastStep(s, key({2.0}), 5, 8.0, o);
    lastStep(s, key({3.0}), 5, 2.0, o);
    s.addSample(key({1.0}), key({2.0}), {}, {}, {}, 0, 0.0, 0, 1, 0, o);
    s.addSample(key({1.0}), key({3.0}), {}, {}, {}, 0, 0.0, 0, 1, 0, o);
    s.addSample(key({1.0}), key({3.0}), {}, {}, {}, 0, 0.0, 0, 1, 0, o);
    // The state worth 8 followed once and the one worth 2 twice, which gives 12 / 3 = 4. Ignoring
    // the frequencies would give 5, and taking the best next state 8.
    EXPECT_DOUBLE_EQ(s.find(key({1.0}))->lookup(1, nullptr, 0).mean, (8.0 + 2 * 2.0) / 3);
}

}  // namespace
