/*
 * Makes one run for one side of a comparison and turns "goal reached" into "formula holds"; the
 * clock and step variants are chosen at compile time.
 */
#include "statistical/comparison_run.h"

#include "statistical/single_run.h"

#include <type_traits>

template <typename Bound>
SideRun runComparisonSide(TraceGenerator& g, const ConcreteState& start, GoalMonitor<Bound>& monitor, bool box,
                          bool startsInGoal, uint32_t measure)
{
    constexpr bool timed = std::is_same_v<Bound, TimeBound>;
    // No run is needed here: a diamond holds and a box fails at once, ending at the clock's start
    // value or at 0 steps.
    if (startsInGoal) return {!box, timed ? start.getValuation()[measure] : 0.0, true};
    SideRun run;
    run.completed = runOnce(g, start, monitor);
    if constexpr (timed) run.end = g.currentState->getValuation()[measure];
    else run.end = static_cast<double>(monitor.bound.count);
    bool reached = monitor.goalReached;
    // A goal reached past the time limit (a cut delay ends at least 2e-6 on) does not count.
    if constexpr (timed)
        reached = reached && run.end <= static_cast<double>(monitor.bound.limit) + 0x1p-52;
    if (!run.completed) reached = false;
    // For a box this flips the outcome: goal reached gives false, goal missed gives true.
    run.holds = reached != box;
    return run;
}

template SideRun runComparisonSide(TraceGenerator&, const ConcreteState&, GoalMonitor<TimeBound>&, bool, bool,
                                   uint32_t);
template SideRun runComparisonSide(TraceGenerator&, const ConcreteState&, GoalMonitor<StepBound>&, bool, bool,
                                   uint32_t);
