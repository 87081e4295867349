/*
 * Implements clock constraints, their boolean combinations, sums and clock bound queries as
 * expression nodes. Evaluating a constraint does more than answer 0 or 1: it goes to the
 * EvaluationContext and can shrink the symbolic zone. AndExpr therefore runs its right side on
 * what the left one kept, while OrExpr saves, restores and joins zones. Integer bounds travel in a
 * raw form that packs the constant and its strictness into one number. Negation is pushed down to
 * the single constraints, turning conjunctions into disjunctions and back; sums and clock bounds
 * refuse it.
 */
#include "runtime/clock_expressions.h"

#include <climits>
#include <cmath>
#include <limits>
#include <ostream>

#include "runtime/errors.h"
#include "runtime/evaluation_context.h"
#include "runtime/expressions.h"
#include "runtime/symbolic_state.h"
#include "zones/bound.h"
#include "zones/small_buffer.h"

namespace {
constexpr const char* sumNotNegatable = "SumExpr cannot be negated.";
constexpr const char* boundsNotNegatable = "ClockBoundsExpr cannot be negated.";
constexpr const char* emptyConjunction = "ClockExpr needs at least one constraint";
constexpr const char* boundsNotEvaluable = "ClockBoundsExpr cannot be evaluated, use get_bounds instead.";

// Raw form is twice the bound, plus one when the bound itself is allowed: <= 3 gives 7, < 3 gives
// 6. The shift is done unsigned so that negative bounds are well defined.
constexpr int32_t rawOf(int32_t bound, bool strict) { return static_cast<int32_t>(static_cast<uint32_t>(bound) << 1) | (strict ? 0 : 1); }
}  // namespace

// ------------------------------------------------------------ ClockExprRecord

ClockExprRecord::ClockExprRecord(std::shared_ptr<Expression> i, std::shared_ptr<Expression> j,
                                 std::shared_ptr<Expression> bound, bool strict, IntervalSet iValues,
                                 IntervalSet jValues, int32_t boundLo, int32_t boundHi, IntervalSet reads)
    : i(std::move(i)), j(std::move(j)), bound(std::move(bound)), strict(strict), iValues(std::move(iValues)),
      jValues(std::move(jValues)), boundLo(boundLo), boundHi(boundHi), reads(std::move(reads))
{
}

// The complement of i - j <= b is j - i < -b, so the clocks swap along with their value sets and
// strictness flips. The bound's range is mirrored, which also swaps its ends: 2..5 becomes -5..-2.
ClockExprRecord ClockExprRecord::negated() const
{
    // Product refuses a non-trivial bound with its Bug.
    auto minusBound = std::make_shared<Product>(makeConstant(-1), bound);
    return ClockExprRecord(j, i, std::move(minusBound), !strict, jValues, iValues, -boundHi, -boundLo, reads);
}

// ------------------------------------------------------------------ ClockExpr

ClockExpr::ClockExpr(ClockExprRecord record) : Expression(false, true, true)
{
    records.push_back(std::move(record));
    settle();
}

ClockExpr::ClockExpr(std::vector<ClockExprRecord> list) : Expression(false, true, true), records(std::move(list))
{
    // negate takes the first record without checking, so an empty list must not get past here.
    if (records.empty()) throw Bug(emptyConjunction);
    settle();
}

// Precomputes the raw constraints when every record consists of constants. It is all or nothing: a
// single record that is not constant leaves fixed empty, which tells evaluate to build the list
// itself. It must run again after each change to records.
void ClockExpr::settle()
{
    fixed.clear();
    std::vector<dbm::clock_constraint_t> all;
    for (const ClockExprRecord& r : records) {
        const auto* i = dynamic_cast<const Constant*>(r.i.get());
        const auto* j = dynamic_cast<const Constant*>(r.j.get());
        const auto* b = dynamic_cast<const Constant*>(r.bound.get());
        // Out-of-range bounds stay with evaluate, which reports them.
        if (!i || !j || !b || b->getValue() <= -dbm::dbm_INFINITY || b->getValue() >= dbm::dbm_INFINITY) return;
        all.push_back(dbm::clock_constraint_t{static_cast<uint32_t>(i->getValue()), static_cast<uint32_t>(j->getValue()),
                                              rawOf(b->getValue(), r.strict)});
    }
    fixed = std::move(all);
}

// The operands inside the records are not walked here. A visitor that wants what they touch has to
// take it from the records, which carry the clock value sets and the reads.
void ClockExpr::accept(ExpressionVisitor& visitor) { visitor.visitClockExpr(*this); }

// By De Morgan, a && b && c becomes (not a || not b) || not c, nested to the left. A single record
// stays a plain ClockExpr without any OrExpr.
std::shared_ptr<Expression> ClockExpr::negate()
{
    std::shared_ptr<Expression> result = std::make_shared<ClockExpr>(records.front().negated());
    for (size_t k = 1; k < records.size(); ++k) {
        result = std::make_shared<OrExpr>(std::move(result), std::make_shared<ClockExpr>(records[k].negated()));
    }
    return result;
}

int32_t ClockExpr::evaluate(EvaluationContext& context)
{
    // Constant constraints were encoded and range checked by settle, so they skip both steps here.
    if (!fixed.empty()) return context.constrainAll(fixed.data(), fixed.size()) ? 1 : 0;
    // Built anew every time: the records may read variables.
    base::SmallBuffer<dbm::clock_constraint_t, 32> constraints(records.size());
    for (size_t k = 0; k < records.size(); ++k) {
        const ClockExprRecord& r = records[k];
        const uint32_t i = static_cast<uint32_t>(r.i->evaluate(context));
        const uint32_t j = static_cast<uint32_t>(r.j->evaluate(context));
        const int32_t b = r.bound->evaluate(context);
        // (b << 1) | strict must stay a finite raw bound of the zone library.
        if (b <= -dbm::dbm_INFINITY || b >= dbm::dbm_INFINITY)
            throw CannotEvaluateExpression(messages::outOfRangeClockConstraint, position);
        constraints[k] = dbm::clock_constraint_t{i, j, rawOf(b, r.strict)};
    }
    // The whole conjunction goes over in one call, after all records were evaluated, so an
    // out-of-range bound throws before any constraint of this expression is applied.
    return context.constrainAll(constraints.data(), constraints.size()) ? 1 : 0;
}

std::ostream& ClockExpr::print(std::ostream& out) const
{
    bool first = true;
    for (const ClockExprRecord& r : records) {
        out << (first ? "(" : " && (");
        first = false;
        r.i->print(out);
        out << " - ";
        r.j->print(out);
        out << (r.strict ? " < " : " <= ");
        r.bound->print(out);
        out << ")";
    }
    return out;
}

void ClockExpr::append(const ClockExpr& other)
{
    // Copy first: other may be this expression.
    std::vector<ClockExprRecord> copies(other.records);
    records.insert(records.end(), std::make_move_iterator(copies.begin()), std::make_move_iterator(copies.end()));
    // The cached list has to match the records again: one appended record that reads a variable
    // empties it.
    settle();
}

// A null operand stands for no constraint, so the other one is returned as it is, and two nulls
// give null. Two ClockExprs are merged into a new one that evaluates as a single batch; neither
// input is modified. Other combinations become an AndExpr.
std::shared_ptr<Expression> conjoinClockExprs(const std::shared_ptr<Expression>& a,
                                              const std::shared_ptr<Expression>& b)
{
    if (!a) return b;
    if (!b) return a;
    auto* ca = dynamic_cast<ClockExpr*>(a.get());
    auto* cb = dynamic_cast<ClockExpr*>(b.get());
    if (ca != nullptr && cb != nullptr) {
        auto merged = std::make_shared<ClockExpr>(ca->getRecords());
        merged->append(*cb);
        merged->setPosition(a->getPosition());
        return merged;
    }
    return std::make_shared<AndExpr>(a, b);
}

// ------------------------------------------------------- SimpleConstraintExpr

SimpleConstraintExpr::SimpleConstraintExpr(uint32_t i, uint32_t j, int32_t raw)
    : Expression(false, true, true), i(i), j(j), raw(raw)
{
}

void SimpleConstraintExpr::accept(ExpressionVisitor& visitor) { visitor.visitSimpleConstraintExpr(*this); }

std::shared_ptr<Expression> SimpleConstraintExpr::negate()
{
    // One subtraction negates the bound and flips the strictness bit: raw 7 (<= 3) becomes -6 (<
    // -3), and raw 6 (< 3) becomes -5 (<= -3).
    return std::make_shared<SimpleConstraintExpr>(j, i, 1 - raw);
}

int32_t SimpleConstraintExpr::evaluate(EvaluationContext& context)
{
    const dbm::clock_constraint_t constraint{i, j, raw};
    return context.constrainAll(&constraint, 1) ? 1 : 0;
}

std::ostream& SimpleConstraintExpr::print(std::ostream& out) const
{
    // The shift drops the strictness bit and rounds down, so raw -5 prints as <= -3.
    return out << "clock[" << i << "] - clock[" << j << "]" << ((raw & 1) ? " <= " : " < ") << (raw >> 1);
}

// ------------------------------------------------------------ DoubleClockExpr

DoubleClockExpr::DoubleClockExpr(std::shared_ptr<Expression> left, std::shared_ptr<Expression> right,
                                 std::shared_ptr<Expression> bound, bool strict, bool negated, bool holdsStill)
    : Expression(false, true, true), left(std::move(left)), right(std::move(right)), bound(std::move(bound)),
      strict(strict), negated(negated), holdsStill(holdsStill)
{
}

void DoubleClockExpr::accept(ExpressionVisitor& visitor) { visitor.visitDoubleClockExpr(*this); }

// Only the negated flag flips; the bound expression is shared unchanged and its sign is applied in
// evaluate. Negating twice therefore restores the original operands and flags.
std::shared_ptr<Expression> DoubleClockExpr::negate()
{
    return std::make_shared<DoubleClockExpr>(right, left, bound, !strict, !negated, holdsStill);
}

int32_t DoubleClockExpr::evaluate(EvaluationContext& context)
{
    // Both clock operands are evaluated before context.result is reset, since a double left behind
    // by them would otherwise be taken for the bound.
    const uint32_t i = static_cast<uint32_t>(left->evaluate(context));
    const uint32_t j = static_cast<uint32_t>(right->evaluate(context));
    // A bound that leaves no double behind counts with its integer value.
    context.result = std::numeric_limits<double>::quiet_NaN();
    const int32_t intValue = bound->evaluate(context);
    // NaN marks that no double was delivered. A bound that returns 2 but leaves 2.5 counts as 2.5,
    // or as -2.5 when negated.
    double x = std::isnan(context.result) ? static_cast<double>(intValue) : context.result;
    if (negated) x = -x;
    return context.tightenDouble(i, j, strict, x, &position) ? 1 : 0;
}

bool DoubleClockExpr::isSolvable() const { return holdsStill || bound->isSolvable(); }

std::ostream& DoubleClockExpr::print(std::ostream& out) const
{
    left->print(out);
    out << " - ";
    right->print(out);
    out << (strict ? " < " : " <= ");
    if (negated) out << "-";
    return bound->print(out);
}

// ------------------------------------------------------------- ValueClockExpr

ValueClockExpr::ValueClockExpr(std::shared_ptr<Expression> operand)
    : Expression(false, false, false), operand(std::move(operand))
{
}

// The wrapper stays invisible to visitors; they see only the operand.
void ValueClockExpr::accept(ExpressionVisitor& visitor) { operand->accept(visitor); }

std::shared_ptr<Expression> ValueClockExpr::negate() { return std::make_shared<ValueClockExpr>(operand->negate()); }

// Brackets the operand between beginTerm and endTerm, so it works only with a dynamic context and
// throws a Bug without one.
int32_t ValueClockExpr::evaluate(EvaluationContext& context)
{
    DynamicEvalContext* dynamic = context.getDynamicContext();
    if (dynamic == nullptr) throw Bug(messages::needsDynamicContext);
    dynamic->beginTerm();
    const int32_t value = operand->evaluate(context);
    dynamic->endTerm();
    // Set after the operand has run, replacing whatever it left there, so a reader of
    // context.result such as DoubleClockExpr sees the returned value.
    context.result = static_cast<double>(value);
    return value;
}

bool ValueClockExpr::isForeach() const { return operand->isForeach(); }
void ValueClockExpr::setVal(int32_t value) { operand->setVal(value); }
Variable* ValueClockExpr::getIterator() { return operand->getIterator(); }
int32_t ValueClockExpr::getIteratorBound() const { return operand->getIteratorBound(); }
std::ostream& ValueClockExpr::print(std::ostream& out) const { return operand->print(out); }

// -------------------------------------------------------------------- AndExpr

AndExpr::AndExpr(std::shared_ptr<Expression> left, std::shared_ptr<Expression> right)
    : Expression(left->isTrivial() && right->isTrivial(), left->isConvex() && right->isConvex(), true),
      left(std::move(left)), right(std::move(right))
{
}

void AndExpr::accept(ExpressionVisitor& visitor)
{
    left->accept(visitor);
    right->accept(visitor);
    visitor.visitAndExpr(*this);
}

// The operands keep their sides, which matters because OrExpr counts as convex only when its left
// side is trivial.
std::shared_ptr<Expression> AndExpr::negate()
{
    auto negRight = right->negate();
    auto negLeft = left->negate();
    return std::make_shared<OrExpr>(std::move(negLeft), std::move(negRight));
}

int32_t AndExpr::evaluate(EvaluationContext& context)
{
    if (left->evaluate(context) == 0) {
        // Over a window of delays a clock constraint that fails now may hold
        // later: the window is where both hold, so the right side narrows it
        // too, or a guard x >= 1.0 && x >= 1.4142 would open at 1.0.
        if (!left->isTrivial() && context.narrowsOpenWindow()) right->evaluate(context);
        // The right side's answer is dropped on purpose: the conjunction fails at this moment, and
        // only the narrowing was wanted.
        return 0;
    }
    return right->evaluate(context) != 0 ? 1 : 0;
}

bool AndExpr::isSolvable() const { return left->isSolvable() && right->isSolvable(); }

std::ostream& AndExpr::print(std::ostream& out) const
{
    out << "(";
    left->print(out);
    out << ") && (";
    right->print(out);
    return out << ")";
}

// --------------------------------------------------------------------- OrExpr

OrExpr::OrExpr(std::shared_ptr<Expression> left, std::shared_ptr<Expression> right)
    : Expression(left->isTrivial() && right->isTrivial(), left->isTrivial() && right->isConvex(), true),
      left(std::move(left)), right(std::move(right))
{
}

void OrExpr::accept(ExpressionVisitor& visitor)
{
    left->accept(visitor);
    right->accept(visitor);
    visitor.visitOrExpr(*this);
}

// Goes through conjoinClockExprs so that two negated clock constraints end up in one ClockExpr
// instead of an AndExpr.
std::shared_ptr<Expression> OrExpr::negate()
{
    auto negRight = right->negate();
    auto negLeft = left->negate();
    return conjoinClockExprs(negLeft, negRight);
}

int32_t OrExpr::evaluate(EvaluationContext& context)
{
    SymbolicState* symbolic = nullptr;
    // A trivial right side is tried first: if it holds, the whole expression holds and the zone is
    // not cut down by the left constraint.
    if (!left->isTrivial() && right->isTrivial()) {
        if (right->evaluate(context) != 0) return 1;
        return left->evaluate(context) != 0 ? 1 : 0;
    }
    // With a trivial left side, or without a symbolic state, there are no zone parts to join, so
    // ordinary short-circuit evaluation is enough.
    if (!left->isTrivial()) symbolic = context.getSymbolicState();
    if (symbolic == nullptr) {
        if (left->evaluate(context) != 0) return 1;
        return right->evaluate(context) != 0 ? 1 : 0;
    }
    // Zones are saved and restored by sharing bodies, never by copying DBMs.
    const dbm::fed_t saved = symbolic->zone;
    if (left->evaluate(context) == 0) {
        // The failed left side may have changed the zone, so the right side must start from the
        // saved one.
        symbolic->zone = saved;
        return right->evaluate(context);
    }
    const dbm::fed_t leftPart = symbolic->zone;
    // Without this the right side would be cut with the left part. For x in 0..10 and x <= 3 || x
    // >= 7, the left leaves 0..3, the right must again see 0..10 to leave 7..10, and the union
    // keeps both.
    symbolic->zone = saved;
    if (right->evaluate(context) == 0) {
        // The right side failed, so what it left in the zone is replaced by the part where the
        // left side holds.
        symbolic->zone = leftPart;
    } else {
        symbolic->zone |= leftPart;
    }
    return 1;
}

std::ostream& OrExpr::print(std::ostream& out) const
{
    left->print(out);
    out << " || ";
    return right->print(out);
}

// -------------------------------------------------------------------- SumExpr

SumExpr::SumExpr() : Expression(true, true, false) {}

void SumExpr::addTerm(std::shared_ptr<Expression> term)
{
    // Must be computed before trivial is updated, because it asks whether all earlier terms were
    // trivial. One convex clock term after trivial ones keeps the sum convex; any term added after
    // that clock term makes it non-convex.
    convex = trivial && term->isConvex();
    trivial = trivial && term->isTrivial();
    // Terms are stored newest first, so visiting, evaluation and printing run in reverse order of
    // adding.
    terms.push_front(std::move(term));
}

void SumExpr::accept(ExpressionVisitor& visitor)
{
    for (const auto& term : terms) term->accept(visitor);
    visitor.visitSumExpr(*this);
}

std::shared_ptr<Expression> SumExpr::negate() { throw Bug(sumNotNegatable); }

int32_t SumExpr::evaluate(EvaluationContext& context)
{
    uint32_t sum = 0;  // unsigned: wrap-around is defined
    for (const auto& term : terms) sum += static_cast<uint32_t>(term->evaluate(context));
    return static_cast<int32_t>(sum);
}

std::ostream& SumExpr::print(std::ostream& out) const
{
    out << "sum(";
    for (const auto& term : terms) {
        term->print(out);
        out << ", ";
    }
    return out << ")";
}

// ---------------------------------------------------------------- clock bounds

AbstractClockBoundsExpr::AbstractClockBoundsExpr(std::shared_ptr<Expression> clock, IntervalSet clockValues)
    : Expression(false, true, true), clock(std::move(clock)), clockValues(std::move(clockValues))
{
}

std::shared_ptr<Expression> AbstractClockBoundsExpr::negate() { throw Bug(boundsNotNegatable); }

std::ostream& AbstractClockBoundsExpr::print(std::ostream& out) const { return clock->print(out); }

// Returns the upper bound in raw form. A symbolic state answers from its zone; otherwise the clock
// value is rounded up and encoded as non-strict, so 2.3 gives 7, meaning <= 3.
int32_t AbstractClockBoundsExpr::upper(EvaluationContext& context)
{
    const uint32_t c = static_cast<uint32_t>(clock->evaluate(context));
    if (SymbolicState* symbolic = context.getSymbolicState()) {
        // The index comes from an evaluated expression, so it is checked before it is used on the
        // zone.
        symbolic->requireZoneClock(c, &position);
        return symbolic->zone.maxUpperBound(c);
    }
    const double v = context.getClockDouble(c, &position);
    return toInt32Checked(2.0 * std::ceil(v) + 1.0, &position);
}

// Mirrors upper for the lower bound, rounding a concrete value down: 2.3 gives 5, the raw form of
// 2.
int32_t AbstractClockBoundsExpr::lower(EvaluationContext& context)
{
    const uint32_t c = static_cast<uint32_t>(clock->evaluate(context));
    if (SymbolicState* symbolic = context.getSymbolicState()) {
        symbolic->requireZoneClock(c, &position);
        const int32_t r = symbolic->zone.maxBoundAt(c);
        // This value has no positive counterpart in 32 bits, so it is passed through instead of
        // being negated.
        if (r == INT32_MIN) return r;
        // Stored negated at row 0: negate the constant, keep the strictness bit.
        return static_cast<int32_t>(0u - static_cast<uint32_t>(r & ~1)) | (r & 1);
    }
    const double v = context.getClockDouble(c, &position);
    return toInt32Checked(2.0 * std::floor(v) + 1.0, &position);
}

ClockSupExpr::ClockSupExpr(std::shared_ptr<Expression> clock, IntervalSet clockValues)
    : AbstractClockBoundsExpr(std::move(clock), std::move(clockValues))
{
}
// As with the other two bound expressions, the clock operand is not visited; a visitor has to deal
// with it through this node.
void ClockSupExpr::accept(ExpressionVisitor& visitor) { visitor.visitClockSupExpr(*this); }

ClockInfExpr::ClockInfExpr(std::shared_ptr<Expression> clock, IntervalSet clockValues)
    : AbstractClockBoundsExpr(std::move(clock), std::move(clockValues))
{
}
void ClockInfExpr::accept(ExpressionVisitor& visitor) { visitor.visitClockInfExpr(*this); }

ClockBoundsExpr::ClockBoundsExpr(std::shared_ptr<Expression> clock, IntervalSet clockValues)
    : AbstractClockBoundsExpr(std::move(clock), std::move(clockValues))
{
}
void ClockBoundsExpr::accept(ExpressionVisitor& visitor) { visitor.visitClockBoundsExpr(*this); }

// The result is a pair and does not fit the single integer returned here.
int32_t ClockBoundsExpr::evaluate(EvaluationContext& context) { throw Bug(boundsNotEvaluable); }

// Both ends are in raw form, and the clock operand is evaluated once for each. A concrete clock at
// 2.3 gives {5, 7}; at exactly 4.0 both ends are 9.
std::pair<int32_t, int32_t> ClockBoundsExpr::get_bounds(EvaluationContext& context)
{
    const int32_t lo = lower(context);
    const int32_t hi = upper(context);
    return {lo, hi};
}
