/*
 * Drives a filter tree and its learner tree side by side with samples at known points, then checks
 * when a filter leaf splits, which leaf a later sample reaches and what the learner counts. A leaf
 * is first filled through route, then split directly by splitLeaf or handed to collectLeaves or
 * splitAndLearn, where some leaves are learned from instead. Filter nodes are paired with learner
 * nodes through split, and a descent goes down both trees together, ending early where the learner
 * has no node.
 */
#include "cloud_fixture.h"
#include "learning/split_filter.h"
#include "row_name.h"

#include <gtest/gtest.h>

#include <deque>
#include <limits>
#include <map>

using namespace cloud_fixture;
using learning::SplitCloud;
using SweepTree = learning::SplitFilter<learning::SweepFilter>;
using HeapTree = learning::SplitFilter<learning::HeapFilter>;

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr uint64_t capacity = 100;
RandomGenerator ties;  ///< draws between equally good split coordinates

Edge edges[2];
const Edge* const a = &edges[0];
const Edge* const b = &edges[1];

/// n samples at x = 0, step, 2 step, ...: a on the lower half, b on the
/// upper; the second coordinate spans less than 0.1.
void fill(SweepTree& leaf, SplitCloud& learner, int n, double step = 2)
{
    // An odd n gives a the extra sample: of 21, i = 0 .. 10 go to a and the other ten to b.
    for (int i = 0; i < n; ++i)
        leaf.route(&learner, point({step * i, 0.1 * i / n}), 2 * i < n ? a : b, capacity, true, 1);
}

struct LeafRow {
    const char* name;
    int samples;
    double step;
    bool split;
};
using velmor::test::PrintTo;

class SplitLeaf : public ::testing::TestWithParam<LeafRow> {};

TEST_P(SplitLeaf, OnlyFullLeavesWithAWideCoordinateSplit)
{
    SweepTree leaf;
    SplitCloud learner;
    fill(leaf, learner, GetParam().samples, GetParam().step);
    EXPECT_EQ(learning::splitLeaf(leaf, capacity, true, ties), GetParam().split);
    EXPECT_EQ(leaf.isLeaf(), !GetParam().split);
    EXPECT_EQ(learner.isLeaf(), !GetParam().split);
    if (GetParam().split) {
        EXPECT_EQ(learner.splitIndex, 0u) << "the narrow coordinate is never chosen";
        // The bound is the middle of the values seen: 21 samples with step 2 cover 0 .. 40 and
        // split at 20.
        EXPECT_EQ(learner.splitValue, GetParam().step * (GetParam().samples - 1) / 2);
        EXPECT_TRUE(leaf.samples().empty());
        // Each new filter leaf is paired with the learner leaf on its own side; crossed pointers
        // would teach one side from the other side's samples.
        EXPECT_EQ(leaf.left->split, learner.low.get());
        EXPECT_EQ(leaf.right->split, learner.high.get());
        EXPECT_TRUE(learner.counts.empty());
    } else {
        EXPECT_FALSE(learner.counts.empty()) << "the learner learned from the leaf instead";
    }
}

// The rows stand on both sides of two limits: 20 against 21 samples, and spans of 32 * 0.49 / 32 =
// 0.49 against 32 / 64 = 0.5. The second coordinate spans 0.1 * (n - 1) / n and so cannot cause a
// split itself.
const LeafRow leafRows[] = {
    {"twenty samples never split", 20, 2, false},
    {"twenty-one samples split", 21, 2, true},
    {"a span below one half never splits", 33, 0.49 / 32, false},
    {"a span of one half splits", 33, 1.0 / 64, true},
};
INSTANTIATE_TEST_SUITE_P(Rows, SplitLeaf, ::testing::ValuesIn(leafRows), velmor::test::RowName{});

TEST(SplitLeaf, TheLeavesCountBelowAndAboveTheMiddle)
{
    SweepTree leaf;
    SplitCloud learner;
    fill(leaf, learner, 30);
    ASSERT_TRUE(learning::splitLeaf(leaf, capacity, true, ties));
    // Split at 29: a (x = 0 .. 28) all low, b (x = 30 .. 58) all high.
    EXPECT_EQ(learner.low->counts, (std::vector<SplitCloud::Count>{{a, 16}, {b, 1}}));
    // Each action's count is one above its samples on that side: 15 samples of b give 16, and a,
    // absent here, still has 1.
    EXPECT_EQ(learner.high->counts, (std::vector<SplitCloud::Count>{{a, 1}, {b, 16}}));
}

struct RouteRow {
    const char* name;
    std::vector<double> at;
    bool high;
};

class Route : public ::testing::TestWithParam<RouteRow> {};

TEST_P(Route, SamplesFollowTheLearnersDescent)
{
    SweepTree root;
    SplitCloud learner;
    fill(root, learner, 30);  // splits at 29 on coordinate 0
    ASSERT_TRUE(learning::splitLeaf(root, capacity, true, ties));
    ValueVector p = ValueVector::zeros(GetParam().at.size());
    std::copy(GetParam().at.begin(), GetParam().at.end(), p.data.get());
    // The split left both children without samples, so this one sample shows by itself which way
    // the descent went.
    root.route(&learner, p, a, capacity, true, 1);
    EXPECT_EQ(root.right->samples().size(), GetParam().high ? 1u : 0u);
    EXPECT_EQ(root.left->samples().size(), GetParam().high ? 0u : 1u);
    std::vector<learning::ActionCandidate> list = candidates({a}, 0);
    learner.lookup(list, p.length, p.values());
    // The point without coordinates is only routed; its lookup result is not checked. Otherwise
    // a's count tells the side: 16 low, 1 high.
    if (p.length > 0) {
        EXPECT_EQ(list[0].value, GetParam().high ? 1 : 16) << "the cloud agrees";
    }
}

// The rows fit the low test value < 29: 29 < 29 and NaN < 29 are both false, so both go high.
const RouteRow routeRows[] = {
    {"below the bound goes low", {28.5, 0}, false},
    {"the bound itself goes high", {29, 0}, true},
    {"NaN goes high", {nan, 0}, true},
    {"a point without the coordinate goes high", {}, true},
};
INSTANTIATE_TEST_SUITE_P(Rows, Route, ::testing::ValuesIn(routeRows), velmor::test::RowName{});

TEST(Route, AMissingLearnerStopsTheDescentWhereItIs)
{
    SweepTree root;
    SplitCloud learner;
    fill(root, learner, 30);
    ASSERT_TRUE(learning::splitLeaf(root, capacity, true, ties));
    SplitCloud shallow;  // a learner tree replaced by a copy of a shallower one
    root.route(&shallow, point({900, 0}), b, capacity, true, 1);
    EXPECT_EQ(root.right->samples().size(), 1u) << "went high with the root's default test, then stopped";
    // Routing also renews the pairing: the child pointed at learner.high after the split, and the
    // shallow tree has nothing there.
    EXPECT_EQ(root.right->split, nullptr);
    root.route(nullptr, point({900, 0}), b, capacity, true, 1);
    EXPECT_EQ(root.samples().size(), 1u) << "no learner at all: kept at the root";

    std::vector<learning::CollectedLeaf<learning::SweepFilter>> leaves;
    learning::collectLeaves(root, &shallow, leaves, capacity, true);
    EXPECT_TRUE(leaves.empty()) << "nothing below a missing learner is collected";
}

TEST(CollectLeaves, DisagreementWithTheBestActionAndOneValueEverywhere)
{
    SplitCloud learner;
    // b has the higher count, so b is the best action and the three samples of a disagree with it.
    learner.counts = {{a, 2}, {b, 5}};
    SweepTree leaf;
    for (int i = 0; i < 4; ++i) leaf.route(&learner, point({1, 2}), i == 0 ? b : a, capacity, true, 1);
    std::vector<learning::CollectedLeaf<learning::SweepFilter>> leaves;
    learning::collectLeaves(leaf, &learner, leaves, capacity, true);
    ASSERT_EQ(leaves.size(), 1u) << "points (1, 2) differ between coordinates";
    EXPECT_EQ(leaves[0].first, 3u);

    // Here the single value 0 fills both coordinates, so no split can separate the samples and
    // they are learned directly. The old counts are halved first: a becomes 2 / 2 + 4 = 5 and b 5
    // / 2 = 2.5.
    SweepTree same;
    for (int i = 0; i < 4; ++i) same.route(&learner, point({0, 0}), a, capacity, true, 1);
    leaves.clear();
    learning::collectLeaves(same, &learner, leaves, capacity, true);
    EXPECT_TRUE(leaves.empty());
    EXPECT_EQ(learner.counts, (std::vector<SplitCloud::Count>{{a, 5}, {b, 2.5}})) << "learned at once";

    SweepTree empty;
    SplitCloud fresh;
    leaves.clear();
    learning::collectLeaves(empty, &fresh, leaves, capacity, true);
    ASSERT_EQ(leaves.size(), 1u) << "a leaf without samples is collected";
    EXPECT_EQ(leaves[0].first, 0u);
}

TEST(CollectLeaves, OneValueEverywhereLearnsOnlyWhatTheFilterKeeps)
{
    // Every choice at the same point, a and b tried as often, a the cheaper:
    // the heap keeps the better half, all of them a.
    SplitCloud learner;
    HeapTree leaf;
    for (int i = 0; i < 6; ++i) leaf.route(&learner, point({0, 0}), i % 2 == 0 ? a : b, capacity, true, i % 2 == 0 ? 1 : 10);
    std::vector<learning::CollectedLeaf<learning::HeapFilter>> leaves;
    learning::collectLeaves(leaf, &learner, leaves, capacity, true);
    EXPECT_TRUE(leaves.empty());
    EXPECT_EQ(learner.counts, (std::vector<SplitCloud::Count>{{a, 3}}));
}

struct BudgetRow {
    const char* name;
    int leaves;
    int split;
};

class Budget : public ::testing::TestWithParam<BudgetRow> {};

TEST_P(Budget, AtMostTheBudgetOfLeavesSplitsPerLearn)
{
    learning::FilterMap<SweepTree> filters;
    std::deque<SplitCloud> learners;  // stable addresses
    std::map<double, SplitCloud*> byKey;
    for (int k = 0; k < GetParam().leaves; ++k) {
        const ValueVector key = point({static_cast<double>(k)});
        byKey[k] = &learners.emplace_back();
        // 30 samples spanning 58 make every leaf fit to split, so the budget alone decides how
        // many do.
        fill(filters[key], *byKey[k], 30);
    }
    learning::splitAndLearn<learning::SweepFilter>(filters, capacity, true, [&](const ValueVector& key) -> SplitCloud& {
        return *byKey.at(key.data[0]);
    }, ties);
    int split = 0, learned = 0;
    for (const SplitCloud& l : learners) {
        split += l.isLeaf() ? 0 : 1;
        learned += l.isLeaf() && !l.counts.empty() ? 1 : 0;
    }
    EXPECT_EQ(split, GetParam().split);
    EXPECT_EQ(learned, GetParam().leaves - GetParam().split) << "every other leaf learned";
}

// The rows fit min(n, max(2, n / 2)) with integer division: five leaves give 2, six give 3 and a
// single one gives 1.
const BudgetRow budgetRows[] = {
    {"one leaf", 1, 1}, {"two leaves", 2, 2},  {"three leaves", 3, 2}, {"five leaves", 5, 2},
    {"six leaves", 6, 3}, {"seven leaves", 7, 3},
};
INSTANTIATE_TEST_SUITE_P(Rows, Budget, ::testing::ValuesIn(budgetRows), velmor::test::RowName{});

TEST(SplitFilter, HeapLeavesKeepCountingOffersAcrossBatches)
{
    HeapTree root;
    SplitCloud learner;
    for (int i = 0; i < 10; ++i) root.route(&learner, point({static_cast<double>(i)}), a, capacity, true, i);
    // Ten offers are cut to 10 / 2 = 5 kept samples, while offered stays at the full 10, so a
    // later batch counts on from there.
    root.finish(capacity, true);
    EXPECT_EQ(root.samples().size(), 5u);
    EXPECT_EQ(root.offered, 10u);
}

}  // namespace
