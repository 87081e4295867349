#pragma once
// Opcodes of the bytecode machine. An instruction is one opcode word (the
// 16-bit opcode sign-extended to 32 bits) followed by a fixed number of
// operand words; that number comes from one table, the only authority for
// decoding, listing and the append check.

#include <cstdint>

enum class Opcode : int16_t {
#define VELMOR_OPCODE(name, text, operands) name,
#include "compiler/opcodes.def"
#undef VELMOR_OPCODE
};

/// Number of opcodes; valid opcode words are 0 to opcodeCount - 1.
inline constexpr uint32_t opcodeCount = 0
#define VELMOR_OPCODE(name, text, operands) +1
#include "compiler/opcodes.def"
#undef VELMOR_OPCODE
    ;

namespace opcodes {

inline constexpr uint8_t operandCounts[opcodeCount] = {
#define VELMOR_OPCODE(name, text, operands) operands,
#include "compiler/opcodes.def"
#undef VELMOR_OPCODE
};

inline constexpr const char* mnemonics[opcodeCount] = {
#define VELMOR_OPCODE(name, text, operands) text,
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

static_assert(opcodeCount == 140);
static_assert(static_cast<int>(Opcode::Nop) == 138);
static_assert(static_cast<int>(Opcode::Halt) == 47);
static_assert(static_cast<int>(Opcode::DoubleEQ) == 130);
