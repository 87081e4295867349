/*
 * Stores compiled code as one flat array of 32-bit words, an opcode followed by its operands, with
 * a source position kept for each word. Emitting checks the operand count, appends the words,
 * grows the machine's stacks to match and may then run the optimiser over the recent instructions,
 * whose start addresses are in window. Taking a label empties that window, so nothing before a
 * possible jump target is merged with what follows. Code can be emitted on trial between mark and
 * truncate, and the reading half decodes the words for printing.
 */
#include "compiler/program.h"

#include "compiler/ffi_function.h"
#include "runtime/errors.h"

#include <cmath>
#include <tuple>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>

namespace {

constexpr std::size_t initialCodeRoom = 4000;

}  // namespace

// The parameter hides the member of the same name, so inside the body "system" would mean the
// pointer already moved from.
Program::Program(std::shared_ptr<System> system)
    : system(std::move(system)),
      intStack(intStackCount, 0),
      doubleStack(doubleStackCount, std::numeric_limits<double>::quiet_NaN()),
      random(std::make_unique<RandomGenerator>()),
      dispatch(hasThreadedDispatch() ? Dispatch::Threaded : Dispatch::Switch)
{
    code.reserve(initialCodeRoom);
    positions.reserve(initialCodeRoom);
}

Program::~Program() = default;

uint32_t Program::addFunction(std::unique_ptr<FFIFunction> function)
{
    functions.push_back(std::move(function));
    return static_cast<uint32_t>(functions.size() - 1);
}

FFIFunction* Program::getFunction(uint32_t index) const
{
    // An unknown index gives null rather than an exception, so callers have to check.
    return index < functions.size() ? functions[index].get() : nullptr;
}

// --- appending --------------------------------------------------------------

void Program::checkArity(Opcode op, int given) const
{
    // The unsigned cast turns negative opcodes into large ones, so one comparison rejects both
    // ends. This runs before anything is appended, so a refused instruction leaves the code
    // unchanged.
    const auto raw = static_cast<uint16_t>(op);
    if (raw >= opcodeCount)
        throw Bug("Bad opcode " + std::to_string(static_cast<int16_t>(op)) + " at " + std::to_string(size()));
    if (opcodes::operandCounts[raw] != given)
        throw std::logic_error("Wrong number of instruction arguments: " + std::to_string(given));
}

void Program::appendOpcode(position_t pos, Opcode op)
{
    // Must precede the push into code, while size() is still the address of this opcode.
    window.push_back(size());
    positions.push_back(pos);
    code.push_back(opcodes::word(op));
}

void Program::appendOperand(position_t pos, int32_t value)
{
    positions.push_back(pos);
    code.push_back(static_cast<uint32_t>(value));
}

void Program::emit(position_t pos, Opcode op)
{
    checkArity(op, 0);
    appendOpcode(pos, op);
    account(op, 0);
    finishEmit(op);
}

void Program::emit(position_t pos, Opcode op, int32_t a)
{
    checkArity(op, 1);
    appendOpcode(pos, op);
    appendOperand(pos, a);
    account(op, a);
    finishEmit(op);
}

void Program::emit(position_t pos, Opcode op, int32_t a, int32_t b)
{
    checkArity(op, 2);
    appendOpcode(pos, op);
    appendOperand(pos, a);
    appendOperand(pos, b);
    account(op, a);
    finishEmit(op);
}

void Program::emit(position_t pos, Opcode op, int32_t a, int32_t b, int32_t c)
{
    checkArity(op, 3);
    appendOpcode(pos, op);
    appendOperand(pos, a);
    appendOperand(pos, b);
    appendOperand(pos, c);
    account(op, a);
    finishEmit(op);
}

void Program::emitDouble(position_t pos, Opcode op, double value)
{
    // The low word goes first and getDouble reassembles in that order. The value 1.0 becomes the
    // operands 0 and 0x3FF00000.
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    emit(pos, op, static_cast<int32_t>(static_cast<uint32_t>(bits)), static_cast<int32_t>(static_cast<uint32_t>(bits >> 32)));
}

void Program::finishEmit(Opcode op)
{
    // Execution does not run on past these two, so later instructions must not be combined with
    // them.
    if (op == Opcode::Halt || op == Opcode::Return)
        window.clear();
    else if (optimising)
        optimise();
}

// Every instruction that leaves more values on a stack than it takes is
// counted, so that the counts bound the growth of any straight run through the
// code (the machine relies on that).
void Program::account(Opcode op, int32_t first)
{
    const auto raw = static_cast<uint16_t>(op);
    intPushes += opcodes::pushed(opcodes::intPushCounts[raw], first);
    doublePushes += opcodes::pushed(opcodes::doublePushCounts[raw], first);
    growStacks();
}

void Program::growStacks()
{
    // The machine wants room for one more pass through all code above the
    // current top (which a nested run may have raised to another pass), so
    // keep twice the pushes plus slack, not merely the pushes.
    if (2 * intPushes + 2 > intStackCount) {
        // Growing to double the need keeps resizes rare. With 100 pushes and a count of 200, 202
        // exceeds 200 and the stack grows to 404, which lasts until 202 pushes.
        intStackCount = 4 * intPushes + 4;
        intStack.resize(intStackCount, 0);
    }
    if (2 * doublePushes + 1 > doubleStackCount) {
        doubleStackCount = 4 * doublePushes + 2;
        doubleStack.resize(doubleStackCount, std::numeric_limits<double>::quiet_NaN());
    }
}

uint32_t Program::label()
{
    window.clear();
    return size();
}

uint32_t Program::reserve(position_t pos, uint32_t count)
{
    window.clear();
    for (uint32_t i = 0; i < count; ++i)
        emit(pos, Opcode::Nop);
    // The address of the first reserved word, meant to be filled in later with patch or
    // patchOpcode.
    return size() - count;
}

void Program::patch(uint32_t address, int32_t value)
{
    code[address] = static_cast<uint32_t>(value);
}

void Program::patchOpcode(uint32_t address, Opcode op)
{
    if (static_cast<uint16_t>(op) >= opcodeCount)
        throw Bug("Bad opcode " + std::to_string(static_cast<int16_t>(op)) + " at " + std::to_string(address));
    // Operand words and push counts are left as they are, so the new opcode should take as many
    // operands as the old one; otherwise decoding falls out of step.
    code[address] = opcodes::word(op);
}

// Marks nest: each one must be undone by its own truncate, in reverse order.
uint32_t Program::mark()
{
    savedWindows.push_back(window);
    savedPushes.emplace_back(intPushes, doublePushes);
    window.clear();
    return size();
}

void Program::truncate(uint32_t address)
{
    if (savedWindows.empty())
        throw Bug("Program::truncate without a mark");
    // Pass the address mark returned, because the restored window and counts describe the code up
    // to exactly there. Stacks that grew meanwhile keep their size.
    cutTo(address);
    window = std::move(savedWindows.back());
    savedWindows.pop_back();
    std::tie(intPushes, doublePushes) = savedPushes.back();
    savedPushes.pop_back();
}

void Program::cutTo(uint32_t address)
{
    code.resize(address);
    positions.resize(address);
    while (!window.empty() && window.back() >= address)
        window.pop_back();
}

// --- reading ----------------------------------------------------------------

double Program::getDouble(uint32_t address) const
{
    const uint64_t bits = static_cast<uint64_t>(code[address]) | (static_cast<uint64_t>(code[address + 1]) << 32);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

uint32_t Program::opcodeAt(uint32_t address) const
{
    const uint32_t word = code[address];
    if (!opcodes::isValidWord(word))
        throw Bug("Bad opcode " + std::to_string(static_cast<int32_t>(word)) + " at " + std::to_string(address));
    return word;
}

void Program::print(uint32_t address, std::ostream& os) const
{
    const uint32_t op = opcodeAt(address);
    const uint8_t count = operandCount(op);
    // The last operand must lie inside the code. With 10 words, an instruction at 8 may have one
    // operand but not two.
    if (static_cast<uint64_t>(address) + count >= code.size())
        throw Bug("Truncated instruction at " + std::to_string(address));

    std::string raw = std::to_string(address) + ": " + std::to_string(op & 0xffffu) + " ";
    for (uint8_t i = 1; i <= count; ++i)
        raw += std::to_string(static_cast<int32_t>(code[address + i])) + " ";
    os << raw;
    // Lines the mnemonic up at column 24, assuming tab stops of 8. Ten characters need (23 - 10) /
    // 8 + 1 = 2 tabs; text over 23 characters moves the mnemonic to a new line.
    if (raw.size() > 23)
        os << "\n\t\t\t";
    else
        os << std::string((23 - raw.size()) / 8 + 1, '\t');

    const auto opcode = static_cast<Opcode>(op);
    os << opcodes::mnemonic(opcode);
    // Calls show no operands here; they appear only among the raw numbers.
    if (opcode == Opcode::Call || opcode == Opcode::Ecall) {
        os << ' ';
    } else if (opcode == Opcode::DoublePush) {
        os << ' ' << getDouble(address + 1);
    } else if (count > 0) {
        for (uint8_t i = 1; i <= count; ++i)
            os << ' ' << static_cast<int32_t>(code[address + i]);
    }
    os << '\n';
}

std::ostream& Program::printAll(std::ostream& os) const
{
    // Addresses advance by whole instructions, so operands are never decoded as opcodes.
    for (uint32_t a = 0; a < size(); a += 1 + operandCount(opcodeAt(a)))
        print(a, os);
    return os;
}

std::ostream& Program::printFunction(uint32_t start, std::ostream& os) const
{
    os << "Function {\n";
    for (uint32_t a = start; a < size();) {
        const uint32_t op = opcodeAt(a);
        print(a, os);
        // Only Halt ends the listing early; a Return is printed and passed over.
        if (op == opcodes::word(Opcode::Halt))
            break;
        a += 1 + operandCount(op);
    }
    os << "}\n";
    return os;
}
