// Recognising the loop that shifts the cells of an array one place down,
// `while (i < bound) { a[i] = a[i + 1]; i++; }` (queues kept in arrays), in
// the code the statement compiler emitted for it. Only the code is trusted:
// the loop is fused when its instructions are exactly the expected ones, so
// what the fused instruction does is what they do.

#include "compiler/program.h"

#include <vector>

namespace {

/// One decoded instruction of the loop.
struct Step {
    Opcode op;
    int32_t a = 0, b = 0, c = 0;

    bool is(Opcode o) const { return op == o; }
    bool is(Opcode o, int32_t x) const { return op == o && a == x; }
};

/// `i = i + 1` as a statement: the forms of i++, ++i, i += 1 and i = i + 1
/// that leave the stack as it was. Each reads i, adds 1 and writes it back
/// after a range check.
bool incrementsOnce(const std::vector<Step>& s, size_t from, size_t to, int32_t i)
{
    const size_t n = to - from;
    const Step* t = s.data() + from;
    // i++: the old value stays under the store and is dropped with it.
    if (n == 8)
        return t[0].is(Opcode::Lid, i) && t[1].is(Opcode::Push, i) && t[2].is(Opcode::Lid, i) &&
               t[3].is(Opcode::Push, 1) && t[4].is(Opcode::Plus) && t[5].is(Opcode::Store) && t[6].is(Opcode::Pop) &&
               t[7].is(Opcode::Pop);
    // ++i, i += 1, i = i + 1: the stored cell's address stays and is dropped.
    if (n == 6)
        return t[0].is(Opcode::Push, i) && t[1].is(Opcode::Lid, i) && t[2].is(Opcode::Push, 1) &&
               t[3].is(Opcode::Plus) && t[4].is(Opcode::Store) && t[5].is(Opcode::Pop);
    // i += 1: an increment instruction (its own range error), the address dropped.
    if (n == 4)
        return t[0].is(Opcode::Push, i) && t[1].is(Opcode::Push, 1) && t[2].is(Opcode::Increment) &&
               t[3].is(Opcode::Pop);
    return false;
}

}  // namespace

bool Program::fuseCellShift(uint32_t slot, uint32_t loop, uint32_t exit)
{
    if (slot + 2 != loop || exit > size() || !optimising)
        return false;
    std::vector<Step> s;
    for (uint32_t at = loop; at < exit;) {
        const uint32_t op = opcodeAt(at);
        const uint8_t n = operandCount(op);
        if (at + n >= exit)
            return false;
        Step step{static_cast<Opcode>(op)};
        int32_t* args[3] = {&step.a, &step.b, &step.c};
        for (uint8_t k = 0; k < n && k < 3; ++k)
            *args[k] = static_cast<int32_t>(code[at + 1 + k]);
        s.push_back(step);
        at += 1 + n;
    }
    // The test, the move a[i] = a[i + 1], the increment, the jump back.
    if (s.size() < 19)
        return false;
    const int32_t i = s[0].a;
    const int32_t base = s[4].a;
    const int32_t count = s[6].a;
    const bool test = s[0].is(Opcode::Lid) && (s[1].is(Opcode::Lid) || s[1].is(Opcode::Push)) && s[2].is(Opcode::Lt) &&
                      s[3].is(Opcode::Jmpz, static_cast<int32_t>(exit));
    const auto cellOf = [&](const Step& x) {
        return x.is(Opcode::Array, count) && x.b == 1 && x.c == 0;
    };
    const bool move = s[4].is(Opcode::Push, base) && s[5].is(Opcode::Lid, i) && cellOf(s[6]) &&
                      s[7].is(Opcode::Push, base) && s[8].is(Opcode::Lid, i) && s[9].is(Opcode::Push, 1) &&
                      s[10].is(Opcode::Plus) && cellOf(s[11]) && s[12].is(Opcode::AssignN, 1) && s[13].is(Opcode::Pop);
    const size_t last = s.size() - 1;
    if (!test || !move || !incrementsOnce(s, 14, last, i) || !s[last].is(Opcode::Jmp, static_cast<int32_t>(loop)))
        return false;
    // Neither i nor the bound may be a cell that the move writes.
    const auto inArray = [&](int32_t cell) {
        return static_cast<int64_t>(cell) >= base && static_cast<int64_t>(cell) < static_cast<int64_t>(base) + count;
    };
    const ShiftBound kind = s[1].is(Opcode::Lid) ? ShiftBound::cell : ShiftBound::constant;
    if (count < 1 || inArray(i) || (kind == ShiftBound::cell && inArray(s[1].a)))
        return false;
    cellShifts.push_back(CellShift{i, s[1].a, kind, base, count, exit, static_cast<uint32_t>(s.size()), 4});
    patchOpcode(slot, Opcode::ShiftCells);
    patch(slot + 1, static_cast<int32_t>(cellShifts.size() - 1));
    return true;
}
