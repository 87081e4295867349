// Typing of the query, temporal, statistical and MITL kinds.
// A query node is a formula once the operands that the query language wants
// constant, clock-valued, boolean or free of side effects are so. Where a
// query may stand is the property check's question, not this one's.
#include "model/checking/type_checker.h"
#include "model/checking/type_predicates.h"

namespace ZOLT {

using namespace Constants;

namespace {

type_t make(node_kind_t kind) { return type_t::createPrimitive(kind); }

bool hasType(const expression_t& e, node_kind_t kind) { return !e.empty() && e.getType().is(kind); }

/// An element of the observation list of a partial-observation query.
bool isObservation(const expression_t& e)
{
    const type_t type = e.getType();
    return type.is(FORMULA) || type.is(CONSTRAINT) || type.is(GUARD) || type.is(INVARIANT) || type.is_integral();
}

}  // namespace

bool TypeChecker::checkQueryExpression(expression_t& expr)
{
    const node_kind_t kind = expr.getKind();
    const uint32_t size = expr.getSize();

    auto setFormula = [&] {
        expr.setType(make(FORMULA));
        return true;
    };
    auto noRule = [&] {
        handleError(expr, "$Type_error");
        return false;
    };
    auto wrongCount = [&](uint32_t expected, const char* message) {
        if (size == expected)
            return false;
        handleError(expr, message);
        return true;
    };

    switch (kind) {
    // --- Path quantifiers, leads-to and control ---------------------------------
    case EF: case EG: case AF: case AG: case PMAX: case CONTROL: case CONTROL_EF: case CONTROL_T1:
    case CONTROL_T3: case CONTROL_T2:
        // The time-optimal forms with bounds are judged by their first bound.
        return isFormula(expr[0]) ? setFormula() : noRule();

    case LEADS_TO: case A_UNTIL: case A_WEAK_UNTIL: case A_BUCHI: case OBSERVER_PROPERTY:
        return isFormula(expr[0]) && isFormula(expr[1]) ? setFormula() : noRule();

    case PO_CONTROL: {
        const expression_t& observations = expr[0];
        if (observations.getKind() != LIST)
            return noRule();
        for (uint32_t i = 0; i < observations.getSize(); ++i)
            if (!isObservation(observations[i]))
                return noRule();
        return isFormula(expr[1]) ? setFormula() : noRule();
    }

    case CONTROL_BOUNDED: {
        if (wrongCount(3, "Bug: wrong number of arguments"))
            return false;
        const bool bound = checkBoundClock(expr[0]);
        const bool value = checkCompileTimeIntegral(expr[1]);
        if (!bound || !value)
            return false;
        return isFormula(expr[2]) ? setFormula() : noRule();
    }

    case SCENARIO:
        return setFormula();

    // --- Probabilities and expectations: every check runs --------------------------
    case PR_BOX_GE: case PR_DIAMOND_GE: {
        if (wrongCount(5, "Bug: wrong number of arguments"))
            return false;
        bool ok = checkIntegerConstant(expr[0]);
        if (ok && expr[0].getValue() > 0) {
            handleError(expr[0], "Explicit number of runs is not supported here");
            ok = false;
        }
        ok = checkBoundClock(expr[1]) && ok;
        ok = checkCompileTimeIntegral(expr[2]) && ok;
        ok = checkStatePredicate(expr[3]) && ok;
        ok = checkProbabilityBound(expr[4]) && ok;
        return ok && setFormula();
    }

    case PR_BOX: case PR_DIAMOND: {
        if (wrongCount(5, "Bug: wrong number of arguments in Pr[](<>)"))
            return false;
        bool ok = checkIntegerConstant(expr[0]);
        ok = checkBoundClock(expr[1]) && ok;
        ok = checkCompileTimeIntegral(expr[2]) && ok;
        ok = checkStatePredicate(expr[3]) && ok;
        ok = checkProbabilityFormula(kind, expr[4]) && ok;
        return ok && setFormula();
    }

    case PR_COMPARE: {
        if (wrongCount(8, "Bug: wrong number of arguments in Pr[]() <=> Pr[]()"))
            return false;
        bool ok = true;
        for (uint32_t side : {0u, 4u}) {
            ok = checkBoundClock(expr[side]) && ok;
            ok = checkCompileTimeIntegral(expr[side + 1]) && ok;
            ok = checkPathQuantifier(expr[side + 2]) && ok;
            ok = checkStatePredicate(expr[side + 3]) && ok;
        }
        return ok && setFormula();
    }

    case EXPECTATION: {
        if (wrongCount(5, "Bug: wrong number of arguments in E[...]()"))
            return false;
        bool ok = checkIntegerConstant(expr[0]);
        ok = checkBoundClock(expr[1]) && ok;
        ok = checkCompileTimeIntegral(expr[2]) && ok;
        ok = checkAggregationOperator(expr[3]) && ok;
        ok = checkMonitoredExpression(expr[4]) && ok;
        return ok && setFormula();
    }

    // --- Simulations: the first failure ends the check -----------------------------
    case SIMULATE: case SIMULATE_FILTERED: {
        if (size < 3) {
            handleError(expr, "Bug: wrong number of arguments");
            return false;
        }
        if (!isIntegerConstant(expr[0])) {
            handleError(expr[0], "$Integer_expected");
            return false;
        }
        if (!isIntegerConstant(expr[1]) && !isClock(expr[1])) {
            handleError(expr[1], "$Clock_expected");
            return false;
        }
        if (!isCompileTimeComputable(expr[2])) {
            handleError(expr[2], "$Must_be_computable_at_compile_time");
            return false;
        }
        if (!isIntegral(expr[2])) {
            handleError(expr[2], "$Integer_expected");
            return false;
        }
        uint32_t observedEnd = size;
        if (kind == SIMULATE_FILTERED) {
            if (size < 5) {
                handleError(expr, "Bug: wrong number of arguments");
                return false;
            }
            observedEnd = size - 2;
            const expression_t& accepted = expr[size - 1];
            const expression_t& filter = expr[size - 2];
            if (!isIntegerConstant(accepted)) {
                handleError(accepted, "$Integer_expected");
                return false;
            }
            const bool boolean = isIntegral(filter) || isConstraint(filter);
            if (!boolean)
                handleError(filter, "$Boolean_expected");
            if (filter.changesAnyVariable()) {
                handleError(filter, "$Property_must_be_side-effect_free");
                return false;
            }
            if (!boolean)
                return false;
        }
        for (uint32_t i = 3; i < observedEnd; ++i) {
            const expression_t& observed = expr[i];
            if (!isIntegral(observed) && !isClock(observed) && !isRealValued(observed) &&
                !hasType(observed, SUM_DYNAMIC_TYPE) && !isConstraint(observed) && !hasType(observed, STRUCT) &&
                !hasType(observed, ARRAY)) {
                handleError(observed, "$Integer_or_clock_expected");
                return false;
            }
            if (observed.changesAnyVariable()) {
                handleError(observed, "$Property_must_be_side-effect_free");
                return false;
            }
        }
        return setFormula();
    }

    // --- Learning queries --------------------------------------------------------------
    case MIN_EXP: case MAX_EXP: {
        const bool bound = isIntegerConstant(expr[0]) || isClock(expr[0]);
        if (!bound)
            handleError(expr[0], "$Clock_expected");
        if (!isCompileTimeComputable(expr[1])) {
            handleError(expr[1], "$Must_be_computable_at_compile_time");
            return false;
        }
        if (!bound)
            return false;
        const bool goal = isFormula(expr[2]);
        for (uint32_t i = 3; i < size; ++i)
            if (expr[i].changesAnyVariable()) {
                handleError(expr[i], "$Property_must_be_side-effect_free");
                return false;
            }
        return goal ? setFormula() : noRule();
    }

    // --- sup, inf and bounds --------------------------------------------------------------
    case SUP: case INF: case BOUNDS: {
        const expression_t& condition = expr[0];
        if (!isIntegral(condition) && !isConstraint(condition)) {
            handleError(condition, "$Boolean_expected");
            return false;
        }
        const expression_t& list = expr[1];
        if (list.getKind() != LIST)
            return noRule();
        for (uint32_t i = 0; i < list.getSize(); ++i) {
            const expression_t& observed = list[i];
            if (isIntegral(observed)) {
                if (observed.changesAnyVariable()) {
                    handleError(observed, "$Expression_must_be_side-effect_free");
                    return false;
                }
            } else if (!isClock(observed)) {
                handleError(observed, "$Type_error");
                return false;
            }
        }
        return setFormula();
    }

    // --- MITL: a state condition inside an atom may have any type -------------------------
    case MITL_FORMULA: case MITL_RELEASE: case MITL_UNTIL: case MITL_AND: case MITL_OR: case MITL_NEXT:
    case MITL_ATOM:
        return setFormula();

    default:
        // The dynamic-process kinds are typed with the dynamic checks; the
        // rest keep the type their builder gave them.
        return true;
    }
}

}  // namespace ZOLT
