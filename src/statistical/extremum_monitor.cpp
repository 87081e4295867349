/*
 * Evaluates an observed expression to a double and analyses its reads when a monitor is built.
 */
#include "statistical/extremum_monitor.h"

#include "runtime/evaluation_context.h"

#include <cmath>

double observedValue(Expression& expression, const ConcreteState& state)
{
    ConcreteEvalContext context(const_cast<ConcreteState*>(&state));
    // NaN marks that no double was written, so it has to be set before evaluating.
    context.result = std::numeric_limits<double>::quiet_NaN();
    const int32_t i = expression.evaluate(context);
    return std::isnan(context.result) ? static_cast<double>(i) : context.result;
}

template <typename Bound>
ExtremumMonitor<Bound>::ExtremumMonitor(System& system, std::shared_ptr<Expression> expression, Bound bound)
    : bound(bound), expression(std::move(expression)), system(&system)
{
    // The parameter of the same name has been moved from and is null by now, hence this->.
    reads = analyseReads(system, *this->expression);
    expressionReadsClock = reads.readsClock;
}

template class ExtremumMonitor<TimeBound>;
template class ExtremumMonitor<StepBound>;
