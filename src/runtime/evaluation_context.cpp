/*
 * Gives expressions access to the clocks, variables and locations of a state while they are
 * evaluated. The base context passes clock operations to the continuous part and slot accesses to
 * the discrete part, and throws a Bug when the needed part is absent. DelayEvalContext and
 * InvCollectorCtx instead turn clock constraints into a window of possible delays, which
 * successive constraints narrow. DynamicEvalContext sends its constraints to an inner
 * DelayEvalContext and reduces the window of each term to the nearest delay at which something
 * changes.
 */
#include "runtime/evaluation_context.h"

#include "runtime/concrete_state.h"
#include "runtime/errors.h"

#include <algorithm>
#include <cassert>
#include <cmath>

EvaluationContext globalEvaluationContext;

// Every slot and location access passes through here, so a context without a discrete state fails
// with a Bug and not with a null dereference.
DiscreteState& EvaluationContext::requireDiscrete() const
{
    if (!discrete)
        throw Bug(messages::noDiscreteState);
    return *discrete;
}

ContinuousState& EvaluationContext::requireState() const
{
    if (!state)
        throw Bug(messages::noContinuousState);
    return *state;
}

SymbolicState* EvaluationContext::getSymbolicState() { return nullptr; }
ConcreteState* EvaluationContext::getConcreteState() { return nullptr; }

bool EvaluationContext::constrainAll(const dbm::clock_constraint_t* constraints, size_t n)
{
    return requireState().constrainAll(constraints, n);
}
bool EvaluationContext::tightenDouble(uint32_t i, uint32_t j, bool strict, double bound, const ZOLT::position_t*)
{
    return requireState().tightenDouble(i, j, strict, bound);
}
bool EvaluationContext::satisfies(uint32_t i, uint32_t j, int32_t raw) { return requireState().satisfies(i, j, raw); }
bool EvaluationContext::satisfiesDouble(uint32_t i, uint32_t j, bool strict, double bound, const ZOLT::position_t*)
{
    return requireState().satisfiesDouble(i, j, strict, bound);
}
void EvaluationContext::setClock(uint32_t i, int32_t value, const ZOLT::position_t*) { requireState().setClock(i, value); }
void EvaluationContext::copyClock(uint32_t i, uint32_t j) { requireState().copyClock(i, j); }
void EvaluationContext::setClockDouble(uint32_t i, const ZOLT::position_t* pos, double value)
{
    requireState().setClockDouble(i, pos, value);
}
double EvaluationContext::getClockDouble(uint32_t i, const ZOLT::position_t*) { return requireState().getClockDouble(i); }

int32_t EvaluationContext::getInt(size_t slot, const ZOLT::position_t*)
{
    DiscreteState& d = requireDiscrete();
    // The slot must come from the System whose counters sized this state. The range is only
    // asserted, here and in the other slot accessors.
    assert(slot < d.ints.size());
    return d.ints[slot];
}
void EvaluationContext::setInt(size_t slot, int32_t value, const ZOLT::position_t*)
{
    DiscreteState& d = requireDiscrete();
    assert(slot < d.ints.size());
    d.ints[slot] = value;
}
double EvaluationContext::getDouble(size_t slot, const ZOLT::position_t*)
{
    DiscreteState& d = requireDiscrete();
    assert(slot < d.doubles.size());
    return d.doubles[slot];
}
void EvaluationContext::setDouble(size_t slot, const ZOLT::position_t*, double value)
{
    DiscreteState& d = requireDiscrete();
    assert(slot < d.doubles.size());
    d.doubles[slot] = value;
}
int32_t EvaluationContext::getMetaInt(size_t slot, const ZOLT::position_t*)
{
    DiscreteState& d = requireDiscrete();
    assert(slot < d.metas.size());
    return d.metas[slot];
}
void EvaluationContext::setMetaInt(size_t slot, int32_t value, const ZOLT::position_t*)
{
    DiscreteState& d = requireDiscrete();
    assert(slot < d.metas.size());
    d.metas[slot] = value;
}

// These defaults do nothing, and the meta accessors above do not call them.
void EvaluationContext::onMetaWrite(int32_t, int32_t) {}
void EvaluationContext::onMetaFPWrite(int32_t, double) {}
void EvaluationContext::onMetaRead(int32_t) {}
void EvaluationContext::onMetaFPRead(int32_t) {}

Location* EvaluationContext::getLocation(size_t process)
{
    DiscreteState& d = requireDiscrete();
    assert(process < d.locations.size());
    // May be null, for a dynamic instance that is not active in this state.
    return d.locations[process];
}

// Unlike the accessors above, this answers null without a discrete state and does not throw.
System* EvaluationContext::getSystem() const { return discrete ? discrete->system : nullptr; }

// ---- ConcreteEvalContext ----------------------------------------------------

ConcreteEvalContext::ConcreteEvalContext(ConcreteState* s)
    : EvaluationContext(s ? static_cast<DiscreteState*>(s) : nullptr, s ? static_cast<ContinuousState*>(s) : nullptr),
      concrete(s)
{
}

// ---- DelayEvalContext -------------------------------------------------------

DelayEvalContext::DelayEvalContext(ConcreteState* s, const std::vector<double>& rates)
    : ConcreteEvalContext(s), rates(rates)
{
}

// Starts again from every delay from 0 upwards. The constraint methods only ever narrow the
// window, so bounds from an earlier evaluation stay in force until this is called.
void DelayEvalContext::resetWindow()
{
    lower = 0.0;
    upper = std::numeric_limits<double>::infinity();
    closed = false;
}

void DelayEvalContext::raiseLower(double d) { lower = std::max(lower, d); }
void DelayEvalContext::capUpper(double d) { upper = std::min(upper, d); }

bool DelayEvalContext::constrainAll(const dbm::clock_constraint_t* constraints, size_t n)
{
    bool all = true;
    for (size_t k = 0; k < n; ++k) {
        // The lowest bit of a raw bound marks it as non-strict and the rest is the value: 11 means
        // <= 5 and 10 means < 5.
        const int32_t raw = constraints[k].bound;
        // The &= does not short-circuit, so later constraints still narrow the window after one
        // has failed.
        all &= tightenDouble(constraints[k].i, constraints[k].j, !(raw & 1), static_cast<double>(raw >> 1), nullptr);
    }
    return all;
}

// Narrows the delay window by x_i - x_j <= x (or <), with each clock moving at its own rate and
// index 0 standing for the constant zero. The usual step is to compute the delay at which the
// bound is met and to move lower or upper there. `closed` is set when the constraint fails for
// good or holds only at this instant, so the result and `closed` have to be read together.
bool DelayEvalContext::tightenDouble(uint32_t i, uint32_t j, bool strict, double x, const ZOLT::position_t*)
{
    constexpr double eps = 1e-14;
    constexpr double delta = 1e-9;
    // A clock is a sum of delays and carries their rounding: a value that
    // misses a non-strict bound by no more than the concrete tests forgive
    // meets it here too.
    const double slack = std::max(eps, clockRoundingTolerance * std::fabs(x));
    ConcreteState* s = getConcreteState();
    if (!s)
        throw Bug(messages::noContinuousState);
    const double* v = s->getValuation();
    assert(i < s->getSize() && j < s->getSize() && i < rates.size() && j < rates.size());
    auto close = [this] { closed = true; };

    if (j == 0 && i != 0) {  // upper bound x_i <= x (or <)
        const double vi = v[i], ri = rates[i];
        if (ri >= 0 && strict && vi >= x) {
            close();
            return false;
        }
        if (ri >= 0 && !strict) {
            if (vi > x + slack) {
                close();
                return false;
            }
            // The bound is met right now but a rising clock leaves it at once, so the constraint
            // holds while no delay is possible.
            if (ri > 0 && vi >= x) {
                close();
                return true;
            }
        }
        if (ri == 0) {
            if (x - vi < 0) {
                close();
                return false;
            }
            return true;
        }
        // The delay until the clock meets the bound: value 2, rate 1 and x_i <= 5 give 3, and rate
        // 2 gives 1.5. A falling clock below its bound gives a negative t and needs no limit.
        double t = (x - vi) / ri;
        if (t < -eps) {
            if (ri > 0) {
                close();
                return false;
            }
            return true;
        }
        if (t < 0) {
            close();
            t = 0;
        }
        if (ri > 0) {
            if (upper < t)
                return true;
            // A strict bound ends the window 1e-9 early, so that the end itself still satisfies
            // it. If t was smaller than that, upper becomes negative and the constraint fails.
            upper = std::min(upper, strict ? t - delta : t);
            if (upper < 0) {
                close();
                return false;
            }
            return true;
        }
        if (t < lower)
            return true;
        // A falling clock meets its upper bound only after waiting: value 5, rate -1 and x_i <= 3
        // raise lower to 2. The result is still true, although the bound does not hold yet.
        lower = std::max(lower, strict ? t + delta : t);
        return true;
    }

    // The bound arrives negated, as 0 - x_j <= x, so x_j >= 4 comes with x = -4 and vj + x is the
    // margin by which it holds.
    if (i == 0 && j != 0) {  // lower bound x_j >= -x (or >)
        const double vj = v[j], rj = rates[j];
        if (rj <= 0 && strict && -x >= vj) {
            close();
            return false;
        }
        if (rj <= 0 && !strict) {
            if (-x - eps > vj) {
                close();
                return false;
            }
            // The mirror of the rising clock at its upper bound: it holds now, and any delay
            // breaks it.
            if (rj < 0 && -x >= vj - eps) {
                close();
                return true;
            }
        }
        if (rj == 0) {
            if (vj + x < 0) {
                close();
                return false;
            }
            return true;
        }
        double s2 = (vj + x) / rj;
        // A rising clock already past its lower bound stays past it.
        if (s2 > eps || (s2 > 0 && rj > 0))
            return true;
        // A rising clock short of its bound by rounding alone counts as having reached it, so
        // lower is not raised.
        if (rj > 0 && !strict && s2 < 0 && -(vj + x) <= slack)
            s2 = 0;
        if (s2 > 0) {
            close();
            s2 = 0;
        }
        const double t = -s2;
        if (rj > 0) {
            // For a rising clock the result tells whether the bound holds now, while lower records
            // when it will. Value 1, rate 1 and x_j >= 4 give s2 = -3, so lower becomes 3 and the
            // result is false.
            const bool ok = s2 >= -eps;
            if (t < lower)
                return ok;
            lower = std::max(lower, strict ? t + delta : t);
            return ok;
        }
        if (upper < t)
            return true;
        // A falling clock limits the delay from above: value 5, rate -1 and x_j >= 3 give s2 = -2
        // and upper = 2.
        upper = std::min(upper, strict ? t - delta : t);
        if (upper < 0) {
            close();
            return false;
        }
        return true;
    }

    if (i == 0 && j == 0) {  // 0 <= x or 0 < x: fixed for every delay
        if (0 < x || (0 == x && !strict))
            return true;
        close();
        return false;
    }

    // Difference x_i - x_j <= x (or <).
    const double d = v[i] - v[j];
    const double ri = rates[i], rj = rates[j];
    const bool holdsNow = d < x || (d == x && !strict);
    // With equal rates the difference never changes, so the present answer holds for every delay.
    // This also keeps the division below from dividing by zero.
    if (ri == rj) {
        if (holdsNow)
            return true;
        close();
        return false;
    }
    // The delay at which the difference meets the bound: a difference of 1, a bound of 4 and rates
    // 2 and 1 give 3.
    const double g = (x - d) / (ri - rj);
    if (!(g >= 0)) {
        // The difference met the bound in the past (or never, for NaN): it
        // now lies for good on the side it moves to.
        if (holdsNow)
            return true;
        close();
        return false;
    }
    // A growing difference satisfies the bound up to g, and a shrinking one from g onwards. Strict
    // bounds step to the neighbouring double and not by delta.
    if (ri > rj) {
        if (upper <= g)
            return true;
        upper = std::min(upper, strict ? std::nextafter(g, -std::numeric_limits<double>::max()) : g);
        return true;
    }
    if (g <= lower)
        return true;
    lower = std::max(lower, strict ? std::nextafter(g, std::numeric_limits<double>::max()) : g);
    return true;
}

// ---- DynamicEvalContext -----------------------------------------------------

DynamicEvalContext::DynamicEvalContext(ConcreteState* s, const std::vector<double>& rates)
    : EvaluationContext(s ? static_cast<DiscreteState*>(s) : nullptr, s ? static_cast<ContinuousState*>(s) : nullptr),
      window(s, rates)
{
}

ConcreteState* DynamicEvalContext::getConcreteState() { return window.getConcreteState(); }
bool DynamicEvalContext::constrainAll(const dbm::clock_constraint_t* c, size_t n) { return window.constrainAll(c, n); }
bool DynamicEvalContext::tightenDouble(uint32_t i, uint32_t j, bool strict, double bound, const ZOLT::position_t* pos)
{
    return window.tightenDouble(i, j, strict, bound, pos);
}
bool DynamicEvalContext::satisfies(uint32_t i, uint32_t j, int32_t raw) { return window.satisfies(i, j, raw); }
bool DynamicEvalContext::satisfiesDouble(uint32_t i, uint32_t j, bool strict, double bound,
                                         const ZOLT::position_t* pos)
{
    return window.satisfiesDouble(i, j, strict, bound, pos);
}

// Folds the window of the term just evaluated into the smallest positive delay at which a term
// changes. A window open from 0 changes where it ends, or never (-1) if unbounded, and a later one
// changes where it starts. Windows [0,4], [2,inf) and [0,inf) give 4, 2 and -1, which leaves 2.
// The window itself is not reset here.
void DynamicEvalContext::endTerm()
{
    double a;
    if (window.minDelay() <= 0)
        a = window.isUnbounded() ? -1.0 : window.maxDelay();
    else
        a = window.minDelay();
    if (changeDelayValue <= 0)
        changeDelayValue = a;
    else if (a > 0 && a < changeDelayValue)
        changeDelayValue = a;
}

// ---- InvCollectorCtx --------------------------------------------------------

namespace protocol {

InvCollectorCtx::InvCollectorCtx(ConcreteState* s) : ConcreteEvalContext(s) {}

// Tests an upper bound or a difference against the present values and records how much delay each
// single-clock bound leaves, taking all clocks to run at rate 1. Differences do not change at
// equal rates, so they are tested but leave the window alone. With value 2, x_i < 5 gives upper 3,
// strict.
bool InvCollectorCtx::collect(uint32_t i, uint32_t j, bool strict, double x)
{
    const double* v = concrete->getValuation();
    if (i != 0) {
        const double d = v[i] - v[j];
        if (strict ? d >= x : d > x)
            return false;
        if (j == 0) {
            const double rest = x - v[i];
            if (upper > rest) {
                upper = rest;
                upperStrict = strict;
            } else if (upper == rest) {
                // When two bounds give the same end, the strict one wins, whichever came first.
                upperStrict = upperStrict || strict;
            }
        }
    } else {
        // A lower bound that does not hold yet is no failure, only a wait: value 1 and x_j >= 4
        // make lower 3.
        const double need = -x - v[j];
        if (lower < need) {
            lower = need;
            lowerStrict = strict;
        } else if (lower == need) {
            lowerStrict = lowerStrict || strict;
        }
    }
    return true;
}

// A window of a single point counts as open only if both ends are included.
bool InvCollectorCtx::windowOpen() const { return lower < upper || (lower == upper && !lowerStrict && !upperStrict); }

bool InvCollectorCtx::tightenDouble(uint32_t i, uint32_t j, bool strict, double bound, const ZOLT::position_t*)
{
    // The constructor accepts a null state, and collect reads the clock values without a test of
    // its own.
    if (!concrete)
        throw Bug(messages::noContinuousState);
    return collect(i, j, strict, bound) && windowOpen();
}

bool InvCollectorCtx::constrainAll(const dbm::clock_constraint_t* constraints, size_t n)
{
    if (!concrete)
        throw Bug(messages::noContinuousState);
    for (size_t k = 0; k < n; ++k) {
        const int32_t raw = constraints[k].bound;
        // Stops at the first constraint that fails now; what earlier ones recorded stays in the
        // window.
        if (!collect(constraints[k].i, constraints[k].j, !(raw & 1), static_cast<double>(raw >> 1)))
            return false;
    }
    return windowOpen();
}

}  // namespace protocol
