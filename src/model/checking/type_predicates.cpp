// Type predicates of expressions, and the checker's checks of single
// arguments: compile-time computability, unique references, parameter
// compatibility and the fixed arguments of statistical and bounded queries.
#include "model/checking/type_predicates.h"

#include "model/checking/type_checker.h"
#include "model/document/symbol.h"

#include <set>

namespace ZOLT {

using namespace Constants;

namespace {

// Substitutes an empty type when there is no node to ask, so the predicates below can be called on
// a missing operand without testing for it themselves.
type_t typeOf(const expression_t& e) { return e.empty() ? type_t{} : e.getType(); }

bool has(const expression_t& e, node_kind_t kind) { return typeOf(e).is(kind); }

// Relies on the order of the enumeration: the kinds that draw random values must stay contiguous
// between these two ends, or drawsRandom misjudges them.
bool isRandomFunction(node_kind_t kind) { return kind >= FN_RANDOM && kind <= FN_RANDOM_WEIBULL; }

/// Whether evaluating `e` draws a random value anywhere in its tree.
bool drawsRandom(const expression_t& e)
{
    if (e.empty())
        return false;
    if (isRandomFunction(e.getKind()))
        return true;
    const uint32_t size = e.getSize();
    for (uint32_t i = 0; i < size; ++i)
        if (drawsRandom(e[i]))
            return true;
    return false;
}

}  // namespace

bool isInteger(const expression_t& e) { return has(e, INT); }
bool isCost(const expression_t& e) { return has(e, COST); }
bool isClock(const expression_t& e) { return has(e, CLOCK); }
bool isDiff(const expression_t& e) { return has(e, DIFF); }
bool isVoid(const expression_t& e) { return has(e, VOID_TYPE); }
bool isIntegral(const expression_t& e) { return typeOf(e).is_integral(); }
// From here to isFormula each predicate tests its own kind and then asks the next narrower one. A
// bool therefore passes isFormula by way of isConstraint, isGuard, isInvariant and isIntegral, and
// a change to one link reaches all the wider ones.
bool isInvariant(const expression_t& e) { return has(e, INVARIANT) || isIntegral(e); }
bool isInvariantWithRate(const expression_t& e) { return has(e, RATE_INVARIANT) || isInvariant(e); }
bool isGuard(const expression_t& e) { return has(e, GUARD) || isInvariant(e); }
bool isConstraint(const expression_t& e) { return has(e, CONSTRAINT) || isGuard(e); }
bool isFormula(const expression_t& e) { return has(e, FORMULA) || isConstraint(e); }
bool isNumber(const expression_t& e) { return has(e, INT) || has(e, DOUBLE); }
// Integral types are left out here, so an int fails this test but passes isNumeric.
bool isRealValued(const expression_t& e) { return has(e, DOUBLE) || isClock(e) || isDiff(e); }
bool isNumeric(const expression_t& e) { return isRealValued(e) || isIntegral(e); }

// The node kind alone does not settle it, because a double literal is a CONSTANT too (see
// checkProbabilityBound); the type test tells them apart.
bool isIntegerConstant(const expression_t& e) { return !e.empty() && e.getKind() == CONSTANT && isInteger(e); }

bool isValueType(const type_t& type)
{
    // Switches on the outermost kind, unlike the predicates above, so wrappers have to be peeled
    // off explicitly in the default case.
    switch (type.getKind()) {
    case CLOCK: case INT: case DOUBLE: case STRING: case BOOL: case SCALAR: case COST: return true;
    case UNKNOWN: return false;
    case ARRAY: return isValueType(type[0]);
    case STRUCT:
        for (uint32_t i = 0; i < type.size(); ++i)
            if (!isValueType(type[i]))
                return false;
        return true;
    // A wrapper is judged by what it holds as child 0: a const over a range over int goes through
    // here twice and ends at INT with true. A kind not listed above that has no children ends with
    // false.
    default: return type.size() > 0 && isValueType(type[0]);
    }
}

// --- Checks of the type checker ---------------------------------------------------------

bool TypeChecker::isCompileTimeComputable(const expression_t& expr) const
{
    // A random draw anywhere makes the value unknown before the run, not only
    // at the top of the expression.
    if (drawsRandom(expr))
        return false;
    std::set<symbol_t> reads;
    expr.collectReads(reads, true);
    for (const symbol_t& symbol : reads) {
        // An empty symbol names no variable that could be looked up, so the value cannot be
        // claimed as known.
        if (symbol == symbol_t{})
            return false;
        const type_t type = symbol.getType();
        // A called function is not a stored value and is accepted without looking it up among the
        // computable symbols.
        if (type.is(FUNCTION) || type.is(FUNCTION_EXTERNAL))
            continue;
        // The set is filled by the pass the constructor runs and grows when checkExpression meets
        // bound variables, so the answer depends on what has been checked before. An expression
        // that reads nothing, such as a literal, never gets here and is computable.
        if (!compileTimeComputableValues.contains(symbol))
            return false;
    }
    return true;
}

bool TypeChecker::isUniqueReference(const expression_t& expr) const
{
    if (expr.empty())
        return false;
    switch (expr.getKind()) {
    case IDENTIFIER: return true;
    // These forms stand for their left or only operand after the change, so that operand decides:
    // `a = b` is as unique as `a`.
    case ASSIGN: case ASS_PLUS: case ASS_MINUS: case ASS_DIV: case ASS_MOD: case ASS_MULT:
    case ASS_AND: case ASS_OR: case ASS_XOR: case ASS_LSHIFT: case ASS_RSHIFT:
    case PRE_INCREMENT: case PRE_DECREMENT: case DOT:
        return isUniqueReference(expr[0]);
    // The index must be fixed before the run: `a[2]` denotes one element throughout, while `a[i]`
    // with a variable `i` may denote a different one each time.
    case ARRAY: return isUniqueReference(expr[0]) && isCompileTimeComputable(expr[1]);
    case COMMA: return isUniqueReference(expr[1]);
    // An inline if ends here even when isLValue accepts it, since its condition chooses between
    // two variables.
    default: return false;
    }
}

bool TypeChecker::checkParameterCompatible(type_t parameter, const expression_t& argument)
{
    if (isParameterCompatible(std::move(parameter), argument))
        return true;
    handleError(argument, "$Incompatible_argument");
    return false;
}

bool TypeChecker::checkIntegerConstant(const expression_t& expr)
{
    // Computability is tested first and ends the check, so a plain variable yields this one
    // message and not a second about its type.
    if (!isCompileTimeComputable(expr)) {
        handleError(expr, "$Must_be_computable_at_compile_time");
        return false;
    }
    // A named int constant can pass the test above and still fail here, because its node is an
    // IDENTIFIER and not a literal.
    if (!isIntegerConstant(expr)) {
        handleError(expr, "$Integer_expected");
        return false;
    }
    return true;
}

bool TypeChecker::checkCompileTimeIntegral(const expression_t& expr)
{
    if (!isCompileTimeComputable(expr)) {
        handleError(expr, "$Must_be_computable_at_compile_time");
        return false;
    }
    // Only the type counts here, not the form, so `N + 1` over a computable int `N` passes
    // although checkIntegerConstant rejects it.
    if (!isIntegral(expr)) {
        handleError(expr, "$Integer_expected");
        return false;
    }
    return true;
}

bool TypeChecker::checkBoundClock(const expression_t& expr)
{
    // The type must be a clock itself; a difference of two clocks has the type DIFF and is
    // refused.
    if (isIntegerConstant(expr) || isClock(expr))
        return true;
    handleError(expr, "$Clock_expected");
    return false;
}

bool TypeChecker::checkStatePredicate(const expression_t& expr)
{
    if (!isIntegral(expr) && !isConstraint(expr)) {
        handleError(expr, "$Boolean_expected");
        return false;
    }
    // Comes after the type test, which an empty expression has already failed, so the handle is
    // not empty here. An expression wrong in both ways gets only the type message.
    if (expr.changesAnyVariable()) {
        handleError(expr, "$Property_must_be_side-effect_free");
        return false;
    }
    return true;
}

bool TypeChecker::checkMonitoredExpression(const expression_t& expr)
{
    // Wider than checkStatePredicate: doubles, clocks and their differences pass as well, because
    // a quantity may be observed here and not just a truth value.
    if (!isIntegral(expr) && !isClock(expr) && !isRealValued(expr) && !has(expr, SUM_DYNAMIC_TYPE) &&
        !isConstraint(expr)) {
        handleError(expr, "$Integer_or_clock_expected");
        return false;
    }
    if (expr.changesAnyVariable()) {
        handleError(expr, "$Property_must_be_side-effect_free");
        return false;
    }
    return true;
}

bool TypeChecker::checkProbabilityBound(const expression_t& expr)
{
    // An integer literal does not count: `1.0` passes and `1` is reported.
    if (!expr.empty() && expr.getKind() == CONSTANT && has(expr, DOUBLE))
        return true;
    handleError(expr, "Floating point number expected as probability bound");
    return false;
}

bool TypeChecker::checkProbabilityFormula(node_kind_t kind, const expression_t& expr)
{
    // For kinds other than PR_DIAMOND the test ends at the first operand, and the expression's
    // type is not looked at.
    if (kind != PR_DIAMOND || expr.empty() || isIntegral(expr) || isConstraint(expr))
        return true;
    handleError(expr, "$Boolean_expected");
    return false;
}

bool TypeChecker::checkPathQuantifier(const expression_t& expr)
{
    if (isIntegerConstant(expr))
        return true;
    handleError(expr, "Bug: bad path quantifier");
    return false;
}

bool TypeChecker::checkAggregationOperator(const expression_t& expr)
{
    // Must precede the reading of the value, which is taken only from a node known to be an
    // integer literal.
    if (!isIntegerConstant(expr)) {
        handleError(expr, "Bug: bad aggregation operator expression");
        return false;
    }
    // The values 0 and 1 pass; 2 is reported.
    if (expr.getValue() > 1) {
        handleError(expr, "Bug: bad aggregation operator value");
        return false;
    }
    return true;
}

}  // namespace ZOLT
