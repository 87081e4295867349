/*
 * Builds, queries and rewrites type trees whose nodes are shared between handles through
 * shared_ptr. A factory fills a type_data node completely and only then hands it to the private
 * constructor, which works out the depth. The queries mostly follow child 0 downwards, and the
 * kind predicates at the top decide where each walk stops. The transformations build new nodes
 * instead of changing existing ones, because a node may be reachable from several parents.
 */
#include "model/document/type.h"
#include "model/document/expression.h"
#include "model/document/symbol.h"

#include <algorithm>
#include <stdexcept>

namespace ZOLT {

using namespace Constants;

struct type_t::type_data
{
    struct child_t
    {
        std::string label;
        type_t type;
    };

    node_kind_t kind;
    position_t position;
    // Set by createRange on its two bound nodes and carried over by rename and subst; the other
    // factories leave it empty.
    expression_t expr;
    std::vector<child_t> children;
    uint32_t depth = 1;  ///< levels of the tree, 1 for a node without children

    type_data(node_kind_t kind, position_t pos, size_t size = 0): kind{kind}, position{pos}, children(size) {}
};

namespace {

constexpr uint32_t LOCATION_FIELD = 2147483647u;

// Kinds that end a walk along child 0. The interval tests rely on the numeric order of the
// enumerators, so moving or inserting a kind in the enum can change how it is classified here.
bool isBaseKind(node_kind_t k)
{
    return k == RATE || k == FRACTION || k == ARRAY || (k >= UNKNOWN && k <= BRANCHPOINT) ||
           (k >= INSTANCE_LINE && k <= UPDATE) || k == STRUCT || (k >= TYPEDEF && k <= INSTANCE) ||
           (k >= FUNCTION && k <= LSC_INSTANCE);
}

bool isWrapperKind(node_kind_t k) { return k == RANGE || k == LABEL || k == REF; }

bool isLeafKind(node_kind_t k) { return k == PROCESS_VAR || k == SUM_DYNAMIC_TYPE; }

// Prefix is whatever the other three predicates leave over, so a kind not listed in them is
// treated as a prefix and walks go through it.
bool isPrefixKind(node_kind_t k) { return !isBaseKind(k) && !isWrapperKind(k) && !isLeafKind(k); }

}  // namespace

// Pre: the node is not null and its children are already set, since the depth is computed once
// here. An empty child counts as 0. For int[0,5] the base and both bound nodes have depth 1, so
// the range node gets 2.
type_t::type_t(std::shared_ptr<type_data> node): data{std::move(node)}
{
    uint32_t deepest = 0;
    for (const auto& child : data->children)
        deepest = std::max(deepest, child.type.getDepth());
    data->depth = deepest + 1;
}

// --- Factories --------------------------------------------------------------

type_t type_t::create(node_kind_t kind, position_t pos, uint32_t size)
{
    return type_t{std::make_shared<type_data>(kind, pos, size)};
}

type_t type_t::createPrimitive(node_kind_t kind, position_t pos)
{
    return type_t{std::make_shared<type_data>(kind, pos)};
}

// The new node shares this type's node as its child; this type itself is unchanged.
type_t type_t::createPrefix(node_kind_t kind, position_t pos) const
{
    auto d = std::make_shared<type_data>(kind, pos, 1);
    d->children[0].type = *this;
    return type_t{std::move(d)};
}

type_t type_t::createLabel(std::string name, position_t pos) const
{
    auto d = std::make_shared<type_data>(LABEL, pos, 1);
    d->children[0] = {std::move(name), *this};
    return type_t{std::move(d)};
}

// Children can only be types, so each bound expression is carried by an UNKNOWN node of its own.
// The base must be child 0, because the walks through ranges continue there: int[0,5] becomes a
// RANGE node with children int, the holder of 0 and the holder of 5.
type_t type_t::createRange(type_t base, expression_t lower, expression_t upper, position_t pos)
{
    auto d = std::make_shared<type_data>(RANGE, pos, 3);
    d->children[0].type = std::move(base);
    auto lo = std::make_shared<type_data>(UNKNOWN, pos);
    lo->expr = std::move(lower);
    auto hi = std::make_shared<type_data>(UNKNOWN, pos);
    hi->expr = std::move(upper);
    d->children[1].type = type_t{std::move(lo)};
    d->children[2].type = type_t{std::move(hi)};
    return type_t{std::move(d)};
}

// The order matters: stripArray follows child 0 to the element, and getArraySize reads child 1.
type_t type_t::createArray(type_t element, type_t size, position_t pos)
{
    auto d = std::make_shared<type_data>(ARRAY, pos, 2);
    d->children[0].type = std::move(element);
    d->children[1].type = std::move(size);
    return type_t{std::move(d)};
}

type_t type_t::createRecord(const std::vector<type_t>& types, const std::vector<std::string>& names,
                            position_t pos)
{
    // Created without a size, because push_back appends; passing a size would put that many empty
    // children in front of the fields.
    auto d = std::make_shared<type_data>(STRUCT, pos);
    d->children.reserve(types.size());
    // at() throws std::out_of_range when there are fewer names than types; surplus names are
    // ignored.
    for (size_t i = 0; i < types.size(); ++i)
        d->children.push_back({names.at(i), types[i]});
    return type_t{std::move(d)};
}

namespace {

// Returns the bare node because the constructor that wraps it is private to type_t, so the member
// factories do that. The return type takes slot 0: a function with two parameters has three
// children, and parameter 1 is child 2.
std::shared_ptr<type_t::type_data> makeFunction(node_kind_t kind, type_t ret, const std::vector<type_t>& types,
                                               const std::vector<std::string>& names, position_t pos)
{
    auto d = std::make_shared<type_t::type_data>(kind, pos);
    d->children.reserve(types.size() + 1);
    d->children.push_back({std::string{}, std::move(ret)});
    for (size_t i = 0; i < types.size(); ++i)
        d->children.push_back({names.at(i), types[i]});
    return d;
}

// Takes a snapshot of the frame's names and types in frame order; symbols added to the frame later
// do not appear in the type.
std::shared_ptr<type_t::type_data> makeFromFrame(node_kind_t kind, const frame_t& frame, position_t pos)
{
    auto d = std::make_shared<type_t::type_data>(kind, pos);
    d->children.reserve(frame.getSize());
    for (const auto& s : frame)
        d->children.push_back({s.getName(), s.getType()});
    return d;
}

}  // namespace

type_t type_t::createFunction(type_t ret, const std::vector<type_t>& types, const std::vector<std::string>& names,
                              position_t pos)
{
    return type_t{makeFunction(FUNCTION, std::move(ret), types, names, pos)};
}

type_t type_t::createExternalFunction(type_t ret, const std::vector<type_t>& types,
                                      const std::vector<std::string>& names, position_t pos)
{
    return type_t{makeFunction(FUNCTION_EXTERNAL, std::move(ret), types, names, pos)};
}

type_t type_t::createTypeDef(std::string name, type_t type, position_t pos)
{
    auto d = std::make_shared<type_data>(TYPEDEF, pos, 1);
    d->children[0] = {std::move(name), std::move(type)};
    return type_t{std::move(d)};
}

type_t type_t::createProcess(const frame_t& frame, position_t pos)
{
    return type_t{makeFromFrame(PROCESS, frame, pos)};
}

type_t type_t::createInstance(const frame_t& frame, position_t pos)
{
    return type_t{makeFromFrame(INSTANCE, frame, pos)};
}

type_t type_t::createLscInstance(const frame_t& frame, position_t pos)
{
    return type_t{makeFromFrame(LSC_INSTANCE, frame, pos)};
}

type_t type_t::createProcessSet(const type_t& type, position_t pos)
{
    auto d = std::make_shared<type_data>(PROCESS_SET, pos);
    // Copies the labels and handles, so the child nodes themselves stay shared with the source
    // type.
    d->children = type.data->children;
    return type_t{std::move(d)};
}

// --- Accessors --------------------------------------------------------------

uint32_t type_t::size() const { return static_cast<uint32_t>(data->children.size()); }
// The index is not checked here or in get and getLabel; the caller must keep it below size().
type_t type_t::operator[](uint32_t i) const { return data->children[i].type; }
type_t type_t::get(uint32_t i) const { return data->children[i].type; }
const std::string& type_t::getLabel(uint32_t i) const { return data->children[i].label; }
node_kind_t type_t::getKind() const { return data ? data->kind : UNKNOWN; }
position_t type_t::getPosition() const { return data->position; }
expression_t type_t::getExpression() const { return data->expr; }
bool type_t::isUnknown() const { return !data || data->kind == UNKNOWN; }
bool type_t::isPrefix() const { return data && isPrefixKind(data->kind); }
uint32_t type_t::getDepth() const { return data ? data->depth : 0; }

// --- Queries through prefixes -----------------------------------------------

bool type_t::is(node_kind_t kind) const
{
    for (const type_data* d = data.get();;) {
        if (d == nullptr || d->kind == UNKNOWN)
            return kind == UNKNOWN;
        if (isLeafKind(d->kind))
            return kind == d->kind;
        // Tested before the base-kind stop, so wrappers on the way match as well as the base:
        // int[0,5] answers true for both RANGE and INT.
        if (d->kind == kind)
            return true;
        // Stopping at base kinds keeps an array of int from counting as an int.
        if (isBaseKind(d->kind) || d->children.empty())
            return false;
        d = d->children[0].type.data.get();
    }
}

// Moves a pointer along the nested handles and copies only the last one. Ranges are passed through
// too, so int[0,5] gives int.
type_t type_t::strip() const
{
    const type_t* t = this;
    while (t->data && !isBaseKind(t->data->kind) && !isLeafKind(t->data->kind) && !t->data->children.empty())
        t = &t->data->children[0].type;
    return *t;
}

type_t type_t::stripArray() const
{
    type_t t = strip();
    // Each element is stripped before the next test, so prefixes between array levels do not end
    // the loop: an array of const arrays of int still gives int.
    while (t.data && t.data->kind == ARRAY)
        t = t.data->children[0].type.strip();
    return t;
}

// The node that the structure queries look at: below labels, refs and
// prefixes; stops at ranges, base and leaf kinds, childless nodes and empty children.
const type_t::type_data* type_t::structure() const
{
    // Unlike strip, this stays on the last node that exists instead of stepping into an empty
    // child. The raw pointer is valid only while a handle keeps the tree alive.
    const type_data* d = data.get();
    while (d && (d->kind == LABEL || d->kind == REF || isPrefixKind(d->kind)) && !d->children.empty() &&
           d->children[0].type.data)
        d = d->children[0].type.data.get();
    return d;
}

const std::string& type_t::getFieldName(uint32_t i) const
{
    // Static because the function returns a reference, which must outlive the call.
    static const std::string location = "location";
    // Answered before any node is looked at, so it works even for the empty handle.
    if (i == LOCATION_FIELD)
        return location;
    const type_data* d = structure();
    if (d == nullptr)
        throw std::out_of_range("Unknown type has no fields");
    return d->children.at(i).label;
}

uint32_t type_t::getFieldCount() const
{
    const type_data* d = structure();
    return d ? static_cast<uint32_t>(d->children.size()) : 0;
}

type_t type_t::getArraySize() const
{
    const type_data* d = structure();
    if (d == nullptr)
        throw std::out_of_range("Unknown type has no array size");
    return d->children.at(1).type;
}

std::optional<uint32_t> type_t::findIndexOf(const std::string& name) const
{
    // strip also goes below ranges, where structure() would stop. With duplicate labels the lowest
    // index wins.
    type_t s = strip();
    if (!s.data)
        return std::nullopt;  // the unknown type has no fields
    const auto& children = s.data->children;
    for (size_t i = 0; i < children.size(); ++i)
        if (children[i].label == name)
            return static_cast<uint32_t>(i);
    return std::nullopt;
}

std::pair<expression_t, expression_t> type_t::getRange() const
{
    const type_data* d = data.get();
    // Only a RANGE node, a childless node or an empty child ends this walk; base kinds do not.
    while (d && d->kind != RANGE && !d->children.empty())
        d = d->children[0].type.data.get();
    if (d == nullptr || d->kind != RANGE)
        throw std::logic_error("Type has no range");
    return {d->children[1].type.getExpression(), d->children[2].type.getExpression()};
}

type_t type_t::getSubAt(uint32_t i) const
{
    node_kind_t k = data->kind;
    if (k == LABEL || k == REF)
        return data->children.at(0).type.getSubAt(i);
    if (isPrefixKind(k)) {
        // Rebuilds the prefix around the sub-type: for a const array of int, sub-type 0 is const
        // int. The rebuilt node has a default position, not that of the original.
        auto d = std::make_shared<type_data>(k, position_t{}, 1);
        d->children[0].type = data->children.at(0).type.getSubAt(i);
        return type_t{std::move(d)};
    }
    return data->children.at(i).type;
}

// A record is constant only if all its fields are, so one without fields counts as constant. Other
// composite nodes follow child 0, which makes an array as constant as its elements.
bool type_t::isConstant() const
{
    switch (data->kind) {
    case CONSTANT: return true;
    case STRUCT:
        for (const auto& c : data->children)
            if (!c.type.isConstant())
                return false;
        return true;
    case PROCESS: case INSTANCE: case FUNCTION: case FUNCTION_EXTERNAL: case LSC_INSTANCE: return false;
    default: return !data->children.empty() && data->children[0].type.data && data->children[0].type.isConstant();
    }
}

// Not the negation of isConstant. A record with one const and one plain field is neither, and
// processes, instances and functions are neither as well.
bool type_t::isNonConstant() const
{
    switch (data->kind) {
    case CONSTANT: case PROCESS: case INSTANCE: case FUNCTION: case FUNCTION_EXTERNAL: case LSC_INSTANCE:
        return false;
    case STRUCT:
        for (const auto& c : data->children)
            if (!c.type.isNonConstant())
                return false;
        return true;
    default:
        if (data->children.empty())
            return true;
        // An absent child is an unknown type without children: non-constant.
        return !data->children[0].type.data || data->children[0].type.isNonConstant();
    }
}

// Because is() looks through ranges, int[0,5] is integral, while an array of int is not.
bool type_t::is_integral() const
{
    return is(INT) || is(BOOL) || is(PROCESS_VAR) || is(LOCATION) || is(LOCATION_EXPR);
}

// --- Transformations ----------------------------------------------------------

type_t type_t::rename(const std::string& from, const std::string& to) const
{
    if (!data)
        return {};
    // Each node is rebuilt even if nothing below it changes, so the result never compares equal to
    // the original, as equality is node identity.
    auto d = std::make_shared<type_data>(data->kind, data->position, data->children.size());
    d->expr = data->expr;
    for (size_t i = 0; i < data->children.size(); ++i) {
        d->children[i].label = data->children[i].label;
        d->children[i].type = data->children[i].type.rename(from, to);
    }
    // Only LABEL nodes are renamed; record fields, parameters and typedef names that equal `from`
    // keep their label.
    if (d->kind == LABEL && !d->children.empty() && d->children[0].label == from)
        d->children[0].label = to;
    return type_t{std::move(d)};
}

// Rebuilds the whole tree like rename. Expressions sit in the bound nodes of ranges, so
// substituting N in int[0,N] changes the holder of the upper bound.
type_t type_t::subst(const symbol_t& symbol, const expression_t& expr) const
{
    if (!data)
        return {};
    auto d = std::make_shared<type_data>(data->kind, data->position, data->children.size());
    if (!data->expr.empty())
        d->expr = data->expr.subst(symbol, expr);
    for (size_t i = 0; i < data->children.size(); ++i) {
        d->children[i].label = data->children[i].label;
        d->children[i].type = data->children[i].type.subst(symbol, expr);
    }
    return type_t{std::move(d)};
}

}  // namespace ZOLT
