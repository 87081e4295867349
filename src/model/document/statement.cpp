/*
 * Implements how statements are built, owned, visited and asked whether they return. Constructors
 * move their parts in, so a compound statement becomes the owner of its sub-statements and
 * destroys them with itself. A block grows and shrinks at its end through push and pop. The
 * returns answers are worked out by asking sub-statements in turn, and accept hands each object to
 * the visitor operation chosen for its class.
 */
#include "model/document/statement.h"

#include "model/document/statement_visitor.h"

namespace ZOLT {

// In each initialiser the inner name is the parameter, which hides the member of the same name.
// The constructor body, by contrast, could only see the moved-from parameters under these names.
ForStatement::ForStatement(expression_t&& init, expression_t&& condition, expression_t&& step,
                           std::unique_ptr<Statement>&& body):
    init{std::move(init)}, condition{std::move(condition)}, step{std::move(step)}, body{std::move(body)}
{}

IterationStatement::IterationStatement(frame_t frame, symbol_t symbol, std::unique_ptr<Statement> body):
    frame{std::move(frame)}, symbol{std::move(symbol)}, body{std::move(body)}
{}

WhileStatement::WhileStatement(expression_t&& condition, std::unique_ptr<Statement>&& body):
    condition{std::move(condition)}, body{std::move(body)}
{}

DoWhileStatement::DoWhileStatement(std::unique_ptr<Statement>&& body, expression_t&& condition):
    body{std::move(body)}, condition{std::move(condition)}
{}

BlockStatement::BlockStatement(frame_t&& frame): frame{std::move(frame)} {}

// By the time this runs for a derived block, the derived members are gone already: a switch has
// lost its condition, an external body its library share. The declarations base is destroyed after
// it.
BlockStatement::~BlockStatement()
{
    // The frame goes first, then the statements front to back.
    frame = frame_t{};
    // The standard leaves open in which order a vector destroys its elements, so each one is reset
    // by hand to fix the order.
    for (auto& stat : statements)
        stat.reset();
}

// The address is stored as given, with no check. A library_t cannot be copied, so a caller that
// wants to keep its own share passes the result of share() and not the object itself.
ExternalBlockStatement::ExternalBlockStatement(frame_t&& frame, void* functionAddress, bool returnsValue,
                                               library_t library):
    BlockStatement{std::move(frame)}, functionAddress{functionAddress}, returnsValue{returnsValue},
    library{std::move(library)}
{}

SwitchStatement::SwitchStatement(frame_t&& frame, expression_t&& condition):
    BlockStatement{std::move(frame)}, condition{std::move(condition)}
{}

CaseStatement::CaseStatement(frame_t&& frame, expression_t&& value):
    BlockStatement{std::move(frame)}, value{std::move(value)}
{}

DefaultStatement::DefaultStatement(frame_t&& frame): BlockStatement{std::move(frame)} {}

IfStatement::IfStatement(expression_t&& condition, std::unique_ptr<Statement>&& thenStatement,
                         std::unique_ptr<Statement>&& elseStatement):
    condition{std::move(condition)}, thenStatement{std::move(thenStatement)}, elseStatement{std::move(elseStatement)}
{}

// --- Block operations ----------------------------------------------------------------------

void BlockStatement::push(std::unique_ptr<Statement>&& stat) { statements.push_back(std::move(stat)); }

// The pointer is borrowed. It survives later pushes, because a growing vector moves the owning
// pointers and not the statements, but it dangles once the statement is destroyed.
Statement* BlockStatement::back() { return statements.back().get(); }

std::unique_ptr<Statement> BlockStatement::pop()
{
    // Ownership has to leave the slot before pop_back, which would otherwise delete the statement
    // together with its slot.
    std::unique_ptr<Statement> last = std::move(statements.back());
    statements.pop_back();
    return last;
}

// --- returns -------------------------------------------------------------------------------

bool DoWhileStatement::returns() const { return body->returns(); }

// Only the last statement is asked: a block holding "return;" followed by an expression statement
// gives false. The emptiness test must come first because back() needs an element, and a null last
// slot counts as not returning.
bool BlockStatement::returns() const { return !statements.empty() && statements.back() && statements.back()->returns(); }

bool IfStatement::returns() const
{
    // Without an else branch control can run past the statement, so the answer is false even if
    // the then branch returns. The then branch is used without a null test and must be present.
    return thenStatement->returns() && elseStatement && elseStatement->returns();
}

// --- accept ----------------------------------------------------------------------------------

int32_t EmptyStatement::accept(StatementVisitor* visitor) { return visitor->visitEmptyStatement(this); }
// Every class needs its own override, even where the text looks alike, because the visitor
// operation is named per class. The visitor's result is passed back unchanged, and the visitor
// pointer must not be null.
int32_t ExprStatement::accept(StatementVisitor* visitor) { return visitor->visitExprStatement(this); }
int32_t AssertStatement::accept(StatementVisitor* visitor) { return visitor->visitAssertStatement(this); }
int32_t ForStatement::accept(StatementVisitor* visitor) { return visitor->visitForStatement(this); }
int32_t IterationStatement::accept(StatementVisitor* visitor) { return visitor->visitIterationStatement(this); }
int32_t WhileStatement::accept(StatementVisitor* visitor) { return visitor->visitWhileStatement(this); }
int32_t DoWhileStatement::accept(StatementVisitor* visitor) { return visitor->visitDoWhileStatement(this); }
int32_t BlockStatement::accept(StatementVisitor* visitor) { return visitor->visitBlockStatement(this); }
// The visitor receives a plain BlockStatement pointer here, so it needs a dynamic_cast to
// recognise an external body and reach its function address.
int32_t ExternalBlockStatement::accept(StatementVisitor* visitor) { return visitor->visitBlockStatement(this); }
int32_t SwitchStatement::accept(StatementVisitor* visitor) { return visitor->visitSwitchStatement(this); }
// Cases, like switches and defaults, are blocks by inheritance but go to their own operation, so
// code placed in visitBlockStatement is not reached for them from here.
int32_t CaseStatement::accept(StatementVisitor* visitor) { return visitor->visitCaseStatement(this); }
int32_t DefaultStatement::accept(StatementVisitor* visitor) { return visitor->visitDefaultStatement(this); }
int32_t IfStatement::accept(StatementVisitor* visitor) { return visitor->visitIfStatement(this); }
int32_t BreakStatement::accept(StatementVisitor* visitor) { return visitor->visitBreakStatement(this); }
int32_t ContinueStatement::accept(StatementVisitor* visitor) { return visitor->visitContinueStatement(this); }
int32_t ReturnStatement::accept(StatementVisitor* visitor) { return visitor->visitReturnStatement(this); }

}  // namespace ZOLT
