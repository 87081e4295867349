// Bounded quantifiers and sums: forall, exists and sum over a finite type.
// The bound variable lives in a scope of its own while the body is built.

#include "model/builders/expression_builder.h"

namespace ZOLT {

using namespace Constants;

void ExpressionBuilder::expr_forall_begin(const char* name)
{
    type_t type = popType();
    if (!type.is(CONSTANT))
        type = type.createPrefix(CONSTANT);
    frame_t frame = frame_t::createFrame(innermostFrame());
    pushFrame(frame);
    quantifierFrames.push_back(frame);
    frame.addSymbol(name, type, currentPosition());
    if (!type.is(INT) && !type.is(SCALAR))
        handleError(TypeException{"$Quantifier_must_range_over_integer_or_scalar_set"});
}

void ExpressionBuilder::expr_exists_begin(const char* name) { expr_forall_begin(name); }
void ExpressionBuilder::expr_sum_begin(const char* name) { expr_forall_begin(name); }

void ExpressionBuilder::expr_forall_end(const char*) { endQuantifier(FORALL); }
void ExpressionBuilder::expr_exists_end(const char*) { endQuantifier(EXISTS); }
void ExpressionBuilder::expr_sum_end(const char*) { endQuantifier(SUM); }

void ExpressionBuilder::endQuantifier(node_kind_t kind)
{
    // A quantifier whose beginning was lost to a syntax error keeps its body.
    if (quantifierFrames.empty())
        return;
    frame_t frame = std::move(quantifierFrames.back());
    quantifierFrames.pop_back();
    expression_t& body = topExpression();
    const position_t pos = currentPosition();
    body = expression_t::createBinary(kind, expression_t::createIdentifier(frame[0], pos), body, pos);
    // Closing the quantifier's own scope (and whatever a syntax error left
    // open inside it) brings back an outer variable of the same name.
    closeScope(frame);
}

}  // namespace ZOLT
