/*
 * Runs concreteSuccessors and stochasticRandomStep with a hand-made strategy whose answers are
 * fixed constants, so that the results can be worked out by hand. The first test looks at how its
 * repeating delay window cuts the guard's window, the second at how its wait adds to the drawn
 * delay.
 */
#include "concrete/concrete_requests.h"
#include "concrete_model.h"
#include "pipeline/strategy_interface.h"

#include <gtest/gtest.h>

#include <limits>

using namespace concrete_fixture;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

/// Allows every transition on [lo, hi] of each span-long stretch, wants `wait` before a run.
class FixedStrategy : public StrategyInterface {
public:
    FixedStrategy(double lo, double hi, double span, double wait) : lo(lo), hi(hi), span(span), wait(wait) {}
    void delay(SymbolicState*) override {}
    bool allows(SymbolicState*, const Transition*) override { return true; }
    void observe(const ConcreteState&, Transition, double, double) override {}
    StrategyMove chooseMove(const ConcreteState&, double) override { return {}; }
    double chooseDelay(const ConcreteState&) override { return wait; }
    void reset() override { ++resets; }
    bool isLearned() const override { return true; }
    bool isZoneStable() const override { return false; }
    void print(std::ostream&) const override {}
    // The span comes first here, unlike in the constructor: FixedStrategy(1, 2, 4, 0) answers {4,
    // 1, 2, true}, meaning [1, 2] of a stretch of length 4.
    StrategyDelayWindow delayWindow(const ConcreteState&, Transition) override { return {span, lo, hi, true}; }

    double lo, hi, span, wait;
    int resets = 0;
};

}  // namespace

TEST(StrategySteps, WindowsAreNarrowedToWhatTheStrategyAllows)
{
    Model m(2);
    Process& p = m.process("P", 2);
    m.edge(p, 0, 1, 0, nullptr, between(2, 0, 10));
    m.finish();
    VerificationOptions options;
    SuccessorRequest request(m.system.get());
    request.state = start(m);
    Edge* none[1] = {nullptr};
    request.transition = Transition::intern(none);
    // The interval reaches past the guard's upper bound of 10, so it is the guard that ends the
    // last window.
    request.interval = 20;
    auto strategy = std::make_shared<FixedStrategy>(1, 2, 4, 0);
    const SuccessorWindows w = concreteSuccessors(*m.system, strategy, options, request);
    ASSERT_EQ(w.transitions.size(), 1u);
    // Stretches start at 0, 4 + 2e-6, 8 + 4e-6: [1, 2], [5, 6], [9, 10] within [0, 10].
    ASSERT_EQ(w.transitions[0].windows.size(), 3u);
    EXPECT_EQ(w.transitions[0].windows[0], (TimeWindow{1, 2}));
    EXPECT_NEAR(w.transitions[0].windows[1].start, 5, 1e-5);
    EXPECT_EQ(w.transitions[0].windows[2].finish, 10);
}

TEST(StrategySteps, TheStrategyDelayCountsIntoTheRandomStep)
{
    Model m(2);
    Process& p = m.process("P", 2);
    m.invariant(p, 0, le(2, 4));
    m.edge(p, 0, 1, 0, nullptr, between(2, 3, 4));
    m.finish();
    VerificationOptions options;
    // An unbounded window over an unbounded span rules out no delay, which leaves the wait of 2.5
    // as the strategy's effect on the step.
    auto strategy = std::make_shared<FixedStrategy>(0, inf, inf, 2.5);
    const RandomStep r = stochasticRandomStep(*m.system, strategy, options, start(m), inf);
    EXPECT_EQ(strategy->resets, 1);
    // After waiting 2.5, the guard [3, 4] needs 0.5 to 1.5 more; a result without the wait would
    // fall below 3.
    EXPECT_GE(r.delay, 3.0);
    EXPECT_LE(r.delay, 4.0);
}
