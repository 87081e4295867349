// Functions and their statements. Besides building, the rules that need no
// types are checked here: returns against the declared result, a missing
// final return, direct recursion.

#include <algorithm>

#include "model/builders/statement_builder.h"
#include "model/document/document.h"

namespace ZOLT {

using namespace Constants;

namespace {

type_t returnTypeOf(const function_t& function)
{
    const type_t type = function.uid.getType();
    return type.empty() || type.size() == 0 ? type_t{} : type[0];
}

/// An iteration statement still waiting for its body.
IterationStatement* openIteration(Statement* statement)
{
    auto* iteration = dynamic_cast<IterationStatement*>(statement);
    // A missing body is the mark: iteration_begin appends the statement without one and
    // iteration_end fills it in.
    return iteration != nullptr && !iteration->body ? iteration : nullptr;
}

}  // namespace

// --- Functions -----------------------------------------------------------------------

void StatementBuilder::dropFunction()
{
    // Only the pointer is cleared; the record belongs to the builder above. refusedBlocks holds
    // plain pointers into blockStack and must go with it. Scopes are not closed here, so both
    // callers use resetScopes themselves.
    currentFunction = nullptr;
    blockStack.clear();
    refusedBlocks.clear();
    detachedBody.reset();
    inFunction = false;
}

void StatementBuilder::decl_func_begin(const char* name)
{
    // A function left open by a syntax error ends here, with every scope it
    // left behind, so that this one is declared where it belongs.
    if (currentFunction != nullptr || inFunction)
        dropFunction();
    resetScopes(declarationDepth);

    type_t result = popType();
    std::vector<type_t> parameterTypes;
    std::vector<std::string> parameterNames;
    for (const symbol_t& parameter : parameterFrame) {
        parameterTypes.push_back(parameter.getType());
        parameterNames.push_back(parameter.getName());
    }
    type_t type = type_t::createFunction(result, parameterTypes, parameterNames, currentPosition());

    // Recorded before the function's own scope is pushed, so that decl_func_end returns to the
    // depth outside it.
    functionDepth = scopeDepth();
    inFunction = true;
    bool fresh = true;
    try {
        // When a refusal leaves currentFunction null, the body goes to detachedBody; a duplicate
        // name still gets a record of its own and is built normally.
        fresh = addFunction(type, name, position_t::unknown());
    } catch (const NotSupportedException& refusal) {
        handleError(TypeException{refusal.what()});
    } catch (const TypeException& error) {
        handleError(error);
    }
    if (!fresh)
        handleError(duplicate_definition_error(name));

    frame_t frame = frame_t::createFrame(innermostFrame());
    pushFrame(frame);
    parameterFrame.moveTo(frame);
    // The outermost body is not put on blockStack; currentBlock falls back to it when no inner
    // block is open.
    auto body = std::make_unique<BlockStatement>(frame_t{frame});
    if (currentFunction != nullptr)
        currentFunction->body = std::move(body);
    else
        detachedBody = std::move(body);
}

void StatementBuilder::decl_func_end()
{
    // Blocks still open here are discarded, not appended, so their statements do not count for the
    // return check.
    blockStack.clear();
    refusedBlocks.clear();
    if (currentFunction != nullptr && !returnTypeOf(*currentFunction).is(VOID_TYPE) &&
        !(currentFunction->body && currentFunction->body->returns()))
        handleError(TypeException{"$Return_statement_expected"});
    if (inFunction)
        resetScopes(functionDepth);
    dropFunction();
}

// --- Blocks -----------------------------------------------------------------------

BlockStatement* StatementBuilder::currentBlock()
{
    if (!blockStack.empty())
        return blockStack.back().get();
    if (currentFunction != nullptr && currentFunction->body)
        return currentFunction->body.get();
    return detachedBody.get();
}

void StatementBuilder::appendStatement(std::unique_ptr<Statement> statement)
{
    if (BlockStatement* block = currentBlock(); block != nullptr)
        block->push(std::move(statement));
}

std::unique_ptr<Statement> StatementBuilder::popStatement()
{
    BlockStatement* block = currentBlock();
    if (block != nullptr && !block->statements.empty())
        return block->pop();
    // An empty statement instead of null lets the compound statements use their parts without a
    // check.
    return std::make_unique<EmptyStatement>();
}

void StatementBuilder::openBlock()
{
    frame_t frame = frame_t::createFrame(innermostFrame());
    pushFrame(frame);
    blockStack.push_back(std::make_unique<BlockStatement>(std::move(frame)));
}

std::unique_ptr<BlockStatement> StatementBuilder::closeBlock()
{
    std::unique_ptr<BlockStatement> block = std::move(blockStack.back());
    blockStack.pop_back();
    // The caller may destroy the block, so its plain pointer must not stay in refusedBlocks.
    if (!refusedBlocks.empty() && refusedBlocks.back() == block.get())
        refusedBlocks.pop_back();
    closeScope(block->frame);
    return block;
}

void StatementBuilder::block_begin() { openBlock(); }

void StatementBuilder::block_end()
{
    if (blockStack.empty())
        return;
    // closeBlock runs before appendStatement looks up the current block, so the block lands in the
    // one around it and not in itself.
    appendStatement(closeBlock());
}

// --- Statements -----------------------------------------------------------------------

void StatementBuilder::empty_statement() { appendStatement(std::make_unique<EmptyStatement>()); }

void StatementBuilder::expr_statement() { appendStatement(std::make_unique<ExprStatement>(popExpression())); }

void StatementBuilder::assert_statement() { appendStatement(std::make_unique<AssertStatement>(popExpression())); }

// The begin calls of for, while, do-while and if do nothing: expressions wait on the expression
// stack and bodies in the current block until the end call collects them.
void StatementBuilder::for_begin() {}

void StatementBuilder::for_end()
{
    std::unique_ptr<Statement> body = popStatement();
    // Popped in reverse of the order written: step is on top, init at the bottom.
    expression_t step = popExpression();
    expression_t condition = popExpression();
    expression_t init = popExpression();
    appendStatement(
        std::make_unique<ForStatement>(std::move(init), std::move(condition), std::move(step), std::move(body)));
}

void StatementBuilder::iteration_begin(const char* name)
{
    type_t type = popType();
    if (!type.is(CONSTANT))
        type = type.createPrefix(CONSTANT);  // the loop variable is not assignable
    frame_t frame = frame_t::createFrame(innermostFrame());
    pushFrame(frame);
    symbol_t variable;
    try {
        // A null record or a TypeException leaves variable unset, which the test after the catch
        // makes good by adding the name to the loop's frame.
        if (variable_t* record = declareVariable(type, name, {}); record != nullptr)
            variable = record->uid;
    } catch (const TypeException& error) {
        handleError(error);
    }
    // Refused by the builder above: the body still sees its variable.
    if (variable == symbol_t{})
        variable = frame.addSymbol(name, type, position_t::unknown());
    appendStatement(std::make_unique<IterationStatement>(frame, variable, nullptr));
}

void StatementBuilder::iteration_end(const char*)
{
    BlockStatement* block = currentBlock();
    std::unique_ptr<Statement> body;
    // With two nested loops, the inner one already has its body when the outer ends, so it is
    // taken as the outer body. If the last statement is the open loop itself, no body was built
    // and an empty one is used.
    if (block != nullptr && !block->statements.empty() && openIteration(block->back()) == nullptr)
        body = block->pop();
    IterationStatement* iteration =
        block != nullptr && !block->statements.empty() ? openIteration(block->back()) : nullptr;
    // No open loop is found when iteration_begin ran outside a function and its statement was
    // dropped; the scope it pushed still has to go.
    if (iteration == nullptr) {
        popFrame();
        return;
    }
    iteration->body = body ? std::move(body) : std::make_unique<EmptyStatement>();
    closeScope(iteration->frame);
}

void StatementBuilder::while_begin() {}

void StatementBuilder::while_end()
{
    std::unique_ptr<Statement> body = popStatement();
    appendStatement(std::make_unique<WhileStatement>(popExpression(), std::move(body)));
}

void StatementBuilder::do_while_begin() {}

void StatementBuilder::do_while_end()
{
    std::unique_ptr<Statement> body = popStatement();
    appendStatement(std::make_unique<DoWhileStatement>(std::move(body), popExpression()));
}

void StatementBuilder::if_begin() {}
void StatementBuilder::if_condition() {}
void StatementBuilder::if_then() {}

void StatementBuilder::if_end(bool hasElse)
{
    // The else branch was appended last, so it is taken first; swapping these lines would exchange
    // the branches. Null means no else, unlike an empty one.
    std::unique_ptr<Statement> otherwise = hasElse ? popStatement() : nullptr;
    std::unique_ptr<Statement> then = popStatement();
    appendStatement(std::make_unique<IfStatement>(popExpression(), std::move(then), std::move(otherwise)));
}

void StatementBuilder::return_statement(bool hasValue)
{
    if (currentFunction == nullptr) {
        // A detached body has no declared result to check against, but its return is still built.
        if (detachedBody == nullptr) {
            handleError(TypeException{"$Cannot_return_outside_of_function_declaration"});
            return;
        }
    } else {
        const bool returnsVoid = returnTypeOf(*currentFunction).is(VOID_TYPE);
        if (hasValue && returnsVoid)
            handleError(TypeException{"$return_with_a_value_in_function_returning_void"});
        else if (!hasValue && !returnsVoid)
            handleError(TypeException{"$return_with_no_value_in_function_returning_non-void"});
    }
    // Reached after a mismatch is reported as well, so the value is popped and the block still
    // holds a return.
    appendStatement(std::make_unique<ReturnStatement>(hasValue ? popExpression() : expression_t{}));
}

void StatementBuilder::expr_call_begin()
{
    ExpressionBuilder::expr_call_begin();
    if (currentFunction == nullptr || expressions.empty() || expressions.back().empty())
        return;
    // Symbols are compared, not names, and only with the function being built, so a cycle through
    // another function is not noticed here.
    if (expressions.back().getSymbol() == currentFunction->uid)
        handleError(TypeException{"$Recursion_is_not_allowed"});
}

// --- Refused statements -------------------------------------------------------------------

void StatementBuilder::openRefusedBlock()
{
    openBlock();
    refusedBlocks.push_back(blockStack.back().get());
}

void StatementBuilder::closeRefusedBlock()
{
    if (refusedBlocks.empty())
        return;
    BlockStatement* refused = refusedBlocks.back();
    auto open = std::find_if(blockStack.begin(), blockStack.end(),
                             [&](const std::unique_ptr<BlockStatement>& block) { return block.get() == refused; });
    // Without this exit the loop below would run past the bottom of blockStack looking for a block
    // that is gone.
    if (open == blockStack.end()) {
        refusedBlocks.pop_back();
        return;
    }
    // Blocks a syntax error left open inside it go with it.
    while (blockStack.back().get() != refused)
        closeBlock();
    // The result is discarded, which destroys the refused statements; closeBlock also removes the
    // entry from refusedBlocks.
    closeBlock();
}

void StatementBuilder::break_statement()
{
    appendStatement(std::make_unique<EmptyStatement>());
    notSupported("break_statement");
}

void StatementBuilder::continue_statement()
{
    appendStatement(std::make_unique<EmptyStatement>());
    notSupported("continue_statement");
}

void StatementBuilder::switch_begin()
{
    // The value has no statement to go to, but must leave the expression stack. The block opened
    // next collects the statements up to switch_end.
    popExpression();  // the switch's value
    openRefusedBlock();
    notSupported("switch_begin");
}

void StatementBuilder::switch_end()
{
    // Closed first, so that the empty statement goes into the surrounding block and is not dropped
    // with the refused one.
    closeRefusedBlock();
    appendStatement(std::make_unique<EmptyStatement>());
}

void StatementBuilder::case_begin()
{
    popExpression();  // the case's value
    // Not reported: the switch around it already was.
    openRefusedBlock();
}

void StatementBuilder::case_end() { closeRefusedBlock(); }
void StatementBuilder::default_begin() { openRefusedBlock(); }
void StatementBuilder::default_end() { closeRefusedBlock(); }

}  // namespace ZOLT
