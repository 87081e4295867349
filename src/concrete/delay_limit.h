#pragma once
// How long the invariants of the current locations let time pass from a
// concrete state when clocks run at the rates those locations give them.
// Without such rates every clock runs at rate 1 and the front end's own
// collector answers; this is for the states where it would be wrong.

#include <limits>

class ConcreteState;

struct DelayLimit {
    /// The largest delay allowed; the largest finite double when no invariant
    /// bounds time, +infinity when the bound cannot be told in closed form.
    double max = std::numeric_limits<double>::max();
    /// The delay must stay below `max`.
    bool strict = true;
};

/// Some current location gives some clock a rate of its own.
bool hasOwnRates(const ConcreteState& state);

/// The delay after which the rates break the first current invariant. A bound
/// on a clock whose rate reads clocks (it changes as time passes), or an
/// invariant that is no conjunction of clock bounds, cannot be told in closed
/// form: the answer is then {+infinity, strict}.
/// Pre: every current invariant holds now. Does not change the state.
DelayLimit delayLimitAtRates(const ConcreteState& state);
