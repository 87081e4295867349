// The random walker's step semantics on small models of our own: move
// windows, the broadcast split, delays chosen at window ends, the search for
// the latest acceptable delay, the sanity report, and the depth schedule.

#include "smc_model.h"

#include "row_name.h"
#include "runtime/edge.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "statistical/random/rand_simulator.h"
#include "statistical/random/random_walker.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using smc_test::SmcModel;

namespace {

struct Walk {
    SmcModel model;
    std::unique_ptr<ConcreteState> state;
    RandomWalker walker;

    explicit Walk(const std::string& file)
        : model(file),
          state(model.initial()),
          walker(model.system().shared_from_this(), false, RandOptions{})
    {
        walker.rates.assign(state->getSize(), 1.0);
        walker.resetProcessCache(*state);
    }
};

/// The processes of a move's edges, as "Sender+A".
std::string processesOf(const WalkMove& m)
{
    std::string out;
    for (const Edge* e : m.edges) {
        if (e == nullptr) break;
        out += (out.empty() ? "" : "+") + e->process->getName();
    }
    return out;
}

TEST(WalkMoves, BroadcastSplitsTheSenderWindowWhereReceiversChange)
{
    Walk w("rand_broadcast.xml");
    const auto moves = w.walker.enabledMoves(*w.state);
    struct Expected {
        const char* edges;
        double lower, upper;
    };
    const std::vector<Expected> expected = {
        {"Sender", 0, 1 - 1e-9}, {"Sender+A", 1, 2 - 1e-9}, {"Sender+A+B", 2, 5},
        {"Sender+B", 5 + 1e-9, 8}, {"Sender", 8 + 1e-9, 10},
    };
    ASSERT_EQ(moves.size(), expected.size());
    for (size_t i = 0; i < moves.size(); ++i) {
        EXPECT_EQ(processesOf(moves[i]), expected[i].edges) << i;
        EXPECT_DOUBLE_EQ(moves[i].lower, expected[i].lower) << i;
        EXPECT_DOUBLE_EQ(moves[i].upper, expected[i].upper) << i;
        EXPECT_EQ(moves[i].edges.back(), nullptr) << i;
    }
}

// In smc_lossy the sender broadcasts at time 1 to M, whose receiving edge
// leads into a branchpoint: delivered with weight 9, lost with weight 1.
TEST(WalkMoves, AReceiverIntoABranchpointIsOneInputDrawnByItsWeights)
{
    Walk w("smc_lossy.xml");
    const auto moves = w.walker.enabledMoves(*w.state);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(processesOf(moves[0]), "Sender+M");
    EXPECT_DOUBLE_EQ(moves[0].lower, 1);
    EXPECT_DOUBLE_EQ(moves[0].upper, 1);
    const WalkMove listed = moves[0];
    constexpr int draws = 2000;
    int delivered = 0;
    for (int k = 0; k < draws; ++k) {
        WalkMove m = listed;
        w.walker.chooseBranches(*w.state, m);
        ASSERT_EQ(m.edges.size(), 3u);
        EXPECT_EQ(m.edges[0], listed.edges[0]);  // the sender's own edge is no input
        delivered += m.edges[1]->target->getName() == "Delivered" ? 1 : 0;
    }
    // Four and a half standard deviations of 2000 draws at 9/10.
    EXPECT_NEAR(delivered / static_cast<double>(draws), 0.9, 0.03);
}

TEST(WalkMoves, WithoutInvariantAnOpenGuardIsCappedAtTheLargestDelay)
{
    Walk w("rand_sanity.xml");
    const auto moves = w.walker.enabledMoves(*w.state);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].lower, 1.0);
    EXPECT_EQ(moves[0].upper, 1073741823.0);
}

/// The walk's state after the move to Tight made at delay 3.5 (x = 3.5 > 2).
struct FailedMove : Walk {
    FailedMove() : Walk("rand_sanity.xml")
    {
        const auto moves = walker.enabledMoves(*state);
        move = moves[0];
        walker.advance(*state, 3.5);
        moved = walker.makeMove(*state, move);
    }
    WalkMove move;
    bool moved = true;
};

TEST(WalkMoves, AMoveIntoAFailingInvariantIsReportedAsASanityViolation)
{
    FailedMove f;
    EXPECT_FALSE(f.moved);
    EXPECT_TRUE(f.walker.violated);
    const std::string& text = f.walker.sanityReport;
    EXPECT_EQ(text.rfind("Location P.Tight\n[ ", 0), 0u) << text;
    EXPECT_NE(text.find("x=3.5 "), std::string::npos) << text;
    EXPECT_NE(text.find("k"), std::string::npos) << text;
    EXPECT_NE(text.find("\nviolates model sanity, arrived by transition\nP.Start->P.Tight"), std::string::npos) << text;
    EXPECT_EQ(text.back(), '\n');
}

struct DelayRow {
    const char* name;
    double lower;
    double d;
    double expected;
};
using velmor::test::PrintTo;

class LatestAcceptableDelay : public testing::TestWithParam<DelayRow> {};

TEST_P(LatestAcceptableDelay, OnTheStateAfterTheFailedMove)
{
    const DelayRow& row = GetParam();
    FailedMove f;
    // The clocks stand at delay 3.5; the probes move them back.
    f.walker.advance(*f.state, row.d - 3.5);
    EXPECT_EQ(f.walker.latestAcceptableDelay(*f.state, row.lower, row.d), row.expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, LatestAcceptableDelay,
                         testing::ValuesIn(std::vector<DelayRow>{
                             {"latest_whole_delay_inside", 0.5, 3.5, 2.0},
                             {"same_bounds", 3.5, 3.5, -1},
                             {"one_whole_number_only", 2, 2.5, -1},
                             {"no_whole_number_in_the_window", 2.3, 2.7, -1},
                         }),
                         velmor::test::RowName{});

TEST(ChooseDelay, PointWindowsNeverGetAnInnerDelay)
{
    SmcModel model("rand_sanity.xml");
    RandomWalker walker(model.system().shared_from_this(), false, RandOptions{});
    RandomWalker twin(model.system().shared_from_this(), false, RandOptions{});
    twin.random.seed(5);
    walker.random.seed(5);
    // A single point costs no draw: both generators stay in step.
    EXPECT_EQ(walker.chooseDelay(3, 3), 3.0);
    EXPECT_EQ(walker.random.uniformIndex(1000), twin.random.uniformIndex(1000));
    // Narrower than 1e-9: only the two ends, under every mix.
    for (int mix = 0; mix < 11; ++mix) {
        std::set<double> seen;
        for (int i = 0; i < 200; ++i) seen.insert(walker.chooseDelay(3, 3 + 5e-10));
        for (double d : seen) EXPECT_TRUE(d == 3 || d == 3 + 5e-10) << d;
        walker.nextDelayMix();
    }
}

TEST(ChooseDelay, OnlyTheLastMixDrawsInnerDelays)
{
    SmcModel model("rand_sanity.xml");
    RandomWalker walker(model.system().shared_from_this(), false, RandOptions{});
    walker.random.seed(7);
    int lower = 0, upper = 0, inner = 0;
    const int n = 4000;
    for (int i = 0; i < n; ++i) {
        const double d = walker.chooseDelay(2, 5);
        (d == 2 ? lower : d == 5 ? upper : inner)++;
    }
    EXPECT_EQ(inner, 0);
    EXPECT_NEAR(lower / double(n), 0.4, 0.03);
    for (int i = 0; i < 10; ++i) walker.nextDelayMix();
    EXPECT_EQ(walker.lowerPercent, 40);
    EXPECT_EQ(walker.upperPercent, 40);
    inner = 0;
    for (int i = 0; i < n; ++i) {
        const double d = walker.chooseDelay(2, 5);
        if (d != 2 && d != 5) {
            ++inner;
            EXPECT_GE(d, 2);
            EXPECT_LT(d, 5);
        }
    }
    EXPECT_NEAR(inner / double(n), 0.2, 0.03);
}

TEST(SemanticChoice, DelayIsUniformOverTheUnionOfWindows)
{
    SmcModel model("rand_sanity.xml");
    RandomWalker walker(model.system().shared_from_this(), false, RandOptions{});
    walker.random.seed(3);
    std::vector<WalkMove> moves(2);
    moves[0].lower = 0, moves[0].upper = 1;
    moves[1].lower = 5, moves[1].upper = 7;
    int late = 0;
    const int n = 3000;
    for (int i = 0; i < n; ++i) {
        const auto [o, d] = walker.semanticChoice(moves);
        EXPECT_TRUE(moves[o].lower <= d && d <= moves[o].upper) << d;
        late += d >= 5 ? 1 : 0;
    }
    EXPECT_NEAR(late / double(n), 2.0 / 3.0, 0.03);
    // All windows single points: the move is uniform and the delay its point.
    moves[0].upper = 0, moves[1].lower = moves[1].upper = 4;
    const auto [o, d] = walker.semanticChoice(moves);
    EXPECT_EQ(d, moves[o].lower);
}

TEST(WalkDepth, DoublesAfterEveryElevenWalksUpToTheMaximum)
{
    struct Case {
        uint32_t maxDepth;
        std::vector<std::pair<uint64_t, uint32_t>> depthOfWalk;  // walk number (from 1), its bound
    };
    const std::vector<Case> cases = {
        {10, {{1, 1}, {11, 1}, {12, 2}, {22, 2}, {23, 4}, {34, 8}, {44, 8}, {45, 10}, {500, 10}}},
        {262144, {{1, 16}, {11, 16}, {12, 32}, {22, 32}, {11 * 14, 131072}, {11 * 14 + 1, 262144}, {9999, 262144}}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> bounds;  // bounds[k]: the bound of walk k + 1
        uint32_t depth = firstWalkDepth(c.maxDepth);
        for (uint64_t walks = 1; walks <= 10000; ++walks) {
            bounds.push_back(depth);
            depth = nextWalkDepth(depth, walks, c.maxDepth, true);
        }
        for (const auto& [walk, bound] : c.depthOfWalk) EXPECT_EQ(bounds[walk - 1], bound) << c.maxDepth << " " << walk;
    }
    // Once a trace is kept (and it is not the fastest one asked for) the bound stays.
    EXPECT_EQ(nextWalkDepth(16, 11, 262144, false), 16u);
}

}  // namespace
