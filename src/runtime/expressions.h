#pragma once
// The basic runtime expression classes: constants (interned one object per
// value, process-wide), negation, comma chains, products, and the two
// iterating expressions over instances of dynamic templates.
//
// Errors are Bug (internal misuse); exceptions of operands pass through.

#include "runtime/expression.h"

#include <string>

class Constant : public TrivialExpression {
public:
    explicit Constant(int32_t value) : value(value) {}
    void accept(ExpressionVisitor& visitor) override;
    int32_t evaluate(EvaluationContext& context) override;
    bool isConstant() const override { return true; }
    bool isSolvable() const override { return true; }
    std::ostream& print(std::ostream& out) const override;
    int32_t getValue() const { return value; }

private:
    int32_t value;
};

/// Stores its value in the double result register and returns 0.
class DoubleConstant : public TrivialExpression {
public:
    explicit DoubleConstant(double value) : value(value) {}
    void accept(ExpressionVisitor& visitor) override;
    int32_t evaluate(EvaluationContext& context) override;
    bool isConstant() const override { return true; }
    bool isSolvable() const override { return true; }
    std::ostream& print(std::ostream& out) const override;
    double getValue() const { return value; }

private:
    double value;
};

/// The interned Constant of `value`: one object per value for the whole process.
/// Not thread-safe.
std::shared_ptr<Expression> makeConstant(int32_t value);
/// The interned DoubleConstant of `value` (interned by bit pattern).
std::shared_ptr<Expression> makeDoubleConstant(double value);

/// 1 when the operand is 0, else 0. Throws Bug for a non-trivial operand.
class NotExpression : public TrivialExpression {
public:
    explicit NotExpression(std::shared_ptr<Expression> operand);
    void accept(ExpressionVisitor& visitor) override;
    /// The operand itself.
    std::shared_ptr<Expression> negate() override { return operand; }
    int32_t evaluate(EvaluationContext& context) override;
    std::ostream& print(std::ostream& out) const override;
    const std::shared_ptr<Expression>& getOperand() const { return operand; }

private:
    std::shared_ptr<Expression> operand;
};

/// Evaluates first, then second; the result is second's.
class CommaExpression : public TrivialExpression {
public:
    CommaExpression(std::shared_ptr<Expression> first, std::shared_ptr<Expression> second);
    void accept(ExpressionVisitor& visitor) override;
    int32_t evaluate(EvaluationContext& context) override;
    std::ostream& print(std::ostream& out) const override;
    const std::shared_ptr<Expression>& getFirst() const { return first; }
    const std::shared_ptr<Expression>& getSecond() const { return second; }

private:
    std::shared_ptr<Expression> first;
    std::shared_ptr<Expression> second;
};

/// left * right with int32 wrap-around; left is evaluated first.
class Product : public TrivialExpression {
public:
    Product(std::shared_ptr<Expression> left, std::shared_ptr<Expression> right);
    void accept(ExpressionVisitor& visitor) override;
    int32_t evaluate(EvaluationContext& context) override;
    std::ostream& print(std::ostream& out) const override;
    const std::shared_ptr<Expression>& getLeft() const { return left; }
    const std::shared_ptr<Expression>& getRight() const { return right; }

private:
    std::shared_ptr<Expression> left;
    std::shared_ptr<Expression> right;
};

/// Evaluates its body for one iterator value set with setVal; each evaluation
/// needs a fresh setVal. Leaves the body's value in the double register.
class ForeachExpr : public Expression {
public:
    /// `iterator` is not owned; `bound` is the dynamic template's index.
    ForeachExpr(std::string name, Variable* iterator, int32_t bound, std::shared_ptr<Expression> body);
    void accept(ExpressionVisitor& visitor) override {}
    std::shared_ptr<Expression> negate() override { return shared_from_this(); }
    int32_t evaluate(EvaluationContext& context) override;
    bool isForeach() const override { return true; }
    void setVal(int32_t v) override { value = v; }
    Variable* getIterator() override { return iterator; }
    int32_t getIteratorBound() const override { return bound; }
    std::ostream& print(std::ostream& out) const override;

private:
    std::string name;
    int32_t value = -1;
    Variable* iterator;
    int32_t bound;
    std::shared_ptr<Expression> body;
};

/// Sums the body over the active dynamic process instances of a concrete
/// state. Needs a DynamicEvalContext (else Bug); the sum stays in the double
/// register, the int32 result is it truncated (toInt32Checked).
class DynamicSumExpression : public Expression {
public:
    DynamicSumExpression(std::shared_ptr<Expression> body, Variable* iterator);
    void accept(ExpressionVisitor& visitor) override {}
    std::shared_ptr<Expression> negate() override;
    int32_t evaluate(EvaluationContext& context) override;
    std::ostream& print(std::ostream& out) const override;

    /// The compiler marks every dynamic sum clock-based.
    void setClockBased(bool value) { clockBased = value; }

private:
    std::shared_ptr<Expression> body;
    Variable* iterator;
};
