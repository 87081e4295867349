// The Program record: appending with its checks, labels, placeholders,
// marks, stack accounting, decoding and the listing.

#include "bytecode_helpers.h"

#include "runtime/errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <stdexcept>

namespace {

using Op = Opcode;

class ProgramTest : public ::testing::Test {
protected:
    std::shared_ptr<Program> program = std::make_shared<Program>(nullptr);
    // The reference is declared after the pointer it is bound to, since members are initialised in
    // the order of their declaration.
    Program& p = *program;

    // With optimisation off the instructions stay as they were emitted, so the tests can count
    // words and compare the decoded code literally. A test of folding turns it on for itself.
    ProgramTest() { p.setOptimising(false); }

    std::string listing() const
    {
        std::ostringstream os;
        p.printAll(os);
        return os.str();
    }
};

TEST_F(ProgramTest, RefusedInstructionLeavesProgramUnchanged)
{
    emitAll(p, {{Op::Push, {1}}, {Op::Push, {2}}});
    // The code and the window are saved before the refused calls. An emit that wrote its opcode
    // before checking the operand count would show in one of them or in the size.
    const auto before = decode(p);
    const auto window = p.getWindow();

    try {
        p.emit({}, Op::Push);
        FAIL() << "push without operand was accepted";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Wrong number of instruction arguments: 0");
    }
    try {
        p.emit({}, Op::Halt, 1);
        FAIL() << "halt with an operand was accepted";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Wrong number of instruction arguments: 1");
    }
    // cdexpri takes four operand words, which no overload gives.
    EXPECT_THROW(p.emit({}, Op::Cdexpri, 1, 2, 3), std::logic_error);

    EXPECT_EQ(decode(p), before);
    EXPECT_EQ(p.getWindow(), window);
    EXPECT_EQ(p.size(), 4u);
}

TEST_F(ProgramTest, EveryWordHasThePositionOfItsInstruction)
{
    p.emit({10, 20}, Op::Push, 5);
    p.emit({30, 40}, Op::Cexpri, 1, 2, 3);
    ASSERT_EQ(p.size(), 6u);
    EXPECT_EQ(p.getPosition(1), (ZOLT::position_t{10, 20}));
    // The push fills words 0 and 1, the constraint words 2 to 5, and its three operand words must
    // report the same position as its opcode.
    for (uint32_t a = 2; a < 6; ++a)
        EXPECT_EQ(p.getPosition(a), (ZOLT::position_t{30, 40}));
}

TEST_F(ProgramTest, LabelsAndPlaceholdersCloseTheWindow)
{
    emitAll(p, {{Op::Push, {1}}});
    EXPECT_EQ(p.label(), 2u);
    // Asking twice gives the same address, because a label adds no words.
    EXPECT_EQ(p.label(), 2u);
    EXPECT_TRUE(p.getWindow().empty());

    emitAll(p, {{Op::Push, {1}}});
    // Reserving zero words appends nothing but still closes the window, just as a label does.
    EXPECT_EQ(p.reserve({}, 0), 4u);
    EXPECT_TRUE(p.getWindow().empty());
    EXPECT_EQ(p.size(), 4u);

    // The two reserved words decode as two nops until they are patched. With jmp in the first, the
    // second becomes its operand and the pair reads as one instruction.
    const uint32_t hole = p.reserve({}, 2);
    EXPECT_EQ(hole, 4u);
    EXPECT_EQ(decode(p, hole), (std::vector<Ins>{{Op::Nop, {}}, {Op::Nop, {}}}));
    p.patchOpcode(hole, Op::Jmp);
    p.patch(hole + 1, 0);
    EXPECT_EQ(decode(p, hole), (std::vector<Ins>{{Op::Jmp, {0}}}));
}

TEST_F(ProgramTest, HaltAndReturnCloseTheWindow)
{
    p.setOptimising(true);
    // If the window reached back over the halt, the pushes of 1 and 2 would look like neighbours
    // of the plus and could be folded into one.
    emitAll(p, {{Op::Push, {1}}, {Op::Halt, {}}, {Op::Push, {2}}, {Op::Plus, {}}});
    EXPECT_EQ(decode(p).size(), 4u);  // 1 and 2 are not folded across halt
    emitAll(p, {{Op::Return, {}}});
    EXPECT_TRUE(p.getWindow().empty());
}

TEST_F(ProgramTest, TruncateRestoresCodePositionsAndWindow)
{
    emitAll(p, {{Op::Lid, {1}}, {Op::Push, {2}}});
    const auto code = decode(p);
    const auto window = p.getWindow();
    const auto size = p.size();

    const uint32_t outer = p.mark();
    EXPECT_EQ(outer, size);
    EXPECT_TRUE(p.getWindow().empty());
    emitAll(p, {{Op::LoadN, {5000}}, {Op::Halt, {}}});
    const uint32_t inner = p.mark();
    emitAll(p, {{Op::Push, {9}}});
    // Marks are undone from the inside out: the inner one drops only the last push, and the outer
    // one then brings back the code and the window from before both marks.
    p.truncate(inner);
    EXPECT_EQ(p.size(), inner);
    p.truncate(outer);

    EXPECT_EQ(decode(p), code);
    EXPECT_EQ(p.getWindow(), window);
    EXPECT_EQ(p.size(), size);
    // The stacks keep the growth of the truncated code, the counts drop it.
    EXPECT_EQ(p.intPushCount(), 3u);
    EXPECT_EQ(p.intStackSize(), 4u * 5003u + 4u);  // grown when loadN came
    // No mark was taken at address 0, so truncating to it is refused.
    EXPECT_THROW(p.truncate(0), Bug);
}

TEST_F(ProgramTest, StacksKeepRoomForTwiceThePushCount)
{
    EXPECT_EQ(p.intStackSize(), 1024u);
    EXPECT_EQ(p.doubleStackSize(), 512u);
    EXPECT_EQ(p.intPushCount(), 1u);
    p.emit({}, Op::LoadN, 300);
    EXPECT_EQ(p.intPushCount(), 301u);
    EXPECT_EQ(p.intStackSize(), 1024u);
    // This brings the count to 601, which needs 2 * 601 + 2 = 1204 words. The initial 1024 no
    // longer suffice, so the stack grows here to 4 * 601 + 4 = 2408.
    p.emit({}, Op::LoadN, 300);
    p.emit({}, Op::LoadN, 300);
    p.emit({}, Op::LoadN, 300);
    EXPECT_EQ(p.intPushCount(), 1201u);
    // Grown at 601 pushes to four times them (plus slack), which still holds
    // twice 1201 plus the machine's two words.
    EXPECT_EQ(p.intStackSize(), 2408u);
    EXPECT_GE(p.intStackSize(), 2u * p.intPushCount() + 2u);

    p.emit({}, Op::DoubleLoadN, 600);
    EXPECT_EQ(p.doublePushCount(), 601u);
    EXPECT_EQ(p.doubleStackSize(), 2406u);
    // Index 1201 lies beyond the initial 512 entries, so this looks at an entry added by the
    // growth, which must hold NaN.
    EXPECT_TRUE(std::isnan(p.doubleStackData()[1201]));

    // A negative count pushes nothing and lowers nothing.
    p.emit({}, Op::LoadN, -7);
    EXPECT_EQ(p.intPushCount(), 1201u);
}

TEST_F(ProgramTest, DoubleOperandsRoundTrip)
{
    for (double d : {1.5, -0.0, 1e-310, -2.5e300}) {
        const uint32_t at = p.size();
        p.emitDouble({}, Op::DoublePush, d);
        // The sign is compared separately because -0.0 equals 0.0, so the equality below would not
        // notice a lost sign.
        EXPECT_EQ(std::signbit(p.getDouble(at + 1)), std::signbit(d));
        EXPECT_EQ(p.getDouble(at + 1), d);
    }
}

TEST_F(ProgramTest, BadOpcodeWordsFailEveryDecoder)
{
    emitAll(p, {{Op::Push, {1}}, {Op::Halt, {}}});
    // The first word past the instruction set.
    p.patch(2, static_cast<int32_t>(opcodeCount));
    try {
        p.opcodeAt(2);
        FAIL();
    } catch (const Bug& e) {
        EXPECT_EQ(std::string(e.what()), "Bad opcode " + std::to_string(opcodeCount) + " at 2");
    }
    p.patch(2, -1);
    try {
        std::ostringstream sink;
        p.printAll(sink);
        FAIL();
    } catch (const Bug& e) {
        EXPECT_STREQ(e.what(), "Bad opcode -1 at 2");
    }
    // Printing from address 0 passes the intact push first and then meets the bad word, so this
    // function has to check each opcode it reaches as well.
    std::ostringstream os;
    EXPECT_THROW(p.printFunction(0, os), Bug);
}

TEST_F(ProgramTest, ListingAlignsMnemonicsByTabs)
{
    EXPECT_EQ(listing(), "");
    struct Row {
        Ins ins;
        const char* line;
    };
    // The mnemonic starts at column 24, with tab stops of eight. Up to 7 characters need three
    // tabs, 8 to 15 two and 16 to 23 one; from 24 on the mnemonic moves to a new line. The rows
    // stand on both sides of these borders.
    const std::vector<Row> rows = {
        {{Op::Push, {5}}, "0: 0 5 \t\t\tpush 5\n"},                                        // 7 characters
        {{Op::Push, {123456789}}, "0: 0 123456789 \t\tpush 123456789\n"},                  // 15 characters
        {{Op::Push, {1234567890}}, "0: 0 1234567890 \tpush 1234567890\n"},                 // 16 characters
        {{Op::Cexpri, {123456, 123456, 12}}, "0: 42 123456 123456 12 \tcexpri 123456 123456 12\n"},  // 23 characters
        {{Op::Cexpri, {123456, 123456, -12}},
         "0: 42 123456 123456 -12 \n\t\t\tcexpri 123456 123456 -12\n"},  // 24 characters
        {{Op::StoreI, {3, -4}}, "0: 24 3 -4 \t\tstoreI 3 -4\n"},
        {{Op::Array, {5, 2, 1}}, "0: 44 5 2 1 \t\tarray 5 2 1\n"},
        {{Op::Call, {}}, "0: 48 \t\t\tcall \n"},
        {{Op::Halt, {}}, "0: 47 \t\t\thalt\n"},
    };
    for (const Row& row : rows) {
        // A new program for each row makes the listing start at address 0.
        auto fresh = std::make_shared<Program>(nullptr);
        fresh->setOptimising(false);
        emitOne(*fresh, row.ins);
        std::ostringstream os;
        fresh->printAll(os);
        EXPECT_EQ(os.str(), row.line) << row.ins;
    }

    auto fresh = std::make_shared<Program>(nullptr);
    fresh->setOptimising(false);
    fresh->emitDouble({}, Op::DoublePush, 2.5);
    std::ostringstream os;
    fresh->printAll(os);
    // The double fills two operand words with the low half first: for 2.5 the low word is 0 and
    // the high word is 1074003968.
    EXPECT_EQ(os.str(), "0: 52 0 1074003968 \tdoublePush 2.5\n");
}

TEST_F(ProgramTest, FunctionListingStopsAtTheFirstHalt)
{
    emitAll(p, {{Op::Push, {1}}, {Op::Halt, {}}, {Op::Lid, {2}}, {Op::Halt, {}}, {Op::Push, {3}}});
    std::ostringstream os;
    // The push and its halt fill words 0 to 2, so the listing starts at the lid in word 3 and ends
    // with the halt in word 5. The last push at word 6 must not appear.
    p.printFunction(3, os);
    EXPECT_EQ(os.str(), "Function {\n3: 4 2 \t\t\tlid 2\n5: 47 \t\t\thalt\n}\n");
}

}  // namespace
