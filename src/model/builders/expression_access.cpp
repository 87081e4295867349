// Calls, indexing, member access and the built-in functions. Unlike the
// operators these look at the operand's type while building: a call must know
// what it calls, a member access the field's index and type.

#include "model/builders/expression_builder.h"
#include "model/document/document.h"
#include "model/document/instance.h"
#include "model/document/template.h"

namespace ZOLT {

using namespace Constants;

namespace {

// Both helpers shield their callers from empty expressions, which yield an empty type or symbol
// instead of being queried.
type_t typeOf(const expression_t& e) { return e.empty() ? type_t{} : e.getType(); }

symbol_t symbolOf(const expression_t& e) { return e.empty() ? symbol_t{} : e.getSymbol(); }

/// The instance record of the process (or process set) `e` names, if any.
instance_t* instanceOf(const expression_t& e)
{
    // The cast is valid only if the symbol's user data is an instance record, so callers test for
    // PROCESS_SET or PROCESS before they come here.
    symbol_t symbol = symbolOf(e);
    return symbol == symbol_t{} ? nullptr : static_cast<instance_t*>(symbol.getData());
}

}  // namespace

void ExpressionBuilder::expr_call_begin() {}

void ExpressionBuilder::expr_call_end(uint32_t n)
{
    // The callee was pushed before its n arguments, so call[0] is the callee and call[1] to
    // call[n] are the arguments in source order.
    std::vector<expression_t> call = popExpressionList(n + 1);
    expression_t& callee = call[0];
    const type_t calleeType = typeOf(callee);
    const node_kind_t kind = calleeType.getKind();
    const position_t pos = currentPosition();

    if (kind == PROCESS_SET) {
        instance_t* set = instanceOf(callee);
        if (set != nullptr && set->templ != nullptr) {
            if (n != calleeType.size())
                handleError(TypeException{"$Wrong_number_of_arguments"});
            // One dimension per unbound parameter, parameter 0 outermost.
            type_t type = type_t::createProcess(set->templ->frame, pos);
            // For unbound parameters a and b the loop wraps the process type in b first and then
            // in a, giving an array over a of arrays over b. The selection loop below strips them
            // in call order: P(1, 2) indexes a with 1, then b with 2.
            const size_t unbound = std::min<size_t>(set->unbound, set->parameters.getSize());
            for (size_t j = unbound; j > 0; --j)
                type = type_t::createArray(type, set->parameters[static_cast<uint32_t>(j - 1)].getType(), pos);
            callee.setType(type);
            expression_t selected = callee;
            for (uint32_t i = 1; i <= n; ++i) {
                // With too many arguments the array dimensions run out and the surplus selections
                // get an empty type. The error has been reported already, and one expression still
                // results.
                type = type.is(ARRAY) ? type.getSub() : type_t{};
                selected = expression_t::createBinary(ARRAY, selected, call[i], pos, type);
            }
            push(std::move(selected));
            return;
        }
    } else if (kind == FUNCTION || kind == FUNCTION_EXTERNAL) {
        // Slot 0 of a function type is the result and the rest are parameters, so f(x, y) needs a
        // type of size 3. A wrong count is reported, but the call is built anyway.
        if (n + 1 != calleeType.size())
            handleError(TypeException{"$Wrong_number_of_arguments"});
        type_t result = calleeType.size() > 0 ? calleeType[0] : type_t{};
        push(expression_t::createNary(kind == FUNCTION ? FUNCALL : FUNCALL_EXT, std::move(call), pos,
                                      std::move(result)));
        return;
    }
    handleError(TypeException{"$Function_expected"});
    // The callee and its arguments are already popped; the constant stands in for the result so
    // that the enclosing expression finds its operand.
    push(makeConstant(0));
}

void ExpressionBuilder::expr_array()
{
    // The index was pushed last. Indexing something that is not an array raises no error here and
    // gives the node an empty type.
    expression_t index = popExpression();
    expression_t array = popExpression();
    const type_t arrayType = typeOf(array);
    type_t element = arrayType.is(ARRAY) ? arrayType.getSub() : type_t{};
    push(expression_t::createBinary(ARRAY, std::move(array), std::move(index), currentPosition(), std::move(element)));
}

void ExpressionBuilder::expr_dot(const char* name)
{
    // A reference to the top of the stack: the branches below overwrite it in place, and a failed
    // lookup in a struct or process leaves the operand as it was.
    expression_t& e = topExpression();
    const type_t type = typeOf(e);
    const position_t pos = currentPosition();

    if (type.is(STRUCT)) {
        if (auto index = type.findIndexOf(name)) {
            e = expression_t::createDot(e, static_cast<int32_t>(*index), pos, type.getSubAt(*index));
            return;
        }
        handleError(has_no_member_named_error(name));
        return;
    }

    if (type.is(PROCESS)) {
        auto index = type.findIndexOf(name);
        if (!index) {
            handleError(has_no_member_named_error(name));
            return;
        }
        type_t member = type.getSubAt(*index);
        // A location used as a member is a condition, whether the process is in it, hence BOOL
        // instead of the location's type.
        if (member.is(LOCATION)) {
            e = expression_t::createDot(e, static_cast<int32_t>(*index), pos, type_t::createPrimitive(BOOL));
            return;
        }
        // The member as this process sees it: its template's scalar sets become
        // the process's own, its parameters the process's arguments.
        const symbol_t process = symbolOf(e);
        if (const instance_t* record = instanceOf(e); record != nullptr && record->templ != nullptr) {
            // For process P of template T a scalar set named with the prefix T:: becomes one with
            // P::, so sets of two processes of one template stay distinct types. Each parameter in
            // the type is then replaced by its argument.
            member = member.rename(record->templ->uid.getName() + "::", process.getName() + "::");
            for (const auto& [parameter, argument] : record->mapping)
                member = member.subst(parameter, argument);
        }
        e = expression_t::createDot(e, static_cast<int32_t>(*index), pos, member);
        return;
    }

    if (type.is(PROCESS_VAR)) {
        const symbol_t variable = symbolOf(e);
        const std::string variableName = variable == symbol_t{} ? std::string{} : variable.getName();
        // The frames are keyed by variable name. bindDynamicFrame keeps the innermost quantifier's
        // template here, so a reused name means the nearest one.
        auto bound = dynamicFrames.find(variableName);
        if (bound == dynamicFrames.end())
            throw unknown_identifier_error(variableName);
        symbol_t member;
        if (!bound->second.resolve(name, member)) {
            // The reference e is dead after this pop and must not be used again. A false
            // expression takes the operand's place before the throw.
            expressions.pop_back();
            expr_false();
            throw unknown_identifier_error(name);
        }
        type_t memberType = member.getType().is(LOCATION) ? type_t::createPrimitive(BOOL) : member.getType();
        expression_t identifier = expression_t::createIdentifier(member, pos);
        identifier.setType(memberType);
        e = expression_t::createBinary(PROCESS_MEMBER, e, identifier, pos, memberType);
        return;
    }

    handleError(is_not_a_structure_error(e.str(true)));
}

void ExpressionBuilder::expr_builtin_function1(int32_t k)
{
    // k must be a valid node_kind_t, as it is cast unchecked here and in the two functions below.
    // No result type is set here, whereas those take the type of their first argument.
    expression_t& e = topExpression();
    e = expression_t::createUnary(static_cast<node_kind_t>(k), e, currentPosition());
}

void ExpressionBuilder::expr_builtin_function2(int32_t k)
{
    expression_t second = popExpression();
    expression_t first = popExpression();
    // Taken before first is moved into the node, after which it could no longer be asked.
    type_t type = typeOf(first);
    push(expression_t::createBinary(static_cast<node_kind_t>(k), std::move(first), std::move(second),
                                    currentPosition(), std::move(type)));
}

void ExpressionBuilder::expr_builtin_function3(int32_t k)
{
    expression_t third = popExpression();
    expression_t second = popExpression();
    expression_t first = popExpression();
    type_t type = typeOf(first);
    push(expression_t::createTernary(static_cast<node_kind_t>(k), std::move(first), std::move(second),
                                     std::move(third), currentPosition(), std::move(type)));
}

}  // namespace ZOLT
