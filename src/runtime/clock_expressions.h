#pragma once
// Runtime expressions about clocks: conjunctions of difference constraints
// (ClockExpr, SimpleConstraintExpr), constraints with a floating-point bound
// (DoubleClockExpr), connectives that may mix clock and integer parts
// (AndExpr, OrExpr, SumExpr), the dynamic-sum value wrapper (ValueClockExpr)
// and the extreme values of a clock (ClockSupExpr, ClockInfExpr,
// ClockBoundsExpr).
//
// Like every Expression they touch a state only through the context, so one
// clock constraint narrows a zone (symbolic context), a delay window (delay
// context) or tests a valuation (concrete context). Only OrExpr and the
// clock-bound classes ask the context for its symbolic state.
//
// Raw bounds are the zone library's: (c << 1) | 1 for "<= c", c << 1 for "< c".
// A ClockExpr hands all its records to the context in one constrainAll call,
// from an array on the evaluation's stack (heap only beyond 32 records).
// OrExpr saves and restores zones by sharing federation bodies.
//
// Errors are Bug (internal misuse, see messages below); exceptions of operands
// and contexts pass through. None of these classes changes itself while it is
// evaluated; OrExpr replaces the zone of the symbolic state it works on.

#include "runtime/expression.h"
#include "runtime/interval_set.h"
#include "zones/dbm_raw.h"

#include <cstdint>
#include <forward_list>
#include <memory>
#include <utility>
#include <vector>

/// One difference constraint x_i - x_j < bound (strict) or <= bound.
struct ClockExprRecord {
    std::shared_ptr<Expression> i;      // index of the first clock
    std::shared_ptr<Expression> j;      // index of the second clock
    std::shared_ptr<Expression> bound;  // trivial integer bound
    bool strict;
    IntervalSet iValues;  // clock indices i can take
    IntervalSet jValues;  // clock indices j can take
    int32_t boundLo;      // range of the bound's value
    int32_t boundHi;
    IntervalSet reads;  // layout indices the three expressions read

    ClockExprRecord(std::shared_ptr<Expression> i, std::shared_ptr<Expression> j, std::shared_ptr<Expression> bound,
                    bool strict, IntervalSet iValues, IntervalSet jValues, int32_t boundLo, int32_t boundHi,
                    IntervalSet reads);

    /// The complement x_j - x_i <= -bound (or < -bound when this one is "<="):
    /// i and j and their value sets swap, the bound becomes (-1) * bound,
    /// strictness flips and the range becomes (-hi, -lo). Throws Bug when the
    /// bound is not trivial.
    ClockExprRecord negated() const;
};

/// A conjunction of difference constraints; never empty.
class ClockExpr : public Expression {
public:
    explicit ClockExpr(ClockExprRecord record);
    /// Throws Bug when `records` is empty.
    explicit ClockExpr(std::vector<ClockExprRecord> records);
    void accept(ExpressionVisitor& visitor) override;
    /// The disjunction of the negated records, left-nested OrExprs of
    /// one-record ClockExprs; a one-record ClockExpr negates to a ClockExpr.
    std::shared_ptr<Expression> negate() override;
    /// Evaluates i, j, bound of every record in order and narrows by all of
    /// them in one constrainAll.
    int32_t evaluate(EvaluationContext& context) override;
    bool isSolvable() const override { return true; }
    /// (r1) && (r2) ..., a record as "i - j < bound" or "i - j <= bound".
    std::ostream& print(std::ostream& out) const override;

    /// Appends copies of other's records.
    void append(const ClockExpr& other);
    const std::vector<ClockExprRecord>& getRecords() const { return records; }
    /// The constraints when every record is made of constants; empty otherwise.
    const std::vector<dbm::clock_constraint_t>& getFixed() const { return fixed; }

private:
    /// Fills `fixed` when every record is made of constants.
    void settle();

    std::vector<ClockExprRecord> records;
    // The constraints of constant records, computed once; empty otherwise.
    std::vector<dbm::clock_constraint_t> fixed;
};

/// The conjunction of a and b: the other one when either is empty (both
/// empty: empty); a new ClockExpr with a's records then b's when both are
/// ClockExprs (flags and position of a; the operands stay unchanged);
/// otherwise a new AndExpr(a, b).
std::shared_ptr<Expression> conjoinClockExprs(const std::shared_ptr<Expression>& a,
                                              const std::shared_ptr<Expression>& b);

/// x_i - x_j bounded by a fixed raw bound.
class SimpleConstraintExpr : public Expression {
public:
    SimpleConstraintExpr(uint32_t i, uint32_t j, int32_t raw);
    void accept(ExpressionVisitor& visitor) override;
    /// (j, i, 1 - raw).
    std::shared_ptr<Expression> negate() override;
    int32_t evaluate(EvaluationContext& context) override;
    /// "clock[i] - clock[j] <= c" (or " < ").
    std::ostream& print(std::ostream& out) const override;
    uint32_t getI() const { return i; }
    uint32_t getJ() const { return j; }
    int32_t getRaw() const { return raw; }

private:
    uint32_t i;
    uint32_t j;
    int32_t raw;
};

/// x_left - x_right bounded by a double; the bound expression leaves its
/// value in the double result register. A symbolic context refuses it.
/// `holdsStill`: the bound reads no clock and draws no random number, so its
/// value changes only when a transition writes what it reads; a delay context
/// then finds exactly the delays where the constraint holds (isSolvable).
class DoubleClockExpr : public Expression {
public:
    DoubleClockExpr(std::shared_ptr<Expression> left, std::shared_ptr<Expression> right,
                    std::shared_ptr<Expression> bound, bool strict, bool negated, bool holdsStill = false);
    void accept(ExpressionVisitor& visitor) override;
    /// Swaps left and right, flips strict and negated.
    std::shared_ptr<Expression> negate() override;
    int32_t evaluate(EvaluationContext& context) override;
    bool isSolvable() const override;
    bool usesClocks() const override { return true; }
    std::ostream& print(std::ostream& out) const override;
    const std::shared_ptr<Expression>& getLeft() const { return left; }
    const std::shared_ptr<Expression>& getRight() const { return right; }
    const std::shared_ptr<Expression>& getBound() const { return bound; }
    bool isStrict() const { return strict; }
    bool isNegated() const { return negated; }
    bool boundHoldsStill() const { return holdsStill; }

private:
    std::shared_ptr<Expression> left;
    std::shared_ptr<Expression> right;
    std::shared_ptr<Expression> bound;
    bool strict;
    bool negated;
    bool holdsStill;
};

/// Turns a formula into a number while tracking when it changes: needs a
/// DynamicEvalContext (else Bug), evaluates the operand as one term and
/// leaves its int32 value as a double in the result register.
class ValueClockExpr : public Expression {
public:
    explicit ValueClockExpr(std::shared_ptr<Expression> operand);
    void accept(ExpressionVisitor& visitor) override;
    std::shared_ptr<Expression> negate() override;
    int32_t evaluate(EvaluationContext& context) override;
    bool isForeach() const override;
    void setVal(int32_t value) override;
    Variable* getIterator() override;
    int32_t getIteratorBound() const override;
    std::ostream& print(std::ostream& out) const override;

private:
    std::shared_ptr<Expression> operand;
};

/// left && right; right is not evaluated when left yields 0, unless left is a
/// clock part and the context narrows a window of delays that is still open
/// (a bound not met now may be met later: right then narrows the window too).
class AndExpr : public Expression {
public:
    AndExpr(std::shared_ptr<Expression> left, std::shared_ptr<Expression> right);
    void accept(ExpressionVisitor& visitor) override;
    /// OrExpr of the negations (right negated first).
    std::shared_ptr<Expression> negate() override;
    int32_t evaluate(EvaluationContext& context) override;
    bool isSolvable() const override;
    std::ostream& print(std::ostream& out) const override;
    const std::shared_ptr<Expression>& getLeft() const { return left; }
    const std::shared_ptr<Expression>& getRight() const { return right; }

private:
    std::shared_ptr<Expression> left;
    std::shared_ptr<Expression> right;
};

/// left || right. With two non-trivial operands on a symbolic state the zone
/// becomes the union of the zone narrowed by each operand.
class OrExpr : public Expression {
public:
    OrExpr(std::shared_ptr<Expression> left, std::shared_ptr<Expression> right);
    void accept(ExpressionVisitor& visitor) override;
    /// conjoinClockExprs of the negations (right negated first).
    std::shared_ptr<Expression> negate() override;
    int32_t evaluate(EvaluationContext& context) override;
    std::ostream& print(std::ostream& out) const override;
    const std::shared_ptr<Expression>& getLeft() const { return left; }
    const std::shared_ptr<Expression>& getRight() const { return right; }

private:
    std::shared_ptr<Expression> left;
    std::shared_ptr<Expression> right;
};

/// The int32 sum of its terms (wrap-around); the last added term comes first.
class SumExpr : public Expression {
public:
    SumExpr();
    void addTerm(std::shared_ptr<Expression> term);
    void accept(ExpressionVisitor& visitor) override;
    /// Throws Bug "SumExpr cannot be negated.".
    std::shared_ptr<Expression> negate() override;
    int32_t evaluate(EvaluationContext& context) override;
    /// "sum(" every term followed by ", " ")".
    std::ostream& print(std::ostream& out) const override;
    const std::forward_list<std::shared_ptr<Expression>>& getTerms() const { return terms; }

private:
    std::forward_list<std::shared_ptr<Expression>> terms;
};

/// Base of the expressions reading the extreme values of one clock.
class AbstractClockBoundsExpr : public Expression {
public:
    /// Throws Bug "ClockBoundsExpr cannot be negated.".
    std::shared_ptr<Expression> negate() override;
    std::ostream& print(std::ostream& out) const override;
    const std::shared_ptr<Expression>& getClock() const { return clock; }
    const IntervalSet& getClockValues() const { return clockValues; }

protected:
    AbstractClockBoundsExpr(std::shared_ptr<Expression> clock, IntervalSet clockValues);
    /// Raw bound of the loosest upper bound of the clock: maxUpperBound over
    /// the zone of a symbolic state (0x7FFFFFFE unbounded, INT32_MIN empty),
    /// else 2 * ceil(v) + 1 of the clock's value v.
    int32_t upper(EvaluationContext& context);
    /// The loosest lower bound as a raw bound on x (weak x >= 3 gives 7, strict
    /// x > 2 gives 4; INT32_MIN empty), else 2 * floor(v) + 1.
    int32_t lower(EvaluationContext& context);

    std::shared_ptr<Expression> clock;
    IntervalSet clockValues;
};

class ClockSupExpr : public AbstractClockBoundsExpr {
public:
    ClockSupExpr(std::shared_ptr<Expression> clock, IntervalSet clockValues);
    void accept(ExpressionVisitor& visitor) override;
    int32_t evaluate(EvaluationContext& context) override { return upper(context); }
};

class ClockInfExpr : public AbstractClockBoundsExpr {
public:
    ClockInfExpr(std::shared_ptr<Expression> clock, IntervalSet clockValues);
    void accept(ExpressionVisitor& visitor) override;
    int32_t evaluate(EvaluationContext& context) override { return lower(context); }
    bool usesClocks() const override { return true; }
};

class ClockBoundsExpr : public AbstractClockBoundsExpr {
public:
    ClockBoundsExpr(std::shared_ptr<Expression> clock, IntervalSet clockValues);
    void accept(ExpressionVisitor& visitor) override;
    /// Throws Bug: use get_bounds.
    int32_t evaluate(EvaluationContext& context) override;
    /// (lower, upper) raw bounds, the clock expression evaluated once for each.
    std::pair<int32_t, int32_t> get_bounds(EvaluationContext& context);
};
