/*
 * Exercises the variables of a system: what they accept and refuse, where a value is stored, whom
 * they notify and which layout line they print. Most tests add variables to a system, build a
 * state from it and then go through an evaluation context. That order matters, because the state
 * takes its slots from the variables the system already has. Slots are often preset or compared
 * directly in the state, so a wrong write shows even where the variable's own getter would hide
 * it.
 */
#include "fixture.h"

#include "runtime/concrete_state.h"
#include "runtime/errors.h"
#include "runtime/evaluation_context.h"

#include "row_name.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using velmor::test::PrintTo;

// Records the notifications of system meta variables.
struct RecordingContext : EvaluationContext {
    // Integer and floating-point writes share one list in order of arrival, so comparing the whole
    // list also catches a notification too many.
    std::vector<int32_t> writes;
    int reads = 0;
    void onMetaWrite(int32_t id, int32_t) override { writes.push_back(id); }
    void onMetaFPWrite(int32_t id, double) override { writes.push_back(id); }
    void onMetaRead(int32_t) override { ++reads; }
};

struct RangeRow {
    const char* name;
    int32_t value;
    bool accepted;
};

class StateVariableRange : public ::testing::TestWithParam<RangeRow> {};

TEST_P(StateVariableRange, RefusedWritesLeaveTheSlot)
{
    auto s = fixture::makeSystem();
    auto v = s->addStateVariable("v", -3, 3, 0, false);
    DiscreteState state(s.get());
    // 2 differs from the initial 0 and from the value of every row, so a refused write that
    // cleared or clamped the slot would be noticed.
    state.ints[0] = 2;
    EvaluationContext ctx(&state, nullptr);
    EXPECT_EQ(v->setValue(ctx, 0, GetParam().value, nullptr), GetParam().accepted);
    EXPECT_EQ(state.ints[0], GetParam().accepted ? GetParam().value : 2);
    // The same through the double path: a refusal is never reported as success.
    state.ints[0] = 2;
    EXPECT_EQ(v->setFPValue(ctx, 0, static_cast<double>(GetParam().value), nullptr), GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StateVariableRange,
    ::testing::Values(RangeRow{"AboveUpperBound", 4, false},
                      RangeRow{"LowerBound", -3, true},
                      RangeRow{"UpperBound", 3, true},
                      RangeRow{"BelowLowerBound", -4, false},
                      RangeRow{"Int32Minimum", INT32_MIN, false}),
    velmor::test::RowName{});

TEST(Variables, IncrementAtMaximumIsRefused)
{
    auto s = fixture::makeSystem();
    auto v = s->addStateVariable("v", 0, 5, 0, false);
    // With the full int32 range as bounds, a wrapped INT32_MAX + 1 would be INT32_MIN and pass a
    // plain range check, so the overflow itself has to be detected.
    auto wide = s->addStateVariable("w", INT32_MIN, INT32_MAX, 0, false);
    DiscreteState state(s.get());
    EvaluationContext ctx(&state, nullptr);
    state.ints[0] = 5;
    EXPECT_FALSE(v->increment(ctx, 0, 1));
    EXPECT_EQ(state.ints[0], 5);
    state.ints[1] = INT32_MAX;
    EXPECT_FALSE(wide->increment(ctx, 0, 1));  // no wrap-around into the range
    EXPECT_EQ(state.ints[1], INT32_MAX);
}

TEST(Variables, BitsTouchOnlyTheirBit)
{
    auto s = fixture::makeSystem();
    // The 34 bits need two 32-bit slots: bits 0 to 31 live in ints[0], bits 32 and 33 are the
    // lowest two of ints[1].
    auto bits = s->addStateBitVariables("b", 0, std::vector<bool>(34, false));
    DiscreteState state(s.get());
    EvaluationContext ctx(&state, nullptr);
    // Cells are addressed by variable id, not by position: the bit at position 33 has the id first
    // + 33.
    const int32_t first = bits->getId();
    // 0x5 sets bit 32 and also the bit at position 34, just past the array. Setting bit 33 adds
    // 0x2 and gives 0x7, clearing it gives 0x5 again, so the neighbours survive both writes.
    state.ints[1] = 0x5;
    // Through the array and through the variable of the one bit alike.
    EXPECT_TRUE(bits->setCell(ctx, first + 33, 0, 7, nullptr));
    EXPECT_EQ(state.ints[1], 0x7);
    EXPECT_EQ(s->getVariable(first + 33)->getValue(ctx, 0, nullptr), 1);
    EXPECT_TRUE(s->getVariable(first + 33)->setValue(ctx, 0, 0, nullptr));
    EXPECT_EQ(state.ints[1], 0x5);
    EXPECT_EQ(bits->getCell(ctx, first + 32, 0, nullptr), 1);
    EXPECT_EQ(bits->getCell(ctx, first + 33, 0, nullptr), 0);
}

// Names the visit a variable's accept chose.
struct ClassNameVisitor : VariableVisitor {
    std::string seen;
    // A class whose accept fell back to the general visit would leave this name, which no row
    // expects.
    void visitVariable(Variable&) override { seen = "Variable"; }
    void visitStateVariable(StateVariable&) override { seen = "StateVariable"; }
    void visitStateMetaVariable(StateMetaVariable&) override { seen = "StateMetaVariable"; }
    void visitStateBitVariable(StateBitVariable&) override { seen = "StateBitVariable"; }
    void visitStateMetaBitVariable(StateMetaBitVariable&) override { seen = "StateMetaBitVariable"; }
};

struct SlotRow {
    // Also the expected result of ClassNameVisitor, so it must match the string set by the visit
    // exactly.
    const char* name;
    // A factory and not a variable, so the object is made inside the running test. It is never
    // added to the system, which is why the layout lines of the rows start with 0.
    std::function<std::shared_ptr<Variable>()> make;  // over slot 1 of its list
    bool meta;                                         // lives in the metas
    int32_t value;                                     // written, then read back
    // Differs from value for the bit rows, where the slot holds the mask of the bit and not the 1
    // that was written.
    int32_t word;                                      // the slot afterwards (from 0)
    int kind;
    const char* layout;
};

class SlotLists : public ::testing::TestWithParam<SlotRow> {};

// A slot variable reads and writes its own list of the state only, and
// answers its own kind, visit and layout line.
TEST_P(SlotLists, EachClassKeepsToItsList)
{
    const SlotRow& row = GetParam();
    auto s = fixture::makeSystem();
    // Two variables per list give slot 1 to both lists; slot 0 stays 0 and shows a write to the
    // wrong index.
    for (int i = 0; i < 2; ++i) {
        s->addStateVariable("i" + std::to_string(i), -10, 10, 0, false);
        s->addStateMetaVariable("m" + std::to_string(i), -10, 10, 0);
    }
    auto v = row.make();
    DiscreteState state(s.get());
    EvaluationContext ctx(&state, nullptr);
    EXPECT_TRUE(v->setValue(ctx, 0, row.value, nullptr));
    // References into the state, so the comparisons below see what setValue wrote.
    std::vector<int32_t>& own = row.meta ? state.metas : state.ints;
    std::vector<int32_t>& other = row.meta ? state.ints : state.metas;
    EXPECT_EQ(own, (std::vector<int32_t>{0, row.word}));
    EXPECT_EQ(other, (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(v->getValue(ctx, 0, nullptr), row.value);
    EXPECT_EQ(v->getIndex(), 1u);
    EXPECT_EQ(v->getKind(), row.kind);
    ClassNameVisitor visitor;
    v->accept(static_cast<VariableVisitor&>(visitor));
    EXPECT_EQ(visitor.seen, row.name);
    EXPECT_EQ(v->toString(), row.layout);
}

// Bit 35 lies in slot 35 / 32 = 1 at position 35 - 32 = 3, so writing 1 leaves the word 1 << 3 = 8
// while the variable reads back 1. StateMetaVariable answers the kind STATE like StateVariable, so
// the kind alone does not tell in which list a variable lives; the visit does.
INSTANTIATE_TEST_SUITE_P(
    Rows, SlotLists,
    ::testing::Values(
        SlotRow{"StateVariable", [] { return std::make_shared<StateVariable>(2, -10, 10, "v", 1); }, false, -7, -7,
                Variable::STATE, "0:var:-10:10:2:1:v"},
        SlotRow{"StateMetaVariable", [] { return std::make_shared<StateMetaVariable>(2, -10, 10, "v", 1); }, true,
                -7, -7, Variable::STATE, "0:meta:-10:10:2:1:v"},
        SlotRow{"StateBitVariable", [] { return std::make_shared<StateBitVariable>("b", 35, true, 1); }, false, 1,
                8, Variable::STATE_BIT, "0:var:0:1:1:1:b"},
        SlotRow{"StateMetaBitVariable", [] { return std::make_shared<StateMetaBitVariable>("b", 35, true, 1); },
                true, 1, 8, Variable::STATE_META_BIT, "0:meta:0:1:1:1:b"}),
    velmor::test::RowName{});

TEST(Variables, Clocks)
{
    auto s = fixture::makeSystem();
    s->setClockIndexBase(3);
    auto t0 = s->addClockVariable("t(0)", false, false, 0);
    auto x = s->addClockVariable("x", false, false, 0);
    // The second flag sets h apart from x: h takes the value -1, which x refuses.
    auto h = s->addClockVariable("h", false, true, 0);
    ConcreteState state(s.get());
    ConcreteEvalContext ctx(&state);
    EXPECT_FALSE(x->setValue(ctx, 0, -1, nullptr));
    EXPECT_TRUE(h->setValue(ctx, 0, -1, nullptr));
    // h is the third clock added, hence index 2 of the valuation.
    EXPECT_EQ(state.getValuation()[2], -1.0);
    EXPECT_TRUE(x->isConstant());
    // As an integer expression the clock answers 1 here; its time goes through the floating-point
    // methods, as the next lines show.
    EXPECT_EQ(x->evaluate(ctx), 1);
    EXPECT_TRUE(x->setFPValue(ctx, 0, 2.5, nullptr));
    EXPECT_EQ(x->getFPValue(ctx, 0, nullptr), 2.5);
    // A clock read without a clock side is a clear internal error, not a crash.
    DiscreteState bare(s.get());
    EvaluationContext noClocks(&bare, nullptr);
    EXPECT_THROW(x->getFPValue(noClocks, 0, nullptr), Bug);
}

TEST(Variables, FloatingPoint)
{
    auto s = fixture::makeSystem();
    auto f = s->addFPVariable("f", false, 0.0);
    DiscreteState state(s.get());
    EvaluationContext ctx(&state, nullptr);
    state.doubles[0] = -2.7;
    // The conversion cuts towards zero: -2.7 becomes -2, where rounding down would give -3.
    EXPECT_EQ(f->evaluate(ctx), -2);
    // Converting NaN or a value beyond int32 to an integer is undefined in C++, so evaluate has to
    // check before it casts; 3e9 is above the maximum of 2147483647.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), 3e9, -3e9}) {
        state.doubles[0] = bad;
        EXPECT_THROW(f->evaluate(ctx), CannotEvaluateExpression) << bad;
    }
}

struct ConversionRow {
    const char* name;
    double value;
    bool ok;
    // Read only when ok is true; the refused rows carry a 0 that nothing compares.
    int32_t expected;
};

class CheckedConversion : public ::testing::TestWithParam<ConversionRow> {};

TEST_P(CheckedConversion, OneHelperForEveryConversion)
{
    const ZOLT::position_t pos{4, 9};
    if (GetParam().ok) {
        EXPECT_EQ(toInt32Checked(GetParam().value, &pos), GetParam().expected);
        return;
    }
    try {
        toInt32Checked(GetParam().value, &pos);
        // Reached only if the call returns, so a missing exception fails the test and does not
        // slip past the catch.
        FAIL();
    } catch (const CannotEvaluateExpression& e) {
        // The position handed in by pointer must come back in the exception, since it is how the
        // error is tied to a place in the model.
        EXPECT_EQ(e.getPosition(), pos);
        EXPECT_EQ(e.getCode(), -1);
    }
}

// The limits apply to the truncated value. 2147483647.9 is above INT32_MAX as a double but
// truncates to it and passes, while 2147483648.0 is the first value refused; the lower end mirrors
// this with -2147483648.9 and -2147483649.0.
INSTANTIATE_TEST_SUITE_P(
    Rows, CheckedConversion,
    ::testing::Values(ConversionRow{"TruncatesPositive", 2.9, true, 2},
                      ConversionRow{"TruncatesNegative", -2.9, true, -2},
                      ConversionRow{"Int32MaximumPlusFraction", 2147483647.9, true, INT32_MAX},
                      ConversionRow{"Int32MinimumMinusFraction", -2147483648.9, true, INT32_MIN},
                      ConversionRow{"AboveInt32", 2147483648.0, false, 0},
                      ConversionRow{"BelowInt32", -2147483649.0, false, 0},
                      ConversionRow{"NaN", std::numeric_limits<double>::quiet_NaN(), false, 0},
                      ConversionRow{"NegativeInfinity", -std::numeric_limits<double>::infinity(), false, 0}),
    velmor::test::RowName{});

TEST(Variables, SystemMetaNotifications)
{
    auto s = fixture::makeSystem();
    auto m = s->addSystemMetaVariable("m", false, 0, 10, 0, false);
    // The flag that is true here silences the variable: its write of 4 below succeeds, yet its id
    // is missing from the expected list.
    auto quiet = s->addSystemMetaVariable("q", true, 0, 10, 0, false);
    auto fp = s->addSystemMetaFPVariable("f", false, false, 0.0);
    RecordingContext ctx;
    EXPECT_TRUE(m->setValue(ctx, 0, 0, nullptr));  // starts at its minimum: no change
    EXPECT_TRUE(ctx.writes.empty());
    EXPECT_TRUE(m->setValue(ctx, 0, 4, nullptr));
    // 11 is above the maximum of 10: the refusal notifies nobody and leaves the 4, which is read
    // back below.
    EXPECT_FALSE(m->setValue(ctx, 0, 11, nullptr));
    EXPECT_TRUE(quiet->setValue(ctx, 0, 4, nullptr));
    EXPECT_TRUE(fp->setFPValue(ctx, 0, std::nan(""), nullptr));
    EXPECT_TRUE(fp->setFPValue(ctx, 0, std::nan(""), nullptr));  // NaN never equals: notifies again
    EXPECT_EQ(ctx.writes, (std::vector<int32_t>{m->getId(), fp->getId(), fp->getId()}));
    EXPECT_EQ(m->getValue(ctx, 0, nullptr), 4);
    // Only the getValue above counts as a read; the comparison with the old value inside the
    // writes does not.
    EXPECT_EQ(ctx.reads, 1);
}

TEST(Variables, ConstantsRefuseWrites)
{
    auto s = fixture::makeSystem();
    auto c = s->addConstant(3, false);
    auto p = fixture::addProcess(*s, "P", 1);
    auto l = s->addLocationVariable(0, p->locations[0], false);
    // There is no state behind this context, so the refusals must come before any slot is looked
    // up.
    EvaluationContext ctx;
    try {
        c->setValue(ctx, 0, 1, nullptr);
        FAIL();
    } catch (const Bug& e) {
        EXPECT_STREQ(e.what(), "Variable::setValue() should never be called.");
    }
    EXPECT_THROW(l->increment(ctx, 0, 1), Bug);
    EXPECT_THROW(c->getFPInitial(), Bug);
    // With the flag set, the constant takes its value from initialise: the 0 given here is
    // replaced by 9.
    auto param = s->addConstant(0, true);
    EXPECT_TRUE(param->initialise(ctx, 9));
    EXPECT_EQ(param->evaluate(ctx), 9);
}

TEST(Variables, LayoutLines)
{
    auto s = fixture::makeSystem();
    auto p = fixture::addProcess(*s, "P", 1);  // layout 0: the process index constant
    p->locations[0]->urgent = true;
    // Both flags are set on purpose: the layout line expected below says urgent, so urgent takes
    // precedence over committed.
    p->locations[0]->committed = true;
    // The elements of a braced list are evaluated from left to right, so the variables are
    // numbered 1 to 9 in the order written, and moving a row changes the numbers. Slot indices
    // count separately for each list of the state: b[2] shows slot 1 because v already holds slot
    // 0 of the ints, while m and f start their own lists at 0.
    std::vector<std::pair<std::shared_ptr<Variable>, std::string>> rows = {
        {s->addConstant(-5, false), "1:const:-5"},
        {s->addClockVariable("x", false, false, 0), "2:clock:0:x"},
        {s->addStateVariable("v", -1, 4, 2, false), "3:var:-1:4:2:0:v"},
        {s->addStateMetaVariable("m", 0, 9, 1), "4:meta:0:9:1:0:m"},
        {s->addFPVariable("f", false, 1.5), "5:fpvar:1.5:0:f"},
        {s->addStateBitVariables("b", 2, {true}), "6:var:0:1:1:1:b[2]"},
        {s->addLocationVariable(0, p->locations[0], false), "7:location:urgent:L0"},
        {s->addSystemMetaVariable("s", false, 1, 3, 1, false), "8:sys_meta:1:3:s"},
        {s->addSystemMetaFPVariable("g", false, false, 0.25), "9:sys_meta_fpvar:0.25:g"},
    };
    for (const auto& [v, line] : rows)
        EXPECT_EQ(v->toString(), line);
}

}  // namespace
