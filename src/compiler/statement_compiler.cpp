// Function bodies: the statement compiler (one visitor over a body), the
// initialisation of local variables, and the function compiler's remaining
// steps (read/write sets, hook lists).
//
// Loops and branches are laid out with forward jumps emitted with operand 0
// and patched once the target address is known.

#include "compiler/program.h"
#include "compiler/symbol.h"
#include "compiler/system_compiler.h"
#include "model/document/declarations.h"
#include "model/document/statement.h"
#include "model/document/statement_visitor.h"
#include "runtime/access_analysis.h"
#include "runtime/errors.h"
#include "runtime/system.h"
#include "runtime/variable.h"

#include <cstring>
#include <limits>

using namespace ZOLT::Constants;
using ZOLT::expression_t;
using ZOLT::position_t;
using ZOLT::type_t;

namespace {

constexpr const char* unsupportedStatement = "$Statement_not_supported";

// Emits the code of one function body into the compiler's current program. Visiting order is code
// order, since each method appends at the end. The int32_t results carry no information: each
// method returns 0, or throws for a statement that is refused.
class CompilerVisitor : public ZOLT::StatementVisitor {
public:
    explicit CompilerVisitor(SystemCompiler& compiler) : c(compiler), program(compiler.getProgram()) {}

    int32_t visitEmptyStatement(ZOLT::EmptyStatement*) override { return 0; }

    int32_t visitExprStatement(ZOLT::ExprStatement* stat) override
    {
        c.compileExpressionCode(stat->expr);
        // Expression code leaves its result on the stack; a statement has no use for it, and
        // without the Pop the stack would grow with each execution.
        program.emit(stat->expr.getPosition(), Opcode::Pop);
        return 0;
    }

    int32_t visitAssertStatement(ZOLT::AssertStatement* stat) override
    {
        c.compileValue(stat->expr);
        program.emit(stat->expr.getPosition(), Opcode::Assert);
        return 0;
    }

    // Lays out init, condition, exit jump, body, step and a jump back to the condition. The
    // results of init and step are popped, so every test of the condition starts at the same stack
    // height.
    int32_t visitForStatement(ZOLT::ForStatement* stat) override
    {
        c.compileExpressionCode(stat->init);
        program.emit(stat->init.getPosition(), Opcode::Pop);
        const uint32_t loop = program.label();
        c.compileValue(stat->condition);
        const uint32_t exit = jumpForward(Opcode::Jmpz, stat->condition.getPosition());
        stat->body->accept(this);
        c.compileExpressionCode(stat->step);
        program.emit(stat->step.getPosition(), Opcode::Pop);
        program.emit(stat->step.getPosition(), Opcode::Jmp, static_cast<int32_t>(loop));
        patchHere(exit);
        return 0;
    }

    // Runs the body for each value from lower to upper, testing after the body. With 2..4 the body
    // sees 2, 3 and 4; then 4 + -4 is 0 and Jmpz leaves. Testing before the increment means the
    // variable never steps past upper, even at the largest int32_t. An empty range emits no code.
    int32_t visitIterationStatement(ZOLT::IterationStatement* stat) override
    {
        const position_t none{};
        const auto [lo, hi] = stat->symbol.getType().getRange();
        const int32_t lower = c.evaluateConstant(lo);
        const int32_t upper = c.evaluateConstant(hi);
        if (upper < lower)
            return 0;
        Symbol* iterator = c.getScope()->find(stat->symbol);
        if (!iterator)
            throw Bug("Iteration variable without cells");
        const int32_t cell = iterator->getOffset();
        program.emit(none, Opcode::Push, cell);
        program.emit(none, Opcode::Push, lower);
        program.emit(none, Opcode::Store);
        // The Load after the body has no Push of its own: it uses the cell address left by Store
        // on the first pass and by Increment on later ones. The body must therefore leave the
        // stack as it found it.
        const uint32_t loop = program.label();
        if (stat->body)
            stat->body->accept(this);
        program.emit(none, Opcode::Load);
        // Negated in 64 bits because the negation of the smallest int32_t does not fit in 32.
        program.emit(none, Opcode::Push, static_cast<int32_t>(-static_cast<int64_t>(upper)));
        program.emit(none, Opcode::Plus);
        const uint32_t exit = jumpForward(Opcode::Jmpz, none);
        program.emit(none, Opcode::Push, cell);
        program.emit(none, Opcode::Push, 1);
        program.emit(none, Opcode::Increment);
        program.emit(none, Opcode::Jmp, static_cast<int32_t>(loop));
        patchHere(exit);
        return 0;
    }

    int32_t visitWhileStatement(ZOLT::WhileStatement* stat) override
    {
        // Room for a shiftCells before a loop that may shift array cells.
        const bool shift = mayShiftCells(*stat);
        const uint32_t slot = shift ? program.reserve(stat->condition.getPosition(), 2) : 0;
        // Taken after the reserved slot, so the jump back goes to the condition and the slot is
        // passed only on entry to the loop.
        const uint32_t loop = program.label();
        c.compileValue(stat->condition);
        const uint32_t exit = jumpForward(Opcode::Jmpz, stat->condition.getPosition());
        stat->body->accept(this);
        program.emit(stat->condition.getPosition(), Opcode::Jmp, static_cast<int32_t>(loop));
        patchHere(exit);
        // Runs last because it is given the finished loop, from its label to the exit address,
        // with the exit jump already patched.
        if (shift)
            program.fuseCellShift(slot, loop, program.label());
        return 0;
    }

    int32_t visitDoWhileStatement(ZOLT::DoWhileStatement* stat) override
    {
        const uint32_t loop = program.label();
        stat->body->accept(this);
        c.compileValue(stat->condition);
        // Jmpz jumps on zero, so the condition is inverted: a true condition becomes 0 and goes
        // back to the body, and a false one falls through. This saves a second jump.
        program.emit(stat->condition.getPosition(), Opcode::Not);
        program.emit(stat->condition.getPosition(), Opcode::Jmpz, static_cast<int32_t>(loop));
        return 0;
    }

    // Initialises the block's variables in declaration order, then runs its statements. The
    // initialising code is part of the block, so a block inside a loop sets its locals again on
    // each entry.
    int32_t visitBlockStatement(ZOLT::BlockStatement* stat) override
    {
        for (uint32_t i = 0; i < stat->frame.getSize(); ++i) {
            Symbol* local = c.getScope()->find(stat->frame[i]);
            if (!local || !local->variableRecord())
                continue;
            expression_t init = local->hasInitialiser ? local->initialiser : expression_t{};
            // A local without an initialiser gets the default of its type, so that it does not
            // keep the value from an earlier run of the block.
            if (init.empty())
                init = c.defaultInitialiser(local->type, stat->frame[i].getPosition());
            c.initialiseLocal(*local, init);
        }
        for (auto& s : stat->statements)
            s->accept(this);
        return 0;
    }

    // The machine has no jump tables or loop exits: refuse them as model errors
    // at the statement rather than as internal faults.
    int32_t visitSwitchStatement(ZOLT::SwitchStatement* stat) override { return refuse(stat->condition); }
    int32_t visitCaseStatement(ZOLT::CaseStatement* stat) override { return refuse(stat->value); }
    int32_t visitDefaultStatement(ZOLT::DefaultStatement*) override { return refuse({}); }
    int32_t visitBreakStatement(ZOLT::BreakStatement*) override { return refuse({}); }
    int32_t visitContinueStatement(ZOLT::ContinueStatement*) override { return refuse({}); }

    int32_t visitIfStatement(ZOLT::IfStatement* stat) override
    {
        c.compileValue(stat->condition);
        const uint32_t skipThen = jumpForward(Opcode::Jmpz, stat->condition.getPosition());
        stat->thenStatement->accept(this);
        if (stat->elseStatement) {
            const uint32_t skipElse = jumpForward(Opcode::Jmp, stat->condition.getPosition());
            // Patched after the Jmp that ends the then branch, so a false condition lands on the
            // first instruction of the else branch and not on that jump.
            patchHere(skipThen);
            stat->elseStatement->accept(this);
            patchHere(skipElse);
        } else {
            patchHere(skipThen);
        }
        return 0;
    }

    // Stores the value in the scope's return cell, then returns. The destination goes on the stack
    // before the value, as the store instructions expect. A bare return emits only the Return.
    int32_t visitReturnStatement(ZOLT::ReturnStatement* stat) override
    {
        const expression_t& e = stat->value;
        if (!e.empty()) {
            const position_t pos = e.getPosition();
            program.emit(pos, Opcode::Lid, c.getScope()->returnCell);
            // Tested first because a clock reference is read as a double, whatever the general
            // expression path would do with it.
            if (SystemCompiler::isClockReference(e)) {
                c.compileDouble(e, false);
                // A non-null shape means the value spans several cells, and its size tells the
                // assignment how many to copy. Without a shape a single store is enough.
                program.emit(pos, Opcode::DoubleStore);
            } else if (Symbol* shape = c.compileExpressionCode(e)) {
                program.emit(pos, SystemCompiler::isFloatingPointValued(e) ? Opcode::DoubleAssignN : Opcode::AssignN, shape->size);
            } else {
                program.emit(pos, SystemCompiler::isFloatingPointValued(e) ? Opcode::DoubleStore : Opcode::Store);
            }
        }
        program.emit(position_t{}, Opcode::Return);
        return 0;
    }

    /// The position of the statement being refused, for break and continue.
    position_t statementPosition;

private:
    /// `while (x < y) { a[..] = ..; one more statement }`: the outline of a
    /// loop that shifts array cells, which Program::fuseCellShift checks on
    /// the code.
    bool mayShiftCells(const ZOLT::WhileStatement& stat) const
    {
        // Rejects loops early: the optimiser must be on and the condition a plain less-than.
        if (!program.isOptimising() || stat.condition.getKind() != LT)
            return false;
        const auto* block = dynamic_cast<const ZOLT::BlockStatement*>(stat.body.get());
        // A block with locals would add initialising code in front of the move, so only a block
        // without any, and with exactly two statements, fits the outline.
        if (block == nullptr || block->frame.getSize() != 0 || block->statements.size() != 2)
            return false;
        const auto* move = dynamic_cast<const ZOLT::ExprStatement*>(block->statements[0].get());
        const auto* step = dynamic_cast<const ZOLT::ExprStatement*>(block->statements[1].get());
        return move != nullptr && step != nullptr && move->expr.getKind() == ASSIGN &&
               move->expr[0].getKind() == ARRAY;
    }

    // Emits a jump with a placeholder operand and returns its address, which must later go to
    // patchHere; until then the jump targets address 0.
    uint32_t jumpForward(Opcode op, position_t pos)
    {
        const uint32_t at = program.label();
        program.emit(pos, op, 0);
        return at;
    }
    // The operand sits one place after the opcode, hence jump + 1. The target is the next
    // instruction to be emitted, so this must be called right before the code to land on.
    void patchHere(uint32_t jump) { program.patch(jump + 1, static_cast<int32_t>(program.label())); }
    int32_t refuse(const expression_t& at)
    {
        // Break, continue, default and an empty return value of a switch have no expression to
        // point at, so they fall back to statementPosition, which compileFunctionBody sets to the
        // position of the function's declaration.
        throw CompileError(unsupportedStatement, at.empty() ? statementPosition : at.getPosition());
    }

    SystemCompiler& c;
    Program& program;
};

}  // namespace

bool SystemCompiler::isHookName(const std::string& name)
{
    return name == "__ON_CONSTRUCT__" || name == "__ON_DESTRUCT__" || name == "__ON_BEGIN__" ||
           name == "__ON_END__";
}

// Emits code that stores an initial value into all cells of a local: address, value, a store of
// the variable's size, and a Pop for what the store leaves behind. The variable must have its
// cells and size already.
void SystemCompiler::initialiseLocal(Symbol& variable, const expression_t& init)
{
    const position_t pos = init.getPosition();
    program->emit(pos, Opcode::Push, variable.getOffset());
    Opcode store = Opcode::StoreN;
    // Array levels are stripped first, so an array of doubles also takes the floating-point path.
    if (variable.type.stripArray().is(DOUBLE)) {
        compileDouble(init, true);
        store = Opcode::DoubleStoreN;
    } else {
        compileValue(init);
        if (variable.type.is(BOOL) && !init.getType().is(BOOL)) {
            // Two negations turn any number into 0 or 1: 5 becomes 0 and then 1, while 0 becomes 1
            // and then 0. A boolean cell would otherwise hold a value outside its range.
            program->emit(pos, Opcode::Not);
            program->emit(pos, Opcode::Not);
        }
    }
    program->emit(pos, store, variable.size);
    program->emit(pos, Opcode::Pop);
}

bool SystemCompiler::emptyRange(const type_t& type)
{
    const auto [lo, hi] = type.getRange();
    return evaluateConstant(hi) < evaluateConstant(lo);
}

// Compiles one function in a fixed order: cells for its locals, code for its body, then its read
// and write sets. A hook function is further checked and added to its list in the system. External
// functions skip the body part but can still be hooks.
void SystemCompiler::compileFunctionBody(Symbol& function)
{
    ZOLT::function_t* record = function.functionRecord();
    const type_t type = function.type.strip();
    const bool external = type.is(FUNCTION_EXTERNAL);
    FunctionRecord& entry = functionTable[function.name];
    // The declaration's position: the symbol's when it has one, else the type's.
    position_t pos = record ? record->uid.getPosition() : position_t{};
    if (pos.start == position_t{}.start)
        pos = function.type.getPosition();
    // Kept so that the enclosing scope can be put back once the body is compiled.
    Symbol* previous = scope.get();

    if (!external && record && record->body) {
        setScope(function);
        // The body's block statements and iteration variables are children
        // after the parameters; they need cells before any code addresses them.
        Symbol* child = function.firstChild ? function.firstChild->next.get() : nullptr;
        // The function type holds the return type first and then the parameters, and the children
        // follow the same order. With two parameters the type has size 3, and two steps past the
        // child after the first reach the first body symbol.
        const uint32_t parameters = type.size() > 0 ? type.size() - 1 : 0;
        for (uint32_t k = 0; k < parameters && child; ++k)
            child = child->next.get();
        const std::string prefix = function.name + "::";
        for (; child; child = child->next.get()) {
            if (child->type.empty() || child->type.getKind() == VOID_TYPE || !typeHoldsData(child->type))
                continue;
            // Only iteration variables qualify: a declared variable has a variable record and
            // still has its empty range refused by allocateVariables.
            if (!child->variableRecord() && child->type.is(RANGE) && emptyRange(child->type)) {
                // An iteration over an empty range never runs: its variable
                // gets a plain cell instead of refusing the range.
                child->setOffset(nextCell());
                system->addSystemMetaVariable(prefix + child->name, true, std::numeric_limits<int32_t>::min(),
                                              std::numeric_limits<int32_t>::max(), 0, dynamicCompile);
                child->size = 1;
                continue;
            }
            allocateVariables(prefix, *child, dynamicCompile);
        }

        CompilerVisitor visitor(*this);
        visitor.statementPosition = pos;
        record->body->accept(&visitor);
        // The recorded dependencies are symbols; the analyser turns each into the cells it may
        // cover, and these are merged into the function's table entry.
        for (const ZOLT::symbol_t& s : record->depends)
            mergeIntervals(entry.reads, analyser->getPossibleCells(expression_t::createIdentifier(s)));
        for (const ZOLT::symbol_t& s : record->changes)
            mergeIntervals(entry.writes, analyser->getPossibleCells(expression_t::createIdentifier(s)));
        // A void function may run off its end, so a Return is added. In other functions reaching
        // the end means no value was returned, which NoReturn marks.
        if (type.size() > 0 && type[0].is(VOID_TYPE))
            program->emit(position_t{}, Opcode::Return);
        else
            program->emit(pos, Opcode::NoReturn);
        setScope(*previous);
    }

    if (isHookName(function.name)) {
        if (type.size() == 0 || !type[0].is(VOID_TYPE))
            throw CompileError(messages::hooksMustBeVoid, position_t{});
        if (type.size() > 1)
            throw CompileError(messages::hooksWithoutArguments, position_t{});
        if (!record)
            return;
        const expression_t call = expression_t::createNary(
            external ? FUNCALL_EXT : FUNCALL, {expression_t::createIdentifier(record->uid, pos)}, pos,
            type[0]);
        // The hook is compiled as an ordinary call without arguments, so running it needs no
        // special entry into the function.
        std::shared_ptr<Expression> hook = compileProgramExpression(call);
        const bool construct = function.name == "__ON_CONSTRUCT__";
        const bool destruct = function.name == "__ON_DESTRUCT__";
        if (construct || destruct) {
            IntervalSet reads, writes;
            analyser->collectReads(call, reads);
            analyser->collectWrites(call, writes);
            // Reads and writes are refused alike, so one merged set is enough for the check below.
            mergeIntervals(reads, writes);
            for (const Interval& i : reads)
                for (int64_t cell = i.lo; cell <= i.hi; ++cell) {
                    // The cell counter is 64 bits wide so that an interval ending at the largest
                    // int32_t still terminates. Cells without a variable are passed over. Begin
                    // and end hooks do not go through this check.
                    Variable* v = variableAt(static_cast<int32_t>(cell));
                    if (v && (system->stateIds.contains(static_cast<int32_t>(cell)) ||
                              system->clockIds.contains(static_cast<int32_t>(cell))))
                        throw CompileError(messages::hooksTouchState, position_t{});
                }
        }
        // The last case needs no test of its own, because isHookName admits only the four names.
        // Hooks of one kind are kept in the order they are compiled.
        auto& list = construct                          ? system->onConstruct
                     : destruct                         ? system->onDestruct
                     : function.name == "__ON_BEGIN__" ? system->onBegin
                                                        : system->onEnd;
        list.push_back(std::move(hook));
        return;
    }
}
