/*
 * Finds how long the current invariants hold at the locations' rates by evaluating them through a
 * context that notes when each upper bound will break. The rates are computed first, then the
 * clocks whose rate itself changes are marked, and then the invariants are evaluated so that the
 * collector keeps the smallest breaking delay. One bound on a marked clock, or one invariant that
 * cannot be solved, makes the whole answer unknown.
 */
#include "concrete/delay_limit.h"

#include "concrete/trace_generator.h"
#include "runtime/concrete_state.h"
#include "runtime/evaluation_context.h"
#include "runtime/expression.h"
#include "runtime/interval_set.h"
#include "runtime/location.h"
#include "runtime/system.h"
#include "runtime/variable.h"

#include <vector>

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

/// Collects, from the clock bounds an invariant evaluates, the delay after
/// which the first of them fails at the given rates. Answers every bound
/// with its truth now, so that the invariant evaluates as it would.
class RateBoundCollector : public ConcreteEvalContext {
public:
    RateBoundCollector(ConcreteState* state, const std::vector<double>& rates, const std::vector<char>& moving)
        : ConcreteEvalContext(state), rates(rates), moving(moving)
    {
    }

    bool constrainAll(const dbm::clock_constraint_t* constraints, size_t n) override
    {
        bool holds = true;
        for (size_t k = 0; k < n; ++k) {
            // The lowest bit is set for a non-strict bound and the rest is the value: raw 11 is
            // `<= 5`, raw 10 is `< 5`.
            const int32_t raw = constraints[k].bound;
            // `&=` does not short-circuit, so the bounds after a failed one are still collected.
            holds &= collect(constraints[k].i, constraints[k].j, !(raw & 1), static_cast<double>(raw >> 1));
        }
        return holds;
    }

    bool tightenDouble(uint32_t i, uint32_t j, bool strict, double bound, const ZOLT::position_t*) override
    {
        return collect(i, j, strict, bound);
    }

    DelayLimit limit;
    bool unknown = false;

private:
    // Entry 0 is the fixed reference at rate 0, so a bound on a single clock is a difference from
    // it. Entries past the end of the rates also stand still.
    double rate(uint32_t i) const { return i == 0 || i >= rates.size() ? 0.0 : rates[i]; }
    bool movesOnItsOwn(uint32_t i) const { return i < moving.size() && moving[i] != 0; }

    /// x_i - x_j < bound (or <=).
    bool collect(uint32_t i, uint32_t j, bool strict, double bound)
    {
        const double* v = concrete->getValuation();
        const double d = v[i] - v[j];
        // A bound that already fails answers false and leaves the limit untouched. At equality
        // only a strict bound fails.
        if (strict ? d >= bound : d > bound) return false;
        // Checked after the truth test, so the invariant still gets the right answer for now; only
        // the limit is given up.
        if (movesOnItsOwn(i) || movesOnItsOwn(j)) {
            unknown = true;
            return true;
        }
        // d grows at r: the bound breaks after (bound - d) / r when r > 0.
        const double r = rate(i) - rate(j);
        if (!(r > 0)) return true;
        // With bound 10, a difference of 4 and rates 2 and 0, the bound breaks after (10 - 4) / 2
        // = 3. A non-strict bound already reached gives 0, which allows no delay.
        const double t = (bound - d) / r;
        if (t < limit.max) {
            limit.max = t;
            limit.strict = strict;
        } else if (t == limit.max) {
            // When two bounds break at the same delay, a strict one wins, because the delay itself
            // is then not allowed.
            limit.strict = limit.strict || strict;
        }
        return true;
    }

    // Both vectors are held by reference, so they must outlive the collector.
    const std::vector<double>& rates;
    const std::vector<char>& moving;  // per valuation entry: its rate reads clocks
};

}  // namespace

bool hasOwnRates(const ConcreteState& state)
{
    for (size_t i = 0; i < state.locations.size(); ++i) {
        // A slot may have no location, so the null test must come before its rates are read.
        const Location* l = state.getLocation(i);
        if (l != nullptr && !l->rates.empty()) return true;
    }
    return false;
}

DelayLimit delayLimitAtRates(const ConcreteState& state)
{
    // The evaluation context takes a mutable state, so a copy keeps the caller's unchanged.
    ConcreteState copy(state);
    std::vector<double> rates;
    TraceGenerator::computeRates(copy, rates);
    IntervalSet movingIds;
    for (size_t i = 0; i < copy.locations.size(); ++i) {
        const Location* l = copy.getLocation(i);
        if (l == nullptr) continue;
        if (l->invariant && !l->invariant->isSolvable()) return {inf, true};
        for (const Interval& r : l->rateDependentClocks) movingIds.insert(r);
    }
    // The locations list these clocks by variable id, but the collector is asked by valuation
    // index, so the ids are translated here once.
    std::vector<char> moving(copy.getSize(), 0);
    if (!movingIds.empty()) {
        const System& system = *copy.getSystem();
        for (size_t k = 0; k < copy.getSize(); ++k) {
            const ClockVariable* c = system.getClock(static_cast<uint32_t>(k));
            const auto at = static_cast<size_t>(c->getClockIndex());
            if (at < moving.size() && movingIds.contains(c->getId())) moving[at] = 1;
        }
    }
    RateBoundCollector collector(&copy, rates, moving);
    for (size_t i = 0; i < copy.locations.size(); ++i) {
        const Location* l = copy.getLocation(i);
        if (l != nullptr && l->invariant) l->invariant->evaluate(collector);
    }
    // A limit found from the other bounds is dropped too, since the unknown bound might break
    // sooner.
    if (collector.unknown) return {inf, true};
    return collector.limit;
}
