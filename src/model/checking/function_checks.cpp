// Function bodies: return types, local declarations, statements, the ban on
// dynamic constructs outside edges, and the read and write sets of each
// function that later side-effect and compile-time tests of its calls use.
#include "model/checking/type_checker.h"
#include "model/checking/type_predicates.h"

#include "model/document/collecting_visitors.h"
#include "model/document/declarations.h"
#include "model/document/statement.h"

#include <list>

namespace ZOLT {

using namespace Constants;

namespace {

// Recurses through wrappers until it meets a scalar-like kind: a RANGE or LABEL is judged by the
// type it wraps, a STRUCT by each of its fields. One refused field refuses the whole struct, so a
// struct of an int[0,3] and a clock is rejected through the clock, while a struct without fields
// passes. VOID_TYPE falls to the default and yields false, which is why visitFunction tests for it
// separately.
bool isValidReturnType(const type_t& type)
{
    switch (type.getKind()) {
    case INT: case DOUBLE: case BOOL: case SCALAR: return true;
    case RANGE: case LABEL: return isValidReturnType(type[0]);
    case STRUCT:
        for (uint32_t i = 0; i < type.size(); ++i)
            if (!isValidReturnType(type[i]))
                return false;
        return true;
    default: return false;
    }
}

}  // namespace

void TypeChecker::visitFunction(function_t& function)
{
    // Element 0 of a function type is the return type and the remaining elements are the
    // parameters; the parameter count further down relies on this layout.
    const type_t functionType = function.uid.getType();
    const type_t returnType = functionType[0];
    checkType(returnType, false, false);
    if (!returnType.is(VOID_TYPE) && !isValidReturnType(returnType))
        handleError(returnType, "$Invalid_return_type");

    BlockStatement* body = function.body.get();
    // Without a body the function's changes and depends sets stay as they were.
    if (body == nullptr)
        return;
    // visitReturnStatement reads currentFunction to find the expected return type, so it must be
    // set for the whole walk of the body. It is cleared afterwards so that it does not keep
    // pointing at a function whose check is over.
    currentFunction = &function;
    body->accept(this);
    currentFunction = nullptr;

    std::list<expression_t> dynamic;
    CollectDynamicExpressions collectDynamic{dynamic};
    body->accept(&collectDynamic);
    for (const expression_t& expr : dynamic)
        handleError(expr, "Dynamic constructs are only allowed on edges!");

    // The collectors write straight into the function's own sets, locals included. The erasing
    // below must therefore come after both walks, or the names would be added again.
    CollectChangesVisitor collectChanges{function.changes};
    body->accept(&collectChanges);
    CollectDependenciesVisitor collectDependencies{function.depends};
    body->accept(&collectDependencies);

    // What a call may change or read outside the function: locals and
    // parameters do not count.
    for (const variable_t& variable : function.variables) {
        function.changes.erase(variable.uid);
        function.depends.erase(variable.uid);
    }
    // The parameters occupy the first slots of the body's frame. For a function type of size 3
    // there are two parameters, so frame[0] and frame[1] are erased. The loop also stops at the
    // number of declared symbols, so a shorter frame is never indexed past its end.
    const uint32_t parameters = functionType.size() - 1;
    const uint32_t declared = body->frame == frame_t{} ? 0 : body->frame.getSize();
    for (uint32_t i = 0; i < parameters && i < declared; ++i) {
        function.changes.erase(body->frame[i]);
        function.depends.erase(body->frame[i]);
    }
}

// Declarations come before statements, so the initialisers are checked and replaced by the time
// the statements are visited. Null statements are skipped, and the results of the nested visits
// are ignored: problems are reported through handleError, not through the returned 0.
int32_t TypeChecker::visitBlockStatement(BlockStatement* stat)
{
    const uint32_t declared = stat->frame == frame_t{} ? 0 : stat->frame.getSize();
    for (uint32_t i = 0; i < declared; ++i) {
        symbol_t symbol = stat->frame[i];
        const type_t type = symbol.getType();
        checkType(type, false, false);
        // A symbol without variable data, without an initialiser or with one that failed its own
        // check needs nothing more; stopping at the failure avoids a second error on the same
        // expression.
        auto* variable = static_cast<variable_t*>(symbol.getData());
        if (variable == nullptr || variable->init.empty() || !checkExpression(variable->init))
            continue;
        // Local initialisers run with the call: they need not be known before it.
        if (variable->init.changesAnyVariable())
            handleError(variable->init, "$Initialiser_must_be_side-effect_free");
        else
            variable->init = checkInitialiser(type, variable->init);
    }
    for (auto& statement : *stat)
        if (statement)
            statement->accept(this);
    return 0;
}

int32_t TypeChecker::visitEmptyStatement(EmptyStatement*) { return 0; }

int32_t TypeChecker::visitExprStatement(ExprStatement* stat)
{
    checkAssignmentExpression(stat->expr);
    return 0;
}

int32_t TypeChecker::visitAssertStatement(AssertStatement* stat)
{
    if (checkExpression(stat->expr) && stat->expr.changesAnyVariable())
        handleError(stat->expr, "$Assertion_must_be_side-effect_free");
    return 0;
}

int32_t TypeChecker::visitForStatement(ForStatement* stat)
{
    // Both init and step may be left empty, since checkAssignmentExpression accepts an empty
    // expression.
    checkAssignmentExpression(stat->init);
    if (checkExpression(stat->condition))
        checkConditionalExpression(stat->condition);
    checkAssignmentExpression(stat->step);
    return stat->body ? stat->body->accept(this) : 0;
}

int32_t TypeChecker::visitIterationStatement(IterationStatement* stat)
{
    const type_t type = stat->symbol.getType();
    checkType(type, false, false);
    // Being an integer is not enough, because the loop needs a finite set to run over: int[0,3]
    // passes both tests, while a plain int passes the first and then gets "$Range_expected".
    if (type.is(SCALAR) || type.is(INT)) {
        if (!type.is(RANGE))
            handleError(type, "$Range_expected");
    } else {
        handleError(type, "$Scalar_set_or_integer_expected");
    }
    return stat->body ? stat->body->accept(this) : 0;
}

int32_t TypeChecker::visitWhileStatement(WhileStatement* stat)
{
    if (checkExpression(stat->condition))
        checkConditionalExpression(stat->condition);
    return stat->body ? stat->body->accept(this) : 0;
}

int32_t TypeChecker::visitDoWhileStatement(DoWhileStatement* stat)
{
    if (checkExpression(stat->condition))
        checkConditionalExpression(stat->condition);
    return stat->body ? stat->body->accept(this) : 0;
}

int32_t TypeChecker::visitIfStatement(IfStatement* stat)
{
    if (checkExpression(stat->condition))
        checkConditionalExpression(stat->condition);
    if (stat->thenStatement)
        stat->thenStatement->accept(this);
    if (stat->elseStatement)
        stat->elseStatement->accept(this);
    return 0;
}

int32_t TypeChecker::visitReturnStatement(ReturnStatement* stat)
{
    if (stat->value.empty())
        return 0;
    checkExpression(stat->value);
    // Runs even when the value failed its own check.
    if (currentFunction != nullptr)
        checkParameterCompatible(currentFunction->uid.getType()[0], stat->value);
    return 0;
}

// Used for statements, for-loop parts and edge updates. An expression must yield a value or be
// void, so a call to a void function is accepted. A value that goes unused is handed to
// checkIgnoredValue, whose outcome does not alter the result.
bool TypeChecker::checkAssignmentExpression(expression_t expr)
{
    if (expr.empty())
        return true;
    if (!checkExpression(expr))
        return false;
    if (!isValueType(expr.getType()) && !isVoid(expr)) {
        handleError(expr, "$Invalid_assignment_expression");
        return false;
    }
    // The constant 1 is how an empty update or step is written.
    if (expr.getKind() == CONSTANT && isIntegral(expr) && expr.getValue() == 1)
        return true;
    checkIgnoredValue(expr);
    return true;
}

// Expects an expression that checkExpression has already accepted, because it looks only at the
// resulting type. Constraints are allowed beside integral values, so a condition may compare
// clocks.
bool TypeChecker::checkConditionalExpression(expression_t expr)
{
    if (isIntegral(expr) || isConstraint(expr))
        return true;
    handleError(expr, "$Boolean_expected");
    return false;
}

}  // namespace ZOLT
