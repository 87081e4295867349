// One simulation run under a goal monitor: how it ends, and the runs that
// cannot go on.

#include "concrete/concrete_errors.h"
#include "concrete/trace_generator.h"
#include "statistical/run_monitors.h"
#include "statistical/single_run.h"

#include "smc_model.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

using namespace smc_test;

namespace {

// Drives whole simulation runs through runOnce(), which takes a trace generator, a start state and
// a monitor. The monitor's bound and goal decide when a run is over, and the outcome is read
// afterwards from the monitor and from the generator's current state. Ordinary endings return
// true, among them a used-up bound, a stop request and a strategy that waits for ever. Runs that
// cannot go on throw instead: ZenoError when transitions pile up without time passing,
// TimeLockError when time is stuck and no transition is possible.
TEST(SingleRun, StepBoundZeroTakesNoStep)
{
    SmcModel m("smc_coin.xml");
    auto job = m.job("Pr[#<=0](<> Coin.Heads)");
    GoalMonitor<StepBound> monitor(m.system(), job->expression(0), StepBound{0, 0});
    TraceGenerator g(m.system(), m.checker->getOptions());
    auto s0 = m.initial();
    EXPECT_TRUE(runOnce(g, *s0, monitor));
    EXPECT_FALSE(monitor.goalReached);
    EXPECT_EQ(g.currentState->getValuation()[m.clockIndex("x")], 0.0);
}

TEST(SingleRun, TimeBoundEndsAtTheLimitWhenNothingIsLeft)
{
    SmcModel m("smc_race.xml");
    auto job = m.job("Pr[<=50](<> false)");
    const uint32_t t = m.clockIndex("t");
    // The goal is the constant false, so only the bound can end this run.
    GoalMonitor<TimeBound> monitor(m.system(), job->expression(0), TimeBound{t, 50});
    TraceGenerator g(m.system(), m.checker->getOptions());
    auto s0 = m.initial();
    EXPECT_TRUE(runOnce(g, *s0, monitor));
    EXPECT_FALSE(monitor.goalReached);
    // One racer won; then nothing can happen and time runs out.
    EXPECT_DOUBLE_EQ(g.currentState->getValuation()[t], 50.0);
}

TEST(SingleRun, StepBoundEndsAfterItsSteps)
{
    SmcModel m("smc_coin.xml");
    auto job = m.job("Pr[#<=3](<> false)");
    GoalMonitor<StepBound> monitor(m.system(), job->expression(0), StepBound{3, 0});
    TraceGenerator g(m.system(), m.checker->getOptions());
    auto s0 = m.initial();
    for (int run = 0; run < 20; ++run) {
        EXPECT_TRUE(runOnce(g, *s0, monitor));
        // The monitor is reused for all 20 runs, so this holds only if each run sets the count
        // back to 0.
        EXPECT_LE(monitor.bound.count, 3u);
        // Heads ends the throwing; a run without heads used all three steps.
        if (g.currentState->ints[0] < 3) {
            // Each throw is one transition: heads on the second throw leaves both numbers at 2.
            EXPECT_EQ(monitor.bound.count, static_cast<uint64_t>(g.currentState->ints[0]));
        }
    }
}

TEST(SingleRun, ARunRecordsIntoItsRecorderAndDropsIt)
{
    SmcModel m("smc_coin.xml");
    auto job = m.job("Pr[#<=2](<> false)");
    GoalMonitor<StepBound> monitor(m.system(), job->expression(0), StepBound{2, 0});
    TraceGenerator g(m.system(), m.checker->getOptions());
    auto s0 = m.initial();
    ConcreteTrace trace(*s0);
    // The monitor holds a plain pointer to a trace owned by this test. The run clears it at its
    // end, so a later run cannot write into the same trace by accident.
    monitor.recorder = &trace;
    runOnce(g, *s0, monitor);
    EXPECT_EQ(monitor.recorder, nullptr);
    // Asserted and not just expected, because front() on an empty list of steps is undefined.
    ASSERT_GE(trace.size(), 1u);
    EXPECT_EQ(trace.steps.front().delay, 1.0);
    EXPECT_TRUE(trace.lastState().equals(*g.currentState));
}

TEST(SingleRun, TransitionsWithoutTimeAreZeno)
{
    SmcModel m("smc_zeno.xml");
    auto job = m.job("Pr[<=10](<> false)");
    GoalMonitor<TimeBound> monitor(m.system(), job->expression(0), TimeBound{m.clockIndex("x"), 10});
    TraceGenerator g(m.system(), m.checker->getOptions());
    auto s0 = m.initial();
    // The clock stands still, so the time bound of 10 could never end this run; the error has to.
    // It is caught by hand because the message is checked too.
    try {
        runOnce(g, *s0, monitor);
        FAIL() << "no Zeno error";
    } catch (const ZenoError& e) {
        EXPECT_NE(std::string(e.what()).find("100000"), std::string::npos) << e.what();
    }
}

TEST(SingleRun, NoWayOutAfterAFiniteDelayIsATimeLock)
{
    SmcModel m("smc_timelock.xml");
    auto job = m.job("Pr[<=100](<> false)");
    GoalMonitor<TimeBound> monitor(m.system(), job->expression(0), TimeBound{m.clockIndex("x"), 100});
    TraceGenerator g(m.system(), m.checker->getOptions());
    auto s0 = m.initial();
    // Unlike the race, where time may run on to the limit, here it gets stuck long before the
    // limit of 100.
    EXPECT_THROW(runOnce(g, *s0, monitor), TimeLockError);
    // The generator keeps the state in which the run got stuck, so it can still be looked at after
    // the error.
    EXPECT_DOUBLE_EQ(g.currentState->getValuation()[m.clockIndex("x")], 5.0);
}

/// Ends every run at its first delay, after asking the generator to stop.
struct StoppingMonitor : GoalMonitor<TimeBound> {
    using GoalMonitor::GoalMonitor;
    // Must be set before the run starts, since afterDelay() uses it without a null check.
    TraceGenerator* generator = nullptr;
    bool afterDelay(const ConcreteState& state, int64_t pending, double d)
    {
        // The flag is raised before the base class answers, so the run has to end even if that
        // answer is to go on.
        generator->stopped = true;
        return GoalMonitor::afterDelay(state, pending, d);
    }
};

TEST(SingleRun, ADerivedMonitorIsDrivenAndAStopEndsTheRun)
{
    SmcModel m("smc_coin.xml");
    auto job = m.job("Pr[<=100](<> false)");
    TraceGenerator g(m.system(), m.checker->getOptions());
    StoppingMonitor monitor(m.system(), job->expression(0), TimeBound{m.clockIndex("x"), 100});
    monitor.generator = &g;
    auto s0 = m.initial();
    EXPECT_TRUE(runOnce(g, *s0, monitor));
    // The stop is obeyed between the delay and the transition that would have followed it.
    EXPECT_EQ(g.currentState->ints[0], 0);  // no throw happened
}

}  // namespace

namespace {

/// Wants to wait for ever before every run; chooses nothing.
class WaitingStrategy : public StrategyInterface {
public:
    void delay(SymbolicState*) override {}
    bool allows(SymbolicState*, const Transition*) override { return true; }
    void observe(const ConcreteState&, Transition, double, double) override {}
    StrategyMove chooseMove(const ConcreteState&, double) override { return {}; }
    // An infinite delay stands for never acting; chooseMove() therefore has no real move to offer.
    double chooseDelay(const ConcreteState&) override { return std::numeric_limits<double>::infinity(); }
    // Counted so that the test can see the strategy being reset once for the run.
    void reset() override { ++resets; }
    bool isLearned() const override { return false; }
    bool isZoneStable() const override { return false; }
    void print(std::ostream&) const override {}
    StrategyDelayWindow delayWindow(const ConcreteState&, Transition) override { return {}; }
    int resets = 0;
};

TEST(SingleRun, AnInfiniteStrategyDelayEndsTheRunWithoutAStep)
{
    SmcModel m("smc_coin.xml");
    auto job = m.job("Pr[#<=5](<> Coin.Heads)");
    GoalMonitor<StepBound> monitor(m.system(), job->expression(0), StepBound{5, 0});
    TraceGenerator g(m.system(), m.checker->getOptions());
    // The test keeps its own shared pointer, typed as the concrete class, to read resets after the
    // run.
    auto strategy = std::make_shared<WaitingStrategy>();
    g.strategy = strategy;
    auto s0 = m.initial();
    EXPECT_TRUE(runOnce(g, *s0, monitor));
    EXPECT_EQ(strategy->resets, 1);
    EXPECT_FALSE(monitor.goalReached);
    // The step bound refuses an infinite delay, so the run is over before any transition is
    // counted.
    EXPECT_EQ(monitor.bound.count, 0u);
}

}  // namespace
