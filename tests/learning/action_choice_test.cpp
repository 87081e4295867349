/*
 * Checks how a strategy picks one move from weighted candidates: filtering the best, drawing at
 * random by weight, switching between the two, and reading values straight from a tree. Choices
 * builds a small model with real edges, so results are compared by edge address, and a null edge
 * means waiting. The tests steer the strategy through its own state, such as the generator, the
 * exploration threshold and the minimising flag, which they set before each call. Where a draw
 * decides, a second generator with the same seed predicts it.
 */
#include "learning/action_choice.h"
#include "learning_fixture.h"
#include "row_name.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>

using namespace learning_fixture;
using learning::ActionCandidate;
using learning::CandidateList;

namespace {

// Compares false with every number, itself included, so a candidate with this weight cannot win by
// comparison.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
using velmor::test::PrintTo;

/// Three controllable edges P.0>1, P.0>2, P.0>3 to choose among.
struct Choices {
    // The strategy is built on m.system and the edges belong to the model, so m is declared first
    // and destroyed last.
    Model m{1};
    std::vector<Edge*> edges;
    std::unique_ptr<QSimple> strategy;

    Choices()
    {
        Process& p = m.process("P", 4);
        for (int to = 1; to <= 3; ++to) edges.push_back(&controllable(m.edge(p, 0, to)));
        // The model is finished before the strategy is built on its system. The edge pointers
        // collected above are used from here on, so they must stay valid through this call.
        m.finish();
        strategy = std::make_unique<QSimple>(m.system.get(), nullptr, false);
    }

    /// A candidate: edge i (-1: waiting) with a weight and a count.
    ActionCandidate at(int i, double weight, uint64_t count = 0) const
    {
        ActionCandidate c;
        c.edge = i < 0 ? nullptr : edges[static_cast<size_t>(i)];
        c.value = weight;
        c.count = count;
        return c;
    }
};

// Rows are built before any model exists, so they name edges by index; Choices::at turns the index
// into a pointer.
struct Cand {
    int edge;  ///< -1: waiting
    double weight;
    uint64_t count;
};

struct BestRow {
    const char* name;
    std::vector<Cand> candidates;
    std::vector<int> best;  ///< indices into candidates
};

class BestCandidates : public ::testing::TestWithParam<BestRow> {};

// Compares edges in order, so the result must list equally good candidates in the order they were
// given.
TEST_P(BestCandidates, TheBestWeightWithCountsAndEdgesBreakingTies)
{
    Choices c;
    std::vector<ActionCandidate> list, best;
    for (const Cand& x : GetParam().candidates) list.push_back(c.at(x.edge, x.weight, x.count));
    learning::bestCandidates(list, best);
    std::vector<Edge*> expected, got;
    for (int i : GetParam().best) expected.push_back(list[static_cast<size_t>(i)].edge);
    for (const ActionCandidate& b : best) got.push_back(b.edge);
    EXPECT_EQ(got, expected);
}

// Weight decides first, then the sample count, then an edge over waiting. The count is measured
// against the candidate put in last: with counts 10, 3 and 7 the second joins the first, then 7
// beats 3 and clears the list, 10 included. When every weight is NaN, nothing is listed.
const BestRow bestRows[] = {
    {"more samples displace equal weights only as put in last", {{0, 5, 10}, {1, 5, 3}, {2, 5, 7}}, {2}},
    {"equal edges are all listed", {{0, 5, 1}, {1, 5, 1}, {2, 5, 1}}, {0, 1, 2}},
    {"an edge beats waiting before it", {{-1, 5, 0}, {0, 5, 0}}, {1}},
    {"an edge beats waiting after it", {{0, 5, 0}, {-1, 5, 0}}, {0}},
    {"waiting with more samples wins", {{0, 5, 1}, {-1, 5, 2}}, {1}},
    {"NaN weights are passed over", {{0, nan, 0}, {1, 1, 0}}, {1}},
    {"the largest weight", {{0, 1, 0}, {1, 3, 0}, {2, 2, 0}}, {1}},
    {"every weight NaN", {{0, nan, 0}, {-1, nan, 0}}, {}},
};
INSTANTIATE_TEST_SUITE_P(Rows, BestCandidates, ::testing::ValuesIn(bestRows), velmor::test::RowName{});

TEST(PickRandom, WeightsThreeAndOneFollowTheDraw)
{
    Choices c;
    const std::vector<ActionCandidate> list = {c.at(0, 3), c.at(1, 1)};
    std::set<Edge*> seen;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        c.strategy->random->seed(seed);
        // Makes the same draw from the same seed, so pickRandom must use exactly this call first.
        // With weights 3 and 1, a draw up to and including 3 falls to the first edge and the rest
        // to the second.
        RandomGenerator twin;
        twin.seed(seed);
        const double r = twin.uniformReal0(4);
        const ActionCandidate chosen = learning::pickRandom(*c.strategy, list, 4, 0);
        EXPECT_EQ(chosen.edge, r <= 3 ? c.edges[0] : c.edges[1]) << "seed " << seed << ", draw " << r;
        seen.insert(chosen.edge);
    }
    // Both edges must turn up over the 40 seeds; otherwise one side of the comparison above would
    // go untested.
    EXPECT_EQ(seen.size(), 2u);
}

// No seed is set, as the result must not hang on a draw: the finite weight is passed over and the
// earlier of the two infinite ones wins.
TEST(PickRandom, AnInfiniteTotalTakesTheFirstInfiniteWeight)
{
    Choices c;
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<ActionCandidate> list = {c.at(0, 2), c.at(1, inf), c.at(2, inf)};
    EXPECT_EQ(learning::pickRandom(*c.strategy, list, inf, 0).edge, c.edges[1]);
}

TEST(PickRandom, ATotalOfZeroDrawsByIndex)
{
    Choices c;
    const std::vector<ActionCandidate> list = {c.at(0, 0), c.at(1, 0), c.at(2, 0)};
    for (uint32_t seed = 1; seed <= 10; ++seed) {
        c.strategy->random->seed(seed);
        RandomGenerator twin;
        twin.seed(seed);
        // The argument is the last index, 3 - 1 = 2, not the number of candidates.
        EXPECT_EQ(learning::pickRandom(*c.strategy, list, 0, 0).edge, c.edges[twin.uniformIndex(2)]);
    }
}

TEST(PickAction, OneCandidateIsTakenWithoutRecordingAChoice)
{
    Choices c;
    // A stale choice is planted first, so the null edge below proves that pickAction cleared it
    // and not merely that nothing was ever recorded.
    c.strategy->lastChoice = c.at(2, 9);
    CandidateList list{{c.at(1, 1)}, 0};
    EXPECT_EQ(c.strategy->pickAction(list, 0, 1).edge, c.edges[1]);
    EXPECT_EQ(c.strategy->getLastChoice().edge, nullptr);
    CandidateList none;
    EXPECT_EQ(c.strategy->pickAction(none, 0, 0).edge, nullptr);
}

TEST(PickAction, ExplorationStartsAtTheThreshold)
{
    Choices c;
    QSimple& s = *c.strategy;
    s.explorationThreshold = 5;
    auto chosen = [&] {
        std::set<Edge*> edges;
        for (int i = 0; i < 60; ++i) {
            // Built anew for each call, so no call depends on what an earlier one did to the list.
            // The total passed is the sum of the weights, 2 + 1 = 3.
            CandidateList list{{c.at(0, 2), c.at(1, 1)}, 0};
            edges.insert(s.pickAction(list, 0, 3).edge);
        }
        return edges;
    };
    // All 60 calls must stay with the best edge, so pickAction itself may not advance this count,
    // or the threshold of 5 would soon be reached.
    s.lookupsSinceUpdate = 4;
    EXPECT_EQ(chosen(), std::set<Edge*>{c.edges[0]}) << "below the threshold the choice is the best";
    s.lookupsSinceUpdate = 5;
    EXPECT_EQ(chosen().size(), 2u) << "from the threshold on it is drawn by weight";
    // Overrides exploration although the count still stands at the threshold.
    s.greedy = true;
    EXPECT_EQ(chosen(), std::set<Edge*>{c.edges[0]});
}

TEST(PickAction, ChoosingToWaitIsRecorded)
{
    Choices c;
    CandidateList list{{c.at(0, 1), c.at(-1, 2)}, 0};
    const StrategyMove move = c.strategy->pickAction(list, 0, nan);
    EXPECT_EQ(move.edge, nullptr);
    // A null edge alone could also mean that there was no choice, so the waited flag and the
    // recorded weight of 2 tell the two apart.
    EXPECT_TRUE(c.strategy->getWaited());
    EXPECT_EQ(c.strategy->getLastChoice().value, 2);
    CandidateList unknown{{c.at(0, nan), c.at(1, nan)}, 0};
    EXPECT_EQ(c.strategy->pickAction(unknown, 0, nan).edge, nullptr) << "every weight NaN: waiting";
}

// Values straight from an imported tree: the best is the smallest for a
// minimising tree, also when the search lands on waiting.
struct TreeRow {
    const char* name;
    bool minimize;
    std::vector<Cand> candidates;
    int chosen;  ///< -1: waiting
};

class TreeChoice : public ::testing::TestWithParam<TreeRow> {};

// Repeats each row over several seeds, because the tree's best value must win whatever the
// generator would draw.
TEST_P(TreeChoice, TheTreesBestValueIsChosen)
{
    Choices c;
    c.strategy->minimize = GetParam().minimize;
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        c.strategy->random->seed(seed);
        CandidateList list;
        for (const Cand& x : GetParam().candidates) list.candidates.push_back(c.at(x.edge, x.weight, x.count));
        const StrategyMove move = learning::pickTreeAction(*c.strategy, list, 0);
        const int expected = GetParam().chosen;
        EXPECT_EQ(move.edge, expected < 0 ? nullptr : c.edges[static_cast<size_t>(expected)]) << "seed " << seed;
    }
}

// An infinite value with no samples stands for an unknown edge and loses to a waiting cost of 2
// when minimising, whereas an infinite weight wins in pickRandom. On equal values the edge is
// preferred to waiting.
const TreeRow treeRows[] = {
    {"minimising takes the smallest waiting cost", true, {{-1, 2, 1}, {0, 7, 1}}, -1},
    {"minimising takes the smallest edge cost", true, {{-1, 7, 1}, {0, 2, 1}, {1, 9, 1}}, 0},
    {"minimising ignores unknown edges", true, {{-1, 2, 1}, {0, std::numeric_limits<double>::infinity(), 0}}, -1},
    {"maximising prefers an edge of equal value to waiting", false, {{-1, 5, 1}, {0, 5, 1}}, 0},
    {"maximising takes the largest", false, {{0, 1, 1}, {1, 4, 1}, {-1, 3, 1}}, 1},
};
INSTANTIATE_TEST_SUITE_P(Rows, TreeChoice, ::testing::ValuesIn(treeRows), velmor::test::RowName{});

}  // namespace
