/*
 * Tests clouds that value an action by how often it was sampled. NaiveCloud keeps a list of action
 * counts that age with each batch learned, and SplitCloud arranges such counts as the leaves of a
 * binary tree whose inner nodes compare one point value with a bound. Tests fill a cloud through
 * learn() or split() and read it with lookup(), which overwrites the values of known candidates,
 * leaves the others as they were and returns a low and high value. The order of the batches
 * matters, because earlier samples lose weight with each later one.
 */
#include "cloud_fixture.h"
#include "learning/split_cloud.h"
#include "row_name.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

using namespace cloud_fixture;
using learning::ActionIndex;
using learning::NaiveCloud;
using learning::SplitCloud;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
// Every ordered comparison with NaN is false, so a test for "below the bound" fails and the
// descent goes high.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// One array, so that a < b < c holds for the addresses, the order in which the counts are kept.
Edge edges[3];
const Edge* const a = &edges[0];
const Edge* const b = &edges[1];
const Edge* const c = &edges[2];

struct NaiveRow {
    const char* name;
    std::vector<FilterSamples> batches;  ///< learned in order
    // Minus infinity in a row means that the cloud does not know the action and left the start
    // value alone.
    std::vector<double> expected;        ///< values of candidates (wait, a, b, c), starting at -inf
};
using velmor::test::PrintTo;

class NaiveLearning : public ::testing::TestWithParam<NaiveRow> {};

TEST_P(NaiveLearning, CountsAgeByHalvesTowardsOne)
{
    NaiveCloud cloud;
    for (const FilterSamples& batch : GetParam().batches) cloud.learn(batch);
    auto list = candidates({nullptr, a, b, c}, -inf);
    cloud.lookup(list, 0, nullptr);
    EXPECT_EQ(values(list), GetParam().expected);
    // The strict comparison also rules out two entries for the same action.
    for (size_t i = 1; i < cloud.counts.size(); ++i)
        EXPECT_LT(cloud.counts[i - 1].first, cloud.counts[i].first) << "pairs stay sorted by action";
}

// Each later batch halves a count, whether or not it has samples, but not below 1. Sixteen c go
// 16, 8, 4, 2 over three further batches; the single a learned in between would fall to 0.5 and
// stays at 1.
const NaiveRow naiveRows[] = {
    {"one batch counts each action", {{sample({}, b), sample({}, a), sample({}, b), sample({}, nullptr)}},
     {1, 1, 2, -inf}},
    {"an empty batch halves", {{sample({}, a), sample({}, a), sample({}, a), sample({}, a)}, {}}, {-inf, 2, -inf, -inf}},
    {"three missing batches divide by eight",
     {{FilterSamples(16, sample({}, c))}, {}, {sample({}, a)}, {}}, {-inf, 1, -inf, 2}},
    {"counts never fall below one", {{sample({}, a), sample({}, a)}, {}, {}, {}}, {-inf, 1, -inf, -inf}},
    {"a fresh action starts at one after aging", {{sample({}, a), sample({}, a)}, {sample({}, b)}},
     {-inf, 1, 1, -inf}},
};
INSTANTIATE_TEST_SUITE_P(Rows, NaiveLearning, ::testing::ValuesIn(naiveRows), velmor::test::RowName{});

TEST(NaiveLookup, RangeCoversOnlyTheKnownActions)
{
    NaiveCloud cloud;
    cloud.learn({sample({}, a), sample({}, a), sample({}, a), sample({}, c)});
    auto list = candidates({a, b, c}, 7);
    // b was never sampled, so it keeps its 7, and the returned range of 1 to 3 leaves that 7 out.
    const auto [lo, hi] = cloud.lookup(list, 0, nullptr);
    EXPECT_EQ(values(list), (std::vector<double>{3, 7, 1}));
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 3);
    std::vector<learning::ActionCandidate> none;
    // Without candidates the range stays inverted, low above high, which is the neutral start for
    // taking a minimum and a maximum.
    EXPECT_EQ(cloud.lookup(none, 0, nullptr), std::make_pair(inf, -inf));
}

/// A root splitting point value 1 at 5: low counts a twice, high counts b twice.
SplitCloud twoLeaves()
{
    SplitCloud root;
    // Maps an action to its slot in the two count arrays below.
    const ActionIndex index{{a, 0}, {b, 1}};
    // Leaves store the given number plus one: slot values {1, 0} become 2 for a and 1 for b on the
    // low side, and the reverse on the high side.
    const uint64_t below[] = {1, 0}, above[] = {0, 1};
    root.split(1, 5.0, index, below, above);
    return root;
}

struct DescentRow {
    const char* name;
    std::vector<double> point;
    std::vector<double> expected;  ///< values of (a, b), starting at 0.5
};

class SplitDescent : public ::testing::TestWithParam<DescentRow> {};

TEST_P(SplitDescent, ThePointChoosesTheLeaf)
{
    const SplitCloud root = twoLeaves();
    auto list = candidates({a, b}, 0.5);
    const auto& p = GetParam().point;
    const auto range = root.lookup(list, p.size(), p.data());
    EXPECT_EQ(values(list), GetParam().expected);
    // For a point too short to hold the split value the range is 0 to 0, not the candidates' 0.5;
    // the other rows do not check the range.
    if (p.size() < 2) {
        EXPECT_EQ(range, std::make_pair(0.0, 0.0));
    }
}

// Point value 0 is 9 in the longer points, above the bound of 5, so the row that goes low also
// proves that value 1 is the one compared.
const DescentRow descentRows[] = {
    {"below the bound goes low", {9, 4.5}, {2, 1}},
    {"the bound itself goes high", {9, 5}, {1, 2}},
    {"above goes high", {9, 7}, {1, 2}},
    {"NaN goes high", {9, nan}, {1, 2}},
    {"a split index past the point changes nothing", {4}, {0.5, 0.5}},
};
INSTANTIATE_TEST_SUITE_P(Rows, SplitDescent, ::testing::ValuesIn(descentRows), velmor::test::RowName{});

TEST(SplitCloud, LeavesCountFromZeroPlusOneAndCopiesAreDeep)
{
    const uint64_t zeros[] = {0, 0};
    // The index lists b before a, but the counts must come out ordered by address.
    const SplitCloud leaf(ActionIndex{{b, 1}, {a, 0}}, zeros);
    ASSERT_EQ(leaf.counts.size(), 2u);
    EXPECT_EQ(leaf.counts[0], (NaiveCloud::Count{a, 1.0}));
    EXPECT_EQ(leaf.counts[1], (NaiveCloud::Count{b, 1.0}));

    SplitCloud root = twoLeaves();
    EXPECT_TRUE(root.counts.empty()) << "an inner node holds no counts";
    SplitCloud copy = root;
    // Adds a third action to the copy's low leaf; a shared subtree would show it in the original
    // too.
    copy.low->learn({sample({}, c)});
    EXPECT_EQ(root.low->counts.size(), 2u) << "the copy owns its subtree";
    EXPECT_EQ(copy.low->counts.size(), 3u);
}

TEST(SplitCloud, TheTreeFormIndentsEachLevelByTwoTabs)
{
    SplitCloud root = twoLeaves();
    const ActionIndex index{{a, 0}};
    const uint64_t none[] = {0}, three[] = {2};
    // Splits the high leaf again with an index that knows only a, so b disappears from the new
    // leaves. The counts become 0 + 1 = 1 on the low side and 2 + 1 = 3 on the high side.
    root.high->split(0, 0.25, index, none, three);
    // The numbers under which the actions are printed as keys: a is "0" and b is "1".
    learner::ActionNumbers numbers{{learning::actionIdentity(a), 0}, {learning::actionIdentity(b), 1}};
    std::ostringstream out;
    // The 4 is the indentation of the outer brace in tabs; nested nodes start at 6 and 8. The text
    // ends without a line break.
    root.printTree(out, 4, numbers);
    EXPECT_EQ(out.str(),
              "\t\t\t\t{\"var\":1,\"bound\":5,\n"
              "\t\t\t\t\t\"low\":\n"
              "\t\t\t\t\t\t{\n\t\t\t\t\t\t\t\"0\":2,\n\t\t\t\t\t\t\t\"1\":1\n\t\t\t\t\t\t}\n"
              "\t\t\t\t\t,\"high\":\n"
              "\t\t\t\t\t\t{\"var\":0,\"bound\":0.25,\n"
              "\t\t\t\t\t\t\t\"low\":\n"
              "\t\t\t\t\t\t\t\t{\n\t\t\t\t\t\t\t\t\t\"0\":1\n\t\t\t\t\t\t\t\t}\n"
              "\t\t\t\t\t\t\t,\"high\":\n"
              "\t\t\t\t\t\t\t\t{\n\t\t\t\t\t\t\t\t\t\"0\":3\n\t\t\t\t\t\t\t\t}\n"
              "\t\t\t\t\t\t}\n"
              "\t\t\t\t}");
    std::ostringstream empty;
    NaiveCloud().printCounts(empty, 4, numbers);
    EXPECT_EQ(empty.str(), "\t\t\t\t{\n\t\t\t\t}");
}

}  // namespace
