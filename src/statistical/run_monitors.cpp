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
std::pair<bool, double> GoalMonitor<Bound>::delay(const ConcreteState& state, const std::vector<double>& rates,
                                                  double proposed)
{
    if (recorder != nullptr) recorder->recordState(state);
    const auto [go, d] = bound.delay(state, proposed);
    if (goalReadsClock) {
        // Only the window of delays in which the goal's clock constraints
        // hold is wanted. The delay ends just past its start; whether the
        // goal then holds (its other parts too) afterDelay decides.
        DelayEvalContext window(const_cast<ConcreteState*>(&state), rates);
        goal->evaluate(window);
        const double lo = window.minDelay();
        const double cut = next_double_above(lo, 2e-6);
        if (!window.isEmpty() && lo > 0 && d >= cut) return {go, cut};
    }
    return {go, d};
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
    return r;
}

template <typename Bound>
bool GoalMonitor<Bound>::afterTransition(const ConcreteState& state, const std::vector<Edge*>&)
{
    tick();
    const bool r = bound.afterTransition();
    if (goal && goalHolds(*goal, state)) {
        goalReached = true;
        return false;
    }
    return r;
}

template <typename Bound>
void GoalMonitor<Bound>::finish(const ConcreteState& state)
{
    if (recorder != nullptr) recorder->recordStep(state);
    recorder = nullptr;
}

template class GoalMonitor<TimeBound>;
template class GoalMonitor<StepBound>;
