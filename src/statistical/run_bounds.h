#pragma once
// The bounds of a simulation run: model time on one clock, or a number of
// discrete transitions. The run monitors consult them at every step; every
// operation is inline, allocates nothing and throws nothing.

#include "runtime/concrete_state.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

/// A bound on model time: the run ends once `clock` would pass `limit`.
struct TimeBound {
    uint32_t clock = 0;  ///< index in the valuation of a ConcreteState
    int32_t limit = 0;   ///< in model time units

    /// (continue, delay): a delay that would pass the limit is cut to what is
    /// left of it (at least 2e-6) and ends the run; others pass unchanged. A
    /// NaN delay passes with "continue".
    std::pair<bool, double> delay(const ConcreteState& state, double d) const
    {
        const double v = state.getValuation()[clock];
        const auto l = static_cast<double>(limit);
        if (d > l || v + d > l) return {false, std::min(d, std::max(l - v, 2e-6))};
        return {true, d};
    }
    bool afterDelay(const ConcreteState&, int64_t /*pendingProcess*/) const { return true; }
    bool afterTransition() const { return true; }
    /// Arms the bound for a run; false when the run must take no step.
    bool reset() const { return true; }
};

/// A bound on discrete steps: the run ends after `limit` transitions. Never
/// negative: the query code refuses a negative step bound before one is made.
struct StepBound {
    uint64_t limit = 0;
    uint64_t count = 0;  ///< transitions of the current run

    /// Only +infinity (nothing will ever happen) ends the run; the delay is never changed.
    std::pair<bool, double> delay(const ConcreteState&, double d) const
    {
        return {d != std::numeric_limits<double>::infinity(), d};
    }
    /// False when no process has a pending event (-1). Any other value goes
    /// on: a process index, or -2 for an event still to come after this delay.
    bool afterDelay(const ConcreteState&, int64_t pendingProcess) const { return pendingProcess != -1; }
    bool afterTransition() { return ++count < limit; }
    /// Zeroes the count; false for a limit of 0 (the run takes no step).
    bool reset()
    {
        count = 0;
        return limit != 0;
    }
};
