#include "model/checking/feature_checker.h"

#include "model/document/declarations.h"
#include "model/document/template.h"

namespace ZOLT {

using namespace Constants;

namespace {

/// A rate equation x' == c in `invariant` whose constant c is neither 0 nor 1
/// (for a clock that is not hybrid): zones only let clocks stop or run at
/// rate 1.
bool hasConstantRate(const expression_t& invariant)
{
    if (invariant.empty())
        return false;
    if (invariant.getKind() == AND)
        return hasConstantRate(invariant[0]) || hasConstantRate(invariant[1]);
    if (invariant.getKind() != EQ)
        return false;
    const bool rateOnLeft = invariant[0].getKind() == RATE;
    if (!rateOnLeft && invariant[1].getKind() != RATE)
        return false;
    const expression_t& rate = rateOnLeft ? invariant[0] : invariant[1];
    const expression_t& value = rateOnLeft ? invariant[1] : invariant[0];
    const symbol_t variable = rate.getSize() > 0 ? rate[0].getSymbol() : symbol_t{};
    if (variable != symbol_t{} && variable.getType().is(HYBRID))
        return false;
    if (value.empty() || value.getKind() != CONSTANT)
        return false;
    const type_t type = value.getType();
    if (type.is(DOUBLE)) {
        const double rateValue = value.getDoubleValue();
        return rateValue != 0.0 && rateValue != 1.0;
    }
    if (!type.is_integral())
        return false;  // a string or other constant is no rate
    const int32_t rateValue = value.getValue();
    return rateValue != 0 && rateValue != 1;
}

/// A plain assignment in `update` (looking through commas) that computes
/// with floating point and involves no hybrid clock.
bool hasFloatingPointAssignment(const expression_t& update)
{
    if (update.empty())
        return false;
    if (update.getKind() == COMMA)
        return hasFloatingPointAssignment(update[0]) || hasFloatingPointAssignment(update[1]);
    return update.getKind() == ASSIGN && update.usesFP() && !update.usesHybrid();
}

}  // namespace

FeatureChecker::FeatureChecker(Document& document)
{
    document.accept(*this);
    const frame_t& globals = document.getGlobals().frame;
    for (uint32_t i = 0; i < globals.getSize(); ++i) {
        // An array of binary channels is as unfit for simulation as one channel.
        type_t type = globals[i].getType();
        while (type.is(ARRAY))
            type = type.getSub();
        if (type.is(CHANNEL) && !type.is(BROADCAST))
            stochastic = false;
    }
    if (!document.dynamicTemplates.empty())
        symbolic = false;
}

bool FeatureChecker::visitTemplateBefore(template_t& templ) { return templ.instantiated; }

void FeatureChecker::visitVariable(variable_t& variable)
{
    if (variable.uid.getType().is(CLOCK) && !variable.init.empty() && variable.init.usesFP())
        symbolic = false;
}

void FeatureChecker::visitLocation(location_t& location)
{
    if (hasConstantRate(location.invariant))
        symbolic = false;
}

void FeatureChecker::visitEdge(edge_t& edge)
{
    if (hasFloatingPointAssignment(edge.assign))
        symbolic = false;
    const expression_t& guard = edge.guard;
    if (!guard.empty()) {
        const node_kind_t kind = guard.getKind();
        if ((kind == LT || kind == LE || kind == EQ) && (guard[0].usesFP() || guard[1].usesFP()))
            symbolic = false;
    }
}

}  // namespace ZOLT
