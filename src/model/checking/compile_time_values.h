#pragma once
// The symbols whose values are known before any state exists: constants,
// constant value parameters of templates and instances, and the variables
// bound by quantifiers and sums. Initialisers, array sizes, range bounds and
// template arguments must read only these.

#include "model/document/document_visitor.h"
#include "model/document/symbol.h"

#include <set>

namespace ZOLT {

class CompileTimeComputableValues : public DocumentVisitor
{
public:
    /// Adds the variable's symbol when its type is constant (whatever the
    /// initialiser and the base type).
    void visitVariable(variable_t& variable) override;
    /// Adds each parameter of the instance that is constant, not a reference
    /// and not a double.
    void visitInstance(instance_t& instance) override;

    void add(const symbol_t& symbol) { symbols.insert(symbol); }
    bool contains(const symbol_t& symbol) const { return symbols.count(symbol) > 0; }

private:
    std::set<symbol_t> symbols;
};

}  // namespace ZOLT
