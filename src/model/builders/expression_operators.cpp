// Literals, identifiers, operators and assignments. Operands lie on the
// expression stack in postfix order; nothing is type-checked here, only the
// few provisional types the later stages expect are given.

#include <climits>

#include "model/builders/expression_builder.h"
#include "model/document/document.h"

namespace ZOLT {

using namespace Constants;

namespace {

/// MITL formulas and the process quantifiers over them.
bool isMITL(const expression_t& e) { return !e.empty() && e.getKind() >= MITL_FORMULA && e.getKind() <= 200; }

// An empty expression gives a default type, so the operators below can test or copy an operand's
// type without checking for emptiness first.
type_t typeOf(const expression_t& e) { return e.empty() ? type_t{} : e.getType(); }

}  // namespace

// --- Constants -----------------------------------------------------------------

void ExpressionBuilder::expr_nat(int32_t n) { push(makeConstant(n)); }

// The integer constant 1 retyped as bool, the counterpart of makeFalse, which gives 0 typed bool.
void ExpressionBuilder::expr_true()
{
    expression_t constant = makeConstant(1);
    constant.setType(type_t::createPrimitive(BOOL));
    push(std::move(constant));
}

void ExpressionBuilder::expr_false() { push(makeFalse()); }

void ExpressionBuilder::expr_double(double x)
{
    expression_t constant = expression_t::createDouble(currentPosition(), x);
    constant.setType(type_t::createPrimitive(DOUBLE));
    push(std::move(constant));
}

void ExpressionBuilder::expr_string(const char* text) { push(makeString(text)); }

void ExpressionBuilder::expr_deadlock() { push(expression_t::createDeadlock(currentPosition())); }

// --- Names -------------------------------------------------------------------------

void ExpressionBuilder::expr_identifier(const char* name)
{
    symbol_t symbol;
    if (resolve(name, symbol)) {
        push(expression_t::createIdentifier(symbol, currentPosition()));
        return;
    }
    // Keep the stack as high as if the name had been found.
    expr_false();
    throw unknown_identifier_error(name);
}

void ExpressionBuilder::expr_location()
{
    // The reference is the stack slot itself, so assigning to it swaps the operand in place and
    // keeps the stack height. Nothing may be pushed while it is held, since the vector could
    // reallocate. On an empty stack the slot is a fresh false constant, which ends in the error
    // below.
    expression_t& e = topExpression();
    if (typeOf(e).is(PROCESS)) {
        // INT_MAX stands where a member index would go; the node is told apart by its
        // LOCATION_EXPR type.
        e = expression_t::createDot(e, INT_MAX, currentPosition(), type_t::createPrimitive(LOCATION_EXPR));
        return;
    }
    // Reported rather than thrown, so the operand stays on the stack unchanged and building goes
    // on.
    handleError(is_not_a_process_error(e.str(true)));
}

// --- Operators ---------------------------------------------------------------------

void ExpressionBuilder::expr_post_increment()
{
    expression_t& e = topExpression();
    // Writing to the slot bypasses the depth check in push; it is made when the slot is next
    // fetched with topExpression or its parent is pushed. Unlike the prefix form, no type is
    // passed here.
    e = expression_t::createUnary(POST_INCREMENT, e, currentPosition());
}

void ExpressionBuilder::expr_pre_increment()
{
    expression_t& e = topExpression();
    e = expression_t::createUnary(PRE_INCREMENT, e, currentPosition(), typeOf(e));
}

void ExpressionBuilder::expr_post_decrement()
{
    expression_t& e = topExpression();
    e = expression_t::createUnary(POST_DECREMENT, e, currentPosition());
}

void ExpressionBuilder::expr_pre_decrement()
{
    expression_t& e = topExpression();
    e = expression_t::createUnary(PRE_DECREMENT, e, currentPosition(), typeOf(e));
}

void ExpressionBuilder::expr_unary(int32_t k)
{
    // Unary plus builds no node: the operand already on top is the result.
    if (k == PLUS)
        return;
    expression_t& e = topExpression();
    // MINUS is the binary kind, so negation needs mapping: for -5 the stack holds 5 and becomes
    // UNARY_MINUS over 5. Other codes are used as node kinds directly.
    const auto kind = k == MINUS ? UNARY_MINUS : static_cast<node_kind_t>(k);
    e = expression_t::createUnary(kind, e, currentPosition(), typeOf(e));
}

void ExpressionBuilder::expr_binary(int32_t k)
{
    // The right operand was pushed last and comes off first. type_scalar relies on this order: for
    // size 4 it pushes 1 and calls with MINUS, getting 4 - 1 as the upper bound.
    expression_t right = popExpression();
    expression_t left = popExpression();
    auto kind = static_cast<node_kind_t>(k);
    const bool leftMITL = isMITL(left);
    const bool rightMITL = isMITL(right);
    // Only && and || combine MITL formulas; any other operator over one is
    // built as it is, for the type checker to reject.
    if ((leftMITL || rightMITL) && (k == AND || k == OR)) {
        kind = k == AND ? MITL_AND : MITL_OR;
        // Both sides of MITL_AND and MITL_OR must be formulas, so a plain operand is wrapped as an
        // atom.
        if (!leftMITL)
            left = makeMITLAtom(left);
        if (!rightMITL)
            right = makeMITLAtom(right);
    }
    push(expression_t::createBinary(kind, std::move(left), std::move(right), currentPosition()));
}

void ExpressionBuilder::expr_nary(int32_t k, uint32_t n)
{
    push(expression_t::createNary(static_cast<node_kind_t>(k), popExpressionList(n), currentPosition()));
}

void ExpressionBuilder::expr_ternary(int32_t k, bool constantFirst)
{
    expression_t third = popExpression();
    expression_t second = popExpression();
    // With constantFirst only two operands are taken from the stack, and the constant 1 fills the
    // first place.
    expression_t first = constantFirst ? makeConstant(1) : popExpression();
    push(expression_t::createTernary(static_cast<node_kind_t>(k), std::move(first), std::move(second),
                                     std::move(third), currentPosition()));
}

void ExpressionBuilder::expr_inline_if()
{
    // For c ? a : b the stack holds c, a, b, so the operands come off in reverse.
    expression_t otherwise = popExpression();
    expression_t then = popExpression();
    expression_t condition = popExpression();
    push(expression_t::createTernary(INLINE_IF, std::move(condition), std::move(then), std::move(otherwise),
                                     currentPosition()));
}

void ExpressionBuilder::expr_comma()
{
    expression_t right = popExpression();
    expression_t left = popExpression();
    // Copied before right is moved from, because the evaluation order of call arguments is
    // unspecified.
    type_t type = typeOf(right);
    push(expression_t::createBinary(COMMA, std::move(left), std::move(right), currentPosition(), std::move(type)));
}

void ExpressionBuilder::expr_assignment(int32_t k)
{
    expression_t right = popExpression();
    expression_t left = popExpression();
    // An assignment has the type of its left side, whereas a comma takes that of its right.
    type_t type = typeOf(left);
    push(expression_t::createBinary(static_cast<node_kind_t>(k), std::move(left), std::move(right),
                                    currentPosition(), std::move(type)));
}

}  // namespace ZOLT
