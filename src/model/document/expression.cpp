/*
 * Builds, reads, copies and compares expression trees whose handles share reference-counted nodes.
 * Factories get a fresh node from make, fill in its value, symbol or operands, and then compute
 * the depth from the finished operands. The copying methods differ in how much they share: clone
 * keeps the operand handles, subst keeps untouched leaves, while substituteSymbol and
 * cloneInFrames rebuild the whole tree. Since nodes are shared, a change made through one handle
 * shows in every other handle to that node, so copy first when only one holder should see it.
 */
#include "model/document/expression.h"
#include "model/document/expression_node.h"

#include <algorithm>
#include <stdexcept>
#include <variant>

namespace ZOLT {

using namespace Constants;

/// Equality of two node values: same alternative and same value (doubles by
/// ==, so NaN equals nothing; strings by pool and position).
struct ValueTypeEquality
{
    bool operator()(const expression_value_t& a, const expression_value_t& b) const { return a == b; }
};

// Sets only kind, position and type. The node is new and has no other holder yet, so a factory can
// go on writing to it freely.
expression_t expression_t::make(node_kind_t kind, position_t pos, type_t type)
{
    return expression_t{std::make_shared<expression_data>(kind, pos, std::move(type))};
}

namespace {

/// One level above the deepest operand. (A template: the node type is private.)
template <typename Node>
void setDepth(Node& node)
{
    // Starting from 0 gives a node without operands depth 1 and a node over leaves depth 2. Only
    // the stored depths of the direct operands are read, so this must run after they are complete
    // and in place.
    uint32_t deepest = 0;
    for (const auto& sub : node.sub)
        deepest = std::max(deepest, sub.getDepth());
    node.depth = deepest + 1;
}

}  // namespace

// --- Factories --------------------------------------------------------------

expression_t expression_t::createConstant(int32_t value, position_t pos)
{
    auto e = make(CONSTANT, pos, type_t::createPrimitive(INT));
    e.data->value = value;
    return e;
}

expression_t expression_t::createIntLeaf(int32_t value, position_t pos)
{
    auto e = make(INT_LEAF, pos, type_t::createPrimitive(INT));
    e.data->value = value;
    return e;
}

expression_t expression_t::createDouble(position_t pos, double value)
{
    auto e = make(CONSTANT, pos, type_t::createPrimitive(DOUBLE));
    e.data->value = value;
    return e;
}

expression_t expression_t::createString(const std::vector<std::string>& pool, size_t index, position_t pos)
{
    auto e = make(CONSTANT, pos, type_t::createPrimitive(STRING));
    // Keeps the pool's address and the index, not the text, so equal texts at different indices
    // are unequal values for equal().
    e.data->value = InternedStrings::Index{&pool, index};
    return e;
}

expression_t expression_t::createIdentifier(const symbol_t& symbol, position_t pos)
{
    // An empty symbol is caught first, so that it is never asked for its type.
    auto e = make(IDENTIFIER, pos, symbol == symbol_t() ? type_t() : symbol.getType());
    e.data->symbol = symbol;
    return e;
}

expression_t expression_t::createSync(expression_t channel, synchronisation_t direction, position_t pos)
{
    auto e = make(SYNC, pos, {});
    // The direction takes the value slot and the channel becomes operand 0, which is where
    // getSymbol looks for a SYNC node.
    e.data->value = direction;
    e.data->sub.push_back(std::move(channel));
    setDepth(*e.data);
    return e;
}

expression_t expression_t::createDeadlock(position_t pos)
{
    return make(DEADLOCK, pos, type_t::createPrimitive(CONSTRAINT));
}

expression_t expression_t::createExit(position_t pos)
{
    return make(EXIT, pos, type_t::createPrimitive(VOID_TYPE));
}

expression_t expression_t::createDot(expression_t operand, int32_t index, position_t pos, type_t type)
{
    auto e = make(DOT, pos, std::move(type));
    // The field index is stored as the value, to be read back with getIndex; the operand is the
    // record itself, so getSymbol on a DOT yields the record's symbol.
    e.data->value = index;
    e.data->sub.push_back(std::move(operand));
    setDepth(*e.data);
    return e;
}

expression_t expression_t::createUnary(node_kind_t kind, expression_t sub, position_t pos, type_t type)
{
    auto e = make(kind, pos, std::move(type));
    e.data->sub.push_back(std::move(sub));
    setDepth(*e.data);
    return e;
}

expression_t expression_t::createBinary(node_kind_t kind, expression_t left, expression_t right, position_t pos,
                                        type_t type)
{
    auto e = make(kind, pos, std::move(type));
    e.data->sub.reserve(2);
    e.data->sub.push_back(std::move(left));
    e.data->sub.push_back(std::move(right));
    setDepth(*e.data);
    return e;
}

expression_t expression_t::createTernary(node_kind_t kind, expression_t e1, expression_t e2, expression_t e3,
                                         position_t pos, type_t type)
{
    auto e = make(kind, pos, std::move(type));
    e.data->sub.reserve(3);
    e.data->sub.push_back(std::move(e1));
    e.data->sub.push_back(std::move(e2));
    e.data->sub.push_back(std::move(e3));
    setDepth(*e.data);
    return e;
}

expression_t expression_t::createNary(node_kind_t kind, std::vector<expression_t> subs, position_t pos, type_t type)
{
    auto e = make(kind, pos, std::move(type));
    // The count must be taken before the move empties the vector. getSize returns this value for
    // variable-arity kinds, so three operands must store 3.
    e.data->value = static_cast<int32_t>(subs.size());
    e.data->sub = std::move(subs);
    setDepth(*e.data);
    return e;
}

// --- Accessors --------------------------------------------------------------

node_kind_t expression_t::getKind() const { return data->kind; }
position_t& expression_t::getPosition() { return data->position; }
const position_t& expression_t::getPosition() const { return data->position; }
type_t expression_t::getType() const { return data->type; }
void expression_t::setType(type_t type) { data->type = std::move(type); }

uint32_t expression_t::getSize() const
{
    if (!data)
        return 0;
    // The count comes from the value or the kind, not from the operand vector, so the two can
    // differ; subst and equal check their indices against both.
    if (NodeKinds::isVariableArity(data->kind))
        return static_cast<uint32_t>(std::get<int32_t>(data->value));
    return static_cast<uint32_t>(NodeKinds::fixedArity(data->kind));
}

uint32_t expression_t::getDepth() const { return data ? data->depth : 0; }

// These accessors do no bounds check. Assigning through a non-const one replaces the operand for
// every holder of the node and leaves the stored depth as it was.
expression_t& expression_t::operator[](uint32_t i) { return data->sub[i]; }
const expression_t& expression_t::operator[](uint32_t i) const { return data->sub[i]; }
expression_t& expression_t::subAt(uint32_t i) { return data->sub[i]; }
const expression_t& expression_t::subAt(uint32_t i) const { return data->sub[i]; }
expression_t expression_t::get(uint32_t i) const { return data->sub[i]; }

int32_t expression_t::getValue() const
{
    int32_t v = std::get<int32_t>(data->value);
    // A stored 5 reads as 5 under type INT but as 1 under BOOL; getIndex returns the raw number.
    if (!data->type.is(INT))
        return v != 0 ? 1 : 0;
    return v;
}

int32_t expression_t::getIndex() const { return std::get<int32_t>(data->value); }
int32_t expression_t::getRecordIndex() const { return std::get<int32_t>(data->value); }
double expression_t::getDoubleValue() const { return std::get<double>(data->value); }
synchronisation_t expression_t::getSync() const { return std::get<synchronisation_t>(data->value); }

std::string_view expression_t::getStringValue() const
{
    return std::get<InternedStrings::Index>(data->value).str();
}

size_t expression_t::getStringIndex() const
{
    return std::get<InternedStrings::Index>(data->value).position;
}

symbol_t expression_t::getSymbol() const
{
    if (!data)
        return {};
    switch (data->kind) {
    case IDENTIFIER: return data->symbol;
    // These kinds denote whatever their first operand denotes, so the search recurses: for a[i].f
    // = 3 it goes from ASSIGN through DOT and ARRAY to the identifier a.
    case ASSIGN: case ASS_PLUS: case ASS_MINUS: case ASS_DIV: case ASS_MOD: case ASS_MULT:
    case ASS_AND: case ASS_OR: case ASS_XOR: case ASS_LSHIFT: case ASS_RSHIFT:
    case PRE_INCREMENT: case PRE_DECREMENT: case ARRAY: case DOT: case SYNC:
    case FUNCALL: case FUNCALL_EXT: case SCENARIO:
        return data->sub.empty() ? symbol_t{} : data->sub[0].getSymbol();
    // Operand 1 is the first branch of an INLINE_IF and the right side of a COMMA, so c ? x : y
    // yields x and never y. collectLvalueSymbols is the method for all candidates.
    case INLINE_IF: case COMMA:
        return data->sub.size() < 2 ? symbol_t{} : data->sub[1].getSymbol();
    default: return {};
    }
}

bool expression_t::operator<(const expression_t& other) const
{
    // Addresses can differ from run to run, so no output should depend on this order.
    return data && other.data && data.get() < other.data.get();
}

// --- Copies and equality ----------------------------------------------------

expression_t expression_t::clone() const
{
    if (!data)
        return {};
    // The copied vector holds the same handles: replacing an operand in the clone leaves the
    // original alone, but changing an operand's node affects both.
    return expression_t{std::make_shared<expression_data>(*data)};
}

expression_t expression_t::deepClone() const
{
    // Two empty symbols match nothing in substituteSymbol, which leaves a plain recursive copy.
    return substituteSymbol(symbol_t{}, symbol_t{});
}

expression_t expression_t::substituteSymbol(const symbol_t& from, const symbol_t& to) const
{
    if (!data)
        return {};
    auto copy = std::make_shared<expression_data>(data->kind, data->position, data->type);
    copy->value = data->value;
    // Without the test for an empty `from`, each node that carries no symbol would match it and be
    // given `to`.
    copy->symbol = (data->symbol == from && from != symbol_t{}) ? to : data->symbol;
    copy->sub.reserve(data->sub.size());
    // A sub-tree that hangs under two parents is copied once for each, so the result no longer
    // shares it.
    for (const auto& s : data->sub)
        copy->sub.push_back(s.substituteSymbol(from, to));
    setDepth(*copy);
    return expression_t{std::move(copy)};
}

expression_t expression_t::subst(const symbol_t& symbol, const expression_t& replacement) const
{
    if (!data)
        return {};
    // The replacement is returned as it is and not searched again, so replacing x by x + 1 ends
    // after one step. The type and position of the replaced identifier are dropped.
    if (data->kind == IDENTIFIER && data->symbol == symbol)
        return replacement;
    uint32_t n = getSize();
    // Leaves are handed back shared, but a node with operands is cloned even if nothing below it
    // changes.
    if (n == 0)
        return *this;
    expression_t copy = clone();
    for (uint32_t i = 0; i < n && i < copy.data->sub.size(); ++i)
        copy.data->sub[i] = data->sub[i].subst(symbol, replacement);
    // A replacement may be deeper than the identifier it stands for: x + 1 has depth 2, and with x
    // replaced by y * 2 it has depth 3.
    setDepth(*copy.data);
    return copy;
}

expression_t expression_t::cloneInFrames(const frame_t& frame, const frame_t& fallback) const
{
    if (!data)
        return {};
    // The node keeps its old type even when its symbol is found again in another frame.
    auto copy = std::make_shared<expression_data>(data->kind, data->position, data->type);
    copy->value = data->value;
    if (data->symbol != symbol_t{}) {
        const std::string& name = data->symbol.getName();
        symbol_t found;
        // `frame` is tried first, so a name in it hides the same name in `fallback`.
        if (frame != frame_t{} && frame.resolve(name, found))
            copy->symbol = found;
        else if (fallback != frame_t{} && fallback.resolve(name, found))
            copy->symbol = found;
    }
    copy->sub.reserve(data->sub.size());
    for (const auto& s : data->sub)
        copy->sub.push_back(s.cloneInFrames(frame, fallback));
    setDepth(*copy);
    return expression_t{std::move(copy)};
}

bool expression_t::equal(const expression_t& other) const
{
    // Covers two empty handles and ends early on shared sub-trees. It also makes a node holding
    // NaN equal to itself, which the value comparison below would deny.
    if (data == other.data)
        return true;
    if (!data || !other.data)
        return false;
    uint32_t n = getSize();
    // Comparing values also tells apart sync directions and DOT fields, since both are stored
    // there.
    if (n != other.getSize() || data->kind != other.data->kind ||
        !ValueTypeEquality{}(data->value, other.data->value) || data->symbol != other.data->symbol)
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        // An operand missing from the vector counts as the empty handle, so it equals only another
        // empty or missing one. The reference binds to a temporary handle that lives until the end
        // of the iteration.
        const expression_t& a = i < data->sub.size() ? data->sub[i] : expression_t{};
        const expression_t& b = i < other.data->sub.size() ? other.data->sub[i] : expression_t{};
        if (!a.equal(b))
            return false;
    }
    return true;
}

// --- Precedence ---------------------------------------------------------------

int32_t expression_t::getPrecedence(node_kind_t kind)
{
    // Since -1 is a valid precedence, a kind without one cannot be reported through the return
    // value and has to throw.
    if (!NodeKinds::hasPrecedence(kind))
        throw std::logic_error("Unknown precedence of the expression");
    return NodeKinds::precedence(kind);
}

}  // namespace ZOLT
