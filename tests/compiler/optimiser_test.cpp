// Peephole rewriting: every rule, cascades, window boundaries and folding errors.

#include "bytecode_helpers.h"

#include "runtime/errors.h"

#include "row_name.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

namespace {

using velmor::test::PrintTo;

using Op = Opcode;

// One rewriting example. The input is emitted in order and the whole resulting program is compared
// with expected, so a leftover or extra instruction fails the row just as a wrong one does. A rule
// that must not fire is written by giving the same code on both sides.
struct Case {
    const char* name;
    std::vector<Ins> input;
    std::vector<Ins> expected;
};

class Rewrite : public ::testing::TestWithParam<Case> {};

// No separate optimising step is called here: instructions are rewritten while they are being
// emitted, and each rewrite can feed the next. In the cascade row, 2 and 3 with Plus become push
// 5, which then meets push 4 and Mult and ends as push 20.
TEST_P(Rewrite, GivesTheExpectedCode)
{
    auto program = std::make_shared<Program>(nullptr);
    emitAll(*program, GetParam().input);
    EXPECT_EQ(decode(*program), GetParam().expected);
}

// lid0, lid5 and dload stand for operands whose values are not known while compiling. They let a
// row test a rule where only one side is constant, or none is, so plain constant folding cannot
// produce the result.
const Ins lid0{Op::Lid, {0}};
const Ins lid5{Op::Lid, {5}};
const Ins dload{Op::DoubleLoad, {}};

Ins push(int32_t v) { return {Op::Push, {v}}; }
Ins op(Op o) { return {o, {}}; }
// Covers instructions with exactly one operand. Those with more, such as StoreI or Array, are
// spelled out with braces in the rows.
Ins op(Op o, int32_t a) { return {o, {a}}; }

INSTANTIATE_TEST_SUITE_P(
    Rules, Rewrite,
    ::testing::Values(
        // integer folding and its cascades
        Case{"plus", {push(3), push(4), op(Op::Plus)}, {push(7)}},
        Case{"minus keeps operand order", {push(5), push(3), op(Op::Minus)}, {push(2)}},
        Case{"lt", {push(3), push(5), op(Op::Lt)}, {push(1)}},
        Case{"wrapping mult", {push(INT_MAX), push(2), op(Op::Mult)}, {push(-2)}},
        Case{"and xor min max",
             {push(2), push(0), op(Op::And), push(2), push(0), op(Op::Xor), op(Op::Max), push(-4), op(Op::Min)},
             {push(-4)}},
        Case{"bit operations", {push(12), push(10), op(Op::Band), push(1), op(Op::Bor), push(3), op(Op::Bxor)},
             {push(10)}},
        Case{"cascade", {push(2), push(3), op(Op::Plus), push(4), op(Op::Mult)}, {push(20)}},
        Case{"div is left to run time", {push(7), push(0), op(Op::Div)}, {push(7), push(0), op(Op::Div)}},
        Case{"shift is left to run time", {push(1), push(3), op(Op::Blsh)}, {push(1), push(3), op(Op::Blsh)}},
        // unary integer folding and neutral operands
        Case{"uminus wraps", {push(INT_MIN), op(Op::Uminus)}, {push(INT_MIN)}},
        Case{"not of zero", {push(0), op(Op::Not)}, {push(1)}},
        Case{"not of non-zero", {push(9), op(Op::Not)}, {push(0)}},
        Case{"negated then added", {push(5), op(Op::Uminus), push(3), op(Op::Plus)}, {push(-2)}},
        Case{"plus zero", {lid0, push(0), op(Op::Plus)}, {lid0}},
        Case{"minus zero", {lid0, push(0), op(Op::Minus)}, {lid0}},
        Case{"times one", {lid0, push(1), op(Op::Mult)}, {lid0}},
        // double negation of a truth value
        Case{"double not after a comparison", {lid0, lid5, op(Op::Lt), op(Op::Not), op(Op::Not)},
             {lid0, lid5, op(Op::Lt)}},
        Case{"double not after plus stays", {lid0, lid5, op(Op::Plus), op(Op::Not), op(Op::Not)},
             {lid0, lid5, op(Op::Plus), op(Op::Not), op(Op::Not)}},
        // immediate forms
        Case{"load of a constant index", {push(4), op(Op::Load)}, {op(Op::Lid, 4)}},
        Case{"equality puts the variable first", {push(3), lid5, op(Op::Eq)}, {lid5, push(3), op(Op::Eq)}},
        Case{"store of constants", {push(1), push(2), op(Op::Store)}, {{Op::StoreI, {1, 2}}}},
        Case{"store then pop", {push(1), push(2), op(Op::Store), op(Op::Pop)}, {{Op::StoreIPop, {1, 2}}}},
        Case{"clock constraint", {push(2), push(5), push(1), op(Op::Cexpr, 0)}, {{Op::Cexpri, {2, 5, 3}}}},
        Case{"strict clock constraint", {push(1), push(0), push(-3), op(Op::Cexpr, 1)}, {{Op::Cexpri, {1, 0, -6}}}},
        Case{"clock bound outside the zone range stays for the machine to refuse",
             {push(1), push(0), push(1073741823), op(Op::Cexpr, 0)},
             {push(1), push(0), push(1073741823), op(Op::Cexpr, 0)}},
        Case{"swap of constant operands", {push(1), lid5, op(Op::Swap)}, {lid5, push(1)}},
        Case{"copy of a constant", {push(7), op(Op::Copy)}, {push(7), push(7)}},
        // block instructions
        Case{"loadN 1 from a constant index", {push(3), op(Op::LoadN, 1)}, {op(Op::Lid, 3)}},
        Case{"loadN storeN", {lid0, lid5, op(Op::LoadN, 2), op(Op::StoreN, 2)}, {lid0, lid5, op(Op::AssignN, 2)}},
        Case{"loadN storeN of different sizes", {lid0, lid5, op(Op::LoadN, 2), op(Op::StoreN, 3)},
             {lid0, lid5, op(Op::LoadN, 2), op(Op::StoreN, 3)}},
        Case{"load store", {lid0, lid5, op(Op::Load), op(Op::Store)}, {lid0, lid5, op(Op::AssignN, 1)}},
        Case{"loadN 1 storeN 1", {lid0, lid5, op(Op::LoadN, 1), op(Op::StoreN, 1)}, {lid0, lid5, op(Op::AssignN, 1)}},
        Case{"double load store", {lid0, lid5, dload, op(Op::DoubleStore)}, {lid0, lid5, op(Op::DoubleAssignN, 1)}},
        Case{"double blocks", {lid0, lid5, op(Op::DoubleLoadN, 3), op(Op::DoubleStoreN, 3)},
             {lid0, lid5, op(Op::DoubleAssignN, 3)}},
        Case{"clock load store", {lid0, lid5, op(Op::ClockLoad), op(Op::ClockStore)}, {lid0, lid5, op(Op::ClockCopy)}},
        Case{"clock blocks", {lid0, lid5, op(Op::ClockLoadN, 2), op(Op::ClockStoreN, 2)},
             {lid0, lid5, op(Op::ClockCopyN, 2)}},
        Case{"single clock store", {lid0, op(Op::ClockStoreN, 1)}, {lid0, op(Op::ClockStore)}},
        Case{"single double store", {lid0, op(Op::DoubleStoreN, 1)}, {lid0, op(Op::DoubleStore)}},
        // constant array indices
        Case{"constant index", {lid0, push(4), {Op::Array, {5, 2, 0}}}, {lid0, push(8), op(Op::Plus)}},
        Case{"index zero disappears", {lid0, push(0), {Op::Array, {5, 2, 0}}}, {lid0}},
        Case{"index past the end stays", {lid0, push(5), {Op::Array, {5, 1, 0}}}, {lid0, push(5), {Op::Array, {5, 1, 0}}}},
        Case{"negative index stays", {lid0, push(-1), {Op::Array, {5, 1, 0}}}, {lid0, push(-1), {Op::Array, {5, 1, 0}}}},
        // doubles
        Case{"int to double", {push(3), op(Op::Int2Double)}, {D(3.0)}},
        Case{"rational", {push(1), push(4), op(Op::Rational2Double)}, {D(0.25)}},
        Case{"double plus", {D(1.5), D(2.0), op(Op::DoublePlus)}, {D(3.5)}},
        Case{"double minus and div", {D(1.0), D(4.0), op(Op::DoubleMinus), D(2.0), op(Op::DoubleDiv)}, {D(-1.5)}},
        Case{"double min max", {D(1.0), D(4.0), op(Op::DoubleMin), D(3.0), op(Op::DoubleMax)}, {D(3.0)}},
        Case{"double pow folds", {D(2.0), D(10.0), op(Op::DoublePow)}, {D(1024.0)}},
        Case{"negative base, integral exponent", {D(-8.0), D(3.0), op(Op::DoublePow)}, {D(-512.0)}},
        Case{"negation", {D(2.0), op(Op::DoubleNeg)}, {D(-2.0)}},
        Case{"negation of zero", {D(0.0), op(Op::DoubleNeg)}, {D(-0.0)}},
        Case{"pow 2 becomes powInt", {lid0, dload, D(2.0), op(Op::DoublePow)},
             {lid0, dload, push(2), op(Op::DoublePowInt)}},
        Case{"pow 2.5 stays", {lid0, dload, D(2.5), op(Op::DoublePow)}, {lid0, dload, D(2.5), op(Op::DoublePow)}},
        Case{"pow 1 disappears", {lid0, dload, D(1.0), op(Op::DoublePow)}, {lid0, dload}},
        Case{"pow 1/2 is sqrt", {lid0, dload, D(0.5), op(Op::DoublePow)}, {lid0, dload, op(Op::DoubleSqrt)}},
        Case{"pow 1/3 is cbrt", {lid0, dload, D(1.0 / 3.0), op(Op::DoublePow)}, {lid0, dload, op(Op::DoubleCbrt)}},
        Case{"pow huge stays", {lid0, dload, D(1e10), op(Op::DoublePow)}, {lid0, dload, D(1e10), op(Op::DoublePow)}},
        Case{"powInt 1 disappears", {lid0, dload, push(1), op(Op::DoublePowInt)}, {lid0, dload}},
        Case{"double times one", {lid0, dload, D(1.0), op(Op::DoubleMul)}, {lid0, dload}},
        Case{"divided by one", {lid0, dload, D(1.0), op(Op::DoubleDiv)}, {lid0, dload}},
        Case{"plus minus zero", {lid0, dload, D(-0.0), op(Op::DoublePlus)}, {lid0, dload}},
        Case{"double minus zero", {lid0, dload, D(0.0), op(Op::DoubleMinus)}, {lid0, dload}},
        Case{"times one needs three instructions", {D(1.0), op(Op::DoubleMul)}, {D(1.0), op(Op::DoubleMul)}},
        Case{"fabs", {D(-2.0), op(Op::DoubleFAbs)}, {D(2.0)}},
        Case{"exp", {D(0.0), op(Op::DoubleExp)}, {D(1.0)}},
        Case{"ln", {D(1.0), op(Op::DoubleLn)}, {D(0.0)}},
        Case{"decimal log", {D(100.0), op(Op::DoubleLog)}, {D(2.0)}},
        Case{"sqrt", {D(4.0), op(Op::DoubleSqrt)}, {D(2.0)}},
        Case{"sin cos", {D(0.0), op(Op::DoubleSin), op(Op::DoubleCos)}, {D(1.0)}},
        Case{"ceil keeps the sign", {D(-0.5), op(Op::DoubleCeil)}, {D(-0.0)}},
        Case{"floor", {D(-0.5), op(Op::DoubleFloor)}, {D(-1.0)}},
        Case{"floor of a huge value", {D(4503599627370497.0), op(Op::DoubleFloor)}, {D(4503599627370497.0)}},
        Case{"other functions stay", {D(1.0), op(Op::DoubleTan)}, {D(1.0), op(Op::DoubleTan)}}),
    velmor::test::RowName{});

// A constant expression that cannot be evaluated. The last instruction of input is the one that
// triggers the error, and the test needs at least two instructions because it emits the first and
// last separately.
struct FoldError {
    const char* name;
    std::vector<Ins> input;
    const char* message;
    // True when the error must carry the position of the first instruction in the group, false
    // when its position must be a default-constructed one. Of the rows below, only the rational
    // division expects a position.
    bool positioned;
};

class FoldErrors : public ::testing::TestWithParam<FoldError> {};

// Checks both halves of a failed fold: the exception that is thrown and the code left in the
// program afterwards.
TEST_P(FoldErrors, FailAtCompileTimeLeavingTheCode)
{
    auto program = std::make_shared<Program>(nullptr);
    const auto& input = GetParam().input;
    // First, middle and last instructions get three different positions, so a match proves the
    // error took its position from the start of the group and not from the instruction that set it
    // off.
    const ZOLT::position_t first{11, 12};
    emitOne(*program, input.front(), first);
    // Emits only what lies between the first and last instructions. It runs once for a binary row
    // such as push 7, push 0, Rational2Double, and not at all for a unary row such as ln.
    for (size_t i = 1; i + 1 < input.size(); ++i)
        emitOne(*program, input[i], {21, 22});
    try {
        // Only the last emission is inside the try block, so an exception raised by an earlier
        // instruction escapes and fails the test.
        emitOne(*program, input.back(), {31, 32});
        // FAIL also returns from the test body, so the code comparison at the end is skipped when
        // nothing was thrown.
        FAIL() << "no error";
    } catch (const CannotEvaluateExpression& e) {
        EXPECT_STREQ(e.what(), GetParam().message);
        EXPECT_EQ(e.getPosition(), GetParam().positioned ? first : ZOLT::position_t{});
        EXPECT_EQ(e.getContext(), "");
        EXPECT_EQ(e.getCode(), -1);
    }
    // The instruction whose emission threw is expected in the program too, so a failing fold must
    // neither remove the operands nor drop the operator.
    EXPECT_EQ(decode(*program), input);
}

INSTANTIATE_TEST_SUITE_P(
    Folding, FoldErrors,
    ::testing::Values(
        FoldError{"rational by zero", {push(7), push(0), op(Op::Rational2Double)}, "Division by zero", true},
        FoldError{"double div by zero", {D(1.0), D(-0.0), op(Op::DoubleDiv)}, "Division by zero", false},
        FoldError{"pow of negative", {D(-8.0), D(0.5), op(Op::DoublePow)}, "Bad value for pow", false},
        FoldError{"pow NaN exponent", {D(-8.0), D(NAN), op(Op::DoublePow)}, "Bad value for pow", false},
        FoldError{"ln", {D(0.0), op(Op::DoubleLn)}, "ln of non-positive", false},
        FoldError{"log", {D(-1.0), op(Op::DoubleLog)}, "log of non-positive", false},
        FoldError{"sqrt", {D(-1.0), op(Op::DoubleSqrt)}, "sqrt of negative", false}),
    velmor::test::RowName{});

// Three instructions with different positions merge into one StoreI, which must report the
// position of the first push, {1, 2}, and not that of the Store which completed the pattern.
TEST(Optimiser, ReappendedCodeTakesThePositionOfTheGroup)
{
    auto program = std::make_shared<Program>(nullptr);
    program->emit({1, 2}, Opcode::Push, 1);
    program->emit({3, 4}, Opcode::Push, 2);
    program->emit({5, 6}, Opcode::Store);
    // An assertion, not an expectation, because the position check below means nothing unless the
    // three instructions really were merged.
    ASSERT_EQ(decode(*program), (std::vector<Ins>{{Opcode::StoreI, {1, 2}}}));
    // Looks at every address in the program, so the ones holding operands are checked along with
    // the one where the instruction starts.
    for (uint32_t a = 0; a < program->size(); ++a)
        EXPECT_EQ(program->getPosition(a), (ZOLT::position_t{1, 2}));
}

// Without the boundary, push 3, push 4 and Plus would fold to push 7 in both halves of this test.
TEST(Optimiser, NeverReachesAcrossLabelsOrMarks)
{
    auto program = std::make_shared<Program>(nullptr);
    Program& p = *program;
    emitAll(p, {push(3)});
    // Code may jump to a label, so the push before it cannot be merged with what follows: a jump
    // landing here would skip that push.
    p.label();
    emitAll(p, {push(4), op(Op::Plus)});
    EXPECT_EQ(decode(p), (std::vector<Ins>{push(3), push(4), op(Op::Plus)}));

    auto marked = std::make_shared<Program>(nullptr);
    emitAll(*marked, {push(3)});
    // The mark records a place the code can be cut back to. Folding across it would replace push
    // 3, and truncating could then no longer bring back the code as it stood.
    const uint32_t at = marked->mark();
    emitAll(*marked, {push(4), op(Op::Plus)});
    EXPECT_EQ(decode(*marked), (std::vector<Ins>{push(3), push(4), op(Op::Plus)}));
    // Removes push 4 and Plus, leaving push 3 as the end of the code. Unlike a label, the mark
    // stops blocking rewrites once the program has been cut back to it.
    marked->truncate(at);
    emitAll(*marked, {push(4), op(Op::Plus)});  // the restored window sees push 3 again
    EXPECT_EQ(decode(*marked), (std::vector<Ins>{push(7)}));
}

TEST(Optimiser, SwitchedOffLeavesCodeAsAppended)
{
    auto program = std::make_shared<Program>(nullptr);
    // Has to come before the first emission, because rewriting happens as instructions are
    // appended.
    program->setOptimising(false);
    // Holds two foldable groups, one binary and one unary. With optimising on, it would shrink to
    // push 7 and push 1.
    const std::vector<Ins> code = {push(3), push(4), op(Op::Plus), push(0), op(Op::Not)};
    emitAll(*program, code);
    EXPECT_EQ(decode(*program), code);
}

}  // namespace
