// The check of one query: its typing, then the rules on where a query may
// stand, what a strategy file name must be, and what a partial-observation
// controller may observe.
#include "model/checking/type_checker.h"
#include "model/checking/type_predicates.h"

namespace ZOLT {

using namespace Constants;

namespace {

type_t typeOf(const expression_t& e) { return e.empty() ? type_t{} : e.getType(); }

bool isMITLFormula(node_kind_t kind) { return kind >= MITL_FORMULA && kind <= MITL_ATOM; }

/// Nodes that may hold an MITL formula as an operand: the MITL connectives,
/// the process quantifiers over MITL bodies, and the query kinds, whose own
/// rules decide.
bool mayHoldMITL(node_kind_t kind)
{
    return (kind >= MITL_FORMULA && kind <= MITL_FORALL_DYNAMIC && kind != MITL_ATOM) ||
           (kind >= EF && kind <= OBSERVER_PROPERTY);
}

/// The first node, outermost first, that combines an MITL formula with an
/// operator of state conditions (`==` between two formulas types as a
/// boolean, yet means nothing); empty when there is none.
expression_t misplacedMITL(const expression_t& e)
{
    if (e.empty())
        return {};
    const uint32_t size = e.getSize();
    if (!mayHoldMITL(e.getKind()))
        for (uint32_t i = 0; i < size; ++i)
            if (!e[i].empty() && isMITLFormula(e[i].getKind()))
                return e;
    for (uint32_t i = 0; i < size; ++i)
        if (expression_t found = misplacedMITL(e[i]); !found.empty())
            return found;
    return {};
}

bool containsProcessQuantifier(const expression_t& e)
{
    if (e.empty())
        return false;
    if (e.getKind() == MITL_EXISTS_DYNAMIC || e.getKind() == MITL_FORALL_DYNAMIC)
        return true;
    for (uint32_t i = 0; i < e.getSize(); ++i)
        if (containsProcessQuantifier(e[i]))
            return true;
    return false;
}

/// Kinds whose operands may be formulas without nesting path quantifiers.
bool allowsFormulaOperands(node_kind_t kind)
{
    return (kind >= PR_BOX_GE && kind <= SIMULATE_FILTERED) || (kind >= CONTROL && kind <= MAX_EXP) ||
           (kind >= SUP && kind <= SCENARIO) || kind == MITL_FORMULA;
}

/// Observations may bound a clock from below only weakly and from above
/// only strictly, and may not compare clocks with each other.
void checkObservationConstraints(TypeChecker& checker, const expression_t& e)
{
    if (e.empty())
        return;
    for (uint32_t i = 0; i < e.getSize(); ++i)
        checkObservationConstraints(checker, e[i]);

    const node_kind_t kind = e.getKind();
    if (kind < LT || kind > GT)
        return;
    const expression_t& left = e[0];
    const expression_t& right = e[1];

    bool wrongBound = false;
    switch (kind) {
    case LT: case GE: wrongBound = isIntegral(left) && isClock(right); break;
    case LE: case GT: wrongBound = isClock(left) && isIntegral(right); break;
    default:  // == and !=
        wrongBound = (isClock(left) && isIntegral(right)) || (isIntegral(left) && isClock(right));
        break;
    }
    if (wrongBound) {
        checker.handleError(e, "$Clock_lower_bound_must_be_weak_and_upper_bound_strict");
        return;
    }
    if ((isClock(left) && isClock(right)) || (isDiff(left) && isInteger(right)) ||
        (isInteger(left) && isDiff(right)))
        checker.handleError(e, "$Clock_differences_are_not_supported");
}

}  // namespace

void TypeChecker::visitProperty(expression_t expr)
{
    if (!checkExpression(expr))
        return;
    if (expression_t misplaced = misplacedMITL(expr); !misplaced.empty()) {
        handleError(misplaced, "$Type_error");
        return;
    }

    if (expr.changesAnyVariable())
        handleError(expr, "$Property_must_be_side-effect_free");

    const node_kind_t kind = expr.getKind();
    if (kind == SAVE_STRATEGY || kind == LOAD_STRATEGY) {
        if (!typeOf(expr[0]).is(STRING))
            handleError(expr, "$loadStrategy_and_saveStrategy_expect_a_string");
        return;
    }

    if (!isFormula(expr))
        handleError(expr, "$Property_must_be_a_valid_formula");

    if (!allowsFormulaOperands(kind))
        for (uint32_t i = 0; i < expr.getSize(); ++i)
            if (!isConstraint(expr[i]))
                handleError(expr[i], "$Nesting_of_path_quantifiers_is_not_allowed");

    if (kind == PO_CONTROL)
        checkObservationConstraints(*this, expr);

    if (containsProcessQuantifier(expr) && kind != MITL_FORMULA)
        handleError(expr, "MITL inside forall or exists in non-MITL property");
}

}  // namespace ZOLT
