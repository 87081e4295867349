// The relations that decide whether a value may stand somewhere: type
// equivalence, assignment and parameter compatibility, comparability, the
// type of an inline if, left-hand values, and the warning for a value thrown
// away without effect. Only the warning reports; the callers choose their
// own messages.
#include "model/checking/type_relations.h"

#include "model/checking/type_checker.h"
#include "model/checking/type_predicates.h"
#include "model/document/expression.h"

namespace ZOLT {

using namespace Constants;

namespace {

bool sameBounds(const type_t& a, const type_t& b)
{
    // Compares the bounds as expressions, without evaluating them: an upper bound written `N`
    // differs from `5` even if `N` is 5. Callers make sure that both types have a range first.
    const auto [lowerA, upperA] = a.getRange();
    const auto [lowerB, upperB] = b.getRange();
    return lowerA.equal(lowerB) && upperA.equal(upperB);
}

/// Sizes of two arrays over ints: equal ranges. Sizes are always built as
/// ranges; two sizes without range are taken as equal.
bool sameIntSize(const type_t& a, const type_t& b)
{
    if (a.is(RANGE) && b.is(RANGE))
        return sameBounds(a, b);
    // Reached when at least one range is absent. A size with a range never equals one without,
    // which is stricter than the rule for plain ints in areEquivalent.
    return !a.is(RANGE) && !b.is(RANGE);
}

bool isLookedThrough(node_kind_t kind) { return kind == REF || kind == CONSTANT || kind == META; }

/// 0 plain, 1 broadcast, 2 urgent (urgent wins over broadcast).
int channelClass(const type_t& t) { return t.is(URGENT) ? 2 : t.is(BROADCAST) ? 1 : 0; }

// An empty type is neither constant nor non-constant by these two helpers, so an identifier
// without a type is not modifiable.
bool isConstantType(const type_t& t) { return !t.empty() && t.isConstant(); }

bool isNonConstantType(const type_t& t) { return !t.empty() && t.isNonConstant(); }

type_t typeOf(const expression_t& e) { return e.empty() ? type_t{} : e.getType(); }

// Depends on the assignment kinds being contiguous in the enumeration, from ASSIGN to ASS_RSHIFT.
bool isAssignment(node_kind_t kind) { return kind >= ASSIGN && kind <= ASS_RSHIFT; }

/// `x` denotes storage; with `modifiable` also storage that may be assigned,
/// which no constant and no member of a process is.
bool denotesStorage(const expression_t& x, bool modifiable)
{
    if (x.empty())
        return false;
    const node_kind_t kind = x.getKind();
    if (isAssignment(kind))
        return true;
    switch (kind) {
    case PRE_INCREMENT: case PRE_DECREMENT: return true;
    case IDENTIFIER: return !modifiable || isNonConstantType(x.getType());
    case ARRAY: return denotesStorage(x[0], modifiable);
    // For a process `P`, the member `P.x` can be an lvalue but not a modifiable one. For a struct
    // the answer is that of the variable holding it, so a field of a const struct is not
    // modifiable.
    case DOT: return !(modifiable && typeOf(x[0]).is(PROCESS)) && denotesStorage(x[0], modifiable);
    // Either branch may be the one chosen, so both must be storage of equivalent type. With `a` of
    // int[0,3] and `b` of int[0,5], `c ? a : b` is not storage, as the bounds differ.
    case INLINE_IF:
        return denotesStorage(x[1], modifiable) && denotesStorage(x[2], modifiable) &&
               areEquivalent(typeOf(x[1]), typeOf(x[2]));
    case COMMA: return denotesStorage(x[1], modifiable);
    default: return false;
    }
}

}  // namespace

bool isSameScalarType(const type_t& a, const type_t& b)
{
    // Goes by the outermost kind, one layer at a time. Asking is() would look through the labels
    // and lose the type names that tell scalar sets apart.
    const node_kind_t ka = a.getKind();
    const node_kind_t kb = b.getKind();
    if (isLookedThrough(ka))
        return a.size() > 0 && isSameScalarType(a[0], b);
    if (isLookedThrough(kb))
        return b.size() > 0 && isSameScalarType(a, b[0]);
    // Two scalar types with equal ranges but different names are different sets. A label facing an
    // unlabelled type matches no case and ends in false.
    if (ka == LABEL && kb == LABEL)
        return a.getLabel(0) == b.getLabel(0) && isSameScalarType(a[0], b[0]);
    if (ka == SCALAR && kb == SCALAR)
        return true;
    if (ka == RANGE && kb == RANGE)
        return isSameScalarType(a[0], b[0]) && sameBounds(a, b);
    return false;
}

bool areEquivalent(const type_t& a, const type_t& b)
{
    // A missing range matches any range, so the relation is not transitive: int[0,5] and int[0,6]
    // are both equivalent to int but not to each other. Do not use it to sort types into classes.
    if (a.is(INT) && b.is(INT))
        return a.is(RANGE) && b.is(RANGE) ? sameBounds(a, b) : true;
    if (a.is(BOOL) && b.is(BOOL))
        return true;
    if (a.is(CLOCK) && b.is(CLOCK))
        return true;
    if (a.is(CHANNEL) && b.is(CHANNEL))
        return channelClass(a) == channelClass(b);
    if (a.is(STRUCT) && b.is(STRUCT)) {
        const uint32_t count = a.getFieldCount();
        // Settled before the loop, which reads the fields of `b` at the indices of `a`.
        if (count != b.getFieldCount())
            return false;
        for (uint32_t i = 0; i < count; ++i)
            if (a.getFieldName(i) != b.getFieldName(i) || !areEquivalent(a.getSubAt(i), b.getSubAt(i)))
                return false;
        return true;
    }
    if (a.is(ARRAY) && b.is(ARRAY)) {
        const type_t sa = a.getArraySize();
        const type_t sb = b.getArraySize();
        // The kind of the size must agree as well: an array indexed by ints is never equivalent to
        // one indexed by a scalar set. For ints, a size range 0..4 does not match 0..5.
        if (sa.is(INT))
            return sb.is(INT) && sameIntSize(sa, sb) && areEquivalent(a.getSub(), b.getSub());
        if (sa.is(SCALAR) && sb.is(SCALAR))
            return isSameScalarType(sa, sb) && areEquivalent(a.getSub(), b.getSub());
        return false;
    }
    if (a.is(SCALAR) && b.is(SCALAR))
        return isSameScalarType(a, b);
    if (a.is(DOUBLE) && b.is(DOUBLE))
        return true;
    if (a.is(STRING))
        return b.is(STRING);
    // Mixed kinds such as int and bool end here; callers that let them mix test is_integral()
    // before asking for equivalence.
    return false;
}

bool TypeChecker::areAssignmentCompatible(type_t target, type_t source, bool initialiser)
{
    if (initialiser) {
        if (target.is(CLOCK) && (source.is(DOUBLE) || source.is_integral()))
            return true;
        // A clock as source matches neither initialiser rule, so for a double target it falls
        // through to areEquivalent and fails, while a clock target still accepts it there.
        if (target.is(DOUBLE) && (source.is_integral() || source.is(DOUBLE)))
            return true;
    } else if ((target.is(CLOCK) || target.is(DOUBLE)) &&
               (source.is_integral() || source.is(DOUBLE) || source.is(CLOCK))) {
        return true;
    }
    // Ranges are not compared between integral types: int[0,10] may go into int[0,5] as far as
    // this relation is concerned, and a bool into an int.
    if (target.is_integral() && source.is_integral())
        return true;
    return areEquivalent(target, source);
}

bool TypeChecker::isParameterCompatible(type_t parameter, const expression_t& argument)
{
    const type_t argumentType = typeOf(argument);
    const bool reference = parameter.is(REF);
    const bool lvalue = isModifiableLValue(argument);
    // Stands before the channel rules, so a channel passed by non-const reference must be a
    // modifiable lvalue too.
    if (reference && !isConstantType(parameter) && !lvalue)
        return false;
    // Channels follow an order instead of the equality areEquivalent asks for: an urgent parameter
    // takes any channel, a broadcast one takes broadcast or plain, and a plain one takes only
    // plain.
    if (parameter.is(CHANNEL) && argumentType.is(CHANNEL)) {
        if (parameter.is(URGENT))
            return true;
        if (parameter.is(BROADCAST))
            return !argumentType.is(URGENT);
        return !argumentType.is(URGENT) && !argumentType.is(BROADCAST);
    }
    // Also covers a const reference given a modifiable variable. A bool variable does not fit
    // `const int&`, whereas the value `a && b` is no lvalue and goes on to the looser assignment
    // rule.
    if (reference && lvalue)
        return areEquivalent(argumentType, parameter);
    return areAssignmentCompatible(parameter, argumentType, false);
}

bool TypeChecker::areEqCompatible(type_t a, type_t b)
{
    if (a.is_integral() && b.is_integral())
        return true;
    return areEquivalent(a, b);
}

type_t TypeChecker::getInlineIfCommonType(type_t t, type_t e)
{
    // A struct branch gives the result type without a look at the other branch; whether both fit
    // is the question areInlineIfCompatible answers.
    if (t.is(STRUCT))
        return t;
    if (e.is(STRUCT))
        return e;
    // True when exactly one branch is a clock, and the result is then a double. Two clocks go on
    // to the next test and stay a clock.
    if (t.is(CLOCK) != e.is(CLOCK))
        return type_t::createPrimitive(DOUBLE);
    // The first branch is preferred, so int[0,3] with int[0,9] gives int[0,3]. With int and double
    // this direction fails, the next succeeds, and the result is double.
    if (areAssignmentCompatible(t, e, false))
        return t;
    if (areAssignmentCompatible(e, t, false))
        return e;
    if (areEquivalent(e, t))
        return t;
    return {};
}

bool TypeChecker::areInlineIfCompatible(type_t r, type_t t, type_t e)
{
    return (areAssignmentCompatible(r, t, false) && areAssignmentCompatible(r, e, false)) || areEquivalent(t, e);
}

bool TypeChecker::isModifiableLValue(const expression_t& x) { return denotesStorage(x, true); }

bool TypeChecker::isLValue(const expression_t& x) { return denotesStorage(x, false); }

void TypeChecker::checkIgnoredValue(const expression_t& x)
{
    // The whole expression is tested first so that a comma without any effect gets one warning. In
    // `a = 1, b` the left side has an effect, and the warning goes to `b` alone.
    if (!x.changesAnyVariable())
        handleWarning(x, "$Expression_does_not_have_any_effect");
    else if (x.getKind() == COMMA && !x[1].changesAnyVariable())
        handleWarning(x[1], "$Expression_does_not_have_any_effect");
}

}  // namespace ZOLT
