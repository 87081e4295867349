// Storage-addressing expressions: array elements, record fields, process
// locations, assignments, increments, initialiser lists and calls.

#include "compiler/program.h"
#include "compiler/symbol.h"
#include "compiler/system_compiler.h"
#include "runtime/errors.h"
#include "runtime/process.h"
#include "runtime/system.h"
#include "runtime/variable.h"

#include <limits>
#include <vector>

using namespace ZOLT::Constants;
using ZOLT::expression_t;
using ZOLT::position_t;
using ZOLT::type_t;

namespace {
// Process names are looked up with round brackets, so an array-style reference is rewritten first:
// "P[0]" becomes "P(0)". Text without square brackets comes back unchanged.
std::string processName(std::string text)
{
    for (char& c : text) {
        if (c == '[')
            c = '(';
        else if (c == ']')
            c = ')';
    }
    return text;
}
}  // namespace

// Leaves the address of the selected element on the stack and returns its symbol, so that a
// further index, member access or load can build on it.
Symbol* SystemCompiler::compileArrayElement(const expression_t& e)
{
    const position_t pos = e.getPosition();
    Symbol* a = compileReference(e[0]);
    compileValue(e[1]);
    // Array takes a zero-based index, so the lower bound is subtracted first: for range 3..7,
    // index 5 becomes 2 with size 5. The lower bound travels as the last operand so that a range
    // error can show the index as written. Negating in 64 bits keeps the smallest int32 from
    // overflowing.
    program->emit(pos, Opcode::Push, static_cast<int32_t>(-static_cast<int64_t>(a->lower)));
    program->emit(pos, Opcode::Plus);
    Symbol* element = a->firstChild.get();
    program->emit(pos, Opcode::Array, a->upper - a->lower + 1, element ? element->size : 1, a->lower);
    return element;
}

// A null result means a value was left on the stack, as for a process location; a symbol means an
// address was left, and describes what lies there.
Symbol* SystemCompiler::compileMember(const expression_t& e)
{
    const position_t pos = e.getPosition();
    if (e.getType().is(LOCATION_EXPR)) {
        Process* p = system->findProcess(processName(e[0].str()));
        if (!p)
            throw CompileError(messages::cannotBuildExpression, pos);
        program->emit(pos, Opcode::LoadL, p->getIndex());
        return nullptr;
    }
    Symbol* record = compileReference(e[0]);
    Symbol* field = record->getChild(e.getIndex());
    if (!field)
        throw Bug(messages::collectDot);
    program->emit(pos, Opcode::Push, field->offset);
    program->emit(pos, Opcode::Plus);
    // A reference field's cell holds the address of another variable. Load swaps the field's
    // address for that one, and the symbol returned is the referred-to one, so callers never see
    // the indirection.
    if (field->ref) {
        program->emit(pos, Opcode::Load);
        return field->firstChild.get();
    }
    return field;
}

// The target's address is pushed first and the value goes above it. The store consumes the value
// and leaves the address, which is why the target can be returned as the result of the assignment.
Symbol* SystemCompiler::compileAssignment(const expression_t& e)
{
    const position_t pos = e.getPosition();
    Symbol* target = compileReference(e[0]);
    const type_t ta = e[0].getType();
    const expression_t& b = e[1];
    if (ta.is(INT) || ta.is(SCALAR) || ta.is(CLOCK) || ta.is(DOUBLE) || ta.is(STRING)) {
        if (SystemCompiler::isClockReference(b)) {
            compileValue(b);
            if (ta.is(DOUBLE)) {
                program->emit(pos, Opcode::ClockLoad);
                program->emit(pos, Opcode::DoubleStore);
            } else {
                // A plain clock copied to a non-double target is moved by ClockCopy, and the
                // system is marked as having such copies. A double target reads the clock's value
                // instead and leaves the mark alone.
                system->hasClockCopies = true;
                program->emit(pos, Opcode::ClockCopy);
            }
        } else if (b.getType().is(CLOCK) || b.getType().is(DIFF) || b.getType().is(DOUBLE)) {
            compileDouble(b, false);
            program->emit(pos, ta.is(CLOCK) ? Opcode::ClockStore : Opcode::DoubleStore);
        } else if (!ta.is(STRING)) {
            compileValue(b);
            program->emit(pos, Opcode::Store);
        }
    } else if (ta.is(BOOL)) {
        compileValue(b);
        if (e.getType().is(BOOL)) {
            // Two negations reduce a nonzero value to 1: 5 becomes 0, then 1.
            program->emit(pos, Opcode::Not);
            program->emit(pos, Opcode::Not);
        }
        program->emit(pos, Opcode::Store);
    } else if (ta.is(STRUCT) || ta.is(ARRAY)) {
        Symbol* source = compileExpressionCode(b);
        const type_t base = target->type.stripArray();
        const bool clocks = base.is(CLOCK), doubles = base.is(DOUBLE);
        // A symbol means the right side left an address, so target->size cells are copied from
        // there.
        if (source) {
            if (clocks)
                program->emit(pos, Opcode::ClockCopyN, target->size);
            else if (doubles)
                program->emit(pos, Opcode::DoubleAssignN, target->size);
            else if (!base.is(STRING))
                program->emit(pos, Opcode::AssignN, target->size);
        } else {
            // Without a symbol the right side left its values themselves, as compileList does, and
            // they are stored as a block of target->size.
            program->emit(pos, clocks ? Opcode::ClockStoreN : doubles ? Opcode::DoubleStoreN : Opcode::StoreN,
                          target->size);
        }
    } else {
        throw Bug(messages::notSupported);
    }
    return target;
}

Symbol* SystemCompiler::compileCompoundAssignment(const expression_t& e)
{
    const position_t pos = e.getPosition();
    const auto k = e.getKind();
    Symbol* target = compileReference(e[0]);
    // Subtraction is an increment by the negated amount: x -= 3 adds -3. Increment works on the
    // address directly, so no copy or load is needed here.
    if (k == ASS_PLUS || k == ASS_MINUS) {
        compileValue(e[1]);
        if (k == ASS_MINUS)
            program->emit(pos, Opcode::Uminus);
        program->emit(pos, Opcode::Increment);
        return target;
    }
    // The address is duplicated because Load consumes one copy and the final Store needs the
    // other.
    program->emit(pos, Opcode::Copy);
    program->emit(pos, Opcode::Load);
    compileValue(e[1]);
    // The table is indexed by the kind's distance from ASS_DIV, so its order must follow that of
    // the assignment kinds, and only those eight consecutive kinds may reach it.
    const Opcode ops[] = {Opcode::Div, Opcode::Mod, Opcode::Mult, Opcode::Band,
                          Opcode::Bor, Opcode::Bxor, Opcode::Blsh, Opcode::Brsh};
    program->emit(pos, ops[k - ASS_DIV]);
    if (e[0].getType().is(BOOL)) {
        program->emit(pos, Opcode::Not);
        program->emit(pos, Opcode::Not);
    }
    program->emit(pos, Opcode::Store);
    return target;
}

Symbol* SystemCompiler::compileIncrement(const expression_t& e)
{
    const position_t pos = e.getPosition();
    const auto k = e.getKind();
    const int32_t delta = k == PRE_INCREMENT || k == POST_INCREMENT ? 1 : -1;
    Symbol* target = compileReference(e[0]);
    if (k == PRE_INCREMENT || k == PRE_DECREMENT) {
        program->emit(pos, Opcode::Copy);
        program->emit(pos, Opcode::Load);
        program->emit(pos, Opcode::Push, delta);
        program->emit(pos, Opcode::Plus);
        program->emit(pos, Opcode::Store);
        return target;
    }
    // The old value must outlive the store. For x++ with x = 5 the stack goes: address; 5,
    // address; 5, address, 6; then Store and Pop leave 5. That is a value, hence the null result,
    // whereas the prefix forms return the target.
    program->emit(pos, Opcode::Copy);
    program->emit(pos, Opcode::Load);
    program->emit(pos, Opcode::Swap);
    program->emit(pos, Opcode::Copy);
    program->emit(pos, Opcode::Load);
    program->emit(pos, Opcode::Push, delta);
    program->emit(pos, Opcode::Plus);
    program->emit(pos, Opcode::Store);
    program->emit(pos, Opcode::Pop);
    return nullptr;
}

// Pushes the elements in order and returns null, which tells compileAssignment to store from the
// stack rather than copy from an address.
Symbol* SystemCompiler::compileList(const expression_t& e)
{
    const position_t pos = e.getPosition();
    const type_t t = e.getType();
    if (t.is(ARRAY)) {
        const auto [lo, hi] = t.getArraySize().getRange();
        // Counted in 64 bits, since a range such as 0..2147483647 has one element more than int32
        // can hold.
        const int64_t count = static_cast<int64_t>(evaluateConstant(hi)) - evaluateConstant(lo) + 1;
        if (count != static_cast<int64_t>(e.getSize()))
            throw CompileError(messages::wrongArrayInitialiser, pos);
    }
    for (uint32_t i = 0; i < e.getSize(); ++i) {
        if (SystemCompiler::isFloatingPointValued(e[i]))
            compileDouble(e[i], true);
        else
            compileValue(e[i]);
    }
    return nullptr;
}

// The function symbol's first child is its result, and the parameters follow as that child's
// siblings. The function's address stays at the bottom of the stack until the call instruction.
Symbol* SystemCompiler::compileCall(const expression_t& e)
{
    const position_t pos = e.getPosition();
    const expression_t& callee = e[0];
    Symbol* function = compileReference(callee);
    Symbol* result = function->firstChild.get();
    if (!result)
        throw Bug(messages::notAReference);
    const bool returns = !result->type.is(VOID_TYPE);
    int32_t r = 0;
    if (returns) {
        // The cell number has to be read before allocating, as it is where the result's storage
        // will begin. It is then written one cell past the function's address.
        r = nextCell();
        allocateVariables("return ", *result, dynamicCompile);
        program->emit(pos, Opcode::Copy);
        program->emit(pos, Opcode::Push, 1);
        program->emit(pos, Opcode::Plus);
        program->emit(pos, Opcode::Push, r);
        program->emit(pos, Opcode::Store);
        program->emit(pos, Opcode::Pop);
    }
    struct Binding {
        Symbol* parameter;
        bool reference;  // the argument left a reference
    };
    std::vector<Binding> bindings;
    Symbol* parameter = result->next.get();
    for (uint32_t i = 1; i < e.getSize(); ++i, parameter = parameter ? parameter->next.get() : nullptr) {
        if (!parameter)
            throw CompileError(messages::cannotBuildExpression, e[i].getPosition());
        compileReference(callee);
        program->emit(pos, Opcode::Push, parameter->offset);
        program->emit(pos, Opcode::Plus);
        const bool leftReference = compileExpressionCode(e[i]) != nullptr;
        if (returns) {
            // Evaluating the argument may call the same function, as in f(f(1)), which puts its
            // own result cell there; this call's cell is written back after each argument. The
            // sequence leaves the stack as it found it.
            compileReference(callee);
            program->emit(pos, Opcode::Push, 1);
            program->emit(pos, Opcode::Plus);
            program->emit(pos, Opcode::Push, r);
            program->emit(pos, Opcode::Store);
            program->emit(pos, Opcode::Pop);
        }
        if (!leftReference && !parameter->ref) {
            if (parameter->type.is(BOOL) && !e[i].getType().is(BOOL)) {
                program->emit(pos, Opcode::Not);
                program->emit(pos, Opcode::Not);
            }
            if (parameter->type.is(DOUBLE) && e[i].getType().is_integral())
                program->emit(pos, Opcode::Int2Double);
        }
        bindings.push_back(Binding{parameter, leftReference});
    }
    // Parameters are written only after all arguments are evaluated, so a nested call to the same
    // function cannot overwrite one already set. The last argument is on top of the stack, hence
    // the reverse order.
    for (auto it = bindings.rbegin(); it != bindings.rend(); ++it) {
        Symbol* p = it->parameter;
        const bool doubleParameter = p->ref ? (p->firstChild && p->firstChild->type.is(DOUBLE)) : p->type.is(DOUBLE);
        if (p->ref && it->reference) {
            program->emit(pos, Opcode::Store);
        } else if (p->ref) {
            // A reference parameter given a plain value needs something to refer to: the value
            // goes into a temporary variable, whose id is then stored in the parameter.
            std::shared_ptr<Variable> temporary =
                doubleParameter ? system->addSystemMetaFPVariable("", true, false, 0.0)
                                : system->addSystemMetaVariable("", true, std::numeric_limits<int32_t>::min(),
                                                                std::numeric_limits<int32_t>::max(),
                                                                dynamicCompile ? 1 : 0, false);
            program->emit(pos, Opcode::Push, temporary->getId());
            if (doubleParameter) {
                program->emit(pos, Opcode::DoubleStore);
            } else {
                // The integer value lies below the id just pushed, while Store expects the address
                // underneath. A double needs no swap.
                program->emit(pos, Opcode::Swap);
                program->emit(pos, Opcode::Store);
            }
            program->emit(pos, Opcode::Store);
        } else if (it->reference) {
            program->emit(pos, doubleParameter ? Opcode::DoubleAssignN : Opcode::AssignN, p->size);
        } else {
            program->emit(pos, doubleParameter ? Opcode::DoubleStore : Opcode::Store);
        }
        program->emit(pos, Opcode::Pop);
    }
    program->emit(pos, e.getKind() == FUNCALL_EXT ? Opcode::Ecall : Opcode::Call);
    if (!returns) {
        // A call without a result still leaves one value, so callers can treat it like other
        // expressions.
        program->emit(pos, Opcode::Push, 0);
        return nullptr;
    }
    // The result is handed over as the address of its cell, matching the symbol returned.
    program->emit(pos, Opcode::Push, r);
    return result;
}
