// MITL formulas: bounded until and release, bounded eventually and always,
// next. A state condition that stands where a formula is expected is wrapped
// in an atom; formulas are used as they are.

#include "model/builders/expression_builder.h"

namespace ZOLT {

using namespace Constants;

namespace {

/// MITL formulas, and the process quantifiers over them.
bool isMITLFormula(const expression_t& e)
{
    // An empty expression counts as no formula, and its kind is not read. The kind is tested as a
    // range, so this relies on the formula and quantifier kinds lying side by side in the
    // enumeration, from MITL_FORMULA to MITL_FORALL_DYNAMIC.
    return !e.empty() && e.getKind() >= MITL_FORMULA && e.getKind() <= MITL_FORALL_DYNAMIC;
}

expression_t asFormula(const ExpressionBuilder& builder, expression_t e)
{
    return isMITLFormula(e) ? e : builder.makeMITLAtom(std::move(e));
}

}  // namespace

void ExpressionBuilder::expr_MITL_formula()
{
    // The top of the stack is replaced in place, so the stack keeps its height and nothing is
    // popped or pushed.
    expression_t& top = topExpression();
    top = expression_t::createUnary(MITL_FORMULA, asFormula(*this, top), currentPosition());
}

void ExpressionBuilder::expr_MITL_next()
{
    expression_t& top = topExpression();
    top = expression_t::createUnary(MITL_NEXT, asFormula(*this, top), currentPosition());
}

void ExpressionBuilder::expr_MITL_until(int32_t lower, int32_t upper)
{
    // The right operand was pushed last and so comes off first; swapping the two pops would turn
    // the formula round. With p and q as state conditions, p U[2,5] q becomes MITL_UNTIL over
    // {atom p, 2, 5, atom q}.
    expression_t right = asFormula(*this, popExpression());
    expression_t left = asFormula(*this, popExpression());
    push(expression_t::createNary(MITL_UNTIL, {left, makeConstant(lower), makeConstant(upper), right},
                                  currentPosition()));
}

void ExpressionBuilder::expr_MITL_release(int32_t lower, int32_t upper)
{
    expression_t right = asFormula(*this, popExpression());
    expression_t left = asFormula(*this, popExpression());
    push(expression_t::createNary(MITL_RELEASE, {left, makeConstant(lower), makeConstant(upper), right},
                                  currentPosition()));
}

// <>[l,u] f is true U[l,u] f; [][l,u] f is false R[l,u] f.
void ExpressionBuilder::expr_MITL_diamond(int32_t lower, int32_t upper)
{
    // The constant 1 serves as the left operand that holds everywhere. For a state condition p,
    // <>[0,10] p becomes MITL_UNTIL over {atom 1, 0, 10, atom p}, the same operand order that
    // expr_MITL_until builds.
    expression_t trueAtom = makeMITLAtom(makeConstant(1));
    expression_t& top = topExpression();
    top = expression_t::createNary(MITL_UNTIL,
                                   {trueAtom, makeConstant(lower), makeConstant(upper), asFormula(*this, top)},
                                   currentPosition());
}

void ExpressionBuilder::expr_MITL_box(int32_t lower, int32_t upper)
{
    // The constant 0 can never release the right operand early, so that operand has to hold
    // throughout the interval.
    expression_t falseAtom = makeMITLAtom(makeConstant(0));
    expression_t& top = topExpression();
    top = expression_t::createNary(MITL_RELEASE,
                                   {falseAtom, makeConstant(lower), makeConstant(upper), asFormula(*this, top)},
                                   currentPosition());
}

void ExpressionBuilder::expr_MITL_conj()
{
    // Both operands go in as they stand. Unlike until and release, no wrapping happens here;
    // expr_MITL_atom is what turns a state condition into an atom.
    expression_t right = popExpression();
    expression_t left = popExpression();
    push(expression_t::createBinary(MITL_AND, std::move(left), std::move(right), currentPosition()));
}

void ExpressionBuilder::expr_MITL_disj()
{
    expression_t right = popExpression();
    expression_t left = popExpression();
    push(expression_t::createBinary(MITL_OR, std::move(left), std::move(right), currentPosition()));
}

void ExpressionBuilder::expr_MITL_atom()
{
    expression_t& top = topExpression();
    // Calling this on a formula changes nothing, so an atom is not wrapped in a second atom.
    if (!isMITLFormula(top))
        top = expression_t::createUnary(MITL_ATOM, top, currentPosition());
}

}  // namespace ZOLT
