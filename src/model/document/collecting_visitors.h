#pragma once
// Expression visitors that collect, over a statement tree, the symbols the
// statements may change or read and the expressions that use dynamic-process
// constructs. Each fills a container owned by the caller, which must outlive
// the visitor; running one again adds to what is there.

#include "model/document/expression.h"
#include "model/document/statement_visitor.h"
#include "model/document/symbol.h"

#include <list>
#include <set>

namespace ZOLT {

/// Adds what expression_t::collectChanges finds in each expression.
class CollectChangesVisitor : public ExpressionVisitor
{
public:
    explicit CollectChangesVisitor(std::set<symbol_t>& changes): changes{changes} {}
    void visitExpression(expression_t expr) override;

protected:
    std::set<symbol_t>& changes;
};

/// Adds what expression_t::collectReads finds in each expression (no random marker).
class CollectDependenciesVisitor : public ExpressionVisitor
{
public:
    explicit CollectDependenciesVisitor(std::set<symbol_t>& dependencies): dependencies{dependencies} {}
    void visitExpression(expression_t expr) override;

protected:
    std::set<symbol_t>& dependencies;
};

/// Appends each expression that is dynamic or has a dynamic sub-expression.
class CollectDynamicExpressions : public ExpressionVisitor
{
public:
    explicit CollectDynamicExpressions(std::list<expression_t>& expressions): expressions{expressions} {}
    void visitExpression(expression_t expr) override;

protected:
    std::list<expression_t>& expressions;
};

}  // namespace ZOLT
