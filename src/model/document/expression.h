#pragma once
// Expressions of the model language: guards, updates, initialisers, whole
// queries. A handle shares its node; sub-trees may hang under several parents.

#include "model/document/interned_strings.h"
#include "model/document/node_kind.h"
#include "model/document/position.h"
#include "model/document/symbol.h"
#include "model/document/type.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ZOLT {

class expression_t
{
public:
    /// The empty handle: no expression.
    expression_t() = default;

    // --- Factories (each makes a new node) ---------------------------------

    /// CONSTANT holding `value`, typed with a new INT type at the unknown position.
    static expression_t createConstant(int32_t value, position_t pos = {});
    /// INT_LEAF holding `value`, typed with a new INT type.
    static expression_t createIntLeaf(int32_t value, position_t pos = {});
    /// CONSTANT holding a double, typed with a new DOUBLE type.
    static expression_t createDouble(position_t pos, double value);
    /// CONSTANT holding entry `index` of `pool`, typed with a new STRING type.
    /// The pool must outlive the node's use of the text.
    static expression_t createString(const std::vector<std::string>& pool, size_t index, position_t pos = {});
    /// IDENTIFIER of `symbol`, typed with the symbol's type (empty for an empty symbol).
    static expression_t createIdentifier(const symbol_t& symbol, position_t pos = {});
    /// SYNC over `channel` with the direction; no type.
    static expression_t createSync(expression_t channel, Constants::synchronisation_t direction, position_t pos = {});
    /// DEADLOCK typed CONSTRAINT.
    static expression_t createDeadlock(position_t pos = {});
    /// EXIT, value 0, typed VOID_TYPE.
    static expression_t createExit(position_t pos = {});
    /// DOT of field `index` of `operand` (2147483647: the location of a process).
    static expression_t createDot(expression_t operand, int32_t index, position_t pos = {}, type_t type = {});
    static expression_t createUnary(Constants::node_kind_t kind, expression_t sub, position_t pos = {},
                                    type_t type = {});
    static expression_t createBinary(Constants::node_kind_t kind, expression_t left, expression_t right,
                                     position_t pos = {}, type_t type = {});
    static expression_t createTernary(Constants::node_kind_t kind, expression_t e1, expression_t e2,
                                      expression_t e3, position_t pos = {}, type_t type = {});
    /// A node over `subs` (moved in); its integer value is their number.
    static expression_t createNary(Constants::node_kind_t kind, std::vector<expression_t> subs,
                                   position_t pos = {}, type_t type = {});

    // --- Accessors (need a non-empty handle unless said) -------------------

    bool empty() const { return !data; }
    Constants::node_kind_t getKind() const;
    position_t& getPosition();
    const position_t& getPosition() const;
    type_t getType() const;
    /// Changes the node for every holder.
    void setType(type_t type);
    /// Operand count by kind; for variable-arity kinds the integer value.
    /// 0 for the empty handle and codes above 208.
    /// Throws std::bad_variant_access for a variable-arity node without an integer value.
    uint32_t getSize() const;
    /// Levels of the tree as the factories built it: 1 for a leaf, 0 for the
    /// empty handle. Sub-expressions replaced afterwards are not counted.
    uint32_t getDepth() const;
    /// Sub-expression i (the caller keeps i below the vector's size).
    expression_t& operator[](uint32_t i);
    const expression_t& operator[](uint32_t i) const;
    expression_t& subAt(uint32_t i);
    const expression_t& subAt(uint32_t i) const;
    expression_t get(uint32_t i) const;

    // Value alternatives; each throws std::bad_variant_access when the node
    // holds another one.
    /// The integer; answered as 0/1 unless the node's type is INT.
    int32_t getValue() const;
    int32_t getIndex() const;
    int32_t getRecordIndex() const;
    double getDoubleValue() const;
    Constants::synchronisation_t getSync() const;
    std::string_view getStringValue() const;
    size_t getStringIndex() const;

    /// The symbol an assignable expression denotes, or the empty symbol.
    symbol_t getSymbol() const;

    /// Same node (two empty handles are equal).
    bool operator==(const expression_t& other) const { return data == other.data; }
    bool operator!=(const expression_t& other) const { return data != other.data; }
    /// Node address order; false when either handle is empty.
    bool operator<(const expression_t& other) const;

    // --- Copies and equality ------------------------------------------------

    /// New node sharing the same sub-expression handles (one level).
    expression_t clone() const;
    /// New tree: every entry of the sub-expression vector copied recursively.
    expression_t deepClone() const;
    /// deepClone, with `to` in place of `from` as a node's symbol.
    expression_t substituteSymbol(const symbol_t& from, const symbol_t& to) const;
    /// Every IDENTIFIER of `symbol` replaced by `replacement` (shared, not
    /// copied); untouched leaves stay shared with the input.
    expression_t subst(const symbol_t& symbol, const expression_t& replacement) const;
    /// deepClone, each node's symbol looked up again by name in `frame`, then
    /// in `fallback` (when not empty); a name found in neither leaves no symbol.
    expression_t cloneInFrames(const frame_t& frame, const frame_t& fallback) const;
    /// Structural equality of kind, value, symbol identity and operands;
    /// types and positions are ignored.
    bool equal(const expression_t& other) const;

    // --- Analyses (defined with the document, expression_analysis.cpp) ------

    /// Adds the symbols an assignable expression may denote.
    void collectLvalueSymbols(std::set<symbol_t>& symbols) const;
    /// Adds every symbol evaluating the expression may change.
    void collectChanges(std::set<symbol_t>& changes) const;
    bool changesAnyVariable() const;
    bool changesVariable(const std::set<symbol_t>& symbols) const;
    bool targetsAny(const std::set<symbol_t>& symbols) const;
    /// Adds every symbol evaluating the expression may read; with `randomMarker`
    /// a random call at the top adds the empty symbol.
    void collectReads(std::set<symbol_t>& reads, bool randomMarker = false) const;
    bool readsVariable(const std::set<symbol_t>& symbols) const;
    bool isDynamic() const;
    bool hasDynamicSub() const;
    bool usesFP() const;
    bool usesHybrid() const;
    bool usesClock() const;
    bool containsDeadlock() const;
    bool isTrue() const;

    // --- Printing -----------------------------------------------------------

    /// Writes the expression as model text; `old` writes ASSIGN as " := ".
    /// Throws std::logic_error "Unknown precedence of the expression" for an
    /// operand whose kind has no precedence where one is compared.
    std::ostream& print(std::ostream& os, bool old = false) const;
    /// print() into a fresh stream with default formatting.
    std::string str(bool old = false) const;
    /// Precedence of `kind` (-1 for kinds that never bind).
    /// Throws std::logic_error "Unknown precedence of the expression" for
    /// kinds that have none.
    static int32_t getPrecedence(Constants::node_kind_t kind);

    struct expression_data;

private:
    friend class ExpressionPrinter;
    explicit expression_t(std::shared_ptr<expression_data> data): data{std::move(data)} {}
    static expression_t make(Constants::node_kind_t kind, position_t pos, type_t type);

    std::shared_ptr<expression_data> data;
};

}  // namespace ZOLT
