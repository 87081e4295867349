/*
 * Hands each visited expression to the matching collector or test and adds the finds to the
 * caller's container, without clearing it.
 */
#include "model/document/collecting_visitors.h"

namespace ZOLT {

void CollectChangesVisitor::visitExpression(expression_t expr) { expr.collectChanges(changes); }

void CollectDependenciesVisitor::visitExpression(expression_t expr) { expr.collectReads(dependencies, false); }

void CollectDynamicExpressions::visitExpression(expression_t expr)
{
    if (expr.isDynamic() || expr.hasDynamicSub())
        expressions.push_back(std::move(expr));
}

}  // namespace ZOLT
