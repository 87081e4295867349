#pragma once
// Opcodes of the bytecode machine. An instruction is one opcode word (the
// 16-bit opcode sign-extended to 32 bits) followed by a fixed number of
// operand words; that number comes from one table, the only authority for
// decoding, listing and the append check. The same table says what each
// instruction can push, which sizes the machine's stacks.

#include <cstdint>

enum class Opcode : int16_t {
#define VELMOR_OPCODE(name, text, operands, ints, doubles) name,
#include "compiler/opcodes.def"
#undef VELMOR_OPCODE
};

/// Number of opcodes; valid opcode words are 0 to opcodeCount - 1.
inline constexpr uint32_t opcodeCount = 0
#define VELMOR_OPCODE(name, text, operands, ints, doubles) +1
#include "compiler/opcodes.def"
#undef VELMOR_OPCODE
    ;

namespace opcodes {

inline constexpr uint8_t operandCounts[opcodeCount] = {
#define VELMOR_OPCODE(name, text, operands, ints, doubles) operands,
#include "compiler/opcodes.def"
#undef VELMOR_OPCODE
};

/// How many values one instruction can push onto a stack.
enum class Pushes : uint8_t {
    none,
    one,
    firstOperand,  ///< as many as its first operand, when that is positive
};

#define VELMOR_PUSHES_0 Pushes::none
#define VELMOR_PUSHES_1 Pushes::one
#define VELMOR_PUSHES_N Pushes::firstOperand

inline constexpr Pushes intPushCounts[opcodeCount] = {
#define VELMOR_OPCODE(name, text, operands, ints, doubles) VELMOR_PUSHES_##ints,
#include "compiler/opcodes.def"
#undef VELMOR_OPCODE
};

inline constexpr Pushes doublePushCounts[opcodeCount] = {
#define VELMOR_OPCODE(name, text, operands, ints, doubles) VELMOR_PUSHES_##doubles,
#include "compiler/opcodes.def"
#undef VELMOR_OPCODE
};

#undef VELMOR_PUSHES_0
#undef VELMOR_PUSHES_1
#undef VELMOR_PUSHES_N

/// The values that one run of an instruction with this count pushes, given
/// its first operand.
constexpr uint64_t pushed(Pushes count, int32_t firstOperand)
{
    switch (count) {
    case Pushes::one: return 1;
    case Pushes::firstOperand: return firstOperand > 0 ? static_cast<uint64_t>(firstOperand) : 0;
    case Pushes::none: break;
    }
    return 0;
}

inline constexpr const char* mnemonics[opcodeCount] = {
#define VELMOR_OPCODE(name, text, operands, ints, doubles) text,
#include "compiler/opcodes.def"
#undef VELMOR_OPCODE
};

/// Operand words of an opcode word (only its low 16 bits count).
/// Pre: those bits name a valid opcode.
constexpr uint8_t operands(uint32_t word) { return operandCounts[word & 0xffffu]; }
constexpr uint8_t operands(Opcode op) { return operandCounts[static_cast<uint16_t>(op)]; }

constexpr const char* mnemonic(Opcode op) { return mnemonics[static_cast<uint16_t>(op)]; }

/// The opcode word as stored in the code: the opcode sign-extended to 32 bits.
constexpr uint32_t word(Opcode op) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(op))); }

constexpr bool isValidWord(uint32_t word) { return word < opcodeCount; }

}  // namespace opcodes

static_assert(opcodeCount == 142);
static_assert(static_cast<int>(Opcode::Nop) == 138);
static_assert(static_cast<int>(Opcode::Halt) == 47);
static_assert(static_cast<int>(Opcode::DoubleEQ) == 130);
