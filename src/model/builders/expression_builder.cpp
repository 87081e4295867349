/*
 * Turns parser callbacks into expression trees by means of stacks of expressions, types and
 * scopes. Operands are pushed first; an operation pops them and pushes its result, while lookups
 * start at the innermost scope. The stacks tolerate the imbalance a syntax error leaves: an empty
 * one yields a placeholder, and the global scope is never removed. Results that are too deep are
 * replaced by a placeholder before an exception is thrown, so the stack height stays as callers
 * expect. Separate bookkeeping ties process variables to the frames of dynamic templates and
 * restores hidden bindings when a quantifier ends.
 */
#include "model/builders/expression_builder.h"

#include <algorithm>
#include <sstream>

#include "model/document/declarations.h"
#include "model/document/document.h"

namespace ZOLT {

using namespace Constants;

namespace {

/// The kinds whose symbols are variables (their user data a variable record).
bool isVariableKind(node_kind_t kind)
{
    switch (kind) {
    case INT:
    case STRING:
    case DOUBLE:
    case BOOL:
    case CLOCK:
    case CHANNEL:
    case SCALAR:
    case STRUCT:
        return true;
    default:
        return false;
    }
}

}  // namespace

ExpressionBuilder::ExpressionBuilder(Document& document): document{document}
{
    // The global frame stays at index 0 for the builder's whole life. popFrame, resetScopes and
    // closeScope each take care not to remove it.
    scopes.push_back(document.getGlobals().frame);
}

ExpressionBuilder::~ExpressionBuilder() = default;

// --- Positions, errors and type names ---------------------------------------------

running_scale_t& ExpressionBuilder::runningScale() { return document.scale; }

void ExpressionBuilder::addPosition(uint32_t position, uint32_t offset, uint32_t line,
                                    std::shared_ptr<std::string> path)
{
    document.addPosition(position, offset, static_cast<int32_t>(line), std::move(path));
}

void ExpressionBuilder::handleError(const TypeException& exception)
{
    // The error is placed at the builder's current position, not at that of an operand, so it must
    // be raised while the offending construct is being handled.
    document.addError(currentPosition(), exception.what(), "");
}

void ExpressionBuilder::handleWarning(const TypeException& exception)
{
    document.addWarning(currentPosition(), exception.what(), "");
}

bool ExpressionBuilder::isType(const char* name)
{
    symbol_t symbol;
    return resolve(name, symbol) && symbol.getType().getKind() == TYPEDEF;
}

bool ExpressionBuilder::allowProcessReferences() { return false; }

position_t ExpressionBuilder::currentPosition() const
{
    return {static_cast<uint32_t>(positionFirst), static_cast<uint32_t>(positionLast)};
}

// --- Support -------------------------------------------------------------------

bool ExpressionBuilder::resolve(const std::string& name, symbol_t& symbol) const
{
    return innermostFrame().resolve(name, symbol);
}

expression_t ExpressionBuilder::makeConstant(int32_t value) const
{
    return expression_t::createConstant(value, currentPosition());
}

type_t ExpressionBuilder::applyPrefix(int32_t prefix, type_t type) const
{
    const position_t pos = currentPosition();
    // The values are flags, but only the listed ones are handled: 6 is 2 + 4, an urgent broadcast
    // channel. Any other combination, such as 3, returns the type unchanged.
    switch (prefix) {
    case 1:
        return type.createPrefix(CONSTANT, pos);
    case 2:
        return type.createPrefix(URGENT, pos);
    case 4:
        return type.createPrefix(BROADCAST, pos);
    case 6:
        return type.createPrefix(URGENT, pos).createPrefix(BROADCAST, pos);
    case 8:
        return type.createPrefix(META, pos);
    case 16:
        return type.createPrefix(HYBRID, pos);
    default:
        return type;
    }
}

void ExpressionBuilder::popExpressions(int32_t n)
{
    // Stops at an empty stack, and a zero or negative n pops nothing.
    for (int32_t i = 0; i < n && !expressions.empty(); ++i)
        expressions.pop_back();
}

void ExpressionBuilder::pushFrame(frame_t frame) { scopes.push_back(std::move(frame)); }

void ExpressionBuilder::popFrame()
{
    if (scopes.size() > 1)
        scopes.pop_back();
}

expression_t ExpressionBuilder::makeMITLAtom(expression_t expression) const
{
    return expression_t::createUnary(MITL_ATOM, std::move(expression), position_t::unknown());
}

expression_t ExpressionBuilder::makeString(const char* text)
{
    std::istringstream in{text != nullptr ? text : ""};
    std::string value;
    char c = 0;
    // This read skips leading blanks. Null or blank text fails here and gives the empty string.
    if (in >> c) {
        if (c == '"') {
            in >> std::noskipws;
            // Blanks count from here on, hence noskipws. A backslash is removed and the next
            // character taken literally, so "a\"b" gives a"b and \n gives a plain n. Text after
            // the closing quote is ignored.
            while (in >> c && c != '"') {
                if (c == '\\' && !(in >> c))
                    break;  // a backslash at the very end is dropped
                value.push_back(c);
            }
        } else {
            // Unquoted text is cut at the first blank: foo bar gives foo. The first character was
            // already consumed and has to go back.
            in.putback(c);
            in >> value;
        }
    }

    auto& strings = document.getStrings();
    auto found = std::find(strings.begin(), strings.end(), value);
    // Computed before push_back, which may invalidate the iterators. For a new string it equals
    // the old size, which is just the index the string is about to get; a known string reuses its
    // entry.
    size_t index = static_cast<size_t>(found - strings.begin());
    if (found == strings.end())
        strings.push_back(std::move(value));
    return expression_t::createString(strings, index, currentPosition());
}

void ExpressionBuilder::collectSymbolClosure(std::set<symbol_t>& symbols, const expression_t& expression)
{
    if (expression.empty())
        return;
    std::set<symbol_t> work;
    expression.collectReads(work);
    while (!work.empty()) {
        symbol_t symbol = *work.begin();
        work.erase(work.begin());
        // Inserting into the result also marks the symbol as visited, so initialisers that refer
        // to each other cannot loop. Symbols that were in the set on entry are not followed again.
        if (symbol == symbol_t{} || !symbols.insert(symbol).second)
            continue;
        // Only variables carry a variable record; functions, processes and
        // locations carry records of their own and are not followed.
        if (!isVariableKind(symbol.getType().stripArray().getKind()))
            continue;
        // With N initialised to M + 1, an expression reading only N yields both N and M.
        if (const auto* variable = static_cast<const variable_t*>(symbol.getData()); variable != nullptr)
            variable->init.collectReads(work);
    }
}

// --- Stacks ---------------------------------------------------------------------

expression_t ExpressionBuilder::makeFalse() const
{
    expression_t constant = makeConstant(0);
    constant.setType(type_t::createPrimitive(BOOL));
    return constant;
}

namespace {

/// Chains of left-associative operators (a + b + c ..., x'' ...) and of type
/// names (typedef T0 T1; typedef T1 T2; ...) deepen the tree without
/// deepening the parser's stack. The checks walk trees recursively and so
/// does their destruction: past the parser's own nesting limit, a long chain
/// would exhaust the machine stack.
constexpr uint32_t maxTreeDepth = 10000;

}  // namespace

// The caller can only tighten the limit: 500 stays 500, while 50000 becomes 10000.
void ExpressionBuilder::limitDepth(uint32_t depth) { depthLimit = std::min(depth, maxTreeDepth); }

void ExpressionBuilder::push(expression_t expression)
{
    if (expression.getDepth() <= depthLimit) {
        expressions.push_back(std::move(expression));
        return;
    }
    // The placeholder goes on the stack before the throw, so whoever catches the exception finds
    // the one result that was due.
    expressions.push_back(makeFalse());
    throw TypeException{"$memory_exhausted"};
}

expression_t ExpressionBuilder::popExpression()
{
    // After a syntax error more may be popped than was pushed; a false constant then stands in for
    // the missing operand.
    if (expressions.empty())
        return makeFalse();
    expression_t top = std::move(expressions.back());
    expressions.pop_back();
    return top;
}

expression_t& ExpressionBuilder::topExpression()
{
    if (expressions.empty())
        expressions.push_back(makeFalse());
    // Callers grow the returned expression in place without going through push, so the depth is
    // checked here on the next access. The reference is good only until the stack changes.
    if (expressions.back().getDepth() > depthLimit) {
        expressions.back() = makeFalse();
        throw TypeException{"$memory_exhausted"};
    }
    return expressions.back();
}

std::vector<expression_t> ExpressionBuilder::popExpressionList(size_t n)
{
    std::vector<expression_t> list(n);
    // Filled from the back so that the list is in push order: from a, b, c with n = 2 comes b, c.
    // If the stack runs short, the false placeholders end up at the front.
    for (size_t i = n; i > 0; --i)
        list[i - 1] = popExpression();
    return list;
}

void ExpressionBuilder::pushType(type_t type)
{
    types.push_back(std::move(type));
    // Checked on the stored entry, so that after a refusal the INT replacement is what remains on
    // the stack.
    refuseDeepType(types.back());
}

void ExpressionBuilder::refuseDeepType(type_t& type) const
{
    if (type.getDepth() <= maxTreeDepth)
        return;
    // Must precede the throw: the caller's type is replaced through the reference, which keeps the
    // over-deep one from being used further.
    type = type_t::createPrimitive(INT, currentPosition());
    throw TypeException{"$memory_exhausted"};
}

type_t ExpressionBuilder::popType()
{
    if (types.empty())
        return type_t::createPrimitive(VOID_TYPE);
    type_t top = std::move(types.back());
    types.pop_back();
    return top;
}

type_t& ExpressionBuilder::topType()
{
    // Pushes the void placeholder instead of just returning it, because the caller needs a
    // reference to an entry that exists.
    if (types.empty())
        types.push_back(type_t::createPrimitive(VOID_TYPE));
    return types.back();
}

// --- Scopes -----------------------------------------------------------------------

void ExpressionBuilder::resetScopes(size_t depth)
{
    // Depth 0 is treated as 1 to keep the global frame. A stack already at or below the depth is
    // left alone.
    while (scopes.size() > std::max<size_t>(depth, 1))
        scopes.pop_back();
    // Quantifiers left open by a syntax error lost their scope with it.
    std::erase_if(quantifierFrames, [&](const frame_t& frame) {
        return std::find(scopes.begin(), scopes.end(), frame) == scopes.end();
    });
}

void ExpressionBuilder::closeScope(const frame_t& frame)
{
    // Cuts the stack at this frame, so scopes left open inside it go as well. The search starts
    // past the global frame, and a frame that is already gone changes nothing.
    auto it = std::find(scopes.begin() + 1, scopes.end(), frame);
    if (it != scopes.end())
        scopes.erase(it, scopes.end());
}

void ExpressionBuilder::bindDynamicFrame(const std::string& name, frame_t frame)
{
    // If p ranges over A and a nested quantifier reuses p for B, A's frame is saved and B's takes
    // its place. A record is pushed in either case, so each unbind undoes exactly one bind, in
    // reverse order.
    auto found = dynamicFrames.find(name);
    if (found != dynamicFrames.end()) {
        hiddenBindings.push_back({name, found->second, true});
        found->second = std::move(frame);
    } else {
        hiddenBindings.push_back({name, frame_t{}, false});
        dynamicFrames.emplace(name, std::move(frame));
    }
}

void ExpressionBuilder::unbindDynamicFrame()
{
    if (hiddenBindings.empty())
        return;
    hidden_binding_t hidden = std::move(hiddenBindings.back());
    hiddenBindings.pop_back();
    // The flag tells a hidden binding, which is restored, from a name that was free before and is
    // removed again.
    if (hidden.bound)
        dynamicFrames[hidden.name] = std::move(hidden.frame);
    else
        dynamicFrames.erase(hidden.name);
}

// --- Operations this engine does not build --------------------------------------------

void ExpressionBuilder::notSupported(const char* operation)
{
    throw TypeException{std::string{operation} + " is not supported"};
}

void ExpressionBuilder::unsupportedExpression(const char* operation, size_t operands)
{
    // Operands are consumed and one result is pushed before the exception, just as if the
    // operation had been built, so parsing can go on with a balanced stack.
    popExpressionList(operands);
    push(makeFalse());
    notSupported(operation);
}

}  // namespace ZOLT
