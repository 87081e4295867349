/*
 * Converts between instruction lists and the words of a Program, so that tests can write code as
 * data and compare it as data. emitAll appends a list through emitOne, and decode walks the
 * program's words back into the same form. The stream operator prints an instruction when a
 * comparison fails. Doubles travel as two 32-bit operands, low word first, and D and the printer
 * must agree on that order.
 */
#pragma once
// Writing and reading instruction sequences in tests.

#include "compiler/program.h"

#include <cstring>
#include <initializer_list>
#include <ostream>
#include <vector>

struct Ins {
    Opcode op;
    std::vector<int32_t> args;
    // Memberwise equality lets whole vectors of instructions be compared directly.
    friend bool operator==(const Ins&, const Ins&) = default;
};

inline Ins D(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return {Opcode::DoublePush, {static_cast<int32_t>(static_cast<uint32_t>(bits)),
                                 static_cast<int32_t>(static_cast<uint32_t>(bits >> 32))}};
}

inline void emitOne(Program& p, const Ins& i, ZOLT::position_t pos = {})
{
    switch (i.args.size()) {
    case 0: p.emit(pos, i.op); break;
    case 1: p.emit(pos, i.op, i.args[0]); break;
    case 2: p.emit(pos, i.op, i.args[0], i.args[1]); break;
    // Reads exactly three operands, so args must not hold more than that.
    default: p.emit(pos, i.op, i.args[0], i.args[1], i.args[2]); break;
    }
}

inline void emitAll(Program& p, const std::vector<Ins>& code, ZOLT::position_t pos = {})
{
    for (const Ins& i : code)
        emitOne(p, i, pos);
}

inline std::vector<Ins> decode(const Program& p, uint32_t from = 0)
{
    std::vector<Ins> out;
    // from must lie on an instruction boundary, or operands would be taken for opcodes.
    for (uint32_t a = from; a < p.size();) {
        const uint32_t op = p.opcodeAt(a);
        Ins i{static_cast<Opcode>(op), {}};
        for (uint32_t k = 1; k <= Program::operandCount(op); ++k)
            i.args.push_back(static_cast<int32_t>(p.getWord(a + k)));
        out.push_back(i);
        a += 1 + Program::operandCount(op);
    }
    return out;
}

inline std::ostream& operator<<(std::ostream& os, const Ins& i)
{
    os << opcodes::mnemonic(i.op);
    if (i.op == Opcode::DoublePush && i.args.size() == 2) {
        // Going through uint32_t keeps a negative low word from sign-extending over the high half.
        const uint64_t bits = static_cast<uint32_t>(i.args[0]) | (static_cast<uint64_t>(static_cast<uint32_t>(i.args[1])) << 32);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return os << ' ' << d;
    }
    for (int32_t a : i.args)
        os << ' ' << a;
    return os;
}

