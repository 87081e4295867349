// Dynamic processes: the bytecode of spawn, exit, numof, the quantifiers over
// live instances and member access of a bound instance, and the compile and
// activation of instances while a model runs.
//
// Every instance of a template compiles in the same scope symbol; its cells
// are found relative to that symbol, so the symbol is moved to an instance's
// first cell before anything is compiled for that instance.

#include "compiler/program.h"
#include "compiler/symbol.h"
#include "compiler/system_compiler.h"
#include "model/document/document.h"
#include "model/document/template.h"
#include "runtime/concrete_state.h"
#include "runtime/errors.h"
#include "runtime/evaluation_context.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/system.h"
#include "runtime/variable.h"

#include <limits>

using namespace ZOLT::Constants;
using ZOLT::expression_t;
using ZOLT::position_t;
using ZOLT::type_t;

// Finds the innermost binding of the name. Bindings of one name form a stack, so a nested
// quantifier that reuses a variable name hides the outer one until its own binding ends.
const SystemCompiler::DynamicBinding& SystemCompiler::bindingOf(const expression_t& e) const
{
    auto found = dynamicExpressionTable.find(e.getSymbol().getName());
    if (found == dynamicExpressionTable.end() || found->second.empty())
        throw CompileError(messages::cannotBuildExpression, e.getPosition());
    return found->second.back();
}

// Emits the code for one dynamic construct. A normal return is null on every path, which tells the
// caller that a value, if anything, is on the stack and no reference needs loading.
Symbol* SystemCompiler::compileDynamic(const expression_t& e)
{
    const position_t pos = e.getPosition();
    switch (e.getKind()) {
    case SPAWN: {
        const ZOLT::template_t* t = document->getDynamicTemplate(e[0].getSymbol().getName());
        if (!t)
            throw Bug(messages::templateMissingT);
        for (uint32_t i = 1; i < e.getSize(); ++i) {
            // Operand 0 names the template, so argument i belongs to parameter i - 1. An argument
            // beyond the parameter list is compiled as a value.
            const uint32_t k = i - 1;
            const bool reference = k < t->parameters.getSize() && t->parameters[k].getType().is(REF);
            if (reference)
                compileReference(e[i]);
            else
                compileValue(e[i]);
        }
        // The template index goes on last, above the arguments, where Spawn expects it.
        program->emit(pos, Opcode::Push, t->dynamicIndex);
        program->emit(pos, Opcode::Spawn);
        return nullptr;
    }
    case EXIT:
        // Only an instance of a dynamic template can end itself: a static
        // process that tries is a fault in the model.
        if (!currentProcess || currentProcess->templateIndex < 0)
            throw CompileError(messages::exitStatic, pos);
        // The index of the instance is a constant in the code, so this code serves one instance
        // only; another instance needs a compile of its own.
        program->emit(pos, Opcode::Push, currentProcess->getIndex());
        program->emit(pos, Opcode::Exit);
        return nullptr;
    case NUMOF: {
        const ZOLT::template_t* t = document->getDynamicTemplate(e[0].getSymbol().getName());
        if (!t)
            throw CompileError(messages::cannotBuildExpression, pos);
        program->emit(pos, Opcode::Push, t->dynamicIndex);
        program->emit(pos, Opcode::NumOf);
        return nullptr;
    }
    case IDENTIFIER: {
        const DynamicBinding& b = bindingOf(e);
        // The quantifier keeps the current instance in the iterator's cell, so naming the bound
        // variable is a plain load of that cell.
        program->emit(pos, Opcode::Push, b.iterator->getId());
        program->emit(pos, Opcode::Load);
        return nullptr;
    }
    case PROCESS_MEMBER: {
        // Operand 0 is the bound process variable, operand 1 the member.
        const DynamicBinding& b = bindingOf(e[0]);
        // The member expression cannot be compiled here, as its cells differ from one instance to
        // the next. It is queued on the template, and compileMemberExpressions later compiles it
        // for each instance at the same position k. Entries must therefore keep their place once
        // code with their k exists.
        auto& members = const_cast<ZOLT::template_t*>(b.templ)->dynamicEvals;
        const auto k = static_cast<int32_t>(members.size());
        members.push_back(e[1]);
        // DynamicEval takes two operands: k below, the instance on top.
        program->emit(pos, Opcode::Push, k);
        program->emit(pos, Opcode::Push, b.iterator->getId());
        program->emit(pos, Opcode::Load);
        program->emit(pos, Opcode::DynamicEval);
        // A location of the instance evaluates to a truth value, not a cell.
        const type_t mt = e[1].getSymbol().getType();
        if (mt.is(LOCATION) || mt.is(LOCATION_EXPR))
            return nullptr;
        // For other members the evaluation leaves the address of the instance's cell, and this
        // load turns it into the value.
        program->emit(pos, e.getType().is(DOUBLE) ? Opcode::DoubleLoad : Opcode::Load);
        return nullptr;
    }
    default:
        break;
    }

    // The quantifiers over live instances.
    const auto kind = e.getKind();
    const bool forall = kind == FORALL_DYNAMIC;
    const bool sum = kind == SUM_DYNAMIC;
    const char* name = forall ? "FORALL" : sum ? "SUM" : "EXISTS";
    // Each quantifier gets two cells: V holds the current instance, K the position in the
    // enumeration.
    const std::string counterName = std::string(name) + "COUNTER";
    // Cells of code compiled with the model are static; only an instance's
    // own code makes cells that go when the dynamic part is dropped.
    Variable* V =
        system->addStateVariable(name, -1, std::numeric_limits<int32_t>::max(), sum ? 1 : -1, dynamicCompile).get();
    Variable* K =
        system->addStateVariable(counterName, -1, std::numeric_limits<int32_t>::max(), -1, dynamicCompile).get();
    const ZOLT::template_t* t = document->getDynamicTemplate(e[1].getSymbol().getName());
    if (!t)
        throw Bug(messages::templateMissingTemp);
    // Has to stand before the body is compiled, since bindingOf looks the variable up there. It
    // lasts until the function returns.
    ScopedBinding binding(*this, e[0].getSymbol().getName(), V, t);

    // The counter is reset each time the expression runs, not once. It starts at -1 because
    // stepToNext increments before it looks, so the first position tried is 0. Store leaves the
    // address on the stack, hence the Pop.
    program->emit(pos, Opcode::Push, K->getId());
    program->emit(pos, Opcode::Push, -1);
    program->emit(pos, Opcode::Store);
    program->emit(pos, Opcode::Pop);

    // Emits one step of the enumeration: raise K, look up the instance at that position, keep it
    // in V and leave 1 if there was one or 0 if the lookup gave -1. Swap puts the address of V
    // under the looked-up value, as Store wants it; Store leaves that address for the Load behind
    // it. With two live instances, positions 0 and 1 leave 1 and position 2 leaves 0.
    auto stepToNext = [&]() {
        program->emit(pos, Opcode::Push, K->getId());
        program->emit(pos, Opcode::Push, 1);
        program->emit(pos, Opcode::Increment);
        program->emit(pos, Opcode::Load);
        program->emit(pos, Opcode::Push, t->dynamicIndex);
        program->emit(pos, Opcode::DynProcessIndex);
        program->emit(pos, Opcode::Push, V->getId());
        program->emit(pos, Opcode::Swap);
        program->emit(pos, Opcode::Store);
        program->emit(pos, Opcode::Load);
        program->emit(pos, Opcode::Push, -1);
        program->emit(pos, Opcode::Eq);
        program->emit(pos, Opcode::Not);
    };

    // The running total stays on the stack beneath whatever the loop pushes, so the body must
    // leave exactly one value of the same kind for the addition. With no live instance the initial
    // 0 is the result.
    if (sum) {
        const bool asDouble = e[2].getType().is(DOUBLE);
        if (asDouble)
            program->emitDouble(pos, Opcode::DoublePush, 0.0);
        else
            program->emit(pos, Opcode::Push, 0);
        const uint32_t head = program->label();
        stepToNext();
        const uint32_t j = program->label();
        // The target is not known yet. The operand sits one word after the opcode, so a jump at 40
        // is patched at 41.
        program->emit(pos, Opcode::Jmpz, 0);
        if (asDouble) {
            compileDouble(e[2], true);
            program->emit(pos, Opcode::DoublePlus);
        } else {
            compileValue(e[2]);
            program->emit(pos, Opcode::Plus);
        }
        program->emit(pos, Opcode::Jmp, static_cast<int32_t>(head));
        program->patch(j + 1, static_cast<int32_t>(program->label()));
        return nullptr;
    }

    // The two exits T and F come before the loop, so that the loop can jump back to known
    // addresses. Only three jumps go forward and need patching: the one over the exits to the loop
    // head, and the one from each exit to the end.
    const uint32_t j0 = program->label();
    program->emit(pos, Opcode::Jmp, 0);
    const uint32_t T = program->label();
    program->emit(pos, Opcode::Push, 1);
    const uint32_t j1 = program->label();
    program->emit(pos, Opcode::Jmp, 0);
    const uint32_t F = program->label();
    program->emit(pos, Opcode::Push, 0);
    const uint32_t j2 = program->label();
    program->emit(pos, Opcode::Jmp, 0);
    const uint32_t head = program->label();
    stepToNext();
    // Running out of instances settles the answer: true for FORALL, as none failed, and false for
    // EXISTS, as none matched. So without live instances FORALL gives 1 and EXISTS 0.
    program->emit(pos, Opcode::Jmpz, static_cast<int32_t>(forall ? T : F));
    compileValue(e[2]);
    // One instance can end the loop early. Jmpz jumps on 0, so FORALL leaves directly on a false
    // body, while EXISTS negates the body first to leave on a true one.
    if (forall) {
        program->emit(pos, Opcode::Jmpz, static_cast<int32_t>(F));
    } else {
        program->emit(pos, Opcode::Not);
        program->emit(pos, Opcode::Jmpz, static_cast<int32_t>(T));
    }
    program->emit(pos, Opcode::Jmp, static_cast<int32_t>(head));
    const uint32_t end = program->label();
    program->patch(j2 + 1, static_cast<int32_t>(end));
    program->patch(j1 + 1, static_cast<int32_t>(end));
    program->patch(j0 + 1, static_cast<int32_t>(head));
    return nullptr;
}

// Compiles a new instance of the template with the given arguments. The current scope and the
// dynamic flag are put back on both ways out, because a spawn can interrupt other work of this
// compiler.
std::shared_ptr<Process> SystemCompiler::compileDynamicProcess(const ZOLT::template_t& templ,
                                                               std::vector<int32_t> arguments)
{
    // A reference into the table, so the scope symbol made for the first instance is stored and
    // found again by later ones.
    Symbol*& symbol = templateSymbols[templ.dynamicIndex];
    if (!symbol)
        symbol = rootScope->addInstance(const_cast<ZOLT::template_t&>(templ));
    Symbol* previous = scope.get();
    const bool wasDynamic = dynamicCompile;
    // With the flag set, new cells go into the dynamic part of the layout.
    dynamicCompile = true;
    std::shared_ptr<Process> process;
    try {
        setScope(*symbol);
        process = compileProcess(templ.uid.getName(), *symbol, arguments, true, &templ);
        // The next instance will move the shared symbol, so this instance's first cell is noted
        // here. compileMemberExpressions needs it to move the symbol back.
        instanceOffsets[process->getIndex()] = symbol->getOffset();
        process->dynamicTemplate = &templ;
        process->analyseAccesses(*system, false);
    } catch (...) {
        dynamicCompile = wasDynamic;
        currentProcess = nullptr;
        if (previous)
            setScope(*previous);
        throw;
    }
    dynamicCompile = wasDynamic;
    currentProcess = nullptr;
    if (previous)
        setScope(*previous);
    return process;
}

// Starts an instance in a fixed order: find or compile it, grow the state, set its cells, bring
// its member expressions up to date and only then give it a location. The other order would make
// an instance live whose cells or expressions are not ready.
void SystemCompiler::spawn(int32_t templateIndex, const std::vector<int32_t>& arguments, EvaluationContext& context,
                           const position_t* pos)
{
    ConcreteState* state = context.getConcreteState();
    if (!state)
        throw CannotEvaluateExpression("Spawn is supported only in SMC", pos ? *pos : position_t{}, "", -1);
    if (templateIndex < 0 || static_cast<size_t>(templateIndex) >= system->dynamicTemplates.size())
        throw Bug(messages::templateMissingT);
    const ZOLT::template_t& templ = *system->dynamicTemplates[static_cast<size_t>(templateIndex)];

    // A free instance already has its code and cells, so compiling is needed only when none is
    // left to reuse.
    std::shared_ptr<Process> process = state->findFreeInstance(templateIndex);
    if (!process)
        process = compileDynamicProcess(templ, arguments);
    // A fresh compile may have added cells to the layout; the state must hold them before the
    // writes below.
    state->resizeToSystem();

    // A reused instance still carries the values of its former run, so its locals go back to their
    // initial values. The 64-bit counter lets the loop end even at the largest int32.
    for (const Interval& i : process->locals)
        for (int64_t c = i.lo; c <= i.hi; ++c)
            if (Variable* v = variableAt(static_cast<int32_t>(c)); v && !v->isConstant())
                v->setValue(context, 0, v->getInitial(), pos);
    // k runs on across the intervals: cells [20, 21] and [25, 25] take arguments 0, 1 and 2. It
    // also counts a cell that is skipped, so the later arguments stay with their own cells.
    size_t k = 0;
    for (const Interval& i : process->parameters)
        for (int64_t c = i.lo; c <= i.hi; ++c, ++k)
            if (Variable* v = variableAt(static_cast<int32_t>(c)); v && !v->isConstant() && k < arguments.size())
                if (!v->setValue(context, 0, arguments[k], pos))
                    throw CannotEvaluateExpression("Assignment of value '" + std::to_string(arguments[k]) +
                                                       "' to variable '" + v->getName() + "' is out of range",
                                                   pos ? *pos : position_t{}, "", -1);
    for (const Interval& i : process->clocks)
        for (int64_t c = i.lo; c <= i.hi; ++c)
            if (Variable* v = variableAt(static_cast<int32_t>(c)))
                v->setValue(context, 0, static_cast<int32_t>(v->getFPInitial()), pos);
    for (const Interval& i : process->fpVariables)
        for (int64_t c = i.lo; c <= i.hi; ++c)
            if (Variable* v = variableAt(static_cast<int32_t>(c)))
                v->setFPValue(context, 0, v->getFPInitial(), pos);

    // Needed for a reused instance too, since the template may have gained member expressions
    // after the instance was compiled.
    compileMemberExpressions(*process);
    state->setLocation(static_cast<size_t>(process->getIndex()), process->initial);
}

// Brings an instance level with its template's list of member expressions and returns at once if
// it already is. Position k then means the same member in each instance brought up to date, which
// is what the k in the bytecode relies on.
void SystemCompiler::compileMemberExpressions(Process& process)
{
    const ZOLT::template_t* templ = process.dynamicTemplate;
    if (!templ || process.expressions.size() >= templ->dynamicEvals.size())
        return;
    Symbol* symbol = templateSymbols[process.templateIndex];
    if (!symbol)
        throw Bug("Dynamic process without a scope");
    Symbol* previous = scope.get();
    const bool wasDynamic = dynamicCompile;
    dynamicCompile = true;
    // Must come before compiling: the shared symbol may still stand at another instance, and the
    // code would address that one's cells.
    symbol->setOffset(instanceOffsets[process.getIndex()]);
    setScope(*symbol);
    try {
        compileProgramExpressions(process, templ->dynamicEvals);
    } catch (...) {
        dynamicCompile = wasDynamic;
        if (previous)
            setScope(*previous);
        throw;
    }
    dynamicCompile = wasDynamic;
    if (previous)
        setScope(*previous);
}
