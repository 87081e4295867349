// The bytecode machine: instruction families as tables (each run under both
// dispatch loops), calls, limits, stack safety and nested runs.

#include "machine_fixture.h"

#include "runtime/symbolic_contexts.h"
#include "runtime/symbolic_state.h"
#include "runtime/variable_run.h"

#include <climits>
#include <cmath>
#include <random>
#include <sstream>

namespace {

using Op = Opcode;

// An instruction takes one word for the opcode and one for each operand, so a push is two words
// and a nop one. The jump targets and patched addresses in the tests below are counted that way.
Ins push(int32_t v) { return {Op::Push, {v}}; }
Ins op(Op o) { return {o, {}}; }
Ins op(Op o, int32_t a) { return {o, {a}}; }
Ins op(Op o, int32_t a, int32_t b) { return {o, {a, b}}; }
Ins op(Op o, int32_t a, int32_t b, int32_t c) { return {o, {a, b, c}}; }

// Tests that loop over this list demand the same answers of both loops, so an instruction changed
// in one has to be changed in the other.
const Dispatch dispatches[] = {Dispatch::Threaded, Dispatch::Switch};

// The code has no halt of its own because add appends one; expected is the top of the int stack
// when the run ends.
struct IntRow {
    const char* name;
    std::vector<Ins> code;
    int32_t expected;
};

TEST_F(MachineTest, IntegerAndVariableInstructions)
{
    set(A + 1, 11);
    set(A + 2, 22);
    set(A + 3, 33);
    // Operands are pushed left to right, so the deeper one is the left one: swap turns 1, 5 into
    // 5, 1 and minus gives 4. The array operands are size, stride and lower bound: index 3 with
    // stride 2 on base 100 gives 100 + 3 * 2 = 106. loadN pushes 11, 22, 33, and the two minuses
    // give 22 - 33 = -11, then 11 - -11 = 22.
    const std::vector<IntRow> rows = {
        {"push", {push(5)}, 5},
        {"div truncates", {push(7), push(-2), op(Op::Div)}, -3},
        {"mod takes the sign of a", {push(-7), push(2), op(Op::Mod)}, -1},
        {"INT_MIN / -1 wraps", {push(INT_MIN), push(-1), op(Op::Div)}, INT_MIN},
        {"INT_MIN % -1 is 0", {push(INT_MIN), push(-1), op(Op::Mod)}, 0},
        {"plus wraps", {push(INT_MAX), push(1), op(Op::Plus)}, INT_MIN},
        {"minus wraps", {push(INT_MIN), push(1), op(Op::Minus)}, INT_MAX},
        {"mult wraps", {push(INT_MIN), push(-1), op(Op::Mult)}, INT_MIN},
        {"shift count mod 32", {push(1), push(33), op(Op::Blsh)}, 2},
        {"shift into the sign", {push(1), push(31), op(Op::Blsh)}, INT_MIN},
        {"arithmetic right shift", {push(-8), push(1), op(Op::Brsh)}, -4},
        {"band bor bxor", {push(12), push(10), op(Op::Band), push(1), op(Op::Bor), push(3), op(Op::Bxor)}, 10},
        {"and", {push(2), push(3), op(Op::And)}, 1},
        {"xor", {push(2), push(3), op(Op::Xor)}, 0},
        {"lt le eq", {push(1), push(2), op(Op::Lt), push(1), op(Op::Le), push(1), op(Op::Eq)}, 1},
        {"min max", {push(3), push(-4), op(Op::Min), push(2), op(Op::Max)}, 2},
        {"uminus of INT_MIN", {push(INT_MIN), op(Op::Uminus)}, INT_MIN},
        {"abs", {push(-3), op(Op::Abs)}, 3},
        {"abs of INT_MIN", {push(INT_MIN), op(Op::Abs)}, INT_MIN},
        {"not", {push(0), op(Op::Not)}, 1},
        {"copy", {push(4), op(Op::Copy), op(Op::Mult)}, 16},
        {"swap", {push(1), push(5), op(Op::Swap), op(Op::Minus)}, 4},
        {"pop", {push(1), push(5), op(Op::Pop)}, 1},
        {"nop", {push(1), op(Op::Nop)}, 1},
        {"assert passes and pops", {push(6), push(1), op(Op::Assert)}, 6},
        {"load", {push(A + 2), op(Op::Load)}, 22},
        {"lid", {op(Op::Lid, A + 3)}, 33},
        {"loadN in order", {push(A + 1), op(Op::LoadN, 3), op(Op::Minus), op(Op::Minus)}, 11 - (22 - 33)},
        {"loadN 0 pops the base", {push(7), push(A), op(Op::LoadN, 0)}, 7},
        {"compareN equal", {push(A + 1), push(A + 1), op(Op::CompareN, 3)}, 1},
        {"compareN different", {push(A + 1), push(A + 2), op(Op::CompareN, 2)}, 0},
        {"compareN 0", {push(A + 1), push(A + 2), op(Op::CompareN, 0)}, 1},
        {"store leaves the index", {push(A + 4), push(44), op(Op::Store)}, A + 4},
        {"storeI pushes the index", {op(Op::StoreI, A + 5, 55)}, A + 5},
        {"array", {push(100), push(3), op(Op::Array, 5, 2, 0)}, 106},
        {"constant", {op(Op::Lid, TEN)}, 10},
        {"clock variable is its index", {op(Op::Lid, Y)}, 2},
    };
    // Each run appends its code anew, so the program grows throughout the test and rows begin at
    // different addresses.
    for (Dispatch d : dispatches)
        for (const IntRow& row : rows)
            EXPECT_EQ(value(add(row.code), d), row.expected) << row.name << " dispatch " << int(d);
    // The store rows leave just the index on the stack, so the values written have to be checked
    // in the variables themselves.
    EXPECT_EQ(get(A + 4), 44);
    EXPECT_EQ(get(A + 5), 55);
}

// A run returns the index of the top slot, not the value. An empty stack gives slot 0, which reads
// as 0, and the first push lands in slot 1; value relies on this to read a result even when the
// code leaves nothing.
TEST_F(MachineTest, ResultSlotConvention)
{
    const uint32_t empty = add({});
    EXPECT_EQ(program->run(ctx, empty), 0);
    EXPECT_EQ(program->intStackAt(0), 0);
    const uint32_t five = add({push(5)});
    EXPECT_EQ(program->run(ctx, five), 1);
    EXPECT_EQ(program->intStackAt(1), 5);
}

TEST_F(MachineTest, BlockWritesAndIncrements)
{
    for (Dispatch d : dispatches) {
        // storeN takes the base from below its values and writes them in push order, so a1, a2, a3
        // become 1, 2, 3. The pop removes the base it leaves, and value serves merely to run the
        // code.
        value(add({push(A + 1), push(1), push(2), push(3), op(Op::StoreN, 3), op(Op::Pop)}), d);
        EXPECT_EQ((std::vector<int32_t>{get(A + 1), get(A + 2), get(A + 3)}), (std::vector<int32_t>{1, 2, 3}));
        // The deeper index is the target and the top one the source: a1..a3 go to a5..a7, and the
        // target index stays as the result.
        EXPECT_EQ(value(add({push(A + 5), push(A + 1), op(Op::AssignN, 3)}), d), A + 5);
        EXPECT_EQ((std::vector<int32_t>{get(A + 5), get(A + 6), get(A + 7)}), (std::vector<int32_t>{1, 2, 3}));
        // storeIPop leaves nothing behind, so the increment finds just its own operands: 9 - 4 =
        // 5.
        value(add({op(Op::StoreIPop, A, 9), push(A), push(-4), op(Op::Increment), op(Op::Pop)}), d);
        EXPECT_EQ(get(A), 5);
    }
}

// The failing instruction is kept apart from the pushes that prepare its operands, so that it can
// be emitted with a position of its own.
struct ErrorRow {
    const char* name;
    std::vector<Ins> setup;
    Ins failing;
    std::string message;
};

TEST_F(MachineTest, RunTimeErrorsCarryThePositionOfTheFailingInstruction)
{
    set(A + 1, 99);
    // Array messages add the lower bound to the index and to the range: for size 3 and lower bound
    // 1, the zero-based index 3 is reported as 4 in 1..3. Assignments fail just outside -100..100,
    // and the increment takes a1 from 99 to 101.
    const std::vector<ErrorRow> rows = {
        {"div", {push(1), push(0)}, op(Op::Div), "Division by zero"},
        {"mod", {push(1), push(0)}, op(Op::Mod), "Division by zero"},
        {"left shift", {push(1), push(-1)}, op(Op::Blsh), "Left shift count is negative"},
        {"right shift", {push(1), push(-1)}, op(Op::Brsh), "Right shift count is negative"},
        {"assert", {push(0)}, op(Op::Assert), "Assertion failure"},
        {"array past the end", {push(0), push(5)}, op(Op::Array, 5, 1, 0), "Index value 5 is out of range. Array range = 0..4"},
        {"array over 1..3", {push(0), push(3)}, op(Op::Array, 3, 1, 1), "Index value 4 is out of range. Array range = 1..3"},
        {"negative index", {push(0), push(-1)}, op(Op::Array, 3, 1, 0), "Index value -1 is out of range. Array range = 0..2"},
        {"store", {push(A), push(101)}, op(Op::Store), "Assignment of value '101' to variable 'a0' is out of range"},
        {"storeIPop", {}, op(Op::StoreIPop, A + 2, -101), "Assignment of value '-101' to variable 'a2' is out of range"},
        {"storeN names the second", {push(A + 3), push(7), push(500), push(8)}, op(Op::StoreN, 3),
         "Assignment of value '500' to variable 'a4' is out of range"},
        {"increment", {push(A + 1), push(2)}, op(Op::Increment), "Increment variable 'a1' is out of range"},
        {"rational", {push(1), push(0)}, op(Op::Rational2Double), "Division by zero"},
        {"clock bound too large", {push(1), push(0), push(1073741823)}, op(Op::Cexpr, 0),
         "$Out_of_range_clock_constraint"},
        {"clock bound too small", {push(0), push(1), push(-1073741823)}, op(Op::Cexpr, 1),
         "$Out_of_range_clock_constraint"},
    };
    // Given to the failing instruction alone, so an error that took its position from a
    // neighbouring instruction would not match.
    const ZOLT::position_t where{70, 80};
    for (Dispatch d : dispatches) {
        program->setDispatch(d);
        for (const ErrorRow& row : rows) {
            const uint32_t start = program->label();
            emitAll(*program, row.setup);
            emitOne(*program, row.failing, where);
            program->emit({}, Opcode::Halt);
            try {
                program->run(ctx, start);
                // Reached when nothing was thrown. It records the failure without leaving the
                // loop, so the remaining rows still run.
                ADD_FAILURE() << row.name << ": no error";
            } catch (const CannotEvaluateExpression& e) {
                EXPECT_EQ(e.what(), row.message) << row.name;
                EXPECT_EQ(e.getPosition(), where) << row.name;
                EXPECT_EQ(e.getCode(), -1);
            }
        }
    }
    EXPECT_EQ(get(A + 3), 7);  // storeN wrote the value before the refused one
    // A refused increment leaves the old value in place.
    EXPECT_EQ(get(A + 1), 99);
}

TEST_F(MachineTest, JumpsPopTheirConditionEitherWay)
{
    for (Dispatch d : dispatches) {
        // s: push 7, s+2: push c, s+4: jmpz, s+6: push 1, s+8: plus, s+9: jmp, s+11: halt
        for (int32_t c : {0, 1}) {
            // Every round appends new code, so the jump targets have to be worked out from the
            // address of this round.
            const uint32_t s = program->label();
            emitAll(*program, {push(7), push(c), op(Op::Jmpz, static_cast<int32_t>(s + 11)), push(1), op(Op::Plus),
                               op(Op::Jmp, static_cast<int32_t>(s + 11))});
            program->emit({}, Opcode::Halt);
            // With c = 0 the jump goes straight to the halt and 7 is on top. With c = 1 the code
            // falls through to 7 + 1 = 8; a condition left on the stack would make that 1 + 1 = 2.
            EXPECT_EQ(value(s, d), c == 0 ? 7 : 8);
        }
    }
}

// f(n): if n { n := n - 1; f() }, with the callee's leftovers discarded.
uint32_t emitCountdown(Program& p, int32_t counter, int32_t fn)
{
    // The callee takes no stack argument: it counts in the variable counter, and it calls itself
    // through the variable fn, which must hold this entry address before the first call.
    const uint32_t entry = p.label();
    emitAll(p, {{Op::Lid, {counter}}});
    const uint32_t skip = p.size();
    // The jump target is not known yet, so 0 holds its place until the patch. The increment leaves
    // the counter's index on the stack on purpose, as a leftover for the return to discard.
    emitAll(p, {{Op::Jmpz, {0}}, {Op::Push, {counter}}, {Op::Push, {-1}}, {Op::Increment, {}}, {Op::Push, {fn}},
                {Op::Call, {}}});
    // The target is the word after the opcode, hence skip + 1. It leads to the push of 123, so the
    // innermost call, with the counter at 0, returns as well.
    p.patch(skip + 1, static_cast<int32_t>(p.label()));
    emitAll(p, {{Op::Push, {123}}, {Op::Return, {}}});
    return entry;
}

// Fifty nested calls each leave an index or a 123 behind, yet the caller must find its 41 on top
// and get 41 + 1 = 42. Leftovers that survived the return would give 123 + 1 = 124.
TEST_F(MachineTest, CallsRestoreTheCallersStack)
{
    const uint32_t entry = emitCountdown(*program, A, FN);
    // Call takes the index of a variable and jumps to the address that variable holds, so the
    // entry is stored here before anything runs.
    var(FN).initialise(ctx, static_cast<int32_t>(entry));
    const uint32_t main = add({push(41), push(FN), op(Op::Call), push(1), op(Op::Plus)});
    for (Dispatch d : dispatches) {
        set(A, 50);
        EXPECT_EQ(value(main, d), 42);
        // The count ran down to 0, so the calls were really made. That is also why the counter
        // goes back to 50 for each dispatch.
        EXPECT_EQ(get(A), 0);
    }
}

TEST_F(MachineTest, RunawayRecursionAndPushingLoopsStopWithStackOverflow)
{
    const uint32_t entry = program->label();
    // The function calls itself before it can return, so its return is not reached and the call
    // depth grows until the machine refuses.
    emitAll(*program, {push(FN), op(Op::Call), op(Op::Return)});
    var(FN).initialise(ctx, static_cast<int32_t>(entry));
    const uint32_t main = add({push(FN), op(Op::Call)});

    const uint32_t loop = program->label();
    // No halt is needed, since the jump goes back before the end of the code; every turn adds one
    // int to the stack.
    emitAll(*program, {push(1), op(Op::Jmp, static_cast<int32_t>(loop))});
    for (Dispatch d : dispatches) {
        program->setDispatch(d);
        for (uint32_t start : {main, loop}) {
            try {
                program->run(ctx, start);
                ADD_FAILURE() << "no overflow";
            } catch (const CannotEvaluateExpression& e) {
                // Both sides are character pointers here, so the texts are compared with STREQ. A
                // plain EXPECT_EQ would compare addresses; it works in the tables whose messages
                // are std::string.
                EXPECT_STREQ(e.what(), "Stack overflow");
            }
        }
        // The program is usable afterwards.
        EXPECT_EQ(value(add({push(3)}), d), 3);
    }
}

TEST_F(MachineTest, InstructionLimitIsAParameter)
{
    // The halt counts too: eight nops and a halt are nine instructions and pass, nine nops and a
    // halt are ten and do not. A change to how instructions are counted shows up at this border.
    program->setInstructionLimit(10);
    const uint32_t eight = add(std::vector<Ins>(8, op(Op::Nop)));
    const uint32_t nine = add(std::vector<Ins>(9, op(Op::Nop)));
    const uint32_t spin = program->label();
    // A jump to itself, the shortest endless loop. It leaves the stack alone, so the limit is what
    // stops it and not an overflow.
    emitAll(*program, {op(Op::Jmp, static_cast<int32_t>(spin))});
    for (Dispatch d : dispatches) {
        program->setDispatch(d);
        EXPECT_NO_THROW(program->run(ctx, eight));
        for (uint32_t start : {nine, spin}) {
            try {
                program->run(ctx, start);
                ADD_FAILURE() << "no limit";
            } catch (const CannotEvaluateExpression& e) {
                // The text is fixed: it says 4B whatever limit was set.
                EXPECT_STREQ(e.what(), "Instructions limit (4B) reached, infinite loop?");
            }
        }
    }
    // The default is the largest uint32_t value, so a caller cannot set a higher limit.
    EXPECT_EQ(Program::defaultInstructionLimit, 4294967295u);
}

// Under limit n the instruction named is the one executed as number n - 1. For "jumping back" with
// limit 10 the run is nop, nop, jmp, nop, jmp and so on, and the ninth is the jmp at index 2. For
// "returning" with limit 5 it is push, call, push, return, and the fourth is the return at index
// 4.
struct RunawayRow {
    const char* name;
    uint32_t limit;
    std::vector<Ins> code;  // at address start + 2 * index for the jumps below: every instruction one word or two
    size_t failing;         // index into code of the instruction that must be named
    const char* message;
};

// Each instruction gets a position of its own: the error must carry the one of
// the instruction that ran out, whether it stepped on, jumped, called or returned.
TEST_F(MachineTest, RunawayRunsNameTheInstructionThatRanOut)
{
    const char* limit = "Instructions limit (4B) reached, infinite loop?";
    const uint32_t s = program->label();
    // Turns a distance in words from s into an absolute address, as jumps and function entries
    // need. In "jumping on" the words are nop 0, jmp 1 and 2, nop 3, nop 4, so at(4) skips one
    // nop.
    const auto at = [&](int32_t words) { return static_cast<int32_t>(s) + words; };
    // The functions' addresses below assume every row starts at s.
    const std::vector<RunawayRow> rows = {
        {"stepping", 10, std::vector<Ins>(9, op(Op::Nop)), 8, limit},
        {"stepping over operands", 4, {push(1), push(2), push(3)}, 2, limit},
        {"jumping back", 10, {op(Op::Nop), op(Op::Nop), op(Op::Jmp, at(1))}, 2, limit},
        {"jumping on", 4, {op(Op::Nop), op(Op::Jmp, at(4)), op(Op::Nop), op(Op::Nop)}, 3, limit},
        {"calling", 3, {push(FN), op(Op::Call), op(Op::Nop), push(5), op(Op::Return)}, 1, limit},
        {"returning", 5, {push(FN), op(Op::Call), op(Op::Nop), push(5), op(Op::Return)}, 4, limit},
        {"overflowing", Program::defaultInstructionLimit, {op(Op::Nop), push(1), op(Op::Jmp, at(1))}, 2,
         "Stack overflow"},
    };
    // push FN, call and nop take 2 + 1 + 1 words: the function starts at s + 4.
    var(FN).initialise(ctx, at(4));
    for (Dispatch d : dispatches) {
        program->setDispatch(d);
        for (const RunawayRow& row : rows) {
            // Removes the code of the row before, so that this one begins at s again; the targets
            // made by at and the entry in FN would point elsewhere otherwise.
            program->cutTo(s);
            // Instruction i starts at position 10 * i, so the start found in the error leads
            // straight back to an index in the row.
            for (size_t i = 0; i < row.code.size(); ++i)
                emitOne(*program, row.code[i], {static_cast<uint32_t>(10 * i), static_cast<uint32_t>(10 * i + 1)});
            program->emit({}, Opcode::Halt);
            // The limits differ from row to row, and the overflow row needs the default one so
            // that the stack runs out first.
            program->setInstructionLimit(row.limit);
            try {
                program->run(ctx, s);
                ADD_FAILURE() << row.name << ": no error";
            } catch (const CannotEvaluateExpression& e) {
                EXPECT_STREQ(e.what(), row.message) << row.name;
                // In the overflow row this is the jump, index 2, and not the push that filled the
                // stack.
                EXPECT_EQ(e.getPosition().start, 10 * row.failing) << row.name;
            }
        }
    }
}

TEST_F(MachineTest, BrokenCodeNamesItsAddress)
{
    // The leading nop puts the jump one word after the start. The message must name the address of
    // the jump, not the start of the run nor the target.
    const uint32_t jump = add({op(Op::Nop), op(Op::Jmp, 1 << 30)});
    const uint32_t bad = add({op(Op::Nop), push(1)});
    // Overwrites the opcode word of the push, which follows the one-word nop, with a number that
    // the machine has to refuse.
    program->patch(bad + 1, 200);
    // Taken after all the code has been added. Any code appended later could bring this address
    // inside the program.
    const uint32_t past = program->size() + 5;
    const std::vector<std::pair<uint32_t, std::string>> rows = {
        {jump, "Jump outside the code at " + std::to_string(jump + 1)},
        {bad, "Bad opcode 200 at " + std::to_string(bad + 1)},
        {past, "Run outside the code at " + std::to_string(past)},
    };
    for (Dispatch d : dispatches) {
        program->setDispatch(d);
        for (const auto& [start, message] : rows) {
            try {
                program->run(ctx, start);
                // The type matters as well as the text: broken code raises Bug, while errors of
                // the evaluated expression raise CannotEvaluateExpression.
                ADD_FAILURE() << message << ": no error";
            } catch (const Bug& e) {
                EXPECT_EQ(std::string(e.what()), message);
            }
        }
    }
}

// A variable whose reading runs another range of the same program, as
// spawn and dynamic evaluation do.
class NestedRunVariable : public Variable {
public:
    // Keeps a reference to the program, which therefore has to outlive the variable's use. The
    // start address must belong to code that ends in a halt, or getValue does not return.
    NestedRunVariable(Program& p, uint32_t start) : Variable(false, 0, 0, 0, "nested"), p(p), start(start) {}
    int getKind() const override { return STATE; }
    void accept(VariableVisitor&) override {}
    using Variable::accept;
    // Called while an outer run of the same program is under way, and uses the caller's context.
    // The result slot is read at once, before another run can use the stack.
    int32_t getValue(EvaluationContext& c, int32_t, const ZOLT::position_t*) const override
    {
        const int32_t r = p.run(c, start);
        return p.intStackAt(static_cast<uint32_t>(r));
    }

private:
    Program& p;
    uint32_t start;
};

TEST_F(MachineTest, NestedRunsLeaveTheOuterOperandsIntact)
{
    // Works out 100 + 200 + 300 = 600 on the int stack and 9 * 9 = 81 on the double stack, so the
    // result is 681. It uses both stacks, because either could spill over the operands of the
    // outer run.
    const uint32_t inner = add({push(100), push(200), push(300), op(Op::Plus), op(Op::Plus), D(9.0), D(9.0),
                                op(Op::DoubleMul), op(Op::Double2Int), op(Op::Plus)});
    const int32_t nested = static_cast<int32_t>(system->variables.size());
    addVariable(std::make_shared<NestedRunVariable>(*program, inner));
    // The nested run starts with 1, 2, 3 waiting on the int stack and 0.5, 0.25 on the double
    // stack. Afterwards 0.5 - 0.25 truncates to 0 and the four additions give 687; an operand
    // overwritten by the nested run would change the sum or the difference.
    const uint32_t outer = add({push(1), push(2), push(3), D(0.5), D(0.25), op(Op::Lid, nested), op(Op::DoubleMinus),
                                op(Op::Double2Int), op(Op::Plus), op(Op::Plus), op(Op::Plus), op(Op::Plus)});
    for (Dispatch d : dispatches)
        EXPECT_EQ(value(outer, d), 1 + 2 + 3 + 681 + 0);
    // Once the outer run is over, runs start from the bottom again.
    EXPECT_EQ(program->run(ctx, add({push(8)})), 1);
}

TEST_F(MachineTest, ClockAndLocationInstructions)
{
    Location l0(0, 0, 0, "A", {}, false, false);
    Location l3(3, 3, 1, "B", {}, false, false);
    // Entry k is the current location of process k, and null stands for an inactive instance.
    ctx.locations = {&l0, &l3, nullptr};
    for (Dispatch d : dispatches) {
        // A new context for each dispatch, since the logs are checked by size and would otherwise
        // still hold the entries of the first round. The locations have to be set again for the
        // same reason.
        ctx = RecordingContext{};
        ctx.locations = {&l0, &l3, nullptr};
        // The clock indices come first and the bound last. cexpr encodes the bound as twice its
        // value, plus one when its operand is 0 (not strict): 5 becomes 11, or 10 when strict, and
        // -3 becomes -5. cexpri carries the encoded bound 11 itself.
        value(add({push(1), push(0), push(5), op(Op::Cexpr, 0), push(1), push(0), push(5), op(Op::Cexpr, 1), push(0),
                   push(2), push(-3), op(Op::Cexpr, 0), op(Op::Cexpri, 1, 0, 11)}),
              d);
        ASSERT_EQ(ctx.constraints.size(), 4u);
        EXPECT_EQ(ctx.constraints[0].bound, 11);
        EXPECT_EQ(ctx.constraints[1].bound, 10);
        EXPECT_EQ(ctx.constraints[2].i, 0u);
        EXPECT_EQ(ctx.constraints[2].j, 2u);
        EXPECT_EQ(ctx.constraints[2].bound, -5);
        EXPECT_EQ(ctx.constraints[3].bound, 11);

        // cexpri adds one element on top of what was there
        ctx.constrainAnswer = false;
        // The context answers false, so 0 is pushed and 6 + 0 stays 6.
        EXPECT_EQ(value(add({push(6), op(Op::Cexpri, 1, 0, 11), op(Op::Plus)}), d), 6);

        // The target is given as the variable id, X = 10, which stays on the stack, while the
        // value goes to that variable's clock, number 1.
        EXPECT_EQ(value(add({push(X), D(3.0), op(Op::ClockStore)}), d), X);
        EXPECT_EQ(ctx.clocks[1], 3.0);
        value(add({push(X), D(4.0), D(5.0), op(Op::ClockStoreN, 2), op(Op::Pop)}), d);
        EXPECT_EQ(ctx.clocks[1], 4.0);
        EXPECT_EQ(ctx.clocks[2], 5.0);

        // clockLoadN takes a clock index, not a variable id, and pushes clocks 2, 3 and 4 in that
        // order. The minuses give 3 - 4 = -1 and then 2 - -1 = 3, which a reversed order would
        // not.
        ctx.clocks = {{2, 2.0}, {3, 3.0}, {4, 4.0}};
        value(add({push(2), op(Op::ClockLoadN, 3), op(Op::DoubleMinus), op(Op::DoubleMinus), op(Op::DoubleRet)}), d);
        EXPECT_EQ(ctx.result, 2.0 - (3.0 - 4.0));

        // clockCopy names its source by clock index, 2, whereas clockCopyN names it by the
        // variable id Y. Both lead to a copy from clock 2 to clock 1, and the block of two makes
        // the total three.
        value(add({push(X), push(2), op(Op::ClockCopy), push(X), push(Y), op(Op::ClockCopyN, 2)}), d);
        ASSERT_EQ(ctx.copies.size(), 3u);
        EXPECT_EQ(ctx.copies[0], (std::pair<uint32_t, uint32_t>{1, 2}));
        EXPECT_EQ(ctx.copies[1], (std::pair<uint32_t, uint32_t>{1, 2}));

        ctx.constrainAnswer = true;
        EXPECT_EQ(value(add({push(1), push(0), D(2.5), op(Op::Cdexpr, 1)}), d), 1);
        // The operand 1 means strict, and the bound arrives as the double itself, without the
        // encoding used for integer bounds.
        EXPECT_EQ(ctx.doubleTests.back(), std::make_tuple(1u, 0u, true, 2.5));

        // Process 1 is in location 3, so loadL gives 9 - 3 = 6. The sums and differences around
        // these instructions show that each one adds exactly one element above the 9.
        EXPECT_EQ(value(add({push(9), op(Op::LoadL, 1), op(Op::Minus)}), d), 6);
        EXPECT_EQ(value(add({op(Op::LoadL, 2)}), d), -1);  // inactive instance
        EXPECT_EQ(value(add({push(9), op(Op::LocTest, 1, 3), op(Op::Plus)}), d), 10);
        EXPECT_EQ(value(add({op(Op::LocTest, 1, 0)}), d), 0);
        EXPECT_EQ(value(add({op(Op::LocTest, 0, 0)}), d), 1);
        EXPECT_EQ(value(add({op(Op::LocTest, 2, 0)}), d), 0);  // an inactive instance is in no location
    }
}

struct DoubleRow {
    const char* name;
    std::vector<Ins> code;
    double expected;  // NaN: expect NaN
};

TEST_F(MachineTest, FloatingPointInstructions)
{
    // The last row reads this value back: it stores 6.5 in f1, loads f0 and f1 together and adds
    // them, 1.25 + 6.5 = 7.75.
    ASSERT_TRUE(var(F).setFPValue(ctx, 0, 1.25, nullptr));
    // The two min rows fix what NaN does: the deeper operand is kept, so NaN below 1 gives NaN and
    // NaN above 1 gives 1. The INT_MIN exponents matter because that number has no positive
    // counterpart in an int. 2 to that power underflows to 0, while 1 stays 1.
    const std::vector<DoubleRow> rows = {
        {"div by 3e-16", {D(1.0), D(3e-16), op(Op::DoubleDiv)}, 1.0 / 3e-16},
        {"div by NaN", {D(1.0), D(NAN), op(Op::DoubleDiv)}, NAN},
        {"decimal log", {D(100.0), op(Op::DoubleLog)}, 2.0},
        {"ln", {D(1.0), op(Op::DoubleLn)}, 0.0},
        {"log2", {D(8.0), op(Op::DoubleLog2)}, 3.0},
        {"sqrt of -0", {D(-0.0), op(Op::DoubleSqrt)}, -0.0},
        {"pow integral exponent", {D(-8.0), D(3.0), op(Op::DoublePow)}, -512.0},
        {"pow NaN base", {D(NAN), D(0.5), op(Op::DoublePow)}, NAN},
        {"powInt negative", {D(2.0), push(-2), op(Op::DoublePowInt)}, 0.25},
        {"powInt zero", {D(7.0), push(0), op(Op::DoublePowInt)}, 1.0},
        {"powInt INT_MIN", {D(2.0), push(INT_MIN), op(Op::DoublePowInt)}, 0.0},
        {"powInt INT_MIN of one", {D(1.0), push(INT_MIN), op(Op::DoublePowInt)}, 1.0},
        {"powInt large", {D(3.0), push(13), op(Op::DoublePowInt)}, 1594323.0},
        {"min NaN deeper", {D(NAN), D(1.0), op(Op::DoubleMin)}, NAN},
        {"min NaN on top", {D(1.0), D(NAN), op(Op::DoubleMin)}, 1.0},
        {"max", {D(1.0), D(2.0), op(Op::DoubleMax)}, 2.0},
        {"rational", {push(1), push(3), op(Op::Rational2Double)}, 1.0 / 3.0},
        {"int2double", {push(-4), op(Op::Int2Double)}, -4.0},
        {"neg fabs", {D(2.0), op(Op::DoubleNeg), D(-3.0), op(Op::DoubleFAbs), op(Op::DoublePlus)}, 1.0},
        {"fma", {D(2.0), D(3.0), D(4.0), op(Op::DoubleFMA)}, 10.0},
        {"copysign", {D(2.0), D(-0.0), op(Op::DoubleCopySign)}, -2.0},
        {"fmod", {D(7.0), D(3.0), op(Op::DoubleFMod)}, 1.0},
        {"atanh of 1", {D(1.0), op(Op::DoubleATanH)}, INFINITY},
        {"ceil keeps the sign", {D(-0.5), op(Op::DoubleCeil)}, -0.0},
        {"round half away", {D(-2.5), op(Op::DoubleRound)}, -3.0},
        {"ldexp", {D(3.0), push(2), op(Op::DoubleLDExp)}, 12.0},
        {"load a double variable", {push(F), op(Op::DoubleLoad)}, 1.25},
        {"load an int as double", {push(TEN), op(Op::DoubleLoad)}, 10.0},
        {"store leaves value", {push(F + 1), D(6.5), op(Op::DoubleStore), op(Op::Pop), push(F), op(Op::DoubleLoadN, 2),
                                op(Op::DoublePlus)}, 7.75},
    };
    for (Dispatch d : dispatches) {
        for (const DoubleRow& row : rows) {
            std::vector<Ins> code = row.code;
            // Doubles have a stack of their own, which the int result slot does not show;
            // doubleRet hands the top one over in ctx.result.
            code.push_back(op(Op::DoubleRet));
            // Cleared so that a row whose code delivers nothing cannot pass on the result of the
            // row before.
            ctx.result = 0;
            value(add(code), d);
            // NaN differs from itself, so comparing for equality would fail even when the result
            // is right.
            if (std::isnan(row.expected))
                EXPECT_TRUE(std::isnan(ctx.result)) << row.name;
            else {
                EXPECT_EQ(ctx.result, row.expected) << row.name;
                // Equality holds between 0.0 and -0.0, so the sign is compared separately; the
                // square root of -0 and the ceiling of -0.5 depend on it.
                EXPECT_EQ(std::signbit(ctx.result), std::signbit(row.expected)) << row.name;
            }
        }
    }
}

TEST_F(MachineTest, FloatingPointToIntegerInstructions)
{
    // A double that does not fit, whether too large or NaN, converts to INT_MIN. The value 1e-310
    // lies below the smallest normal double, about 2.2e-308, so it counts as subnormal. The
    // additions in some rows check that a test pushes one int and leaves the 7 beneath it: 7 + 1 =
    // 8.
    const std::vector<IntRow> rows = {
        {"truncate", {D(-2.7), op(Op::Double2Int)}, -2},
        {"too large", {D(3e9), op(Op::Double2Int)}, INT_MIN},
        {"NaN", {D(NAN), op(Op::Double2Int)}, INT_MIN},
        {"classify zero", {D(0.0), op(Op::DoubleClassify)}, 3},
        {"classify subnormal", {D(1e-310), op(Op::DoubleClassify)}, 5},
        {"classify infinity", {D(-INFINITY), op(Op::DoubleClassify)}, 2},
        {"isNaN leaves the stack below", {push(7), D(NAN), op(Op::DoubleIsNaN), op(Op::Plus)}, 8},
        {"isFinite", {D(INFINITY), op(Op::DoubleIsFinite)}, 0},
        {"isInf", {D(-INFINITY), op(Op::DoubleIsInf)}, 1},
        {"isNormal", {D(1e-310), op(Op::DoubleIsNormal)}, 0},
        {"signBit", {D(-0.0), op(Op::DoubleSignBit)}, 1},
        {"unordered", {D(1.0), D(NAN), op(Op::DoubleIsUnordered)}, 1},
        {"eq", {D(NAN), D(NAN), op(Op::DoubleEQ)}, 0},
        {"lt le", {D(1.0), D(2.0), op(Op::DoubleLT), D(2.0), D(2.0), op(Op::DoubleLE), op(Op::Plus)}, 2},
        {"ilogb", {D(8.0), op(Op::DoubleILogB)}, 3},
    };
    for (Dispatch d : dispatches)
        for (const IntRow& row : rows)
            EXPECT_EQ(value(add(row.code), d), row.expected) << row.name;
}

TEST_F(MachineTest, FloatingPointErrors)
{
    // A divisor as small as 1e-20 counts as zero, while the table of results above divides by
    // 3e-16. The machine is stricter than the C library in places: std::cbrt accepts negative
    // numbers and this cbrt does not. A negative base fails for pow with exponent 1/3 but is
    // accepted with the integral exponent 3.
    const std::vector<std::pair<std::vector<Ins>, std::string>> rows = {
        {{D(1.0), D(1e-20), op(Op::DoubleDiv)}, "Division by zero"},
        {{D(0.0), op(Op::DoubleLn)}, "Ln of non-positive number"},
        {{D(-1.0), op(Op::DoubleLog)}, "Log of non-positive number"},
        {{D(0.0), op(Op::DoubleLog10)}, "Log10 of non-positive number"},
        {{D(-1.0), op(Op::DoubleLog2)}, "Log2 of non-positive number"},
        {{D(-1.0), op(Op::DoubleLog1P)}, "Log1p of smaller than -1 number"},
        {{D(-1.0), op(Op::DoubleSqrt)}, "Sqrt of negative number"},
        {{D(-8.0), op(Op::DoubleCbrt)}, "Cbrt of negative number"},
        {{D(2.0), op(Op::DoubleASin)}, "ASin of number outside [-1,1]"},
        {{D(-2.0), op(Op::DoubleACos)}, "ACos of number outside [-1,1]"},
        {{D(0.5), op(Op::DoubleACosH)}, "ACosH of number less than 1"},
        {{D(1.5), op(Op::DoubleATanH)}, "ATanH of number outside [-1,1]"},
        {{D(1e-310), op(Op::DoubleErf)}, "Erf of a subnormal number"},
        {{D(-8.0), D(1.0 / 3.0), op(Op::DoublePow)}, "Bad values for pow"},
        {{D(0.0), op(Op::DoubleRandom)}, "Argument should not be zero"},
        {{D(INFINITY), op(Op::DoubleRandom)}, "Argument should not be infinite"},
    };
    for (Dispatch d : dispatches) {
        program->setDispatch(d);
        for (const auto& [code, message] : rows) {
            // Each failing run leaves its code behind, and the next row begins at a new address,
            // with nothing to clean up in between.
            const uint32_t start = add(code);
            try {
                program->run(ctx, start);
                ADD_FAILURE() << message << ": no error";
            } catch (const CannotEvaluateExpression& e) {
                EXPECT_EQ(e.what(), message);
            }
        }
    }
}

TEST_F(MachineTest, RandomDrawsComeFromTheProgramsGenerator)
{
    const uint32_t draw = add({D(2.0), op(Op::DoubleRandom), op(Op::DoubleRet)});
    // Adds up one draw from each of seven distributions, so a difference in any of them shows in
    // the single sum. Parameters are pushed before the draw in the order the instruction expects.
    const uint32_t many = add({D(0.0), D(1.0), op(Op::DoubleRandomNormal), D(1.0), D(2.0), D(3.0),
                               op(Op::DoubleRandomTri), op(Op::DoublePlus), D(2.0), D(1.0), op(Op::DoubleRandomWeibull),
                               op(Op::DoublePlus), D(2.0), op(Op::DoubleRandomPoisson), op(Op::DoublePlus),
                               D(2.0), D(3.0), op(Op::DoubleRandomBeta), op(Op::DoublePlus), D(2.0), D(3.0),
                               op(Op::DoubleRandomGamma), op(Op::DoublePlus), D(0.0), D(1.0),
                               op(Op::DoubleRandomArcsine), op(Op::DoublePlus), op(Op::DoubleRet)});
    std::vector<double> first, second;
    for (auto* out : {&first, &second}) {
        // Seeding again before the second pass must bring back both results. The second program
        // continues from the generator state that the first one left, so the two have to run in
        // the same order in each pass.
        program->getRandom().seed(17);
        for (uint32_t start : {draw, many}) {
            program->run(ctx, start);
            out->push_back(ctx.result);
        }
    }
    EXPECT_EQ(first, second);
    // random(2) draws from 0 up to but not including its argument.
    EXPECT_GE(first[0], 0.0);
    EXPECT_LT(first[0], 2.0);
    EXPECT_TRUE(std::isfinite(first[1]));

    ctx.symbolic = true;  // refused before the argument is looked at
    try {
        // An argument of 0 has an error of its own, "Argument should not be zero". Getting the
        // symbolic one instead proves which check comes first.
        program->run(ctx, add({D(0.0), op(Op::DoubleRandom)}));
        FAIL();
    } catch (const CannotEvaluateExpression& e) {
        EXPECT_STREQ(e.what(), "Cannot call random() when doing symbolic model checking");
    }
}

TEST_F(MachineTest, DynamicInstructionsNeedAConcreteState)
{
    // The context's concrete flag stays false, so getConcreteState gives null and each instruction
    // must refuse with its own text.
    const std::vector<std::pair<Op, std::string>> rows = {
        {Op::Spawn, "Spawn is supported only in SMC"},
        {Op::Exit, "Exit is supported only in SMC"},
        {Op::NumOf, "NumOf is supported only in SMC"},
        {Op::DynamicEval, "Dynamic processes are supported only in SMC"},
        {Op::DynProcessIndex, "Dynamic processes are supported only in SMC"},
    };
    for (Dispatch d : dispatches) {
        program->setDispatch(d);
        for (const auto& [opcode, message] : rows) {
            // The two zeros give the instruction something to pop, so that it is the missing state
            // and not an empty stack that decides the outcome.
            const uint32_t start = add({push(0), push(0), op(opcode)});
            try {
                program->run(ctx, start);
                ADD_FAILURE() << message;
            } catch (const CannotEvaluateExpression& e) {
                EXPECT_EQ(e.what(), message);
            }
        }
    }
}

TEST_F(MachineTest, BrokenCodeIsABugNotACrash)
{
    // A return with no call before it has no caller to go back to.
    const uint32_t start = add({push(1), op(Op::Return)});
    EXPECT_THROW(program->run(ctx, start), Bug);
    const uint32_t jump = add({op(Op::Jmp, 1 << 30)});
    EXPECT_THROW(program->run(ctx, jump), Bug);
    const uint32_t bad = add({push(1)});
    // Here the push is the first instruction, so its opcode word is at the start address itself.
    program->patch(bad, 200);
    EXPECT_THROW(program->run(ctx, bad), Bug);
    // The fixture has 14 variables, ids 0 to 13, so this id names none of them.
    EXPECT_THROW(program->run(ctx, add({op(Op::Lid, 1000)})), Bug);
}

TEST_F(MachineTest, ConstantVariablesFoldIntoPushes)
{
    program->setOptimising(true);
    const uint32_t start = program->label();
    // The load of the constant becomes a push of its value, 10, while a0, a variable that can
    // change, is still loaded at run time. No halt is added, as the code is decoded and not run.
    emitAll(*program, {push(TEN), op(Op::Load), op(Op::Lid, A)});
    EXPECT_EQ(decode(*program, start), (std::vector<Ins>{push(10), op(Op::Lid, A)}));

    // Once the constant is marked dynamic its value may no longer be built into the code, so the
    // lid must survive even with optimising on.
    var(TEN).setDynamic(true);
    const uint32_t again = program->label();
    emitAll(*program, {op(Op::Lid, TEN)});
    EXPECT_EQ(decode(*program, again), (std::vector<Ins>{op(Op::Lid, TEN)}));
}

}  // namespace

TEST_F(MachineTest, ProgramsOfEverySizeHaveStackRoom)
{
    // The stacks grow with the code; at no code size may a short run find
    // too little room above its top.
    const uint32_t five = add({push(5)});
    // A push and a halt add three words a round, so the run is tried at sizes three words apart.
    // The code at five stays where it is; what changes is the size of the program around it.
    for (int k = 0; k < 2200; ++k) {
        add({push(1)});
        // An assertion rather than an expectation, so that the first size that fails ends the test
        // instead of being reported up to 2200 times.
        ASSERT_EQ(program->run(ctx, five), 1) << k;
        ASSERT_EQ(program->intStackAt(1), 5) << k;
    }
}

namespace {

/// A symbolic context of a type of its own: through it the machine reads and
/// writes every cell through the cell's variable.
class ThroughVariables : public SymbolicEvalContext {
public:
    using SymbolicEvalContext::SymbolicEvalContext;
};

}  // namespace

// With a symbolic context the machine reads and writes plain state cells
// (one-cell variables and array cells) straight in the state's slots and
// system meta cells straight in their variables. On
// generated programs of copies, sums, increments, array reads and writes
// (indices out of bounds too) and block copies, from generated states, that gives the value,
// the state and the error that asking the variables gives.
TEST(MachineStateCells, StraightAccessActsAsTheVariables)
{
    auto system = std::make_shared<System>();
    const int32_t a = system->addStateVariable("a", 0, 5, 0, false)->getId();
    const int32_t b = system->addStateVariable("b", -3, 3, 0, false)->getId();
    RunInitials initials;
    initials.push(0, 6);
    const int32_t q = system->addStateVariableRun(CellNaming{"q", {{0, 6}}}, 0, 7, initials, false)->getId();
    Variable& meta = *system->addSystemMetaVariable("m", true, -3, 7, 0, false);
    const int32_t m = meta.getId();
    const int32_t two = system->addConstant(2, false)->getId();
    auto program = std::make_shared<Program>(system);
    SymbolicState* state = SymbolicState::create(system.get());

    // The seed is fixed, so a failing round can be met again. Draws in a braced list are made from
    // left to right, which keeps the generated code the same from one compiler to the next.
    std::mt19937 rng(41);
    auto pick = [&](std::initializer_list<int32_t> from) { return *(from.begin() + rng() % from.size()); };
    auto cell = [&] { return pick({a, b, m, two, q, q + 1, q + 2, q + 3, q + 4, q + 5}); };
    // Leaves out the constant, which may be read but is not a target for stores.
    auto target = [&] { return pick({a, b, m, q, q + 2, q + 5}); };
    // With six cells in q, a (0..5) fits as an index, b can be negative, and m can be negative or
    // as large as 7. That is where the index errors come from.
    auto index = [&] { return pick({a, b, m}); };
    int errors = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<Ins> code;
        // Remembers the target drawn in the latest step, whose cell is loaded at the end as the
        // value of the run. At least one step is generated, so the initial a does not reach that
        // load.
        int32_t last = a;
        for (int step = 1 + static_cast<int>(rng() % 6); step > 0; --step) {
            last = target();
            switch (rng() % 5) {
            case 4:  // last += c
                code.insert(code.end(), {push(last), push(static_cast<int32_t>(rng() % 9) - 4), op(Op::Increment),
                                         op(Op::Pop)});
                break;
            case 0:  // last = cell + c
                // The target index has to lie below the value for store, so it is pushed before
                // the sum. The constant is between -4 and 4, enough to leave the target's range
                // now and then.
                code.insert(code.end(), {push(last), op(Op::Lid, cell()), push(static_cast<int32_t>(rng() % 9) - 4),
                                         op(Op::Plus), op(Op::Store), op(Op::Pop)});
                break;
            case 1:  // q[index] = cell
                // The array instruction turns q and the index into the index of a cell, which is
                // then the target of the store; the new value is read after the bounds check.
                code.insert(code.end(), {push(q), op(Op::Lid, index()), op(Op::Array, 6, 1, 0), op(Op::Lid, cell()),
                                         op(Op::Store), op(Op::Pop)});
                break;
            case 2:  // last = q[index]
                code.insert(code.end(), {push(last), push(q), op(Op::Lid, index()), op(Op::Array, 6, 1, 0),
                                         op(Op::Load), op(Op::Store), op(Op::Pop)});
                break;
            default: {  // q[i .. i + n - 1] = q[j .. j + n - 1]
                const int32_t n = 1 + static_cast<int32_t>(rng() % 3);
                // i and j lie in 0..6 - n, so both blocks end inside q: with n = 3 the largest
                // start is 3 and the last cell is q + 5. They are drawn independently, so the
                // blocks may overlap, and both ways of access have to agree on that too.
                const int32_t i = static_cast<int32_t>(rng() % static_cast<uint32_t>(7 - n));
                const int32_t j = static_cast<int32_t>(rng() % static_cast<uint32_t>(7 - n));
                code.insert(code.end(), {push(q + i), push(q + j), op(Op::AssignN, n), op(Op::Pop)});
                break;
            }
            }
        }
        code.push_back(op(Op::Lid, last));
        const uint32_t start = program->label();
        emitAll(*program, code);
        program->emit({}, Opcode::Halt);
        for (int draw = 0; draw < 4; ++draw) {
            std::vector<int32_t> ints(state->ints.size());
            // Slots 0 and 1 belong to a and b, added to the system first, and get values from
            // their ranges; the remaining slots are the cells of q with 0..7. A variable added
            // before them would shift this.
            ints[0] = static_cast<int32_t>(rng() % 6);
            ints[1] = static_cast<int32_t>(rng() % 7) - 3;
            for (size_t i = 2; i < ints.size(); ++i)
                ints[i] = static_cast<int32_t>(rng() % 8);
            // The meta variable keeps its value outside the state, so it needs a draw of its own,
            // here from its range -3..7.
            const int32_t metaValue = static_cast<int32_t>(rng() % 11) - 3;
            for (Dispatch d : dispatches) {
                program->setDispatch(d);
                // Both contexts work on the same state and meta variable, so each run first puts
                // back the starting values. The text holds the result or the error, then every
                // slot and m, which also compares what was written before an error stopped the
                // run.
                auto outcome = [&](EvaluationContext& ctx) {
                    state->ints = ints;
                    EXPECT_TRUE(meta.setValue(ctx, 0, metaValue, nullptr));
                    std::ostringstream out;
                    try {
                        out << program->intStackAt(static_cast<uint32_t>(program->run(ctx, start)));
                    } catch (const std::exception& e) {
                        out << e.what();
                    }
                    out << " |";
                    for (int32_t v : state->ints)
                        out << ' ' << v;
                    out << " m " << meta.getValue(ctx, 0, nullptr);
                    return out.str();
                };
                // Both contexts wrap the same state and differ just in their type, which decides
                // whether the machine goes to the slots directly.
                SymbolicEvalContext straight(state);
                ThroughVariables through(state);
                const std::string expected = outcome(through);
                // Both the assignment and the index messages contain the word "range", so this
                // counts the runs that met either of them.
                errors += expected.find("range") != std::string::npos ? 1 : 0;
                ASSERT_EQ(outcome(straight), expected) << "round " << round << " draw " << draw;
            }
        }
    }
    EXPECT_GT(errors, 100);  // out-of-range values and indices are met, not only clean runs
    SymbolicState::recycle(state);
}

// A cell the layout drops and gives to another variable between two runs is
// read as the new variable's, not from the slot of the one it had.
TEST(MachineStateCells, ACellGivenToAnotherVariableIsReadAsItsNewOne)
{
    auto system = std::make_shared<System>();
    system->addStateVariable("a", 0, 9, 0, false);
    const auto b = system->addStateVariable("b", 0, 9, 0, false);
    // Code refers to the cell by its id, whereas the state is addressed by slot, so both numbers
    // are noted while b still exists.
    const int32_t cell = b->getId();
    const size_t slot = b->getIndex();
    auto program = std::make_shared<Program>(system);
    SymbolicState* state = SymbolicState::create(system.get());
    state->ints[slot] = 3;
    // The same code is run before and after the change of layout; it is not emitted again, so
    // whatever the program knows about the cell has to follow the system.
    const uint32_t start = program->label();
    program->emit({}, Opcode::Lid, cell);
    program->emit({}, Opcode::Halt);
    SymbolicEvalContext ctx(state);
    for (Dispatch d : dispatches) {
        program->setDispatch(d);
        EXPECT_EQ(program->intStackAt(static_cast<uint32_t>(program->run(ctx, start))), 3);
    }
    // Drops the variables from this id on, which is b alone, so that the next one added takes over
    // its id.
    system->truncateVariables(static_cast<uint64_t>(cell));
    Variable& meta = *system->addSystemMetaVariable("m", true, 0, 9, 0, false);
    ASSERT_EQ(meta.getId(), cell);
    // The old slot still holds 3 in the state, so reading 5 shows that the value comes from the
    // new variable.
    ASSERT_TRUE(meta.setValue(ctx, 0, 5, nullptr));
    for (Dispatch d : dispatches) {
        program->setDispatch(d);
        EXPECT_EQ(program->intStackAt(static_cast<uint32_t>(program->run(ctx, start))), 5);
    }
    SymbolicState::recycle(state);
}

// shiftCells stands for the loop `while (i < bound) { a[i] = a[i + 1]; i++; }`
// that follows it. On generated loops (the index a state or a meta cell, the
// bound a cell or a constant, arrays of 1 to 6 cells with a narrower cell
// among them, the three increment forms) from generated states (negative and too
// large indices, values outside a cell's range) and instruction limits, the
// fused loop gives the value, the state, the error and its position that the
// plain loop gives when every cell is read through its variable.
TEST(MachineStateCells, ShiftedCellsActAsTheirLoop)
{
    auto system = std::make_shared<System>();
    const int32_t a = system->addStateVariable("a", 0, 7, 0, false)->getId();
    const auto index = system->addStateVariable("b", -3, 6, 0, false);
    const int32_t b = index->getId();
    const int32_t q = system->addStateVariable("q0", 0, 7, 0, false)->getId();
    // The cells are added one after the other straight after q0, so their ids are q + 1 to q + 5
    // and the array instruction can reach them by adding the index to q.
    for (int k = 1; k < 6; ++k)  // q3 is narrower: moving 5 to 7 into it fails
        system->addStateVariable("q" + std::to_string(k), 0, k == 3 ? 4 : 7, 0, false);
    Variable& meta = *system->addSystemMetaVariable("m", true, -3, 4, 0, false);
    const int32_t m = meta.getId();
    auto program = std::make_shared<Program>(system);
    SymbolicState* state = SymbolicState::create(system.get());

    std::mt19937 rng(7);
    auto pick = [&](std::initializer_list<int32_t> from) { return *(from.begin() + rng() % from.size()); };
    int fused = 0, errors = 0, clean = 0;
    for (int round = 0; round < 200; ++round) {
        // The index is either a state cell or a meta cell, since the machine reaches the two in
        // different ways.
        const int32_t i = pick({b, m});
        const int32_t n = 1 + static_cast<int32_t>(rng() % 6);
        const bool constantBound = rng() % 3 == 0;
        // About a third of the bounds are constants from -1 to 6. A variable bound may be the
        // index itself, and then the condition is false at once and the loop does nothing.
        const Ins bound = constantBound ? push(static_cast<int32_t>(rng() % 8) - 1) : op(Op::Lid, pick({a, b, m}));
        // Each instruction its own position, so that an error names the one that failed.
        uint32_t position = 0;
        auto emit = [&](const std::vector<Ins>& code) {
            for (const Ins& x : code) {
                emitOne(*program, x, ZOLT::position_t{position, position + 1});
                ++position;
            }
        };
        // Keeps two words free in front of the loop for the fused instruction. Starting at slot
        // goes through it, starting at loop passes it by, so both forms can be run from one
        // program.
        const uint32_t slot = program->reserve({}, 2);
        const uint32_t loop = program->label();
        emit({op(Op::Lid, i), bound, op(Op::Lt)});
        const uint32_t test = program->label();
        // The target cell q[i] is addressed first and the source q[i + 1] second, as assignN wants
        // them. With i = n - 1 the source is one past the end, so the loop fails there instead of
        // moving anything.
        emit({op(Op::Jmpz, 0), push(q), op(Op::Lid, i), op(Op::Array, n, 1, 0), push(q), op(Op::Lid, i), push(1),
              op(Op::Plus), op(Op::Array, n, 1, 0), op(Op::AssignN, 1), op(Op::Pop)});
        // The three forms leave different things on the stack. For i++ the old value lies beneath
        // the index left by the store, hence its two pops; the other two leave one index each.
        const uint32_t form = rng() % 3;
        if (form == 0)  // i++
            emit({op(Op::Lid, i), push(i), op(Op::Lid, i), push(1), op(Op::Plus), op(Op::Store), op(Op::Pop),
                  op(Op::Pop)});
        else if (form == 1)  // ++i
            emit({push(i), op(Op::Lid, i), push(1), op(Op::Plus), op(Op::Store), op(Op::Pop)});
        else  // i += 1
            emit({push(i), push(1), op(Op::Increment), op(Op::Pop)});
        emit({op(Op::Jmp, static_cast<int32_t>(loop))});
        const uint32_t exit = program->label();
        // The way out is filled in now that its address is known, before the loop is handed over
        // for fusing.
        program->patch(test + 1, static_cast<int32_t>(exit));
        ASSERT_TRUE(program->fuseCellShift(slot, loop, exit)) << "round " << round;
        // Looks at the reserved word itself, so that a return value of true without an instruction
        // in place is not counted.
        fused += program->getWord(slot) == opcodes::word(Op::ShiftCells) ? 1 : 0;
        // This is the exit of the loop, so both ways of running it end by pushing the final index
        // as the result.
        emit({op(Op::Lid, i)});
        program->emit({}, Opcode::Halt);

        for (int draw = 0; draw < 6; ++draw) {
            std::vector<int32_t> ints(state->ints.size());
            // All slots get 0..7, so a source cell may hold 5 to 7, which the narrower q3 refuses;
            // q3 itself may start outside its range.
            for (int32_t& v : ints)
                v = static_cast<int32_t>(rng() % 8);
            // Uses the slot of b and not its id. The values -3..6 cover negative indices as well
            // as ones past the end of the array.
            ints[index->getIndex()] = static_cast<int32_t>(rng() % 10) - 3;
            const int32_t metaValue = static_cast<int32_t>(rng() % 8) - 3;
            // The first state also under every limit that the loop can reach.
            std::vector<uint32_t> limits{Program::defaultInstructionLimit};
            // One pass takes 23 instructions with i++, 21 with ++i and 19 with i += 1. Starting
            // inside the array there are at most five full passes, 115 instructions, so these
            // limits stop the loop at every point it can reach. They are tried on one state in
            // each round to bound the running time.
            for (uint32_t limit = 2; draw == 0 && limit < 160; ++limit)
                limits.push_back(limit);
            for (uint32_t limit : limits) {
                for (Dispatch d : dispatches) {
                    program->setInstructionLimit(limit);
                    program->setDispatch(d);
                    // Takes the entry address as well, since the plain and the fused form differ
                    // in where the run starts. The position goes into the text, so an error at the
                    // right time but at another instruction counts as a difference.
                    auto outcome = [&](EvaluationContext& ctx, uint32_t start) {
                        state->ints = ints;
                        EXPECT_TRUE(meta.setValue(ctx, 0, metaValue, nullptr));
                        std::ostringstream out;
                        try {
                            out << program->intStackAt(static_cast<uint32_t>(program->run(ctx, start)));
                        } catch (const CannotEvaluateExpression& e) {
                            out << e.what() << " at " << e.getPosition().start;
                        }
                        out << " |";
                        for (int32_t v : state->ints)
                            out << ' ' << v;
                        out << " m " << meta.getValue(ctx, 0, nullptr);
                        return out.str();
                    };
                    SymbolicEvalContext straight(state);
                    ThroughVariables through(state);
                    // The reference is the plain loop with every cell read through its variable,
                    // so neither the fused instruction nor the direct access has a part in it.
                    const std::string expected = outcome(through, loop);
                    // A run without an error prints just numbers, a bar and the m label, so " at "
                    // marks a failed one.
                    const bool failed = expected.find(" at ") != std::string::npos;
                    errors += failed ? 1 : 0;
                    clean += failed ? 0 : 1;
                    // Equality under each limit means that going in through the fused instruction
                    // must use up the limit exactly as the plain loop does.
                    ASSERT_EQ(outcome(straight, slot), expected)
                        << "round " << round << " draw " << draw << " limit " << limit;
                    // The fused instruction is also run through the variables, so that a
                    // difference can be traced to the fusing or to the direct access.
                    ASSERT_EQ(outcome(through, slot), expected)
                        << "round " << round << " draw " << draw << " limit " << limit;
                }
            }
        }
    }
    program->setInstructionLimit(Program::defaultInstructionLimit);
    EXPECT_EQ(fused, 200);
    EXPECT_GT(errors, 3000);  // bad indices, values out of range and limits are met
    // Without this the test could pass on failing runs alone and say nothing about loops that
    // finish.
    EXPECT_GT(clean, 3000);
    SymbolicState::recycle(state);
}

// Only the exact loop is fused: another body, a cell of the array as index or
// bound, or a stride other than one leave the reserved nops.
TEST(MachineStateCells, OnlyTheShiftingLoopIsFused)
{
    auto system = std::make_shared<System>();
    const int32_t a = system->addStateVariable("a", 0, 7, 0, false)->getId();
    const int32_t b = system->addStateVariable("b", 0, 7, 0, false)->getId();
    RunInitials initials;
    initials.push(0, 4);
    const int32_t q = system->addStateVariableRun(CellNaming{"q", {{0, 4}}}, 0, 7, initials, false)->getId();
    auto program = std::make_shared<Program>(system);
    // A nop as extra means that nothing is inserted. The code is emitted and examined but not run,
    // so the operands need not make sense at run time.
    struct Case {
        const char* name;
        int32_t index, bound, stride;
        Ins extra;  // before the increment
        bool fuses;
    };
    // An index or bound inside q could be changed by the shift while the loop runs, so those are
    // refused. The cells are q to q + 3, which makes q + 4 the nearest id that is allowed. The
    // stride goes into both array instructions, and a stride of two no longer moves neighbouring
    // cells.
    const Case cases[] = {
        {"the loop", b, a, 1, op(Op::Nop), true},
        {"index in the array", q + 3, a, 1, op(Op::Nop), false},
        {"bound in the array", b, q + 2, 1, op(Op::Nop), false},
        {"bound past the array", b, q + 4, 1, op(Op::Nop), true},
        {"stride two", b, a, 2, op(Op::Nop), false},
        {"one more instruction", b, a, 1, push(0), false},
    };
    for (const Case& c : cases) {
        const uint32_t slot = program->reserve({}, 2);
        const uint32_t loop = program->label();
        emitAll(*program, {op(Op::Lid, c.index), op(Op::Lid, c.bound), op(Op::Lt)});
        const uint32_t test = program->label();
        emitAll(*program, {op(Op::Jmpz, 0), push(q), op(Op::Lid, c.index), op(Op::Array, 4, c.stride, 0), push(q),
                           op(Op::Lid, c.index), push(1), op(Op::Plus), op(Op::Array, 4, c.stride, 0),
                           op(Op::AssignN, 1), op(Op::Pop)});
        // A push and its pop change nothing in the result, yet the loop is no longer the exact
        // sequence and has to stay as it is.
        if (c.extra.op != Op::Nop)
            emitAll(*program, {c.extra, op(Op::Pop)});
        emitAll(*program, {push(c.index), op(Op::Lid, c.index), push(1), op(Op::Plus), op(Op::Store), op(Op::Pop),
                           op(Op::Jmp, static_cast<int32_t>(loop))});
        const uint32_t exit = program->label();
        program->patch(test + 1, static_cast<int32_t>(exit));
        EXPECT_EQ(program->fuseCellShift(slot, loop, exit), c.fuses) << c.name;
        // The word is checked along with the return value: a refusal must leave the nop in place,
        // so that the code still runs into the plain loop.
        EXPECT_EQ(program->getWord(slot), opcodes::word(c.fuses ? Op::ShiftCells : Op::Nop)) << c.name;
        program->emit({}, Opcode::Halt);
    }
}
