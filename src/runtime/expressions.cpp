/*
 * Builds and evaluates constants, negations, comma chains, products and the two iterating
 * expressions. Values travel by two routes: the int32 return value and the double register in the
 * context, which nested evaluations share and overwrite. Negation, comma and product check their
 * operands once, on construction, so their evaluate methods need no check. The iterating
 * expressions instead write an iterator variable through the context before they run their body,
 * which reads it from there.
 */
#include "runtime/expressions.h"

#include "runtime/concrete_state.h"
#include "runtime/errors.h"
#include "runtime/evaluation_context.h"
#include "runtime/system.h"
#include "runtime/variable.h"

#include <bit>
#include <cmath>
#include <limits>
#include <ostream>
#include <unordered_map>

namespace {

// Interned constants live until exit; the tables are built on first use.
std::unordered_map<int32_t, std::shared_ptr<Expression>>& intConstants()
{
    // A function-local static is ready even when a constant is requested while globals of another
    // source file are still being initialised.
    static std::unordered_map<int32_t, std::shared_ptr<Expression>> table;
    return table;
}

std::unordered_map<uint64_t, std::shared_ptr<Expression>>& doubleConstants()
{
    static std::unordered_map<uint64_t, std::shared_ptr<Expression>> table;
    return table;
}

// Rejects a null operand as well as a non-trivial one, so the composites can dereference their
// operands freely later.
void requireTrivial(const std::shared_ptr<Expression>& e, const char* message)
{
    if (!e || !e->isTrivial())
        throw Bug(message);
}

}  // namespace

std::shared_ptr<Expression> makeConstant(int32_t value)
{
    // The lookup inserts an empty handle for a new value, which is then filled in place through
    // the reference. Callers asking for the same value share one object, so a position stamped on
    // it shows up for all of them.
    auto& slot = intConstants()[value];
    if (!slot)
        slot = std::make_shared<Constant>(value);
    return slot;
}

std::shared_ptr<Expression> makeDoubleConstant(double value)
{
    // Keying by bits keeps 0.0 and -0.0 apart although they compare equal, and lets a NaN be found
    // again although it never equals itself.
    auto& slot = doubleConstants()[std::bit_cast<uint64_t>(value)];
    if (!slot)
        slot = std::make_shared<DoubleConstant>(value);
    return slot;
}

void Constant::accept(ExpressionVisitor& visitor) { visitor.visitConstant(*this); }
int32_t Constant::evaluate(EvaluationContext&) { return value; }
std::ostream& Constant::print(std::ostream& out) const { return out << value; }

void DoubleConstant::accept(ExpressionVisitor&) {}
int32_t DoubleConstant::evaluate(EvaluationContext& context)
{
    context.result = value;
    return 0;
}
std::ostream& DoubleConstant::print(std::ostream& out) const { return out << value; }

NotExpression::NotExpression(std::shared_ptr<Expression> operand) : operand(std::move(operand))
{
    // Must name the member: the parameter of the same name has already been moved from and is null
    // here.
    requireTrivial(this->operand, messages::notNonTrivial);
}
void NotExpression::accept(ExpressionVisitor& visitor)
{
    operand->accept(visitor);
    visitor.visitNotExpression(*this);
}
int32_t NotExpression::evaluate(EvaluationContext& context) { return operand->evaluate(context) == 0 ? 1 : 0; }
std::ostream& NotExpression::print(std::ostream& out) const { return operand->print(out << '!'); }

CommaExpression::CommaExpression(std::shared_ptr<Expression> first, std::shared_ptr<Expression> second)
    : first(std::move(first)), second(std::move(second))
{
    requireTrivial(this->first, messages::commaNonTrivial);
    requireTrivial(this->second, messages::commaNonTrivial);
}
void CommaExpression::accept(ExpressionVisitor& visitor)
{
    first->accept(visitor);
    second->accept(visitor);
    visitor.visitCommaExpression(*this);
}
int32_t CommaExpression::evaluate(EvaluationContext& context)
{
    first->evaluate(context);
    return second->evaluate(context);
}
std::ostream& CommaExpression::print(std::ostream& out) const
{
    first->print(out);
    out << ", ";
    return second->print(out);
}

Product::Product(std::shared_ptr<Expression> left, std::shared_ptr<Expression> right)
    : left(std::move(left)), right(std::move(right))
{
    requireTrivial(this->left, messages::productNonTrivial);
    requireTrivial(this->right, messages::productNonTrivial);
}
void Product::accept(ExpressionVisitor& visitor)
{
    left->accept(visitor);
    right->accept(visitor);
    visitor.visitProduct(*this);
}
int32_t Product::evaluate(EvaluationContext& context)
{
    // Separate statements fix left before right, which matters when an operand writes state;
    // inside a single multiplication C++ leaves the order open. For wrap-around, 65536 * 65536 is
    // 2^32 and yields 0.
    const int32_t l = left->evaluate(context);
    const int32_t r = right->evaluate(context);
    // Two's-complement wrap-around without signed overflow.
    return static_cast<int32_t>(static_cast<uint32_t>(l) * static_cast<uint32_t>(r));
}
std::ostream& Product::print(std::ostream& out) const
{
    out << '(';
    left->print(out);
    out << ") * (";
    right->print(out);
    return out << ')';
}

ForeachExpr::ForeachExpr(std::string name, Variable* iterator, int32_t bound, std::shared_ptr<Expression> body)
    : Expression(false, false, false), name(std::move(name)), iterator(iterator), bound(bound), body(std::move(body))
{
}

int32_t ForeachExpr::evaluate(EvaluationContext& context)
{
    // A negative value means no setVal since the last evaluation, so iterator values start at 0.
    if (value < 0)
        throw Bug(messages::evaluateBeforeSetVal);
    // Clears what an earlier evaluation left, so the test after the body can tell whether the body
    // itself produced a double. A body that returns 7 and leaves NaN gives 7.0; one that leaves
    // 2.5 keeps 2.5.
    context.result = std::numeric_limits<double>::quiet_NaN();
    iterator->setValue(context, 0, value, nullptr);
    const int32_t r = body->evaluate(context);
    if (std::isnan(context.result))
        context.result = r;
    // Uses up the iterator value, so a second evaluate without a new setVal throws. The returned 1
    // is fixed and says nothing about the body's value.
    value = -1;
    return 1;
}

std::ostream& ForeachExpr::print(std::ostream& out) const { return out << name; }

DynamicSumExpression::DynamicSumExpression(std::shared_ptr<Expression> body, Variable* iterator)
    : Expression(false, false, false), body(std::move(body)), iterator(iterator)
{
}

std::shared_ptr<Expression> DynamicSumExpression::negate() { throw Bug(messages::negateDynamicSum); }

int32_t DynamicSumExpression::evaluate(EvaluationContext& context)
{
    DynamicEvalContext* dynamic = context.getDynamicContext();
    ConcreteState* state = dynamic ? dynamic->getConcreteState() : nullptr;
    if (!state)
        throw Bug(messages::needsDynamicContext);
    const System* system = state->getSystem();
    // Dynamic instances are numbered after the entries of processes: with 3 of those and 2 dynamic
    // ones, the loop visits 3 and 4.
    const size_t first = system->processes.size();
    const size_t end = first + system->dynamicProcesses.size();
    double sum = 0.0;
    for (size_t i = first; i < end; ++i) {
        // The location list may end before the last index, so the bound is tested before the
        // element is read. A null location marks an inactive instance, which adds nothing.
        if (i >= state->locations.size() || state->locations[i] == nullptr)
            continue;
        // The iterator receives the index into locations, not an offset among the dynamic
        // instances.
        iterator->setValue(context, 0, static_cast<int32_t>(i), nullptr);
        // Gives each term a fresh delay window, so constraints met in one instance do not narrow
        // the next one's.
        dynamic->beginTerm();
        body->evaluate(context);
        dynamic->endTerm();
        sum += context.result;
    }
    // Replaces the last term still held in the register. With no active instance this stores 0.0
    // rather than a leftover value.
    context.result = sum;
    return toInt32Checked(sum, &position);
}

std::ostream& DynamicSumExpression::print(std::ostream& out) const
{
    out << "dyn-sum(";
    iterator->print(out);
    out << ") {";
    body->print(out);
    return out << '}';
}
