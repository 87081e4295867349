// Expression typing: the types of operators, comparisons, connectives,
// quantifiers, built-in functions, assignments, array elements, inline ifs,
// commas and calls. Comparisons and connectives over clocks, clock
// differences and rates give the constraint types (invariant, guard,
// constraint, formula) that decide where an expression may stand.
#include "model/checking/type_checker.h"
#include "model/checking/type_predicates.h"
#include "model/checking/type_relations.h"

#include <initializer_list>
#include <optional>

namespace ZOLT {

using namespace Constants;

namespace {

type_t make(node_kind_t kind) { return type_t::createPrimitive(kind); }

// Takes a plain function pointer, so a predicate passed here cannot carry state of its own.
bool both(bool (*predicate)(const expression_t&), const expression_t& a, const expression_t& b)
{
    return predicate(a) && predicate(b);
}

bool clockOrDiff(const expression_t& e) { return isClock(e) || isDiff(e); }

bool isRate(const expression_t& e) { return e.getType().is(RATE); }

// The first match wins in this and the following type functions, so narrow results are tried
// before wide ones; no value means that the operands do not fit. Moving a clock by an integer
// keeps it a clock, as in x + 3 or 3 + x.
std::optional<type_t> typePlus(const expression_t& a, const expression_t& b)
{
    if (both(isIntegral, a, b))
        return make(INT);
    if ((isInteger(a) && isClock(b)) || (isClock(a) && isInteger(b)))
        return make(CLOCK);
    if ((isDiff(a) && isInteger(b)) || (isInteger(a) && isDiff(b)))
        return make(DIFF);
    if (both(isNumeric, a, b))
        return make(DOUBLE);
    return std::nullopt;
}

// Unlike addition, subtraction is not symmetric for clocks: x - 3 is still a clock, but 3 - x is
// not. Two clocks give a difference, so x - y can later be compared with a bound.
std::optional<type_t> typeMinus(const expression_t& a, const expression_t& b)
{
    if (both(isIntegral, a, b))
        return make(INT);
    if (isClock(a) && isInteger(b))
        return make(CLOCK);
    if ((isDiff(a) && isInteger(b)) || (isInteger(a) && isDiff(b)) || (isClock(a) && isClock(b)))
        return make(DIFF);
    if (both(isNumeric, a, b))
        return make(DOUBLE);
    return std::nullopt;
}

// Goes from the most restricted constraint type to the least. A conjunction gets the first type
// that both sides satisfy, so one weaker side lowers the whole expression.
std::optional<type_t> typeAnd(const expression_t& a, const expression_t& b)
{
    if (both(isIntegral, a, b))
        return make(BOOL);
    if (both(isInvariant, a, b))
        return make(INVARIANT);
    if (both(isInvariantWithRate, a, b))
        return make(RATE_INVARIANT);
    if (both(isGuard, a, b))
        return make(GUARD);
    if (both(isConstraint, a, b))
        return make(CONSTRAINT);
    if (both(isFormula, a, b))
        return make(FORMULA);
    return std::nullopt;
}

std::optional<type_t> typeOr(const expression_t& a, const expression_t& b)
{
    // Only a purely integral side keeps the other side's clock bounds usable.
    auto oneSide = [&](bool (*predicate)(const expression_t&)) {
        // An integral side does not depend on clocks: once its value is known, the disjunction is
        // either true or equal to the other side. In i == 0 || x < 5, i decides whether the bound
        // on x applies.
        return (isIntegral(a) && predicate(b)) || (predicate(a) && isIntegral(b));
    };
    if (both(isIntegral, a, b))
        return make(BOOL);
    if (oneSide(isInvariant))
        return make(INVARIANT);
    if (oneSide(isInvariantWithRate))
        return make(RATE_INVARIANT);
    if (oneSide(isGuard))
        return make(GUARD);
    // Two sides that both bound clocks, as in x < 2 || y < 3, can describe a set that is not
    // convex, so the result is only a constraint.
    if (both(isConstraint, a, b))
        return make(CONSTRAINT);
    return std::nullopt;
}

/// <, <= (`upper` true) and >=, > (false): a bound by a double counts as an
/// invariant only for the upper-bound operators.
std::optional<type_t> typeOrder(const expression_t& a, const expression_t& b, bool upper)
{
    auto bound = upper ? isNumber : isInteger;
    if (both(isIntegral, a, b))
        return make(BOOL);
    if ((isClock(a) && isClock(b)) || (clockOrDiff(a) && bound(b)) || (bound(a) && clockOrDiff(b)))
        return make(INVARIANT);
    // Catches clock comparisons whose number did not pass `bound`. With >=, the 2.5 in x >= 2.5 is
    // no integer, so the comparison becomes a guard, whereas x <= 2.5 has already returned as an
    // invariant.
    if ((isNumeric(a) && isClock(b)) || (isClock(a) && isNumeric(b)))
        return make(GUARD);
    if (both(isNumeric, a, b))
        return make(BOOL);
    return std::nullopt;
}

std::optional<type_t> typeEqual(const expression_t& a, const expression_t& b)
{
    // Tried before the general equality test, so that comparing a clock or a difference with a
    // number, as in x == 5, gives a guard and not a plain BOOL.
    if ((clockOrDiff(a) && isNumeric(b)) || (isNumeric(a) && clockOrDiff(b)))
        return make(GUARD);
    if (TypeChecker::areEqCompatible(a.getType(), b.getType()))
        return make(BOOL);
    // A rate equation such as x' == 1 is accepted with the rate on either side. Its separate type
    // lets typeAnd and typeQuantifier tell it from an ordinary invariant.
    if ((isRate(a) && (isIntegral(b) || isRealValued(b))) || ((isIntegral(a) || isRealValued(a)) && isRate(b)))
        return make(RATE_INVARIANT);
    if (both(isNumeric, a, b))
        return make(BOOL);
    return std::nullopt;
}

std::optional<type_t> typeNotEqual(const expression_t& a, const expression_t& b)
{
    if (TypeChecker::areEqCompatible(a.getType(), b.getType()))
        return make(BOOL);
    // x != 5 means x < 5 or x > 5, which is not one convex range, so it becomes a constraint where
    // x == 5 is a guard.
    if ((isClock(a) && isClock(b)) || (clockOrDiff(a) && isInteger(b)) || (isInteger(a) && clockOrDiff(b)))
        return make(CONSTRAINT);
    if (both(isNumeric, a, b))
        return make(BOOL);
    return std::nullopt;
}

// Chooses the rule for an operator whose operands are already typed. Only `a` is fetched up front
// because the unary kinds have no expr[1].
std::optional<type_t> typeOperator(const expression_t& expr)
{
    const expression_t& a = expr[0];
    switch (expr.getKind()) {
    case PLUS: return typePlus(a, expr[1]);
    case MINUS: return typeMinus(a, expr[1]);
    case MULT: case DIV: case POW: case MIN: case MAX:
        // Two integral operands keep the result INT, for division and power too; one operand that
        // is numeric but not integral makes it DOUBLE.
        if (both(isIntegral, a, expr[1]))
            return make(INT);
        if (both(isNumeric, a, expr[1]))
            return make(DOUBLE);
        return std::nullopt;
    case MOD: case BIT_AND: case BIT_OR: case BIT_XOR: case LSHIFT: case RSHIFT:
        if (both(isIntegral, a, expr[1]))
            return make(INT);
        return std::nullopt;
    case UNARY_MINUS:
        if (isIntegral(a))
            return make(INT);
        if (isNumeric(a))
            return make(DOUBLE);
        return std::nullopt;
    case RATE:
        if (isCost(a) || isClock(a))
            return make(RATE);
        return std::nullopt;
    case FRACTION:
        if (both(isIntegral, a, expr[1]))
            return make(FRACTION);
        return std::nullopt;
    case AND: return typeAnd(a, expr[1]);
    case OR: return typeOr(a, expr[1]);
    case BOOL_XOR:
        if (both(isIntegral, a, expr[1]))
            return make(BOOL);
        return std::nullopt;
    case NOT:
        if (isIntegral(a))
            return make(BOOL);
        // Negating a clock bound gives only a constraint, whatever stronger type the operand had.
        if (isConstraint(a))
            return make(CONSTRAINT);
        return std::nullopt;
    case LT: case LE: return typeOrder(a, expr[1], true);
    case GE: case GT: return typeOrder(a, expr[1], false);
    case EQ: return typeEqual(a, expr[1]);
    case NEQ: return typeNotEqual(a, expr[1]);
    default: return std::nullopt;
    }
}

// This and the next three tests compare positions in the kind enumeration. Inserting or moving a
// kind there can change which branch of checkExpression handles it.
bool isOperator(node_kind_t kind) { return kind <= NOT || kind == UNARY_MINUS; }

bool isAssignment(node_kind_t kind) { return kind >= ASSIGN && kind <= ASS_RSHIFT; }

bool isIncrement(node_kind_t kind) { return kind >= POST_INCREMENT && kind <= PRE_DECREMENT; }

bool isQueryKind(node_kind_t kind)
{
    return (kind >= EF && kind <= OBSERVER_PROPERTY) || (kind >= MITL_FORMULA && kind <= PROCESS_MEMBER);
}

/// Kinds typed by the builder: their type stays as it is.
bool keepsBuilderType(node_kind_t kind)
{
    // checkExpression asks this before its range tests, so a kind listed here keeps its type even
    // where it also lies inside one of those ranges.
    switch (kind) {
    case INT_LEAF: case IDENTIFIER: case CONSTANT: case LIST: case DOT: case SYNC: case DEADLOCK:
    case BOX_MARK: case DIAMOND_MARK: case SAVE_STRATEGY: case LOAD_STRATEGY:
    case MITL_EXISTS_DYNAMIC: case MITL_FORALL_DYNAMIC: case FORALL_DYNAMIC: case EXISTS_DYNAMIC:
        return true;
    default: return kind > SUM_DYNAMIC || (kind >= UNKNOWN && kind <= LSC_INSTANCE);
    }
}

}  // namespace

// Types the tree bottom-up: operands first, then this node from their types. The result is written
// with setType although expr is passed by value, so the copy has to refer to the same node as the
// caller's. True means that typing may go on, not that no message was given, since some rules
// report an error and still yield a type.
bool TypeChecker::checkExpression(expression_t expr)
{
    // A missing expression counts as passed, so a caller that needs one has to test for emptiness
    // itself, as visitVariable does.
    if (expr.empty())
        return true;

    // Every operand is typed, also after one has failed; a failure stops
    // this node without a message of its own.
    bool operandsPassed = true;
    const uint32_t size = expr.getSize();
    for (uint32_t i = 0; i < size; ++i)
        if (!checkExpression(expr[i]))
            operandsPassed = false;
    if (!operandsPassed)
        return false;

    const node_kind_t kind = expr.getKind();
    // The operands have been checked by now even for these kinds, so the elements of a brace list
    // are typed although the list keeps its own type.
    if (keepsBuilderType(kind))
        return true;
    if (kind == FUNCALL || kind == FUNCALL_EXT)
        return checkCallArguments(expr);
    if (kind >= SPAWN && kind <= SUM_DYNAMIC)
        return checkDynamicExpression(expr);
    if (isQueryKind(kind))
        return checkQueryExpression(expr);

    // The helpers answer in two ways: `failed` says that a message has already been given, while
    // an empty `type` without it asks for the general $Type_error below. A kind that no branch
    // takes ends in that error too.
    std::optional<type_t> type;
    bool failed = false;
    if (isOperator(kind))
        type = typeOperator(expr);
    else if (kind == FORALL || kind == EXISTS || kind == SUM)
        type = typeQuantifier(expr);
    else if (kind >= FN_ABS && kind <= FN_RANDOM_WEIBULL)
        type = typeBuiltinFunction(expr, failed);
    else if (isAssignment(kind) || isIncrement(kind))
        type = typeAssignment(expr, failed);
    else if (kind == ARRAY)
        type = typeArrayElement(expr, failed);
    else if (kind == INLINE_IF)
        type = typeInlineIf(expr, failed);
    else if (kind == COMMA)
        type = typeComma(expr, failed);

    // Has to come before the look at `type`, because typeAssignment and typeBuiltinFunction return
    // a type even when they have set `failed`.
    if (failed)
        return false;
    if (!type) {
        handleError(expr, "$Type_error");
        return false;
    }
    expr.setType(*type);
    return true;
}

// Derives the type from the body, which checkExpression has already typed as an operand. When the
// body does not fit, the type stays empty and `failed` is not involved, so the message on the body
// is followed by $Type_error on the whole quantifier.
std::optional<type_t> TypeChecker::typeQuantifier(expression_t& expr)
{
    const expression_t& variable = expr[0];
    const expression_t& body = expr[1];
    const symbol_t symbol = variable.getSymbol();
    compileTimeComputableValues.add(symbol);
    if (symbol != symbol_t{})
        checkType(symbol.getType());

    std::optional<type_t> type;
    switch (expr.getKind()) {
    // A forall acts as a conjunction over the values of its variable, so it keeps the constraint
    // type of its body, as typeAnd does for two sides.
    case FORALL:
        if (isIntegral(body))
            type = make(BOOL);
        else if (isInvariant(body))
            type = make(INVARIANT);
        else if (isInvariantWithRate(body))
            type = make(RATE_INVARIANT);
        else if (isGuard(body))
            type = make(GUARD);
        else if (isConstraint(body))
            type = make(CONSTRAINT);
        else
            handleError(body, "$Boolean_expected");
        break;
    // An exists acts as a disjunction, so clock bounds in the body weaken to a constraint, as with
    // two clock-dependent sides in typeOr.
    case EXISTS:
        if (isIntegral(body))
            type = make(BOOL);
        else if (isConstraint(body))
            type = make(CONSTRAINT);
        else
            handleError(body, "$Boolean_expected");
        break;
    default:
        if (isIntegral(body))
            type = make(INT);
        else if (isNumeric(body))
            type = make(DOUBLE);
        else
            handleError(body, "$Number_expected");
        break;
    }
    // Reported without withdrawing the type, so the quantifier can still be used by the expression
    // around it.
    if (body.changesAnyVariable())
        handleError(body, "$Expression_must_be_side-effect_free");
    return type;
}

std::optional<type_t> TypeChecker::typeBuiltinFunction(expression_t& expr, bool& failed)
{
    // The first argument that does not fit gets the message.
    auto require = [&](uint32_t i, bool (*predicate)(const expression_t&), const char* message) {
        // Once one argument has failed, later calls do nothing, so a call to a built-in function
        // gets at most one message from here.
        if (failed || predicate(expr[i]))
            return;
        handleError(expr[i], message);
        failed = true;
    };
    auto numeric = [&](std::initializer_list<uint32_t> arguments) {
        for (uint32_t i : arguments)
            require(i, isNumeric, "$Number_expected");
    };

    switch (expr.getKind()) {
    case FN_ABS: case FN_FPCLASSIFY:
        require(0, isIntegral, "$Integer_expected");
        return make(INT);
    case FN_FMOD: case FN_FMAX: case FN_FMIN: case FN_FDIM: case FN_POW: case FN_HYPOT: case FN_ATAN2:
    case FN_NEXTAFTER: case FN_COPYSIGN: case FN_RANDOM_ARCSINE: case FN_RANDOM_BETA: case FN_RANDOM_GAMMA:
    case FN_RANDOM_NORMAL: case FN_RANDOM_WEIBULL:
        // The order of the list is the order of checking: if both arguments are wrong, the message
        // lands on argument 1 and argument 0 goes unmentioned.
        numeric({1, 0});
        return make(DOUBLE);
    case FN_FMA: case FN_RANDOM_TRI:
        numeric({2, 1, 0});
        return make(DOUBLE);
    case FN_FINT: case FN_ILOGB:
        numeric({0});
        return make(INT);
    case FN_LDEXP:
        // The second argument is an exponent and must be integral, while the first may be any
        // number; the exponent is checked first.
        require(1, isIntegral, "$Integer_expected");
        numeric({0});
        return make(DOUBLE);
    case FN_ISFINITE: case FN_ISINF: case FN_ISNAN: case FN_ISNORMAL: case FN_SIGNBIT: case FN_ISUNORDERED:
        numeric({0});
        return make(BOOL);
    default:  // the one-argument floating-point functions
        numeric({0});
        return make(DOUBLE);
    }
}

// Checks the target and the value according to the kind of assignment. Increments are handled
// first because they have no expr[1] to read.
std::optional<type_t> TypeChecker::typeAssignment(expression_t& expr, bool& failed)
{
    const expression_t& target = expr[0];
    const node_kind_t kind = expr.getKind();

    if (isIncrement(kind)) {
        if (!isModifiableLValue(target)) {
            handleError(target, "$Left_hand_side_value_expected");
            failed = true;
        } else if (!isInteger(target)) {
            handleError(expr, "$Integer_expected");
            failed = true;
        }
        return make(INT);
    }

    const expression_t& value = expr[1];
    if (kind == ASSIGN) {
        // Type compatibility is tested before the target, so a wrong type on a target that cannot
        // be modified gives only the type message.
        if (!areAssignmentCompatible(target.getType(), value.getType(), false)) {
            handleError(expr, "$Incompatible_types");
            failed = true;
        } else if (!isModifiableLValue(target)) {
            handleError(target, "$Left_hand_side_value_expected");
            failed = true;
        }
    } else if (kind == ASS_PLUS) {
        // Both messages leave the check going: the node still gets its type.
        if (!((isInteger(target) || isCost(target)) && isIntegral(value)))
            handleError(expr, "$Increment_operator_can_only_be_used_for_integers_and_cost_variables");
        else if (!isModifiableLValue(target))
            handleError(target, "$Left_hand_side_value_expected");
    } else {
        // The remaining compound operators take integral operands on both sides; cost variables
        // are accepted only by += above.
        if (!both(isIntegral, target, value)) {
            handleError(expr, "$Non-integer_types_must_use_regular_assignment_operator");
            failed = true;
        } else if (!isModifiableLValue(target)) {
            handleError(target, "$Left_hand_side_value_expected");
            failed = true;
        }
    }
    // An assignment has the type of its target, so in a = b = 3 the outer check compares a with
    // the type of b and not with that of 3.
    return target.getType();
}

// The size type of the array decides which index fits: an integer size takes an integral index, a
// scalar size takes a scalar of the same set, and the two are not mixed.
std::optional<type_t> TypeChecker::typeArrayElement(expression_t& expr, bool& failed)
{
    const expression_t& array = expr[0];
    const expression_t& index = expr[1];
    const type_t arrayType = array.getType();
    if (!arrayType.is(ARRAY)) {
        handleError(array, "$Array_expected");
        failed = true;
        return std::nullopt;
    }
    const type_t size = arrayType.getArraySize();
    const type_t indexType = index.getType();
    if (size.is(INT)) {
        if (!indexType.is_integral())
            handleError(index, "$Incompatible_type");
    } else if (size.is(SCALAR) && indexType.is(SCALAR)) {
        // Being scalar is not enough: an index from one scalar set cannot address an array
        // declared over another.
        if (!isSameScalarType(size, indexType)) {
            handleError(index, "$Incompatible_type");
            failed = true;
        }
    } else {
        handleError(index, "$Incompatible_type");
    }
    // One index removes one array layer, so for a two-dimensional m the node m[1] is still an
    // array and m[1][2] is its element.
    return arrayType.getSub();
}

std::optional<type_t> TypeChecker::typeInlineIf(expression_t& expr, bool& failed)
{
    if (!isGuard(expr[0])) {
        handleError(expr, "$First_argument_of_inline_if_must_be_an_integer");
        failed = true;
        return std::nullopt;
    }
    // Neither branch sets the result alone: a common type is worked out first, then both branches
    // are tested against it.
    const type_t thenType = expr[1].getType();
    const type_t elseType = expr[2].getType();
    type_t type = getInlineIfCommonType(thenType, elseType);
    if (!areInlineIfCompatible(type, thenType, elseType)) {
        handleError(expr, "$Incompatible_arguments_to_inline_if");
        failed = true;
        return std::nullopt;
    }
    return type;
}

// Each side must be a value or void. The left result is dropped, so it goes through
// checkIgnoredValue, and the expression takes the type of the right side.
std::optional<type_t> TypeChecker::typeComma(expression_t& expr, bool& failed)
{
    for (uint32_t i = 0; i < 2; ++i) {
        if (!isValueType(expr[i].getType()) && !isVoid(expr[i])) {
            handleError(expr[i], "$Incompatible_type_for_comma_expression");
            failed = true;
            return std::nullopt;
        }
    }
    checkIgnoredValue(expr[0]);
    return expr[1].getType();
}

// Compares arguments with parameters only; on success the call keeps the type it already has,
// because checkExpression returns straight after this.
bool TypeChecker::checkCallArguments(expression_t& expr)
{
    if (expr.getSize() == 0)
        return true;
    const type_t function = expr[0].getType();
    const uint32_t arguments = expr.getSize() - 1;
    uint32_t parameters = 0;
    // Entry 0 of the function type is not a parameter, so parameter i is function[i]. It lines up
    // with expr[i] because expr[0] holds the function itself.
    if (function.getKind() == FUNCTION || function.getKind() == FUNCTION_EXTERNAL)
        parameters = function.size() - 1;
    // A count mismatch was reported when the call was built; only the pairs
    // that exist are compared.
    bool passed = true;
    // With two parameters and three arguments, i stops at 2 and expr[3] is not compared. The loop
    // goes on after a mismatch, so each bad argument is looked at in one pass.
    for (uint32_t i = 1; i <= parameters && i <= arguments; ++i)
        if (!checkParameterCompatible(function[i], expr[i]))
            passed = false;
    return passed;
}

}  // namespace ZOLT
