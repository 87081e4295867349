// The two tests of one comparison horizon, and one run of a comparison side.
#include "statistical/comparison_run.h"
#include "statistical/proba_compare_checker.h"

#include "row_name.h"
#include "smc_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace smc_test;

namespace {

// Concordance between 0.95 and 0.9 at alpha = beta = 0.05: an agreeing pair
// moves the ratio by ln(0.9 / 0.95), a discordant one by ln(2); the lines are
// at -+ln(19). Odds ratio 0.5 against 2: the ratio lines start at -+ln(19) / ln(4)
// = -+2.124 and move 0.5 per discordant pair.
ComparisonTests exampleTests()
{
    ComparisonTests tests;
    tests.concordance = WaldTest(0.95, 0.9, 0.05, 0.05);
    const double logRatio = std::log(2.0) - std::log(0.5);
    tests.ratioStep = std::log(3.0 / 1.5) / logRatio;
    tests.lowerStart = tests.concordance.accept / logRatio;
    tests.upperStart = tests.concordance.reject / logRatio;
    return tests;
}

struct Pair {
    bool first, second;
};

struct CellRow {
    const char* name;
    std::vector<Pair> pattern;  ///< repeated until the cell decides
    int pairsToDecide;
    CellState decision;
};
using velmor::test::PrintTo;

class ComparisonCellTests : public testing::TestWithParam<CellRow> {};

TEST_P(ComparisonCellTests, DecidesAfterTheClosedFormPairCount)
{
    const CellRow& row = GetParam();
    const ComparisonTests tests = exampleTests();
    ComparisonCell cell;
    cell.lowerLine = tests.lowerStart;
    cell.upperLine = tests.upperStart;
    int pairs = 0;
    bool decided = false;
    while (!decided && pairs < 1000) {
        const Pair& p = row.pattern[static_cast<size_t>(pairs) % row.pattern.size()];
        decided = cell.observe(p.first, p.second, tests);
        ++pairs;
        EXPECT_EQ(decided, cell.decided());
    }
    EXPECT_EQ(pairs, row.pairsToDecide);
    EXPECT_EQ(cell.state, row.decision);
    EXPECT_EQ(cell.concordant + cell.discordant, pairs);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, ComparisonCellTests,
    testing::Values(
        // ln(19) / ln(0.95 / 0.9) = 54.46
        CellRow{"agreeing_pairs_are_practically_equal", {{true, true}, {false, false}}, 55, CellState::equal},
        // The concordance test rejects at pair 5 (5 ln 2 > ln 19); the first
        // side has 5 >= 2.124 + 5 * 0.5 discordant wins by then.
        CellRow{"first_alone_is_greater", {{true, false}}, 5, CellState::firstGreater},
        CellRow{"second_alone_is_not", {{false, true}}, 5, CellState::firstNotGreater},
        // Two pairs in three discordant, always for the first: the concordance
        // test rejects at pair 7 (4 ln 2 + 2 ln(0.9 / 0.95) = 2.66 < ln 19 at
        // pair 6), and by then 5 wins pass 2.124 + 5 * 0.5.
        CellRow{"mostly_first_is_greater", {{true, false}, {true, false}, {true, true}}, 7,
                CellState::firstGreater}),
    velmor::test::RowName{});

// One run of a side: a goal at the start is reached there; a box side holds
// while its negated formula does not come.
struct SideRow {
    const char* name;
    const char* goal;
    bool box;
    bool holds;
    double end;  ///< on the race's clock t
};

class ComparisonSide : public testing::TestWithParam<SideRow> {};

TEST_P(ComparisonSide, HoldsAndEndsAsTheGoalSays)
{
    const SideRow& row = GetParam();
    SmcModel m("smc_race.xml");
    auto job = m.job(std::string("Pr[<=50](<> ") + row.goal + ")");
    const uint32_t t = m.clockIndex("t");
    GoalMonitor<TimeBound> monitor(m.system(), job->expression(0), TimeBound{t, 50});
    TraceGenerator g(m.system(), m.checker->getOptions());
    auto s0 = m.initial();
    const bool startsInGoal = goalHolds(*job->expression(0), *s0);
    const SideRun run = runComparisonSide(g, *s0, monitor, row.box, startsInGoal, t);
    EXPECT_TRUE(run.completed);
    EXPECT_EQ(run.holds, row.holds);
    EXPECT_DOUBLE_EQ(run.end, row.end);
}

INSTANTIATE_TEST_SUITE_P(Goals, ComparisonSide,
                         testing::Values(SideRow{"diamond_goal_at_start", "true", false, true, 0},
                                         SideRow{"box_broken_at_start", "true", true, false, 0},
                                         SideRow{"diamond_goal_never_comes", "false", false, false, 50},
                                         SideRow{"box_never_broken", "false", true, true, 50}),
                         velmor::test::RowName{});

// Under a step bound a run ends in steps taken, the unit of the side's
// horizons. In smc_late_step the steps come at times 1, 2, 3 and 13, each
// adding 1 to n.
struct StepSideRow {
    const char* name;
    const char* goal;
    bool box;
    bool holds;
    double end;  ///< steps taken
};

class ComparisonStepSide : public testing::TestWithParam<StepSideRow> {};

TEST_P(ComparisonStepSide, EndsInStepsTaken)
{
    const StepSideRow& row = GetParam();
    SmcModel m("smc_late_step.xml");
    auto job = m.job(std::string("Pr[#<=4](<> ") + row.goal + ")");
    GoalMonitor<StepBound> monitor(m.system(), job->expression(0), StepBound{4, 0});
    TraceGenerator g(m.system(), m.checker->getOptions());
    auto s0 = m.initial();
    const bool startsInGoal = goalHolds(*job->expression(0), *s0);
    const SideRun run = runComparisonSide(g, *s0, monitor, row.box, startsInGoal, m.clockIndex("x"));
    EXPECT_TRUE(run.completed);
    EXPECT_EQ(run.holds, row.holds);
    EXPECT_DOUBLE_EQ(run.end, row.end);
}

INSTANTIATE_TEST_SUITE_P(Goals, ComparisonStepSide,
                         testing::Values(StepSideRow{"first_step", "n >= 1", false, true, 1},
                                         StepSideRow{"fourth_step_at_time_13", "n >= 4", false, true, 4},
                                         StepSideRow{"never_within_the_bound", "n >= 5", false, false, 4},
                                         StepSideRow{"goal_at_start", "n == 0", false, true, 0},
                                         StepSideRow{"box_broken_at_the_second_step", "n >= 2", true, false, 2}),
                         velmor::test::RowName{});

}  // namespace
