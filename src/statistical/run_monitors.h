#pragma once
// Run monitors: the objects a run loop consults at every step of a
// simulation run. They have no virtual operations: each run loop is a
// template over its monitor type and calls, per step, in this order,
//   delay(state, rates, proposed) -> (continue, delay)   may shorten the delay
//   afterDelay(state, pendingProcess, delay) -> bool     false ends the run
//   observeTransition(state, edges)                      before the transition fires
//   afterTransition(state, edges) -> bool                false ends the run
// then finish(state) once when the run is over; reset() arms the monitor
// before each run (false: the run takes no step). A monitor serves a whole
// query and is reused run after run; its operations allocate nothing.
//
// Classes derive from them to add behaviour (learning overrides afterDelay):
// a run loop instantiated for the derived type calls the derived operations.

#include "concrete/concrete_trace.h"
#include "driver/jobs/verification_job.h"
#include "runtime/concrete_state.h"
#include "runtime/evaluation_context.h"
#include "runtime/expression.h"
#include "statistical/run_bounds.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class Edge;
class System;

/// Whether `goal` holds in the state (a non-zero value in a concrete context).
bool goalHolds(Expression& goal, const ConcreteState& state);

/// What every run monitor holds.
class RunMonitor {
public:
    /// Progress is counted through this job, once per delay and per transition
    /// (may be empty: no counting).
    std::shared_ptr<AbstractJob> job;
    bool silent = false;  ///< no progress counting
    /// Told about the run when present; not owned; dropped by finish.
    AbstractTraceRecorder* recorder = nullptr;

    /// One unit of progress for the run about to start. Run loops call it
    /// before every run, so that a query whose runs take no step (a goal that
    /// holds at once, a step bound of 0) still reports and can be stopped; the
    /// report may stop the query, so the loop looks at its stop flag after it.
    void countRun() { tick(); }

    void observeTransition(const ConcreteState& state, const std::vector<Edge*>& edges)
    {
        if (recorder != nullptr) recorder->setTransition(edges.data(), state);
    }

protected:
    /// One unit of progress; may stop the query (through the job's report).
    void tick()
    {
        if (job && !silent) job->progress();
    }
};

/// Watches for a goal within a bound: the outcome of a run is goalReached.
/// A goal that reads a clock is looked at during delays (a delay is cut just
/// past the moment the goal's clock constraints begin to hold) and after
/// them; any goal is looked at after every transition. Reaching the goal
/// ends the run. An until also has a failure, the negation of what must
/// hold until the goal: it is watched the same way, after the goal, and
/// ends the run without the goal.
template <typename Bound>
class GoalMonitor : public RunMonitor {
public:
    /// `system` only serves to analyse the goal; `goal` may be empty (none).
    GoalMonitor(System& system, std::shared_ptr<Expression> goal, Bound bound);

    std::pair<bool, double> delay(const ConcreteState& state, const std::vector<double>& rates, double proposed);
    bool afterDelay(const ConcreteState& state, int64_t pendingProcess, double d);
    bool afterTransition(const ConcreteState& state, const std::vector<Edge*>& edges);
    void finish(const ConcreteState& state);
    /// goalReached := false and the bound armed; false when the run takes no step.
    bool reset()
    {
        goalReached = false;
        return bound.reset();
    }
    /// Makes the run fail once `failure` holds before the goal (empty: never).
    void setFailure(System& system, std::shared_ptr<Expression> failure);

    Bound bound;
    std::shared_ptr<Expression> goal;
    std::shared_ptr<Expression> failure;
    bool goalReached = false;
    bool goalReadsClock = false;     ///< fixed at construction
    bool failureReadsClock = false;  ///< fixed by setFailure

private:
    /// The delay `d` cut just past the start of the window in which `e`'s
    /// clock constraints hold, when that window starts within it.
    static double cutAtWindow(Expression& e, const ConcreteState& state, const std::vector<double>& rates, double d);
};

/// Watches a random walk: goalHolds follows the state after every transition.
class WalkMonitor : public RunMonitor {
public:
    explicit WalkMonitor(std::shared_ptr<Expression> goal) : goal(std::move(goal)) {}

    std::pair<bool, double> delay(const ConcreteState& state, const std::vector<double>&, double proposed)
    {
        if (recorder != nullptr) recorder->recordState(state);
        return {true, proposed};
    }
    bool afterDelay(const ConcreteState&, int64_t, double d)
    {
        if (recorder != nullptr) recorder->addDelay(d);
        tick();
        return true;
    }
    bool afterTransition(const ConcreteState& state, const std::vector<Edge*>&)
    {
        tick();
        if (!goal) return true;
        goalHolds = ::goalHolds(*goal, state);
        return !goalHolds;
    }
    void finish(const ConcreteState& state)
    {
        if (recorder != nullptr) recorder->recordStep(state);
        recorder = nullptr;
    }
    bool reset()
    {
        goalHolds = false;
        return true;
    }

    std::shared_ptr<Expression> goal;
    bool goalHolds = false;
};

extern template class GoalMonitor<TimeBound>;
extern template class GoalMonitor<StepBound>;
