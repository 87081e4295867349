// The type operations of the expression builder: basic types, bounded
// integers, scalar sets and type names. Arrays and structures are the
// statement builder's.

#include <string>

#include "model/builders/expression_builder.h"
#include "model/document/document.h"
#include "model/document/template.h"

namespace ZOLT {

using namespace Constants;

void ExpressionBuilder::type_duplicate()
{
    type_t top = topType();
    pushType(std::move(top));
}

void ExpressionBuilder::type_pop()
{
    if (!types.empty())
        types.pop_back();
}

void ExpressionBuilder::type_bool(int32_t prefix)
{
    pushType(applyPrefix(prefix, type_t::createPrimitive(BOOL, currentPosition())));
}

void ExpressionBuilder::type_int(int32_t prefix)
{
    const position_t pos = currentPosition();
    type_t type = type_t::createPrimitive(INT, pos);
    // A constant takes its value's range; only variables get the default one.
    if (prefix != 1)
        type = type_t::createRange(type, makeConstant(-32768), makeConstant(32767), pos);
    pushType(applyPrefix(prefix, std::move(type)));
}

void ExpressionBuilder::type_string(int32_t prefix)
{
    if (prefix == 1) {
        const position_t pos = currentPosition();
        pushType(type_t::createPrimitive(STRING, pos).createPrefix(CONSTANT, pos));
        return;
    }
    pushType(type_t::createPrimitive(VOID_TYPE));
    throw TypeException{"$Strings_should_always_be_const"};
}

void ExpressionBuilder::type_double(int32_t prefix)
{
    pushType(applyPrefix(prefix, type_t::createPrimitive(DOUBLE, currentPosition())));
}

void ExpressionBuilder::type_bounded_int(int32_t prefix)
{
    expression_t upper = popExpression();
    expression_t lower = popExpression();
    const position_t pos = currentPosition();
    type_t range = type_t::createRange(type_t::createPrimitive(INT, pos), std::move(lower), std::move(upper), pos);
    pushType(applyPrefix(prefix, std::move(range)));
}

void ExpressionBuilder::type_channel(int32_t prefix)
{
    document.recordChannelKind(prefix == 4 || prefix == 6);
    pushType(applyPrefix(prefix, type_t::createPrimitive(CHANNEL, currentPosition())));
}

void ExpressionBuilder::type_clock(int32_t prefix)
{
    pushType(applyPrefix(prefix, type_t::createPrimitive(CLOCK, currentPosition())));
}

void ExpressionBuilder::type_void() { pushType(type_t::createPrimitive(VOID_TYPE, currentPosition())); }

void ExpressionBuilder::type_scalar(int32_t prefix)
{
    // The set holds 0 .. size - 1.
    expr_nat(1);
    expr_binary(MINUS);
    expression_t upper = popExpression();
    const position_t pos = currentPosition();
    type_t type = type_t::createRange(type_t::createPrimitive(SCALAR, pos), makeConstant(0), upper, pos);
    type = applyPrefix(prefix, std::move(type));
    // Scalar sets are equal only when their labels agree, so every set gets
    // its own number, and one declared in a template the template's name.
    type = type.createLabel("#scalarset" + std::to_string(scalarSetCount++), pos);
    if (currentTemplate != nullptr) {
        type = type.createLabel(currentTemplate->uid.getName() + "::", pos);
        collectSymbolClosure(currentTemplate->restricted, upper);
    }
    pushType(std::move(type));
}

void ExpressionBuilder::type_name(int32_t prefix, const char* name)
{
    symbol_t symbol;
    if (resolve(name, symbol) && symbol.getType().getKind() == TYPEDEF) {
        type_t type = symbol.getType()[0].createLabel(symbol.getName(), currentPosition());
        pushType(applyPrefix(prefix, std::move(type)));
        return;
    }
    pushType(type_t::createPrimitive(VOID_TYPE));
    throw TypeException{"$Identifier_is_undeclared_or_not_a_type_name"};
}

}  // namespace ZOLT
