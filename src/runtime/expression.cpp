/*
 * Supplies the answers an expression class gives when it overrides nothing: not constant, not
 * solvable, not a foreach, and a Bug from the three iterator calls. Text output funnels through
 * the virtual print, so toString and the stream operator always agree. Each visit of a variable
 * class forwards to visitVariable, so a visitor can treat variables alike and override just the
 * kinds it must tell apart.
 */
#include "runtime/expression.h"

#include "runtime/errors.h"
#include "runtime/expressions.h"
#include "runtime/variable.h"

#include <ostream>
#include <sstream>

Expression::~Expression() = default;

bool Expression::isConstant() const { return false; }
bool Expression::isSolvable() const { return false; }
bool Expression::usesClocks() const { return clockBased; }
bool Expression::isForeach() const { return false; }
void Expression::setVal(int32_t) { throw Bug(messages::notForeach); }
Variable* Expression::getIterator() { throw Bug(messages::notForeach); }
int32_t Expression::getIteratorBound() const { throw Bug(messages::notForeach); }

std::string Expression::toString() const
{
    std::ostringstream out;
    print(out);
    return out.str();
}

std::ostream& operator<<(std::ostream& out, const Expression& e) { return e.print(out); }

// The new node shares ownership of the receiver. NotExpression overrides negate to return its
// operand, so negating twice gives back the original object instead of stacking nodes.
std::shared_ptr<Expression> TrivialExpression::negate()
{
    return std::make_shared<NotExpression>(shared_from_this());
}

void VariableVisitor::visitConstantVariable(ConstantVariable& v) { visitVariable(v); }
void VariableVisitor::visitConstantFPVariable(ConstantFPVariable& v) { visitVariable(v); }
void VariableVisitor::visitStateVariable(StateVariable& v) { visitVariable(v); }
void VariableVisitor::visitStateBitVariable(StateBitVariable& v) { visitVariable(v); }
void VariableVisitor::visitFPVariable(FPVariable& v) { visitVariable(v); }
void VariableVisitor::visitStateMetaVariable(StateMetaVariable& v) { visitVariable(v); }
void VariableVisitor::visitStateMetaBitVariable(StateMetaBitVariable& v) { visitVariable(v); }
void VariableVisitor::visitSystemMetaFPVariable(SystemMetaFPVariable& v) { visitVariable(v); }
void VariableVisitor::visitSystemMetaVariable(SystemMetaVariable& v) { visitVariable(v); }
void VariableVisitor::visitLocationVariable(LocationVariable& v) { visitVariable(v); }
void VariableVisitor::visitClockVariable(ClockVariable& v) { visitVariable(v); }
