#pragma once
// Program expressions: runtime Expressions whose evaluation runs a code range
// of a Program on the bytecode machine.
//
// makeProgramExpression is the only factory. Ranges that amount to a constant
// or to a bare variable become that constant (interned: equal values give one
// object) or that Variable, so they never run the machine. Ranges that read
// one double variable, plainly or negated, become SolvableProgramExpressions.
// Ranges that compare one variable with a constant, or test one clock
// constraint with a constant bound, or a conjunction of such comparisons and
// tests, or read a cell picked through arrays
// (pushes, reads, plus, minus and array only), become ProgramExpressions that
// answer without the machine (the same value and the same errors). Ranges
// that read nothing but locations answer from a table of the machine's
// values (location_predicate.h).
//
// A ProgramExpression does not own its Program; the program outlives every
// expression made from it.

#include "runtime/expression.h"
#include "runtime/interval_set.h"

#include <cstdint>
#include <memory>
#include <optional>

class Program;

class ProgramExpression : public TrivialExpression {
public:
    /// Takes the program from the handle (not kept) and the two sets.
    ProgramExpression(const std::shared_ptr<Program>& program, uint32_t start, IntervalSet reads,
                      IntervalSet writes);

    void accept(ExpressionVisitor& visitor) override;
    /// Runs the range. Evaluation errors come back as CannotEvaluateExpression
    /// (or SymbolicEvaluationError) carrying the trace reference of the
    /// context's symbolic state, -1 without one.
    int32_t evaluate(EvaluationContext& context) override;
    /// True when the range reads no variable.
    bool isConstant() const override { return reads.empty(); }
    bool isForeach() const override { return false; }
    /// The listing of the range, framed by "Function {" and "}".
    std::ostream& print(std::ostream& out) const override;

    Program& getProgram() const { return *program; }
    uint32_t getStart() const { return start; }
    const IntervalSet& getReads() const { return reads; }
    const IntervalSet& getWrites() const { return writes; }

private:
    Program* program;
    uint32_t start;
    IntervalSet reads;
    IntervalSet writes;
};

/// A range that reads one double variable (possibly negated).
class SolvableProgramExpression : public ProgramExpression {
public:
    using ProgramExpression::ProgramExpression;
    bool isSolvable() const override { return true; }
};

/// A comparison of one plain state variable (an integer slot of the state)
/// with a constant, as a guard: what such a program expression answers on any
/// context whose integer reads are the state's own slots.
struct SlotComparison {
    enum class Relation : uint8_t { less, lessEqual, equal };
    uint32_t slot;
    int32_t constant;
    Relation relation;
    bool negated;

    /// The value of the guard on a state with integer slots `ints`.
    bool holds(const int32_t* ints) const
    {
        const int32_t a = ints[slot];
        const bool r = relation == Relation::less        ? a < constant
                       : relation == Relation::lessEqual ? a <= constant
                                                         : a == constant;
        return r != negated;
    }
};

/// The slot comparison `e` is, when it is a program expression comparing a
/// plain state variable with a constant; nothing for every other expression.
std::optional<SlotComparison> slotComparisonOf(const Expression& e);

/// A test of one clock constraint x_i - x_j against a raw bound, as a guard:
/// while `straight()` holds, what such a program expression answers is what
/// its context's satisfies(i, j, raw) answers, errors included.
struct ClockTest {
    uint32_t i;
    uint32_t j;
    int32_t raw;
    const Program* program;

    /// The program's instruction limit lets the expression answer without the machine.
    bool straight() const;
};

/// The clock test `e` is, when it is a program expression testing one clock
/// constraint with a constant bound; nothing for every other expression.
std::optional<ClockTest> clockTestOf(const Expression& e);

/// The expression for the code range at `start` (complete, ending in halt).
/// Throws std::bad_weak_ptr when the program is not owned by a shared_ptr and
/// the range needs a ProgramExpression; Bug for an undecodable word.
std::shared_ptr<Expression> makeProgramExpression(Program& program, uint32_t start, IntervalSet reads,
                                                  IntervalSet writes);
