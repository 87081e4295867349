/*
 * Walks statement trees by calling accept on sub-statements with the same visitor, so control
 * alternates between the tree and the visit methods. The first class supplies the descent and
 * passes a result back up; the second hands over the expressions a statement holds before
 * descending further. Switch, case and default share the block walk through a virtual call, so
 * overriding visitBlockStatement changes all four. No state is kept between calls, so a subclass
 * that gathers something must store it itself.
 */
#include "model/document/statement_visitor.h"

#include "model/document/declarations.h"
#include "model/document/statement.h"

namespace ZOLT {

// --- AbstractStatementVisitor ---------------------------------------------------------

int32_t AbstractStatementVisitor::visitEmptyStatement(EmptyStatement* stat) { return visitStatement(stat); }
int32_t AbstractStatementVisitor::visitExprStatement(ExprStatement* stat) { return visitStatement(stat); }
int32_t AbstractStatementVisitor::visitAssertStatement(AssertStatement* stat) { return visitStatement(stat); }
int32_t AbstractStatementVisitor::visitBreakStatement(BreakStatement* stat) { return visitStatement(stat); }
int32_t AbstractStatementVisitor::visitContinueStatement(ContinueStatement* stat) { return visitStatement(stat); }
int32_t AbstractStatementVisitor::visitReturnStatement(ReturnStatement* stat) { return visitStatement(stat); }

// The body is used without a null test, as in the while and do-while forms, so these loops may be
// visited only once their body is set.
int32_t AbstractStatementVisitor::visitForStatement(ForStatement* stat) { return stat->body->accept(this); }

int32_t AbstractStatementVisitor::visitIterationStatement(IterationStatement* stat)
{
    // The body is missing only while the loop is still being read.
    return stat->body ? stat->body->accept(this) : 0;
}

int32_t AbstractStatementVisitor::visitWhileStatement(WhileStatement* stat) { return stat->body->accept(this); }

int32_t AbstractStatementVisitor::visitDoWhileStatement(DoWhileStatement* stat)
{
    return stat->body->accept(this);
}

// Each sub-statement overwrites the result: sub-results 1, 2, 0 give 0. A subclass that needs a
// sum or the first failure has to override this method. Null entries are skipped and leave the
// result as it was.
int32_t AbstractStatementVisitor::visitBlockStatement(BlockStatement* stat)
{
    int32_t result = 0;
    for (auto& sub : *stat)
        if (sub)
            result = sub->accept(this);
    return result;
}

int32_t AbstractStatementVisitor::visitSwitchStatement(SwitchStatement* stat) { return visitBlockStatement(stat); }
int32_t AbstractStatementVisitor::visitCaseStatement(CaseStatement* stat) { return visitBlockStatement(stat); }
int32_t AbstractStatementVisitor::visitDefaultStatement(DefaultStatement* stat) { return visitBlockStatement(stat); }

// The then branch must be present. When there is an else branch its result replaces that of the
// then branch, though both are walked.
int32_t AbstractStatementVisitor::visitIfStatement(IfStatement* stat)
{
    int32_t result = stat->thenStatement->accept(this);
    if (stat->elseStatement)
        result = stat->elseStatement->accept(this);
    return result;
}

int32_t AbstractStatementVisitor::visitStatement(Statement*) { return 0; }

// --- ExpressionVisitor ---------------------------------------------------------------------

int32_t ExpressionVisitor::visitExprStatement(ExprStatement* stat)
{
    // Returns without calling visitStatement, so in this class a subclass's override of that
    // catch-all is not reached for expression, assert or return statements.
    visitExpression(stat->expr);
    return 0;
}

int32_t ExpressionVisitor::visitAssertStatement(AssertStatement* stat)
{
    visitExpression(stat->expr);
    return 0;
}

int32_t ExpressionVisitor::visitReturnStatement(ReturnStatement* stat)
{
    visitExpression(stat->value);
    return 0;
}

int32_t ExpressionVisitor::visitForStatement(ForStatement* stat)
{
    visitExpression(stat->init);
    visitExpression(stat->condition);
    visitExpression(stat->step);
    return stat->body->accept(this);
}

int32_t ExpressionVisitor::visitWhileStatement(WhileStatement* stat)
{
    visitExpression(stat->condition);
    return stat->body->accept(this);
}

int32_t ExpressionVisitor::visitDoWhileStatement(DoWhileStatement* stat)
{
    visitExpression(stat->condition);
    return stat->body->accept(this);
}

// Unlike the inherited version, this one discards the results of both branches and returns 0.
int32_t ExpressionVisitor::visitIfStatement(IfStatement* stat)
{
    visitExpression(stat->condition);
    stat->thenStatement->accept(this);
    if (stat->elseStatement)
        stat->elseStatement->accept(this);
    return 0;
}

int32_t ExpressionVisitor::visitBlockStatement(BlockStatement* stat)
{
    // The frame must be a non-empty handle. Symbols without user data are skipped; the cast takes
    // all other data to be a variable_t, so a block's frame must hold no symbol that carries a
    // different record.
    for (auto& symbol : stat->frame) {
        if (auto* variable = static_cast<variable_t*>(symbol.getData()))
            visitExpression(variable->init);
    }
    for (auto& sub : *stat)
        if (sub)
            sub->accept(this);
    return 0;
}

int32_t ExpressionVisitor::visitSwitchStatement(SwitchStatement* stat)
{
    visitExpression(stat->condition);
    // Goes through the block walk and not straight to the statements, so initialisers of variables
    // declared in the switch's own frame are handed over too, after the condition.
    return visitBlockStatement(stat);
}

int32_t ExpressionVisitor::visitCaseStatement(CaseStatement* stat)
{
    visitExpression(stat->value);
    return visitBlockStatement(stat);
}

int32_t ExpressionVisitor::visitDefaultStatement(DefaultStatement* stat) { return visitBlockStatement(stat); }

}  // namespace ZOLT
