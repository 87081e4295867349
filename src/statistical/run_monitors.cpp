/*
 * Decides when a run that watches for a goal must shorten a delay or stop. The bound judges each
 * proposed delay first, then the clock windows of the goal and of the failure may cut it further.
 * After a delay or a transition the goal is tested before the failure, so a state satisfying both
 * counts as reached.
 */
#include "statistical/run_monitors.h"

#include "runtime/access_analysis.h"
#include "zones/base.h"

bool goalHolds(Expression& goal, const ConcreteState& state)
{
    ConcreteEvalContext context(const_cast<ConcreteState*>(&state));
    return goal.evaluate(context) != 0;
}

template <typename Bound>
GoalMonitor<Bound>::GoalMonitor(System& system, std::shared_ptr<Expression> goal, Bound bound)
    : bound(bound), goal(std::move(goal))
{
    if (this->goal) {
        ReadWriteVisitor reads(&system);
        goalReadsClock = reads.collect(*this->goal);
    }
}

template <typename Bound>
void GoalMonitor<Bound>::setFailure(System& system, std::shared_ptr<Expression> f)
{
    failure = std::move(f);
    failureReadsClock = false;
    if (failure) {
        ReadWriteVisitor reads(&system);
        failureReadsClock = reads.collect(*failure);
    }
}

template <typename Bound>
double GoalMonitor<Bound>::cutAtWindow(Expression& e, const ConcreteState& state, const std::vector<double>& rates,
                                       double d)
{
    DelayEvalContext window(const_cast<ConcreteState*>(&state), rates);
    e.evaluate(window);
    const double lo = window.minDelay();
    // If the window opens at 3, a delay of 5 is cut to just above 3, while a delay of exactly 3
    // falls short of the cut and passes unchanged.
    const double cut = next_double_above(lo, 2e-6);
    if (!window.isEmpty() && lo > 0 && d >= cut) return cut;
    return d;
}

template <typename Bound>
std::pair<bool, double> GoalMonitor<Bound>::delay(const ConcreteState& state, const std::vector<double>& rates,
                                                  double proposed)
{
    if (recorder != nullptr) recorder->recordState(state);
    const auto [go, d] = bound.delay(state, proposed);
    // Only the window of delays in which the goal's clock constraints hold
    // is wanted. The delay ends just past its start; whether the goal then
    // holds (its other parts too) afterDelay decides. A failure's window
    // that opens earlier cuts the delay first. A cut delay ends before the
    // bound, so the run goes on after it.
    double cut = d;
    if (goalReadsClock) cut = cutAtWindow(*goal, state, rates, cut);
    if (failureReadsClock) cut = cutAtWindow(*failure, state, rates, cut);
    // With limit 10, the clock at 8 and a proposal of 5, the bound answers (false, 2); a goal
    // window opening at 1 cuts the delay to just above 1 and turns the answer back to true.
    return {go || cut < d, cut};
}

template <typename Bound>
bool GoalMonitor<Bound>::afterDelay(const ConcreteState& state, int64_t pendingProcess, double d)
{
    if (recorder != nullptr) recorder->addDelay(d);
    tick();
    const bool r = bound.afterDelay(state, pendingProcess);
    if (goalReadsClock && goalHolds(*goal, state)) {
        goalReached = true;
        return false;
    }
    if (failureReadsClock && goalHolds(*failure, state)) return false;
    return r;
}

template <typename Bound>
bool GoalMonitor<Bound>::afterTransition(const ConcreteState& state, const std::vector<Edge*>&)
{
    tick();
    // Called before the goal is tested because a StepBound counts here; the final transition must
    // be counted too.
    const bool r = bound.afterTransition();
    if (goal && goalHolds(*goal, state)) {
        goalReached = true;
        return false;
    }
    if (failure && goalHolds(*failure, state)) return false;
    return r;
}

template <typename Bound>
void GoalMonitor<Bound>::finish(const ConcreteState& state)
{
    if (recorder != nullptr) recorder->recordStep(state);
    // Cleared so that the next run is not recorded unless a recorder is set again.
    recorder = nullptr;
}

// The member definitions live in this source file, so another bound type needs its own
// instantiation here.
template class GoalMonitor<TimeBound>;
template class GoalMonitor<StepBound>;
