#pragma once
// Types of the model language: a small immutable tree of nodes, a base type
// wrapped in prefixes (const, urgent, ref, ranges, type names ...). The empty
// handle is the unknown type.

#include "model/document/node_kind.h"
#include "model/document/position.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ZOLT {

class expression_t;
class symbol_t;
class frame_t;

class type_t
{
public:
    /// The empty handle: the unknown type.
    type_t() = default;

    // --- Factories --------------------------------------------------------

    /// A node with `size` children, each with an empty label and an empty type.
    static type_t create(Constants::node_kind_t kind, position_t pos = {}, uint32_t size = 0);
    /// A node without children.
    static type_t createPrimitive(Constants::node_kind_t kind, position_t pos = {});
    /// A node of `kind` whose one (unlabelled) child is this type.
    type_t createPrefix(Constants::node_kind_t kind, position_t pos = {}) const;
    /// A LABEL node whose one child is {name, this type}.
    type_t createLabel(std::string name, position_t pos = {}) const;
    /// RANGE over `base`; children 1 and 2 are UNKNOWN nodes at `pos` holding the bounds.
    static type_t createRange(type_t base, expression_t lower, expression_t upper, position_t pos = {});
    static type_t createArray(type_t element, type_t size, position_t pos = {});
    /// STRUCT; child i = {names[i], types[i]}. Pre: names.size() >= types.size().
    static type_t createRecord(const std::vector<type_t>& types, const std::vector<std::string>& names,
                               position_t pos = {});
    /// FUNCTION; child 0 = return type, child i+1 = {names[i], types[i]}.
    /// Pre: names.size() >= types.size().
    static type_t createFunction(type_t ret, const std::vector<type_t>& types,
                                 const std::vector<std::string>& names, position_t pos = {});
    /// As createFunction with FUNCTION_EXTERNAL.
    static type_t createExternalFunction(type_t ret, const std::vector<type_t>& types,
                                         const std::vector<std::string>& names, position_t pos = {});
    static type_t createTypeDef(std::string name, type_t type, position_t pos = {});
    /// PROCESS / INSTANCE / LSC_INSTANCE: one child {name, type} per symbol of the frame.
    static type_t createProcess(const frame_t& frame, position_t pos = {});
    static type_t createInstance(const frame_t& frame, position_t pos = {});
    static type_t createLscInstance(const frame_t& frame, position_t pos = {});
    /// PROCESS_SET holding a copy of every child (label and type) of `type`.
    static type_t createProcessSet(const type_t& type, position_t pos = {});

    // --- Accessors (no stripping; need a non-empty handle unless said) ----

    uint32_t size() const;
    type_t operator[](uint32_t i) const;
    type_t get(uint32_t i) const;
    const std::string& getLabel(uint32_t i) const;
    /// UNKNOWN for the empty handle.
    Constants::node_kind_t getKind() const;
    position_t getPosition() const;
    expression_t getExpression() const;
    /// True for the empty handle or an UNKNOWN node.
    bool isUnknown() const;
    /// True for a node of a prefix kind; false for the empty handle and for
    /// base, wrapper (RANGE, LABEL, REF) and leaf kinds.
    bool isPrefix() const;
    bool empty() const { return !data; }
    /// Levels of the tree: 1 for a node without children, 0 for the empty handle.
    uint32_t getDepth() const;

    /// Identity of the nodes; order by node address.
    bool operator==(const type_t& other) const { return data == other.data; }
    bool operator!=(const type_t& other) const { return data != other.data; }
    bool operator<(const type_t& other) const { return data.get() < other.data.get(); }

    // --- Queries through prefixes ----------------------------------------

    /// Whether the type, looked at through prefixes, ranges, labels and refs,
    /// is of `kind`. Allocates nothing. Works on the empty handle.
    bool is(Constants::node_kind_t kind) const;
    /// The first base node on the child-0 chain (a childless node stops the walk);
    /// the empty handle when an empty child is met. Works on the empty handle.
    type_t strip() const;
    /// strip(), then strip through array element types.
    type_t stripArray() const;
    /// Label of child i of the structured node below labels, refs and prefixes;
    /// "location" for the index 2147483647 whatever the type.
    /// Throws std::out_of_range for an index the node does not have.
    const std::string& getFieldName(uint32_t i) const;
    uint32_t getFieldCount() const;
    /// The size type of an array. Pre: an array type.
    type_t getArraySize() const;
    /// Index of the field `name` of the stripped node, if any; none for the
    /// unknown (empty) type.
    std::optional<uint32_t> findIndexOf(const std::string& name) const;
    /// (lower, upper) bounds of the first RANGE node on the child-0 chain.
    /// Pre: is(RANGE).
    std::pair<expression_t, expression_t> getRange() const;
    /// Sub-type i of a composite type, keeping the prefixes around it and
    /// dropping labels and refs.
    type_t getSubAt(uint32_t i) const;
    type_t getSub() const { return getSubAt(0); }
    bool isConstant() const;
    bool isNonConstant() const;
    /// is(INT) || is(BOOL) || is(PROCESS_VAR) || is(LOCATION) || is(LOCATION_EXPR).
    bool is_integral() const;

    // --- Transformations --------------------------------------------------

    /// Copy of the tree with every LABEL named `from` renamed to `to`;
    /// expressions are shared with the original.
    type_t rename(const std::string& from, const std::string& to) const;
    /// Copy of the tree with every identifier of `symbol` in its expressions
    /// replaced by `expr`.
    type_t subst(const symbol_t& symbol, const expression_t& expr) const;

    // --- Printing ---------------------------------------------------------

    /// Diagnostic form, e.g. (struct x:(clock) y:(bool)).
    std::ostream& print(std::ostream& os) const;
    std::string str() const;
    /// Declaration form, e.g. const int[0,5].
    std::ostream& printDeclaration(std::ostream& os) const;
    std::string declaration() const;

    struct type_data;

private:
    /// Wraps a node whose children are all set (it records its depth).
    explicit type_t(std::shared_ptr<type_data> data);
    const type_data* structure() const;

    std::shared_ptr<type_data> data;
};

std::ostream& operator<<(std::ostream& os, const type_t& type);

}  // namespace ZOLT
