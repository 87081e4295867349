#pragma once
// One run of one side of a probability comparison (proba_compare_checker.h):
// the side's goal watched under its run bound, with the outcome of the side's
// formula and where the run ended in the unit of that bound.

#include "concrete/trace_generator.h"
#include "runtime/concrete_state.h"
#include "statistical/run_bounds.h"
#include "statistical/run_monitors.h"

#include <cstdint>

/// What one run of a comparison side gave.
struct SideRun {
    /// The side's formula held: a diamond's goal came within the bound; for a
    /// box, whose goal is the negated formula, the goal did not come.
    bool holds = false;
    /// Where the run ended, in the unit of the side's bound: the measuring
    /// clock's value under a time bound, the steps taken under a step bound
    /// (the horizons of a step-bounded side are step counts).
    double end = 0;
    bool completed = true;  ///< false for a run cut short: it holds nothing
};

/// One run from `start` (the generator's strategy is the side's) under
/// `monitor`, which holds the side's goal and bound; `box` tells how the goal
/// reads. A goal that holds in the start state (`startsInGoal`, the caller
/// knows it once for all runs) is reached there without a run, as in a single
/// estimate. `measure` is the valuation index of the measuring clock, read
/// only under a time bound. Errors of the run propagate.
template <typename Bound>
SideRun runComparisonSide(TraceGenerator& g, const ConcreteState& start, GoalMonitor<Bound>& monitor, bool box,
                          bool startsInGoal, uint32_t measure);

extern template SideRun runComparisonSide(TraceGenerator&, const ConcreteState&, GoalMonitor<TimeBound>&, bool, bool,
                                          uint32_t);
extern template SideRun runComparisonSide(TraceGenerator&, const ConcreteState&, GoalMonitor<StepBound>&, bool, bool,
                                          uint32_t);
