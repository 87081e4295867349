// Range analysis. Bounds are combined in 64 bits and clamped to int32: a
// result side that leaves the int32 range becomes that range's limit, so the
// interval still holds every run-time value (the machine wraps, and a
// wrapped value lies inside the full range).

#include "compiler/expression_analyser.h"

#include "compiler/symbol.h"
#include "compiler/system_compiler.h"
#include "model/document/model_errors.h"
#include "runtime/errors.h"
#include "runtime/evaluation_context.h"
#include "runtime/variable.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

using namespace ZOLT::Constants;
using ZOLT::expression_t;
using ZOLT::type_t;
using range_t = ExpressionAnalyser::range_t;

namespace {

// The limits are held in 64 bits so that bounds which have left int32 can be compared with them
// before narrowing.
constexpr int64_t intMin = std::numeric_limits<int32_t>::min();
constexpr int64_t intMax = std::numeric_limits<int32_t>::max();
constexpr range_t full{std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};

int32_t clamp(int64_t v) { return static_cast<int32_t>(std::clamp(v, intMin, intMax)); }

/// [lo, hi] from 64-bit bounds; a side out of range widens to the limit.
range_t widen(int64_t lo, int64_t hi) { return range_t{clamp(lo), clamp(hi)}; }

range_t hullOf(std::initializer_list<int64_t> values)
{
    return widen(std::min(values), std::max(values));
}

bool exactly(range_t r, int32_t v) { return r.lower == v && r.upper == v; }

// Disjoint inputs give a lower bound above the upper one: [5, 9] and [0, 3] give [5, 3]. The
// function does not test for this.
range_t intersect(range_t a, range_t b) { return range_t{std::max(a.lower, b.lower), std::min(a.upper, b.upper)}; }

int64_t quotient(int64_t a, int64_t b) { return b == 0 ? a : a / b; }  // 64 bits: INT_MIN / -1 is exact

// Number of bits needed to write m: 0 gives 0, 5 gives 3 and 8 gives 4.
int64_t bitsOf(int64_t m)
{
    int64_t k = 0;
    while (m > 0) {
        ++k;
        m >>= 1;
    }
    return k;
}

range_t shiftLeft(range_t a, range_t b)
{
    // Counts outside [0, 31] or results outside int32: the full range.
    if (b.lower < 0 || b.upper > 31)
        return full;
    // A negative bound moves furthest from zero with the largest count, one that is not negative
    // least with the smallest. [-3, 5] shifted by [1, 2] gives -3 * 4 = -12 and 5 * 4 = 20.
    // Multiplying avoids shifting a negative number, and the product stays within 2^62, so 64 bits
    // hold it.
    const int64_t lo = static_cast<int64_t>(a.lower) * (int64_t{1} << (a.lower < 0 ? b.upper : b.lower));
    const int64_t hi = static_cast<int64_t>(a.upper) * (int64_t{1} << (a.upper < 0 ? b.lower : b.upper));
    return widen(std::min(lo, hi), std::max(lo, hi));
}

range_t shiftRight(range_t a, range_t b)
{
    // With a count outside [0, 31] the result is taken to lie between the operand and the values
    // that right shifts end in, 0 or -1.
    if (b.lower < 0 || b.upper > 31)
        return hullOf({a.lower, a.upper, 0, -1});
    // Here a larger count moves a bound towards zero or -1, so the choice of counts is the reverse
    // of shiftLeft. [-16, 40] shifted by [1, 3] gives -8 and 20; [8, 40] gives 1 and 20.
    const int64_t lo = a.lower >= 0 ? (static_cast<int64_t>(a.lower) >> b.upper) : (static_cast<int64_t>(a.lower) >> b.lower);
    const int64_t hi = a.upper >= 0 ? (static_cast<int64_t>(a.upper) >> b.lower) : (static_cast<int64_t>(a.upper) >> b.upper);
    return widen(lo, hi);
}

}  // namespace

// Range of the values a type admits. Bounds of a range type are expressions, and asking for them
// compiles and runs code in the Program being built.
range_t ExpressionAnalyser::getRange(const type_t& type) const
{
    switch (type.getKind()) {
    case CLOCK: case DOUBLE: case INT:
        // A plain int is any 32-bit value, as the layout makes it.
        return full;
    case STRING: case LOCATION_EXPR: return range_t{0, std::numeric_limits<int32_t>::max()};
    case BOOL: case LOCATION: return range_t{0, 1};
    case RANGE: {
        const auto [lo, hi] = type.getRange();
        return range_t{compiler->evaluateConstant(lo), compiler->evaluateConstant(hi)};
    }
    // Wrappers pass the question on to the type inside. For an array that is the element type, so
    // the result bounds one element and not the whole array.
    case CONSTANT: case ARRAY: case LABEL: case REF: case URGENT: case COMMITTED: case META:
        if (type.size() > 0)
            return getRange(type[0]);
        break;
    default:
        break;
    }
    // Reached by kinds without a range and by a wrapper with nothing inside. The caller gets an
    // exception, not a guess.
    throw UndefinedRangeException(messages::rangeOfType + type.str());
}

// Puts each value of the bound variable into the body and adds up the ranges, so a body that
// depends on the variable gets tighter bounds than one range times the count. The cost grows with
// the number of values.
range_t ExpressionAnalyser::rangeOfSum(const expression_t& e) const
{
    const ZOLT::symbol_t bound = e[0].getSymbol();
    const auto [loE, hiE] = bound.getType().getRange();
    const int32_t lo = compiler->evaluateConstant(loE), hi = compiler->evaluateConstant(hiE);
    // A sum over no values is 0.
    if (lo > hi)
        return range_t{0, 0};
    int64_t lower = 0, upper = 0;
    for (int64_t i = lo; i <= hi; ++i) {
        const range_t r = getRange(SystemCompiler::substituteConstant(e[1], bound, static_cast<int32_t>(i)));
        // The first term is widened to include 0. For a body in [3, 5] and two values, the steps
        // give [0, 5] and then [3, 10]; the exact answer [6, 10] lies inside.
        if (i == lo) {
            lower = std::min<int64_t>(0, r.lower);
            upper = std::max<int64_t>(0, r.upper);
        } else {
            lower += r.lower;
            upper += r.upper;
        }
        lower = std::max(lower, intMin);
        upper = std::min(upper, intMax);
    }
    return widen(lower, upper);
}

// Range of an expression, found by recursion over its operands. Kinds with no rule here throw
// UndefinedRangeException.
range_t ExpressionAnalyser::getRange(const expression_t& e) const
{
    const auto k = e.getKind();
    switch (k) {
    case PLUS: case MINUS: case MULT: case DIV: case MOD: case BIT_AND: case BIT_OR: case BIT_XOR: case LSHIFT:
    case RSHIFT: case AND: case OR: case MIN: case MAX: case LT: case LE: case EQ: case NEQ: case GE: case GT:
        return rangeOfBinary(e[0], k, e[1]);
    case NOT: {
        const range_t r = getRange(e[0]);
        // Only an operand known to be 0 gives a certain 1, and only one that cannot be 0 gives a
        // certain 0.
        if (exactly(r, 0))
            return range_t{1, 1};
        if (r.lower <= 0 && 0 <= r.upper)
            return range_t{0, 1};
        return range_t{0, 0};
    }
    case SUM: return rangeOfSum(e);
    // [-7, -2] becomes [2, 7], and [-7, 3] becomes [0, 7]. The negation is done in 64 bits because
    // the smallest int32 has no positive counterpart; widen then brings it back to the largest
    // int32.
    case FN_ABS: case FN_FABS: {
        const range_t r = getRange(e[0]);
        if (r.lower >= 0)
            return r;
        if (r.upper < 0)
            return widen(-static_cast<int64_t>(r.upper), -static_cast<int64_t>(r.lower));
        return widen(0, std::max(-static_cast<int64_t>(r.lower), static_cast<int64_t>(r.upper)));
    }
    case FN_FDIM: return range_t{0, std::numeric_limits<int32_t>::max()};
    case FN_SIN: case FN_COS: return range_t{-1, 1};
    case FN_ASIN: case FN_ACOS: case FN_ATAN: case FN_ATAN2: return range_t{-2, 2};
    case FN_CEIL: case FN_FLOOR: case FN_TRUNC: case FN_ROUND: case FN_FINT: return getRange(e[0]);
    case FN_FPCLASSIFY: return range_t{1, 5};
    case FN_ISFINITE: case FN_ISINF: case FN_ISNAN: case FN_ISNORMAL: case FN_SIGNBIT: case FN_ISUNORDERED:
        return range_t{0, 1};
    // The value must be one that the right side can produce and that the declared range of the
    // target admits, so both limits apply.
    case ASSIGN: return intersect(getRange(e[1]), getDeclaredRange(e[0]));
    case ASS_PLUS: case ASS_MINUS: case ASS_DIV: case ASS_MOD: case ASS_MULT: case ASS_AND: case ASS_OR:
    case ASS_XOR: case ASS_LSHIFT: case ASS_RSHIFT: {
        // Indexed by the distance from ASS_PLUS, so this order has to follow the order of the
        // compound assignment kinds. A kind inserted among them without an entry here would pick
        // the wrong operator.
        static const int32_t op[] = {PLUS, MINUS, DIV, MOD, MULT, BIT_AND, BIT_OR, BIT_XOR, LSHIFT, RSHIFT};
        return intersect(rangeOfBinary(e[0], op[k - ASS_PLUS], e[1]), getDeclaredRange(e[0]));
    }
    case IDENTIFIER: case ARRAY: case DOT: return getDeclaredRange(e);
    case CONSTANT: {
        const int32_t v = e.getType().is(DOUBLE) ? clamp(static_cast<int64_t>(e.getDoubleValue())) : e.getValue();
        return range_t{v, v};
    }
    // The postfix forms yield the value before the step, so the operand's own range holds. The
    // prefix forms below yield the value after it: a declared [0, 5] gives [1, 6] for an
    // increment.
    case POST_INCREMENT: case POST_DECREMENT: return getRange(e[0]);
    case PRE_INCREMENT: case PRE_DECREMENT: {
        const range_t r = getDeclaredRange(e[0]);
        const int64_t d = k == PRE_INCREMENT ? 1 : -1;
        return widen(r.lower + d, r.upper + d);
    }
    case UNARY_MINUS: {
        const range_t r = getRange(e[0]);
        // Negation swaps the ends: [-2, 7] becomes [-7, 2].
        return widen(-static_cast<int64_t>(r.upper), -static_cast<int64_t>(r.lower));
    }
    case INLINE_IF: {
        const range_t c = getRange(e[0]);
        // A condition that is certain selects one branch, and the other is not even analysed, so a
        // range error in it does not surface. An open condition takes the hull of both.
        if (exactly(c, 0))
            return getRange(e[2]);
        if (c.lower > 0 || c.upper < 0)
            return getRange(e[1]);
        const range_t a = getRange(e[1]), b = getRange(e[2]);
        return range_t{std::min(a.lower, b.lower), std::max(a.upper, b.upper)};
    }
    case COMMA: return getRange(e[1]);
    case FUNCALL: case FUNCALL_EXT: return getRange(e.getType());
    default:
        // These tests rely on the function kinds being numbered in runs; a kind added inside a run
        // is covered by the full range without further notice.
        if ((k >= FN_FMOD && k <= FN_FMIN) || (k >= FN_EXP && k <= FN_HYPOT) || k == FN_TAN ||
            (k >= FN_SINH && k <= FN_LGAMMA) || (k >= FN_LDEXP && k <= FN_COPYSIGN) ||
            (k >= FN_RANDOM && k <= FN_RANDOM_WEIBULL))
            return full;
        throw UndefinedRangeException(messages::rangeOfExpression + e.str());
    }
}

// Combines the ranges of both operands. The bounds are copied to 64 bits first, so sums and
// products of two int32 values cannot overflow before widen clamps them.
range_t ExpressionAnalyser::rangeOfBinary(const expression_t& left, int32_t kind, const expression_t& right) const
{
    const range_t a = getRange(left), b = getRange(right);
    const int64_t al = a.lower, ah = a.upper, bl = b.lower, bh = b.upper;
    switch (kind) {
    case PLUS: return widen(al + bl, ah + bh);
    // Opposite ends pair up: [1, 5] minus [2, 3] gives 1 - 3 = -2 and 5 - 2 = 3.
    case MINUS: return widen(al - bh, ah - bl);
    case MULT: return hullOf({al * bl, al * bh, ah * bl, ah * bh});
    case DIV:
        // The divisor keeps one sign and is never 0, so the extremes lie at the corners. [10, 20]
        // divided by [2, 5] gives 5, 2, 10 and 4, hence [2, 10].
        if (bl != 0 && bh != 0 && (bl > 0) == (bh > 0))
            return hullOf({al / bl, al / bh, ah / bl, ah / bh});
        // A divisor range that starts at 0 also contains 1, which returns the dividend unchanged,
        // so al and ah join the corners. [10, 20] divided by [0, 5] gives [2, 20].
        if (bl == 0 && bh != 0)
            return hullOf({al, ah, quotient(al, bh), quotient(ah, bh)});
        if (bl == 0 && bh == 0)
            return hullOf({al, ah, -al, -ah});
        if (bl != 0 && bh == 0)
            return hullOf({quotient(al, bl), quotient(ah, bl), -al, -ah});
        // The divisor range spans 0, so both 1 and -1 are possible and the result can reach the
        // dividend or its negation.
        return hullOf({al, ah, -al, -ah});
    case MOD:
        // Two known values are computed directly. A divisor of 0 is caught first, as the remainder
        // operator here would otherwise divide by zero during analysis.
        if (al == ah && bl == bh)
            return bl == 0 ? range_t{a.lower, a.lower} : widen(al % bl, al % bl);
        else {
            // The remainder takes the sign of the dividend and stays below the divisor's
            // magnitude. [-3, 20] modulo [2, 6] has m = 6 and gives [-3, 6], one wider than needed
            // at the top.
            const int64_t m = std::max(std::llabs(bl), std::llabs(bh));
            const int64_t upper = std::min(std::max<int64_t>(ah, 0), m);
            const int64_t lower = al < -m ? -m : std::min<int64_t>(al, 0);
            return widen(lower, upper);
        }
    case BIT_AND: case BIT_OR: case BIT_XOR: {
        const int64_t m = std::max({std::llabs(al), std::llabs(ah), std::llabs(bl), std::llabs(bh)});
        // All ones, as wide as the largest magnitude. For operands that are not negative no result
        // can exceed it: 9 and 5 give m = 9, four bits and the mask 15, and 9 | 5 is 13.
        const int64_t mask = (int64_t{1} << bitsOf(m)) - 1;
        if (kind == BIT_AND)
            return al >= 0 || bl >= 0 ? widen(0, mask) : widen(-mask, 0);
        if (kind == BIT_OR)
            return al >= 0 && bl >= 0 ? widen(0, mask) : widen(-mask, 0);
        if (al >= 0 && bl >= 0)
            return widen(0, mask);
        if (al < 0 && bl < 0)
            return widen(-mask, 0);
        return widen(-mask, mask);
    }
    case LSHIFT: return shiftLeft(a, b);
    case RSHIFT: return shiftRight(a, b);
    case AND:
        // One side known to be 0 settles the conjunction, whatever the other may be.
        if (exactly(a, 0) || exactly(b, 0))
            return range_t{0, 0};
        return exactly(a, 1) ? b : a;
    case OR:
        if (exactly(a, 1) || exactly(b, 1))
            return range_t{1, 1};
        return exactly(a, 0) ? b : a;
    case MIN: return range_t{std::min(a.lower, b.lower), std::min(a.upper, b.upper)};
    case MAX: return range_t{std::max(a.lower, b.lower), std::max(a.upper, b.upper)};
    case LT:
        if (ah < bl) return range_t{1, 1};
        // Ranges that only touch stay undecided: [5, 9] < [1, 5] can never hold, yet the answer is
        // [0, 1]. That is wider than necessary but still contains the result.
        if (al > bl && al > bh) return range_t{0, 0};
        return range_t{0, 1};
    case LE:
        if (ah <= bl) return range_t{1, 1};
        if (al > bh && al > bl) return range_t{0, 0};
        return range_t{0, 1};
    case EQ: case NEQ: {
        const bool disjoint = al > bh || bl > ah;
        // True only if all four bounds are equal. Equal ranges with more than one value prove
        // nothing, as [1, 2] and [1, 2] may hold different values.
        const bool same = std::min(al, bl) == std::max(ah, bh);
        if (disjoint) return kind == EQ ? range_t{0, 0} : range_t{1, 1};
        if (same) return kind == EQ ? range_t{1, 1} : range_t{0, 0};
        return range_t{0, 1};
    }
    // Both comparisons are strict, so the same tests serve GE and GT. For GE with al equal to bh
    // the answer is just less precise.
    case GE: case GT:
        if (al > bh) return range_t{1, 1};
        if (ah < bl) return range_t{0, 0};
        return range_t{0, 1};
    default:
        throw UndefinedRangeException(messages::rangeOfBinary + left.str() + " " + right.str());
    }
}

// Finds the scope symbol that an access path ends at, or null when there is none, for instance
// when no scope is set.
Symbol* ExpressionAnalyser::resolveSymbol(const expression_t& e) const
{
    const auto k = e.getKind();
    // References are stepped through to what they refer to. One child symbol stands for the
    // elements, so the index plays no part here.
    if (k == ARRAY) {
        Symbol* s = resolveSymbol(e[0]);
        while (s && s->ref)
            s = s->firstChild.get();
        return s ? s->firstChild.get() : nullptr;
    }
    if (k == DOT) {
        // The result of a call has no symbol in the scope. Null sends getDeclaredRange to the type
        // of the expression instead.
        if (e[0].getKind() == FUNCALL || e[0].getKind() == FUNCALL_EXT)
            return nullptr;
        Symbol* s = resolveSymbol(e[0]);
        if (!s)
            throw ZOLT::TypeException("$Invalid_type " + e.str());
        while (s && s->ref)
            s = s->firstChild.get();
        return s ? s->getChild(e.getIndex()) : nullptr;
    }
    const ZOLT::symbol_t s = e.getSymbol();
    if (s == ZOLT::symbol_t{} || !scope)
        return nullptr;
    return scope->find(s);
}

// Range of an access path by its declaration. Without a symbol the type of the expression decides.
range_t ExpressionAnalyser::getDeclaredRange(const expression_t& e) const
{
    Symbol* s = resolveSymbol(e);
    if (!s)
        return getRange(e.getType());
    // A parameter with an initialiser is bounded by that expression, which can be tighter than its
    // type. A reference parameter takes the type of the variable it resolves to, and falls back on
    // the expression's range if none is found.
    if (s->isParameter) {
        if (s->initialiser.empty())
            return getRange(s->type);
        if (!s->ref)
            return getRange(s->initialiser);
        if (Symbol* t = resolveSymbol(s->initialiser))
            return getRange(t->type);
        return getRange(s->initialiser);
    }
    // Constants have their values already, so the cells that the path may reach are read instead
    // of using the type. With values 3, 9 and 4, an open index gives [3, 9], while one limited to
    // the first and last cell gives [3, 4].
    if (s->type.getKind() == CONSTANT) {
        indexrange_t cells;
        collectPossibleIndex(e, cells);
        // Starts inverted so that the first value read sets both ends.
        int32_t lower = std::numeric_limits<int32_t>::max(), upper = std::numeric_limits<int32_t>::min();
        for (const Interval& i : cells)
            for (int64_t c = i.lo; c <= i.hi; ++c) {
                Variable* v = compiler->variableAt(static_cast<int32_t>(c));
                // Reading a cell at compile time is meaningful only for a constant, so a missing
                // or other variable is an internal error and not a model error.
                if (!v || v->getKind() != Variable::CONSTANT)
                    throw Bug(messages::declaredRange);
                const int32_t x = v->getValue(globalEvaluationContext, 0, nullptr);
                lower = std::min(lower, x);
                upper = std::max(upper, x);
            }
        return range_t{lower, upper};
    }
    return getRange(s->type);
}
