#pragma once
// Runtime expressions: the compiled, evaluable form of guards, invariants,
// updates, query formulas and observed quantities.
//
// Ownership: every expression is created with std::make_shared and held by
// std::shared_ptr<Expression>; composites own shared handles to their operands.
// Operations that hand out the receiver itself (negate of trivial
// expressions) use shared_from_this, which throws std::bad_weak_ptr for an
// object not owned by a shared handle. A tree never changes after
// construction except for its position stamp and the iterator value of a
// ForeachExpr.
//
// Evaluation: `evaluate` reads and writes state only through the given
// EvaluationContext. The int32 result is the value of integer and boolean
// expressions (0 false). A double-valued expression leaves its value in the
// context's double result register (`EvaluationContext::result`): a caller
// that wants a number sets it to NaN, evaluates, and takes it when no longer
// NaN, else the int32 result. evaluate never allocates.
//
// Flags: `trivial` - never narrows a zone, delay window or valuation;
// `convex` - admits one convex set of valuations; `clockBased` - answered by
// usesClocks(). Subclasses in other files (clock and zone expressions,
// program expressions, deadlock predicates) set their flags through the
// protected constructor.
//
// Not thread-safe: evaluating a ForeachExpr writes its iterator value.

#include "model/document/position.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

class EvaluationContext;
class ExpressionVisitor;
class Variable;

class Expression : public std::enable_shared_from_this<Expression> {
public:
    virtual ~Expression();
    Expression(const Expression&) = delete;
    Expression& operator=(const Expression&) = delete;

    /// Visits the operands first, the node last.
    virtual void accept(ExpressionVisitor& visitor) = 0;
    /// An expression admitting exactly what this one rejects.
    virtual std::shared_ptr<Expression> negate() = 0;
    virtual int32_t evaluate(EvaluationContext& context) = 0;
    /// The value is fixed at compile time.
    virtual bool isConstant() const;
    /// Evaluating through a DelayEvalContext finds exactly the delays where it holds.
    virtual bool isSolvable() const;
    virtual bool usesClocks() const;
    virtual bool isForeach() const;
    /// ForeachExpr only; others throw Bug "Should not be called on normal expressions".
    virtual void setVal(int32_t value);
    virtual Variable* getIterator();
    virtual int32_t getIteratorBound() const;
    virtual std::ostream& print(std::ostream& out) const = 0;

    /// print() into a string.
    std::string toString() const;

    bool isTrivial() const { return trivial; }
    bool isConvex() const { return convex; }
    const ZOLT::position_t& getPosition() const { return position; }
    /// Stamps the source position (the only change allowed on a shared expression).
    void setPosition(ZOLT::position_t p) { position = p; }

protected:
    Expression(bool trivial, bool convex, bool clockBased)
        : trivial(trivial), convex(convex), clockBased(clockBased) {}

    bool trivial;
    bool convex;
    bool clockBased;
    ZOLT::position_t position;  // unknown until stamped
};

using ExpressionPtr = std::shared_ptr<Expression>;

/// Expressions that never constrain clocks; negate() wraps the receiver in a NotExpression.
class TrivialExpression : public Expression {
public:
    std::shared_ptr<Expression> negate() override;

protected:
    TrivialExpression() : Expression(true, true, false) {}
};

std::ostream& operator<<(std::ostream& out, const Expression& e);

// ---- Visitors ---------------------------------------------------------------

/// The integer list of a state that a slot variable lives in: the state's
/// integers, or its meta variables.
enum class SlotList : uint8_t { ints, metas };

class ConstantVariable;
class ConstantFPVariable;
template <SlotList list>
class SlotVariable;
template <SlotList list>
class SlotBitVariable;
using StateVariable = SlotVariable<SlotList::ints>;
using StateMetaVariable = SlotVariable<SlotList::metas>;
using StateBitVariable = SlotBitVariable<SlotList::ints>;
using StateMetaBitVariable = SlotBitVariable<SlotList::metas>;
class FPVariable;
class SystemMetaFPVariable;
class SystemMetaVariable;
class LocationVariable;
class ClockVariable;

/// Visits of the variable classes; each defaults to visitVariable.
class VariableVisitor {
public:
    virtual ~VariableVisitor() = default;
    virtual void visitVariable(Variable& v) = 0;
    virtual void visitConstantVariable(ConstantVariable& v);
    virtual void visitConstantFPVariable(ConstantFPVariable& v);
    virtual void visitStateVariable(StateVariable& v);
    virtual void visitStateBitVariable(StateBitVariable& v);
    virtual void visitFPVariable(FPVariable& v);
    virtual void visitStateMetaVariable(StateMetaVariable& v);
    virtual void visitStateMetaBitVariable(StateMetaBitVariable& v);
    virtual void visitSystemMetaFPVariable(SystemMetaFPVariable& v);
    virtual void visitSystemMetaVariable(SystemMetaVariable& v);
    virtual void visitLocationVariable(LocationVariable& v);
    virtual void visitClockVariable(ClockVariable& v);
};

class Product;
class CommaExpression;
class Constant;
class NotExpression;
class DeadlockExpr;
class NotDeadlockExpr;
class ClockExpr;
class AndExpr;
class OrExpr;
class SumExpr;
class SimpleConstraintExpr;
class ClockSupExpr;
class ClockInfExpr;
class ClockBoundsExpr;
class DoubleClockExpr;
class ProgramExpression;

/// One visit per expression class, no defaults: a concrete visitor implements all.
class ExpressionVisitor : public VariableVisitor {
public:
    virtual void visitProduct(Product& e) = 0;
    virtual void visitCommaExpression(CommaExpression& e) = 0;
    virtual void visitConstant(Constant& e) = 0;
    virtual void visitNotExpression(NotExpression& e) = 0;
    virtual void visitDeadlockExpr(DeadlockExpr& e) = 0;
    virtual void visitNotDeadlockExpr(NotDeadlockExpr& e) = 0;
    virtual void visitClockExpr(ClockExpr& e) = 0;
    virtual void visitAndExpr(AndExpr& e) = 0;
    virtual void visitOrExpr(OrExpr& e) = 0;
    virtual void visitSumExpr(SumExpr& e) = 0;
    virtual void visitSimpleConstraintExpr(SimpleConstraintExpr& e) = 0;
    virtual void visitClockSupExpr(ClockSupExpr& e) = 0;
    virtual void visitClockInfExpr(ClockInfExpr& e) = 0;
    virtual void visitClockBoundsExpr(ClockBoundsExpr& e) = 0;
    virtual void visitDoubleClockExpr(DoubleClockExpr& e) = 0;
    virtual void visitProgramExpression(ProgramExpression& e) = 0;
};
