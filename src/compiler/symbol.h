#pragma once
// The compiler's view of declared names: a tree of Symbols mirroring scopes
// and shapes. The root is the global scope; a declaration's children are its
// elements (arrays: one unnamed element symbol) or fields (records); a
// function's children are its return value and its locals; a process's
// children are its parameters and local declarations.
//
// The variable layout writes where each symbol's cells lie (offset relative to
// the parent, size, array bounds); the expression compiler and the analyses
// read them back. A Symbol is also a statement visitor: visiting a function
// body adds the body's declarations and iteration variables as children.
//
// Always created through std::make_shared (setScope relies on
// shared_from_this). A symbol owns its children; plain pointers handed out
// stay valid while the tree lives.

#include "model/document/expression.h"
#include "model/document/statement_visitor.h"
#include "model/document/symbol.h"
#include "model/document/type.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

namespace ZOLT {
struct variable_t;
struct function_t;
struct instance_t;
struct template_t;
}  // namespace ZOLT

class Symbol : public std::enable_shared_from_this<Symbol>, public ZOLT::AbstractStatementVisitor {
public:
    Symbol() = default;
    Symbol(std::string name, ZOLT::type_t type) : name(std::move(name)), type(std::move(type)) {}
    ~Symbol() override;
    Symbol(const Symbol&) = delete;
    Symbol& operator=(const Symbol&) = delete;

    std::string name;
    ZOLT::type_t type;
    ZOLT::expression_t initialiser;
    bool hasInitialiser = false;
    bool isParameter = false;
    bool ref = false;
    int32_t lower = 0;
    int32_t upper = 0;
    int32_t returnCell = 0;
    int32_t size = 0;
    int32_t index = -1;
    ZOLT::symbol_t symbol;
    int32_t offset = 0;
    /// The model symbol whose user data is this declaration's record (empty
    /// when none); read through the typed accessors below.
    ZOLT::symbol_t data;
    std::shared_ptr<Symbol> firstChild;
    Symbol* lastChild = nullptr;
    std::shared_ptr<Symbol> next;
    Symbol* parent = nullptr;

    /// The declaration records, null when `data` is not of that kind.
    ZOLT::variable_t* variableRecord() const;
    ZOLT::function_t* functionRecord() const;
    ZOLT::instance_t* instanceRecord() const;

    /// A fresh child appended after the last one.
    Symbol* addChild(const std::string& name, ZOLT::type_t type);
    /// The symbol for a declaration of `type`, or null for types that declare
    /// nothing (void adds a child all the same).
    Symbol* addSymbol(const std::string& name, ZOLT::type_t type, ZOLT::symbol_t data);
    /// One addSymbol per symbol of the frame, with index and model symbol set.
    void addFrame(const ZOLT::frame_t& frame);
    /// The process symbol of an instance of a dynamic template.
    Symbol* addInstance(ZOLT::template_t& templ);

    /// The first child compiling `s` here or in an enclosing scope; null when none.
    Symbol* find(const ZOLT::symbol_t& s);
    /// The first child with this index, or null.
    Symbol* getChild(int32_t index) const;
    /// Stores the absolute cell number relative to the ancestors.
    void setOffset(int32_t absolute);
    /// The absolute first cell.
    int32_t getOffset() const;

    /// One line per symbol, children indented by four blanks.
    void print(std::ostream& out, const std::string& prefix) const;
    /// The whole tree from the root.
    void printTree(std::ostream& out) const;

    int32_t visitIterationStatement(ZOLT::IterationStatement* stat) override;
    int32_t visitBlockStatement(ZOLT::BlockStatement* stat) override;

private:
    void addInstanceMembers(Symbol* into, ZOLT::instance_t& instance);
};

/// The type with every reference prefix removed (prefixes rebuilt around).
ZOLT::type_t removeReferences(const ZOLT::type_t& type);
/// Whether a declaration of this type holds data (has an initialiser).
bool typeHoldsData(const ZOLT::type_t& type);
