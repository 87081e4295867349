// Run bounds and goal monitors: where a run is cut, when it ends, and when
// the goal counts as reached.

#include "statistical/run_bounds.h"
#include "statistical/run_monitors.h"
#include "zones/base.h"

#include "row_name.h"
#include "smc_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace smc_test;

namespace {

// Checks the run bounds and the monitors by calling their hooks by hand on states of the coin
// model. A bound decides how much of a proposed delay is granted and whether the run goes on. A
// goal monitor wraps a bound and may shorten the delay further, so that the run can stop just past
// the moment its goal turns true. The tests play the simulator as far as they need to: reset(),
// delay(), move the clock, afterDelay(), afterTransition(). A hook that answers false ends the
// run.
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct TimeBoundRow {
    const char* name;
    double clock;     // the bound's clock now
    double proposed;  // the delay asked for
    bool go;          // expected: the run goes on
    double granted;   // expected delay
};
using velmor::test::PrintTo;

class TimeBoundDelay : public testing::TestWithParam<TimeBoundRow> {};

TEST_P(TimeBoundDelay, CutsWhatWouldPassTheLimit)
{
    const TimeBoundRow& row = GetParam();
    SmcModel m("smc_coin.xml");
    auto s = m.initial();
    const uint32_t x = m.clockIndex("x");
    (*s->valuation())[x] = row.clock;
    // The braces hold the index of the clock and the limit, so the time left in a row is 10 -
    // clock.
    const auto [go, d] = TimeBound{x, 10}.delay(*s, row.proposed);
    EXPECT_EQ(go, row.go);
    // NaN is unequal to itself, so an equality check could not confirm that it came through.
    if (std::isnan(row.granted))
        EXPECT_TRUE(std::isnan(d));
    else
        EXPECT_DOUBLE_EQ(d, row.granted);
}

// When the run ends, the granted delay is min(proposed, max(10 - clock, 2e-6)): clock 2 with an
// endless delay gives 8, clock 11 with 0.5 gives 2e-6, and clock 11 with 1e-6 keeps 1e-6. A clock
// already past the limit therefore still gets a tiny positive delay, not a negative one. Landing
// on the limit is no end: 7 + 3 = 10 goes on.
INSTANTIATE_TEST_SUITE_P(
    Rows, TimeBoundDelay,
    testing::Values(TimeBoundRow{"NothingMoreHappensEndsAtTheLimit", 2, inf, false, 8},
                    TimeBoundRow{"WithinSlackOfTheLimit", 10 - 1e-7, 1, false, 2e-6},
                    TimeBoundRow{"PastTheLimit", 11, 0.5, false, 2e-6},
                    TimeBoundRow{"PastTheLimitShortDelay", 11, 1e-6, false, 1e-6},
                    TimeBoundRow{"EndingOnTheLimitGoesOn", 7, 3, true, 3},
                    TimeBoundRow{"ZeroDelayGoesOn", 10, 0, true, 0},
                    TimeBoundRow{"NaNPasses", 2, nan, true, nan}),
    velmor::test::RowName{});

TEST(StepBound, CountsTransitionsAndEndsWithoutPendingEvents)
{
    SmcModel m("smc_coin.xml");
    auto s = m.initial();
    // The first number is the limit, the second the count so far. With a limit of 0 reset()
    // already answers false, so the run must not take a step.
    StepBound none{0, 0};
    EXPECT_FALSE(none.reset());
    // The stale count of 7 shows that reset() clears it; otherwise the first transition would
    // already be past the limit of 3.
    StepBound three{3, 7};
    EXPECT_TRUE(three.reset());
    EXPECT_EQ(three.count, 0u);
    EXPECT_TRUE(three.afterTransition());
    EXPECT_TRUE(three.afterTransition());
    EXPECT_FALSE(three.afterTransition());
    // Plus infinity ends the run, while NaN and minus infinity go on, so a plain test for a finite
    // delay would not do here.
    EXPECT_FALSE(three.delay(*s, inf).first);
    EXPECT_TRUE(three.delay(*s, nan).first);
    EXPECT_TRUE(three.delay(*s, -inf).first);
    EXPECT_EQ(three.delay(*s, 2.5).second, 2.5);
    // A pending value of -1 ends the run, 0 does not.
    EXPECT_FALSE(three.afterDelay(*s, -1));
    EXPECT_TRUE(three.afterDelay(*s, 0));
}

struct GoalCutRow {
    const char* name;
    double clock;     // x now
    double proposed;  // the delay asked for
    bool cut;         // expected: the delay ends just past x = 5
    bool reached;     // expected: the goal x > 5 holds after the delay
};

class GoalCut : public testing::TestWithParam<GoalCutRow> {};

TEST_P(GoalCut, EndsJustPastTheMomentTheClockGoalHolds)
{
    const GoalCutRow& row = GetParam();
    SmcModel m("smc_coin.xml");
    auto job = m.job("Pr[<=100](<> x > 5)");
    const uint32_t x = m.clockIndex("x");
    // Clock plus delay is at most 16 in the rows, far below the bound of 100, so a shortened delay
    // can come only from the goal.
    GoalMonitor<TimeBound> monitor(m.system(), job->expression(0), TimeBound{x, 100});
    ASSERT_TRUE(monitor.goalReadsClock);
    ASSERT_TRUE(monitor.reset());
    auto s = m.initial();
    (*s->valuation())[x] = row.clock;
    const std::vector<double> rates(s->getSize(), 1.0);
    const auto [go, d] = monitor.delay(*s, rates, row.proposed);
    EXPECT_TRUE(go);
    // With x at 2 the goal needs more than 3 time units, since x > 5 still fails at exactly 5; the
    // cut delay is 3.000002.
    if (row.cut)
        EXPECT_NEAR(d, 5 - row.clock + 2e-6, 1e-8);
    else
        EXPECT_EQ(d, row.proposed);
    (*s->valuation())[x] += d;
    // The clock has been moved by hand by now: x is about 5.000002, 4 or 16 in the three rows.
    // afterDelay() answers false just when the goal holds.
    EXPECT_EQ(monitor.afterDelay(*s, 0, d), !row.reached);
    EXPECT_EQ(monitor.goalReached, row.reached);
}

INSTANTIATE_TEST_SUITE_P(Rows, GoalCut,
                         testing::Values(GoalCutRow{"LongDelayIsCut", 2, 10, true, true},
                                         GoalCutRow{"ShortDelayStays", 2, 2, false, false},
                                         GoalCutRow{"GoalAlreadyHoldsNoCut", 6, 10, false, true}),
                         velmor::test::RowName{});

TEST(GoalMonitor, ACutWhereTheRestOfTheGoalFailsDoesNotReachIt)
{
    SmcModel m("smc_coin.xml");
    auto job = m.job("Pr[<=100](<> x > 5 && throws == 3)");
    const uint32_t x = m.clockIndex("x");
    GoalMonitor<TimeBound> monitor(m.system(), job->expression(0), TimeBound{x, 100});
    ASSERT_TRUE(monitor.reset());
    auto s = m.initial();
    const std::vector<double> rates(s->getSize(), 1.0);
    const auto [go, d] = monitor.delay(*s, rates, 10);
    EXPECT_TRUE(go);
    (*s->valuation())[x] += d;
    // throws is still 0, so the goal as a whole fails whatever x is. A cut only gives the monitor
    // a moment to look at the goal, and the run has to go on from there.
    EXPECT_TRUE(monitor.afterDelay(*s, 0, d));
    EXPECT_FALSE(monitor.goalReached);
}

TEST(GoalMonitor, GoalWithoutClockIsLookedAtOnlyAfterTransitions)
{
    SmcModel m("smc_coin.xml");
    auto job = m.job("Pr[#<=2](<> throws == 0)");
    GoalMonitor<StepBound> monitor(m.system(), job->expression(0), StepBound{2, 0});
    EXPECT_FALSE(monitor.goalReadsClock);
    ASSERT_TRUE(monitor.reset());
    auto s = m.initial();
    const std::vector<double> rates(s->getSize(), 1.0);
    // The goal holds, but time passing cannot change it.
    EXPECT_EQ(monitor.delay(*s, rates, 1.0), std::make_pair(true, 1.0));
    EXPECT_TRUE(monitor.afterDelay(*s, 0, 1.0));
    EXPECT_FALSE(monitor.goalReached);
    // One step of two is used, so this false comes from the goal and not from the bound.
    EXPECT_FALSE(monitor.afterTransition(*s, {}));
    EXPECT_TRUE(monitor.goalReached);
}

TEST(GoalMonitor, LastStepOfTheBoundStillReachesTheGoal)
{
    SmcModel m("smc_coin.xml");
    auto job = m.job("Pr[#<=1](<> throws == 1)");
    GoalMonitor<StepBound> monitor(m.system(), job->expression(0), StepBound{1, 0});
    ASSERT_TRUE(monitor.reset());
    auto s = m.initial();
    // The single step is used up while throws is 0: here false means that the bound ended the run.
    EXPECT_FALSE(monitor.afterTransition(*s, {}));
    EXPECT_FALSE(monitor.goalReached);
    ASSERT_TRUE(monitor.reset());
    s->ints[0] = 1;  // throws
    // The same answer as before, but now the goal is met. Callers must read goalReached to tell
    // the two endings apart, and the goal has to be looked at even on the step that exhausts the
    // bound.
    EXPECT_FALSE(monitor.afterTransition(*s, {}));
    EXPECT_TRUE(monitor.goalReached);
}

TEST(GoalMonitor, CountsProgressUnlessSilent)
{
    SmcModel m("smc_coin.xml");
    auto job = m.job("Pr[<=10](<> false)");
    GoalMonitor<TimeBound> monitor(m.system(), job->expression(0), TimeBound{m.clockIndex("x"), 10});
    // The constructor takes only the goal expression, so the job whose steps are counted is set
    // separately.
    monitor.job = job;
    auto s = m.initial();
    monitor.afterDelay(*s, 0, 1.0);
    monitor.afterTransition(*s, {});
    // One for the delay and one for the transition.
    EXPECT_EQ(job->steps, 2);
    monitor.silent = true;
    monitor.afterDelay(*s, 0, 1.0);
    monitor.afterTransition(*s, {});
    EXPECT_EQ(job->steps, 2);
}

TEST(WalkMonitor, GoalFollowsTheCurrentState)
{
    SmcModel m("smc_coin.xml");
    auto job = m.job("Pr[<=10](<> throws == 1)");
    WalkMonitor monitor(job->expression(0));
    ASSERT_TRUE(monitor.reset());
    auto s = m.initial();
    s->ints[0] = 1;
    EXPECT_FALSE(monitor.afterTransition(*s, {}));
    EXPECT_TRUE(monitor.goalHolds);
    s->ints[0] = 2;
    // goalHolds is worked out anew: throws at 1 made it true and gave false, throws at 2 takes it
    // back and lets the walk go on.
    EXPECT_TRUE(monitor.afterTransition(*s, {}));
    EXPECT_FALSE(monitor.goalHolds);
}

}  // namespace
