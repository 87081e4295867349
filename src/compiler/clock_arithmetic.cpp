// Guards and invariants that read a clock inside arithmetic (2.0 * x >= 3,
// x - b >= 1, fabs(x) <= 3): such a comparison is typed as a plain truth
// value, so left alone it would be run on the clock's current value only.
// A comparison that is linear in one clock with constant coefficients is
// solved for that clock here and becomes an ordinary clock constraint, found
// exactly like x >= b + 1. Any other one stays in the clock part of the guard
// and is stepped through time; the whole guard then leaves it out, so that
// waiting for it is not mistaken for a false discrete condition.

#include "compiler/system_compiler.h"
#include "runtime/errors.h"
#include "runtime/variable.h"

#include <cmath>
#include <limits>
#include <optional>

using namespace ZOLT::Constants;
using ZOLT::expression_t;
using ZOLT::position_t;
using ZOLT::type_t;

namespace {

using LinearForm = SystemCompiler::LinearClockForm;

type_t doubleType() { return type_t::createPrimitive(DOUBLE); }

/// Calls a function or draws a random number somewhere inside.
bool callsOrDraws(const expression_t& e)
{
    const auto k = e.getKind();
    if (k == FUNCALL || k == FUNCALL_EXT || (k >= FN_RANDOM && k <= FN_RANDOM_WEIBULL))
        return true;
    for (uint32_t i = 0; i < e.getSize(); ++i) {
        if (callsOrDraws(e[i]))
            return true;
    }
    return false;
}

/// Reads a plain truth value yet depends on a clock.
bool readsClockInArithmetic(const expression_t& e) { return e.getType().is_integral() && e.usesClock(); }

/// Adds `scale` * term to the negated rest, that is subtracts it.
void addRest(LinearForm& form, const expression_t& term, SystemCompiler::LinearScale scale)
{
    const position_t none{};
    expression_t scaled = term;
    const double times = -scale.times;
    if (times != 1.0 && times != -1.0)
        scaled = expression_t::createBinary(MULT, scaled, expression_t::createDouble(none, std::fabs(times)), none,
                                            doubleType());
    if (scale.over != 1.0)
        scaled = expression_t::createBinary(DIV, scaled, expression_t::createDouble(none, scale.over), none,
                                            doubleType());
    const bool positive = times > 0;
    if (form.negatedRest.empty()) {
        const type_t t = scaled.getType().is_integral() ? type_t::createPrimitive(INT) : doubleType();
        form.negatedRest = positive ? scaled : expression_t::createUnary(UNARY_MINUS, scaled, none, t);
        return;
    }
    // A sum of integers stays an integer, as the checker would type it.
    const bool integral = form.negatedRest.getType().is_integral() && scaled.getType().is_integral();
    form.negatedRest = expression_t::createBinary(positive ? PLUS : MINUS, form.negatedRest, scaled, none,
                                                  integral ? type_t::createPrimitive(INT) : doubleType());
}

/// `e` with `value` in place of every reference to `clock`. Only the
/// operators a linear form is made of lie between the two.
expression_t withClockValue(const expression_t& e, const expression_t& clock, double value)
{
    if (!e.usesClock())
        return e;
    if (e.equal(clock))
        return expression_t::createDouble(e.getPosition(), value);
    if (e.getKind() == UNARY_MINUS)
        return expression_t::createUnary(UNARY_MINUS, withClockValue(e[0], clock, value), e.getPosition(),
                                         doubleType());
    // The comparison keeps its truth type; the arithmetic below it now computes in doubles.
    const auto k = e.getKind();
    const bool comparison = k == LT || k == LE || k == GE || k == GT || k == EQ || k == NEQ;
    return expression_t::createBinary(e.getKind(), withClockValue(e[0], clock, value),
                                      withClockValue(e[1], clock, value), e.getPosition(),
                                      comparison ? e.getType() : doubleType());
}

/// The relation once both sides are multiplied by a negative number.
node_kind_t flipped(node_kind_t kind)
{
    switch (kind) {
    case LT: return GT;
    case LE: return GE;
    case GE: return LE;
    case GT: return LT;
    default: return kind;
    }
}

/// The type of a conjunction whose operands now have these types.
type_t conjunctionType(const type_t& before, const type_t& left, const type_t& right)
{
    const bool integralOrInvariant = before.is_integral() || before.is(INVARIANT);
    if (!integralOrInvariant)
        return before;
    if (left.is(GUARD) || right.is(GUARD))
        return type_t::createPrimitive(GUARD);
    if (left.is(INVARIANT) || right.is(INVARIANT))
        return type_t::createPrimitive(INVARIANT);
    return before;
}

}  // namespace

std::optional<double> SystemCompiler::constantValue(const expression_t& e)
{
    if (e.usesClock() || e.changesAnyVariable() || callsOrDraws(e))
        return std::nullopt;
    IntervalSet reads;
    analyser->collectReads(e, reads);
    mergeIntervals(reads, analyser->getPossibleCells(e));
    // Declared constants are read from cells that never change.
    for (const Interval& range : reads)
        for (int64_t cell = range.lo; cell <= range.hi; ++cell) {
            const Variable* v = variableAt(static_cast<int32_t>(cell));
            if (v == nullptr || !v->isConstant())
                return std::nullopt;
        }
    double v = 0.0;
    try {
        v = evaluateDoubleConstant(e);
    } catch (const CompileError&) {
        return std::nullopt;
    }
    if (!std::isfinite(v))
        return std::nullopt;
    return v;
}

bool SystemCompiler::addLinearTerms(LinearClockForm& f, const expression_t& e, LinearScale scale)
{
    if (!e.usesClock()) {
        if (!e.getType().is(INT) && !e.getType().is(DOUBLE) && !e.getType().is_integral())
            return false;
        addRest(f, e, scale);
        return true;
    }
    if (isClockReference(e)) {
        if (!f.clock.empty() && !f.clock.equal(e))
            return false;
        f.clock = e;
        // n/d + t/o, over a common denominator unless the two are one.
        if (f.denominator == scale.over) {
            f.numerator += scale.times;
        } else {
            f.numerator = f.numerator * scale.over + scale.times * f.denominator;
            f.denominator *= scale.over;
        }
        return true;
    }
    switch (e.getKind()) {
    case PLUS: return addLinearTerms(f, e[0], scale) && addLinearTerms(f, e[1], scale);
    case MINUS:
        return addLinearTerms(f, e[0], scale) && addLinearTerms(f, e[1], LinearScale{-scale.times, scale.over});
    case UNARY_MINUS: return addLinearTerms(f, e[0], LinearScale{-scale.times, scale.over});
    case MULT: {
        const bool leftConstant = !e[0].usesClock();
        const expression_t& factor = leftConstant ? e[0] : e[1];
        if (factor.usesClock())
            return false;
        const std::optional<double> c = constantValue(factor);
        return c && addLinearTerms(f, leftConstant ? e[1] : e[0], LinearScale{scale.times * *c, scale.over});
    }
    case DIV: {
        if (e[1].usesClock())
            return false;
        const std::optional<double> c = constantValue(e[1]);
        if (!c || *c == 0.0)
            return false;
        // The divisor's sign goes to the numerator: the denominator stays positive.
        return addLinearTerms(f, e[0], LinearScale{*c < 0 ? -scale.times : scale.times, scale.over * std::fabs(*c)});
    }
    default: return false;
    }
}

double SystemCompiler::writtenBoundary(const expression_t& written, const expression_t& clock, node_kind_t relation,
                                       double solved)
{
    // Each operation of the written form is monotone in the clock, so over
    // doubles it holds on one side of a boundary, and the solved bound lies
    // within a few representable steps of it (one rounding per operation).
    const bool holdsAbove = relation == GE || relation == GT;
    const double toward = holdsAbove ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    const double away = -toward;
    const auto holds = [&](double v) { return evaluateConstant(withClockValue(written, clock, v)) != 0; };
    constexpr int steps = 64;
    double last = solved;  // the value nearest to the boundary that holds
    try {
        if (holds(solved)) {
            for (int k = 0; k < steps; ++k) {
                const double next = std::nextafter(last, toward);
                if (!holds(next))
                    break;
                if (k + 1 == steps)
                    return solved;
                last = next;
            }
        } else {
            int k = 0;
            while (k < steps && !holds(last)) {
                last = std::nextafter(last, away);
                ++k;
            }
            if (k == steps)
                return solved;
        }
    } catch (const CompileError&) {
        return solved;
    } catch (const CannotEvaluateExpression&) {
        return solved;
    }
    // Non-strict: the last value that holds. Strict: the first one that does not.
    if (relation == GE || relation == LE)
        return last;
    return std::nextafter(last, toward);
}

expression_t SystemCompiler::solvedForClock(const expression_t& comparison)
{
    const auto kind = comparison.getKind();
    if (kind == EQ) {
        // a == b is a >= b && a <= b, each half met at its own boundary.
        const position_t pos = comparison.getPosition();
        const expression_t halves = expression_t::createBinary(
            AND, expression_t::createBinary(GE, comparison[0], comparison[1], pos, comparison.getType()),
            expression_t::createBinary(LE, comparison[0], comparison[1], pos, comparison.getType()), pos,
            comparison.getType());
        const expression_t solved = solveClockArithmetic(halves);
        return solved.equal(halves) ? comparison : solved;
    }
    if (kind != LT && kind != LE && kind != GE && kind != GT)
        return comparison;
    LinearClockForm f;
    if (!addLinearTerms(f, comparison[0], LinearScale{}) || !addLinearTerms(f, comparison[1], LinearScale{-1.0, 1.0}))
        return comparison;
    if (f.clock.empty() || f.numerator == 0.0 || !std::isfinite(f.numerator) || !std::isfinite(f.denominator))
        return comparison;
    const position_t pos = comparison.getPosition();
    const position_t none{};
    // (numerator / denominator) * clock ⋈ negatedRest: multiply by the
    // denominator and divide by the numerator, turning the relation round
    // when it is negative.
    expression_t bound = f.negatedRest.empty() ? expression_t::createConstant(0) : f.negatedRest;
    if (f.denominator != 1.0)
        bound = expression_t::createBinary(MULT, bound, expression_t::createDouble(none, f.denominator), none,
                                           doubleType());
    if (f.numerator != 1.0)
        bound = expression_t::createBinary(DIV, bound, expression_t::createDouble(none, f.numerator), none,
                                           doubleType());
    const node_kind_t relation = f.numerator < 0 ? flipped(kind) : kind;
    // A constant bound is met where the written comparison changes its
    // answer; one that is an integer is then an ordinary clock bound, which
    // the symbolic checker takes too.
    if (const std::optional<double> value = constantValue(bound)) {
        const double exact = writtenBoundary(comparison, f.clock, relation, *value);
        constexpr double largestBound = 1073741822.0;
        if (std::trunc(exact) == exact && std::fabs(exact) <= largestBound)
            bound = expression_t::createConstant(static_cast<int32_t>(exact), none);
        else
            bound = expression_t::createDouble(none, exact);
    }
    // As the checker types x ⋈ bound: an upper or integer bound is an invariant.
    const bool upper = relation == LT || relation == LE;
    const bool invariant = upper || bound.getType().is_integral();
    const type_t t = type_t::createPrimitive(invariant ? INVARIANT : GUARD);
    return expression_t::createBinary(relation, f.clock, bound, pos, t);
}
expression_t SystemCompiler::solveClockArithmetic(const expression_t& e)
{
    if (e.empty())
        return e;
    if (e.getKind() == AND) {
        const expression_t left = solveClockArithmetic(e[0]);
        const expression_t right = solveClockArithmetic(e[1]);
        if (left.equal(e[0]) && right.equal(e[1]))
            return e;
        return expression_t::createBinary(AND, left, right, e.getPosition(),
                                          conjunctionType(e.getType(), left.getType(), right.getType()));
    }
    if (!readsClockInArithmetic(e))
        return e;
    return solvedForClock(e);
}

expression_t SystemCompiler::withoutClockArithmetic(const expression_t& guard)
{
    if (guard.empty())
        return guard;
    if (guard.getKind() == AND) {
        const expression_t left = withoutClockArithmetic(guard[0]);
        const expression_t right = withoutClockArithmetic(guard[1]);
        if (left.empty())
            return right;
        if (right.empty())
            return left;
        if (left.equal(guard[0]) && right.equal(guard[1]))
            return guard;
        return expression_t::createBinary(AND, left, right, guard.getPosition(), guard.getType());
    }
    return readsClockInArithmetic(guard) ? expression_t{} : guard;
}
