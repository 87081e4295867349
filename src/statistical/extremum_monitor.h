#pragma once
// ExtremumMonitor: a run monitor (run_monitors.h) that follows the least and
// the greatest value one expression takes during a run, for expected-value
// queries. The value is looked at when the run starts, after every delay when
// the expression reads a clock, after every transition that can have changed
// it (dependency_tracking.h; every transition while no write log is set) and
// when the run ends.
// An integer-valued expression gives its integer result; a double-valued one
// its double result. A NaN value changes neither extreme.

#include "runtime/concrete_state.h"
#include "runtime/expression.h"
#include "statistical/dependency_tracking.h"
#include "statistical/run_bounds.h"
#include "statistical/run_monitors.h"

#include <limits>
#include <memory>
#include <utility>
#include <vector>

class ConcreteDWLogCtx;
class Edge;
class System;

/// The value of `expression` in `state`: the double result when the
/// expression leaves one, else the integer result.
double observedValue(Expression& expression, const ConcreteState& state);

template <typename Bound>
class ExtremumMonitor : public RunMonitor {
public:
    /// `system` only serves to analyse the expression.
    ExtremumMonitor(System& system, std::shared_ptr<Expression> expression, Bound bound);

    std::pair<bool, double> delay(const ConcreteState& state, const std::vector<double>&, double proposed)
    {
        if (recorder != nullptr) recorder->recordState(state);
        return bound.delay(state, proposed);
    }
    bool afterDelay(const ConcreteState& state, int64_t pendingProcess, double d)
    {
        if (recorder != nullptr) recorder->addDelay(d);
        tick();
        const bool r = bound.afterDelay(state, pendingProcess);
        if (expressionReadsClock) update(state);
        return r;
    }
    bool afterTransition(const ConcreteState& state, const std::vector<Edge*>& edges)
    {
        tick();
        const bool r = bound.afterTransition();
        if (writeLog == nullptr || transitionAffects(*system, reads, *writeLog, edges)) update(state);
        return r;
    }
    void finish(const ConcreteState& state)
    {
        update(state);
        if (recorder != nullptr) recorder->recordStep(state);
        recorder = nullptr;
    }
    /// Both extremes start over from the value in `state`; false when the
    /// run takes no step (a step bound of 0).
    bool reset(const ConcreteState& state)
    {
        minimum = std::numeric_limits<double>::infinity();
        maximum = -std::numeric_limits<double>::infinity();
        update(state);
        return bound.reset();
    }
    /// Folds the value in `state` into the extremes.
    void update(const ConcreteState& state)
    {
        const double v = observedValue(*expression, state);
        if (v < minimum) minimum = v;
        if (v > maximum) maximum = v;
    }

    Bound bound;
    double minimum = std::numeric_limits<double>::infinity();
    double maximum = -std::numeric_limits<double>::infinity();
    std::shared_ptr<Expression> expression;
    bool expressionReadsClock = false;  ///< fixed at construction
    const System* system;
    ExpressionReads reads;  ///< what the expression reads, fixed at construction
    /// What the last transition wrote: the context the run fires transitions
    /// through, set by the run's owner.
    const ConcreteDWLogCtx* writeLog = nullptr;
};

extern template class ExtremumMonitor<TimeBound>;
extern template class ExtremumMonitor<StepBound>;
