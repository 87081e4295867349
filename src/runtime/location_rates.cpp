/*
 * Sets every entry to rate 1, then lets each current location in turn overwrite entries with its
 * own rates, evaluating clock and rate expressions in one shared context.
 */
#include "runtime/location_rates.h"

#include "runtime/concrete_state.h"
#include "runtime/errors.h"
#include "runtime/evaluation_context.h"
#include "runtime/expression.h"
#include "runtime/location.h"

#include <algorithm>
#include <cmath>
#include <limits>

void locationRates(ConcreteState& state, std::span<double> out)
{
    std::fill(out.begin(), out.end(), 1.0);
    ConcreteEvalContext c(&state);
    for (size_t i = 0; i < state.locations.size(); ++i) {
        const Location* l = state.getLocation(i);
        if (l == nullptr) continue;
        for (const ClockRate& pair : l->rates) {
            const int32_t k = pair.clock->evaluate(c);
            // A floating-point rate leaves its value in the context's result.
            c.result = std::numeric_limits<double>::quiet_NaN();
            const int32_t v = pair.rate->evaluate(c);
            // NaN still in place means evaluate stored no double, so the returned integer counts:
            // an integer rate 2 gives 2.0, a rate that leaves 0.5 in the context gives 0.5.
            const double r = std::isnan(c.result) ? static_cast<double>(v) : c.result;
            // Entries written before a throw keep their new rates.
            if (k < 0 || static_cast<size_t>(k) >= out.size())
                throw CannotEvaluateExpression("Rate of a clock outside the state", pair.clock->getPosition(), {}, -1);
            out[static_cast<size_t>(k)] = r;
        }
    }
}
