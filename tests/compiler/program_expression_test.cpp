// Program expressions: the shapes of makeProgramExpression, evaluation and
// the translation of evaluation errors.

#include "machine_fixture.h"

#include "compiler/program_expression.h"
#include "runtime/access_analysis.h"
#include "runtime/symbolic_contexts.h"
#include "runtime/symbolic_state.h"

#include <random>
#include <sstream>
#include <typeinfo>

namespace {

using Op = Opcode;

// The fixture leaves the write set empty and passes on the read set a test gives. What an
// expression reports about itself, such as isConstant, therefore follows from that set and not
// from the loads in its code.
class ProgramExpressionTest : public MachineTest {
protected:
    std::shared_ptr<Expression> make(const std::vector<Ins>& code, IntervalSet reads = {})
    {
        return makeProgramExpression(*program, add(code), std::move(reads), {});
    }
};

TEST_F(ProgramExpressionTest, ConstantsAndBareVariablesNeverRunTheMachine)
{
    auto zero = make({{Op::Push, {0}}});
    // The comparison is between shared pointers, so two equal constants must come back as one and
    // the same object.
    EXPECT_EQ(zero, make({{Op::Push, {0}}}));
    EXPECT_EQ(zero->evaluate(ctx), 0);
    EXPECT_TRUE(zero->isConstant());

    auto half = make({D(0.5), {Op::DoubleRet, {}}});
    EXPECT_EQ(half, make({D(0.5), {Op::DoubleRet, {}}}));
    EXPECT_EQ(dynamic_cast<ProgramExpression*>(half.get()), nullptr);
    // The integer result of a double expression is 0 even though the constant is 0.5, so a caller
    // that wants the double must not take it from the return value.
    EXPECT_EQ(half->evaluate(ctx), 0);

    auto variable = make({{Op::Lid, {A + 1}}});
    // A lone lid followed by the halt is answered with the system's own variable object, without a
    // wrapper around it.
    EXPECT_EQ(variable.get(), &var(A + 1));
}

TEST_F(ProgramExpressionTest, DoubleVariableReadsAreSolvable)
{
    // A plain read and a negated read of F count as solvable, while the absolute value does not.
    // The read set {F, F} is also what makes the last of the three report itself as not constant.
    auto plain = make({{Op::Push, {F}}, {Op::DoubleLoad, {}}, {Op::DoubleRet, {}}}, {{F, F}});
    auto negated = make({{Op::Push, {F}}, {Op::DoubleLoad, {}}, {Op::DoubleNeg, {}}, {Op::DoubleRet, {}}}, {{F, F}});
    auto other = make({{Op::Push, {F}}, {Op::DoubleLoad, {}}, {Op::DoubleFAbs, {}}, {Op::DoubleRet, {}}}, {{F, F}});
    EXPECT_TRUE(plain->isSolvable());
    EXPECT_TRUE(negated->isSolvable());
    EXPECT_FALSE(other->isSolvable());
    EXPECT_NE(dynamic_cast<ProgramExpression*>(other.get()), nullptr);
    EXPECT_FALSE(other->isConstant());

    // With -2.5 in F the negated expression must give 2.5. The double is delivered in ctx.result,
    // which is why the return value of evaluate is dropped here.
    ASSERT_TRUE(var(F).setFPValue(ctx, 0, -2.5, nullptr));
    negated->evaluate(ctx);
    EXPECT_EQ(ctx.result, 2.5);
}

TEST_F(ProgramExpressionTest, EvaluatesAndPrintsItsRange)
{
    set(A, 4);
    auto e = make({{Op::Lid, {A}}, {Op::Push, {3}}, {Op::Mult, {}}});
    EXPECT_TRUE(e->isConstant());  // no read set was given
    EXPECT_EQ(e->evaluate(ctx), 12);

    // The product needs the machine, so the factory has to give a ProgramExpression. Its start
    // address is then used to print the same range straight from the program, and both texts must
    // agree.
    auto* pe = dynamic_cast<ProgramExpression*>(e.get());
    ASSERT_NE(pe, nullptr);
    std::ostringstream expected;
    program->printFunction(pe->getStart(), expected);
    std::ostringstream os;
    e->print(os);
    EXPECT_EQ(os.str(), expected.str());
    EXPECT_EQ(os.str().rfind("Function {\n", 0), 0u);
    EXPECT_EQ(os.str().substr(os.str().size() - 2), "}\n");
}

// An error type below CannotEvaluateExpression, so that a test can tell a newly raised base error
// from the original object passing through.
class TracedError : public CannotEvaluateExpression {
public:
    using CannotEvaluateExpression::CannotEvaluateExpression;
};

// A variable whose reading throws E. The error type is a parameter because the translation treats
// the two types used below differently: one is turned into the base class, the other keeps its
// type.
template <class E>
class ThrowingVariable : public Variable {
public:
    ThrowingVariable() : Variable(false, 0, 0, 0, "thrower") {}
    int getKind() const override { return STATE; }
    // Overriding this one overload would hide the other accept overloads of Variable, which the
    // using declaration below brings back.
    void accept(VariableVisitor&) override {}
    using Variable::accept;
    int32_t getValue(EvaluationContext&, int32_t, const ZOLT::position_t*) const override
    {
        // The code 77 is distinct from the -1 expected later, which shows that the message,
        // position and context survive while the code is replaced.
        throw E("deep", ZOLT::position_t{5, 6}, "ctx", 77);
    }
};

TEST_F(ProgramExpressionTest, ErrorsAreReraisedWithTheTraceReference)
{
    // The size before the additions is the index of the first new variable, so the second one is
    // at subclass + 1. Taking it after addVariable would make the lid instructions below read the
    // wrong cells.
    const int32_t subclass = static_cast<int32_t>(system->variables.size());
    addVariable(std::make_shared<ThrowingVariable<TracedError>>());
    addVariable(std::make_shared<ThrowingVariable<SymbolicEvaluationError>>());

    // The addition is needed: a lone lid would give the variable itself, as in the first test, and
    // its error would reach the caller without passing through a program expression.
    auto plain = make({{Op::Push, {1}}, {Op::Lid, {subclass}}, {Op::Plus, {}}});
    try {
        plain->evaluate(ctx);
        FAIL();
    } catch (const TracedError&) {
        FAIL() << "the subclass leaked";
    } catch (const CannotEvaluateExpression& e) {
        EXPECT_STREQ(e.what(), "deep");
        EXPECT_EQ(e.getPosition(), (ZOLT::position_t{5, 6}));
        EXPECT_EQ(e.getContext(), "ctx");
        // An ordinary context has no trace to refer to, so the code becomes -1 in place of the 77
        // that was thrown.
        EXPECT_EQ(e.getCode(), -1);
    }
    auto symbolic = make({{Op::Push, {1}}, {Op::Lid, {subclass + 1}}, {Op::Plus, {}}});
    // A SymbolicEvaluationError has to arrive with its own type, so callers can still tell it from
    // an ordinary evaluation error.
    EXPECT_THROW(symbolic->evaluate(ctx), SymbolicEvaluationError);

    auto failing = make({{Op::Push, {1}}, {Op::Push, {0}}, {Op::Div, {}}});
    try {
        failing->evaluate(ctx);
        FAIL();
    } catch (const CannotEvaluateExpression& e) {
        EXPECT_STREQ(e.what(), "Division by zero");
        EXPECT_EQ(e.getCode(), -1);
    }
}

TEST_F(ProgramExpressionTest, ErrorsCarryTheTraceReferenceOfTheSymbolicState)
{
    auto failing = make({{Op::Push, {1}}, {Op::Push, {0}}, {Op::Div, {}}});
    SymbolicState* state = SymbolicState::create(system.get());
    // The store index of the state is the trace reference: the 7 set here must come back as the
    // code of the error, where the plain context gave -1.
    state->storeIndex = 7;
    SymbolicEvalContext symbolic(state);
    try {
        failing->evaluate(symbolic);
        FAIL();
    } catch (const CannotEvaluateExpression& e) {
        EXPECT_STREQ(e.what(), "Division by zero");
        EXPECT_EQ(e.getCode(), 7);
    }
    SymbolicState::recycle(state);
}

TEST_F(ProgramExpressionTest, TheAccessAnalysisSeesTheRecordedReadsAndWrites)
{
    // The code only reads A and stores nothing, yet A + 1 must turn up among the writes. The
    // analysis relies on the sets handed to the factory, so a caller that passes incomplete sets
    // gets an incomplete analysis.
    auto update = makeProgramExpression(*program, add({{Op::Lid, {A}}, {Op::Push, {1}}, {Op::Plus, {}}}),
                                        IntervalSet{{A, A}}, IntervalSet{{A + 1, A + 1}});
    system->stateIds.insert(A);
    system->stateIds.insert(A + 1);
    ReadWriteVisitor accesses(system.get());
    accesses.reset();
    update->accept(accesses);
    EXPECT_TRUE(accesses.dataReads.contains(A));
    EXPECT_TRUE(accesses.dataWrites.contains(A + 1));
    EXPECT_FALSE(accesses.dataWrites.contains(A));
}

// Cells of the machine fixture's layout, for the rows; the fixture below adds
// the constants 5, 6, 7 at cells 14 to 16 (cell 9 is a parameter, not constant).
constexpr int32_t a0 = 0, a1 = 1, a2 = 2, parameterCell = 9, clockX = 10, constants = 14;

struct ShapeRow {
    const char* name;
    std::vector<Ins> code;
    int32_t index;  // a2's value
    uint32_t limit;
    bool shortcut;  // read without the machine
};

// GoogleTest finds this function by argument-dependent lookup and prints the row's name where it
// would otherwise dump the bytes of the struct.
void PrintTo(const ShapeRow& row, std::ostream* os) { *os << row.name; }

constexpr uint32_t noLimit = Program::defaultInstructionLimit;

class MachineFreeShapes : public MachineTest, public ::testing::WithParamInterface<ShapeRow> {
protected:
    MachineFreeShapes()
    {
        // The three constants must be the first variables added after the fixture's own, in this
        // order, because the rows address them as cells 14, 15 and 16 by number.
        for (int32_t c : {5, 6, 7})
            addVariable(std::make_shared<ConstantVariable>(c, false));
    }

    /// The value or the error (kind and message), then a0, a1 and the clocks set.
    std::string outcome(Expression& e)
    {
        // The function runs once for each of the two expressions, and the first run may have
        // stored into cells or clocks. Clearing all eight cells and then the clocks gives the
        // second run the same start. The row's index goes in after the loop because a2 is itself
        // one of the eight cells.
        for (int i = 0; i < 8; ++i)
            set(A + i, 0);
        set(a2, GetParam().index);
        ctx.clocks.clear();
        std::ostringstream out;
        try {
            out << e.evaluate(ctx);
        } catch (const std::exception& x) {
            // The type name is part of the text, so two errors with the same message but different
            // classes still count as different.
            out << typeid(x).name() << ": " << x.what();
        }
        // Cells and clocks are listed after an error too. When the second of two stores fails,
        // both expressions must therefore agree on whether the first store stays in place.
        out << " | " << get(A) << " " << get(A + 1);
        for (const auto& [clock, value] : ctx.clocks)
            out << " x" << clock << "=" << value;
        return out.str();
    }
};

TEST_P(MachineFreeShapes, ActAsTheMachine)
{
    const uint32_t start = add(GetParam().code);
    program->setInstructionLimit(GetParam().limit);
    auto shortcut = makeProgramExpression(*program, start, {}, {});
    // Building the class directly bypasses the factory's choice of a shortcut, which makes this
    // the reference that runs the machine over the same range.
    ProgramExpression plain(program, start, {}, {});
    // The types differ just when the factory chose another class. Without this check a row meant
    // for a shortcut could silently compare the machine with itself.
    EXPECT_EQ(typeid(*shortcut) != typeid(plain), GetParam().shortcut);
    EXPECT_EQ(outcome(*shortcut), outcome(plain));
}

// The array has three cells with a stride of one, so a2 = 2 reaches cell 14 + 2 and gives the
// constant 7, while a2 = 3 and a2 = -1 fall outside it.
const std::vector<Ins> constantCell = {{Op::Push, {constants}}, {Op::Lid, {a2}}, {Op::Array, {3, 1, 0}}, {Op::Load, {}}};

// A constant picked by the last element of a queue: constants[a[a2 - 1]],
// with a0 .. a7 as the queue and a2 as its length.
const std::vector<Ins> queueTail = {{Op::Push, {constants}}, {Op::Push, {a0}},    {Op::Lid, {a2}},
                                    {Op::Push, {1}},         {Op::Minus, {}},     {Op::Array, {8, 1, 0}},
                                    {Op::Load, {}},          {Op::Array, {3, 1, 0}}, {Op::Load, {}}};
// The cell two below the parameter, indexed by a[a2]: a2 = 2 reaches the
// parameter, whose reading is left to the machine, so the whole range is.
const std::vector<Ins> towardsTheParameter = {{Op::Push, {parameterCell - 2}}, {Op::Push, {a0}}, {Op::Lid, {a2}},
                                              {Op::Array, {8, 1, 0}},          {Op::Load, {}},   {Op::Array, {3, 1, 0}},
                                              {Op::Load, {}}};

// The queue holds zeros except in a2, which is both its length and its third element. With a2 = 1
// the tail is a0 = 0, giving constant 5; with a2 = 3 the tail is a2 itself, so index 3 misses the
// three constants; a2 = 0 and a2 = 9 ask for elements -1 and 8 of eight. The limits count the halt
// and must exceed the number of instructions: a constant cell takes five with its halt, so 5 stops
// it and 6 does not; the queue tail takes ten, so 10 and 11 are its pair.
INSTANTIATE_TEST_SUITE_P(
    Table, MachineFreeShapes,
    ::testing::Values(
        // Constants stored into cells: clock resets and assignments.
        ShapeRow{"OneStore", {{Op::StoreI, {a0, 5}}}, 0, noLimit, true},
        ShapeRow{"TwoStores", {{Op::StoreIPop, {a1, 7}}, {Op::StoreI, {a0, -3}}}, 0, noLimit, true},
        ShapeRow{"ClockReset", {{Op::StoreIPop, {a0, 1}}, {Op::StoreI, {clockX, 0}}}, 0, noLimit, true},
        ShapeRow{"NegativeClock", {{Op::StoreI, {clockX, -1}}}, 0, noLimit, true},
        ShapeRow{"SecondOutOfRange", {{Op::StoreIPop, {a0, 5}}, {Op::StoreI, {a1, 500}}}, 0, noLimit, true},
        ShapeRow{"FirstOutOfRange", {{Op::StoreIPop, {a0, -101}}, {Op::StoreI, {a1, 2}}}, 0, noLimit, true},
        ShapeRow{"StoresStopBeforeTheHalt", {{Op::StoreIPop, {a0, 5}}, {Op::StoreI, {a1, 2}}}, 0, 3, true},
        ShapeRow{"StoresReachTheHalt", {{Op::StoreIPop, {a0, 5}}, {Op::StoreI, {a1, 2}}}, 0, 4, true},
        // A cell of an array of constants indexed by a variable: channel arrays.
        ShapeRow{"FirstConstant", constantCell, 0, noLimit, true},
        ShapeRow{"LastConstant", constantCell, 2, noLimit, true},
        ShapeRow{"IndexAbove", constantCell, 3, noLimit, true},
        ShapeRow{"IndexBelow", constantCell, -1, noLimit, true},
        ShapeRow{"CellStopsBeforeTheHalt", constantCell, 1, 5, true},
        ShapeRow{"CellReachesTheHalt", constantCell, 1, 6, true},
        ShapeRow{"AParameterAmongTheCells",
                 {{Op::Push, {parameterCell - 1}}, {Op::Lid, {a2}}, {Op::Array, {2, 1, 0}}, {Op::Load, {}}}, 1,
                 noLimit, false},
        ShapeRow{"AStrideOfTwo", {{Op::Push, {constants}}, {Op::Lid, {a2}}, {Op::Array, {2, 2, 0}}, {Op::Load, {}}},
                 1, noLimit, false},
        // Straight reads: a cell picked by a cell read from an array.
        ShapeRow{"QueueTail", queueTail, 1, noLimit, true},
        ShapeRow{"QueueTailOfAnEmptyQueue", queueTail, 0, noLimit, true},
        ShapeRow{"QueueTailPastTheQueue", queueTail, 9, noLimit, true},
        ShapeRow{"QueueTailPastTheConstants", queueTail, 3, noLimit, true},
        ShapeRow{"QueueTailStopsBeforeTheHalt", queueTail, 1, 10, true},
        ShapeRow{"QueueTailReachesTheHalt", queueTail, 1, 11, true},
        ShapeRow{"AMetaCellOnTheWay", towardsTheParameter, 1, noLimit, false},
        ShapeRow{"TheParameterOnTheWay", towardsTheParameter, 2, noLimit, false}),
    [](const ::testing::TestParamInfo<ShapeRow>& info) { return std::string(info.param.name); });

// Straight reads on generated queues, lengths and offsets: the value or the
// error of the machine, whichever cells the reads meet.
TEST_F(ProgramExpressionTest, StraightReadsActAsTheMachineOnGeneratedQueues)
{
    // This test runs on the plain fixture, so it adds the constants itself to make cells 14 to 16
    // valid.
    for (int32_t c : {5, 6, 7})
        addVariable(std::make_shared<ConstantVariable>(c, false));
    uint32_t shortcuts = 0;
    for (Op shift : {Op::Plus, Op::Minus})
        for (int32_t offset : {-1, 0, 1, 2})
            for (int32_t base : {constants, constants - 2, a0}) {
                // The code reads base[a[a2 shift offset]]: the inner array is the queue of eight
                // cells, the outer one has three cells from base on.
                const std::vector<Ins> code = {{Op::Push, {base}},   {Op::Push, {a0}},      {Op::Lid, {a2}},
                                               {Op::Push, {offset}}, {shift, {}},   {Op::Array, {8, 1, 0}},
                                               {Op::Load, {}},       {Op::Array, {3, 1, 0}}, {Op::Load, {}}};
                const uint32_t start = add(code);
                auto shortcut = makeProgramExpression(*program, start, {}, {});
                ProgramExpression plain(program, start, {}, {});
                shortcuts += typeid(*shortcut) != typeid(plain) ? 1 : 0;
                // Lengths from -2 to 10 with offsets from -1 to 2 give inner indices from -4 to
                // 12, which passes both ends of the eight cells.
                for (int32_t seed = 0; seed < 3; ++seed)
                    for (int32_t length = -2; length <= 10; ++length) {
                        // The formula gives values from -1 to 3, so the outer index falls below,
                        // inside and above its three cells. For seed 0 the queue starts -1, 2, 0,
                        // 3, but its third element is then overwritten by the length.
                        for (int32_t i = 0; i < 8; ++i)
                            set(A + i, (i * 3 + seed) % 5 - 1);
                        set(a2, length);
                        std::string expected, got;
                        try {
                            // Nothing has to be reset between the two evaluations because this
                            // code only loads.
                            expected = std::to_string(plain.evaluate(ctx));
                        } catch (const std::exception& x) {
                            expected = typeid(x).name() + std::string(": ") + x.what();
                        }
                        try {
                            got = std::to_string(shortcut->evaluate(ctx));
                        } catch (const std::exception& x) {
                            got = typeid(x).name() + std::string(": ") + x.what();
                        }
                        EXPECT_EQ(got, expected) << "base " << base << " offset " << offset << " length " << length
                                                 << " seed " << seed;
                    }
            }
    // Two shifts, four offsets and the two bases that qualify make 2 * 4 * 2 = 16 of the 24 codes.
    EXPECT_EQ(shortcuts, 16u);  // the arrays from constants - 2 reach the double f0
}

TEST(ProgramExpressionOwnership, RangesThatRunNeedASharedProgram)
{
    // This program lives on the stack with no shared pointer owning it, so an expression that must
    // keep the program alive cannot obtain a share in it.
    Program loose(nullptr);
    // Folding is off so that the push and the uminus below stay two instructions. Folded into one
    // constant, they would need no program and nothing would be thrown.
    loose.setOptimising(false);
    loose.emit({}, Opcode::Push, 4);
    loose.emit({}, Opcode::Halt);
    // A constant does not refer back to the program, so the factory succeeds even without shared
    // ownership.
    EXPECT_NE(makeProgramExpression(loose, 0, {}, {}), nullptr);
    const uint32_t start = loose.size();
    loose.emit({}, Opcode::Push, 4);
    loose.emit({}, Opcode::Uminus);
    loose.emit({}, Opcode::Halt);
    EXPECT_THROW(makeProgramExpression(loose, start, {}, {}), std::bad_weak_ptr);
}

// Guards that are conjunctions of comparisons and clock constraints, on
// generated chains (flat: every jmpz to the halt; nested: to the next copy),
// values, clock answers and instruction limits: the value or the error and
// the clock questions asked, in order, as the machine gives them.
class ClockAnswers : public RecordingContext {
public:
    bool satisfies(uint32_t i, uint32_t j, int32_t raw) override
    {
        constraints.push_back({i, j, raw});
        // The answer depends only on the question, so both expressions hear the same reply to the
        // same constraint. For x1 a raw bound of 2 is refused, since 2 + 1 is divisible by 3, and
        // a raw bound of 0 is granted.
        return (raw + static_cast<int32_t>(i)) % 3 != 0;
    }
};

TEST_F(ProgramExpressionTest, ConjunctionsActAsTheMachineOnGeneratedChains)
{
    const int32_t thrower = static_cast<int32_t>(system->variables.size());
    addVariable(std::make_shared<ThrowingVariable<TracedError>>());
    const Op compares[] = {Op::Eq, Op::Lt, Op::Le};
    // An instruction takes one word for its opcode and one for each operand. The jump targets
    // below are sums of these sizes.
    auto size = [](const Ins& i) { return 1 + static_cast<uint32_t>(i.args.size()); };
    uint32_t seed = 12345;
    auto pick = [&](uint32_t n) {
        // The unsigned multiplication wraps by definition, and the fixed seed makes a failing
        // round repeatable. The upper bits are used because the low bits of such a generator
        // repeat after short periods.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    uint32_t shortcuts[2] = {0, 0};
    for (int32_t round = 0; round < 400; ++round) {
        const bool nested = round % 2 == 1;
        const uint32_t count = 2 + pick(3);
        // The parts, then the chain around them with targets filled in below.
        std::vector<std::vector<Ins>> parts;
        for (uint32_t k = 0; k < count; ++k) {
            if (pick(3) == 0) {
                parts.push_back({{Op::Cexpri, {static_cast<int32_t>(1 + pick(2)), 0, static_cast<int32_t>(pick(7)) - 3}}});
                continue;
            }
            // In a few rounds the last part reads the throwing variable. An error must then appear
            // only if the parts before it did not already decide the conjunction.
            const int32_t cell = round % 50 == 7 && k == count - 1 ? thrower : A + static_cast<int32_t>(pick(3));
            std::vector<Ins> part = {{Op::Lid, {cell}}, {Op::Push, {static_cast<int32_t>(pick(5)) - 2}},
                                     {compares[pick(3)], {}}};
            if (pick(2) == 0)
                part.push_back({Op::Not, {}});
            parts.push_back(part);
        }
        // Jump operands are absolute addresses, so the start has to be known before the code is
        // built. The assertion after add confirms that the range really begins here.
        const uint32_t start = program->label();
        std::vector<Ins> code = parts[0];
        std::vector<size_t> jumps;   // indices of the jmpz instructions in code
        std::vector<uint32_t> copies;  // addresses of the copies
        uint32_t at = start;
        for (const Ins& i : parts[0])
            at += size(i);
        // Each further part follows the short-circuit pattern: copy the value so far, jump if it
        // is zero, otherwise compute the part and combine the two with and.
        for (uint32_t k = 1; k < count; ++k) {
            copies.push_back(at);
            code.push_back({Op::Copy, {}});
            jumps.push_back(code.size());
            code.push_back({Op::Jmpz, {0}});
            // Copy takes one word and jmpz two.
            at += 3;
            for (const Ins& i : parts[k]) {
                code.push_back(i);
                at += size(i);
            }
            code.push_back({Op::And, {}});
            at += 1;
        }
        // With three parts, the nested form sends the first jump to the second copy, where the
        // zero is tested again and jumps on to the halt. The last jump has no later copy, so it
        // goes to the halt in both forms.
        for (size_t k = 0; k < jumps.size(); ++k)
            code[jumps[k]].args[0] = static_cast<int32_t>(nested && k + 1 < copies.size() ? copies[k + 1] : at);
        ASSERT_EQ(add(code), start);
        const uint32_t steps = at - start;  // an upper bound on the instructions run
        // The limits cover no effective bound, a stop after very few instructions, a stop
        // somewhere in the middle and one close to the full length.
        const uint32_t limits[] = {noLimit, 2, steps / 2, steps};
        program->setInstructionLimit(limits[pick(4)]);
        auto shortcut = makeProgramExpression(*program, start, {}, {});
        ProgramExpression plain(program, start, {}, {});
        shortcuts[nested ? 1 : 0] += typeid(*shortcut) != typeid(plain) ? 1 : 0;
        auto outcome = [&](Expression& e) {
            // Each evaluation gets its own recorder, so the list holds the questions of that
            // evaluation alone. A superfluous, missing or reordered question then shows even when
            // the value is right.
            ClockAnswers answers;
            std::ostringstream out;
            try {
                out << e.evaluate(answers);
            } catch (const std::exception& x) {
                out << typeid(x).name() << ": " << x.what();
            }
            for (const dbm::clock_constraint_t& c : answers.constraints)
                out << " x" << c.i << "-x" << c.j << "?" << c.bound;
            return out.str();
        };
        for (int32_t values = 0; values < 4; ++values) {
            // The cells take values from -2 to 2, the same range as the constants in the
            // comparisons, so the comparisons can turn out either way.
            for (int32_t i = 0; i < 3; ++i)
                set(A + i, static_cast<int32_t>(pick(5)) - 2);
            EXPECT_EQ(outcome(*shortcut), outcome(plain)) << "round " << round;
        }
    }
    program->setInstructionLimit(noLimit);
    // Each form has 200 rounds, and more than half of them must have received a shortcut.
    // Otherwise the comparisons above would mostly set the machine against itself.
    EXPECT_GT(shortcuts[0], 100u);
    EXPECT_GT(shortcuts[1], 100u);
}

// A chain whose jump lands inside a part is no conjunction: the machine runs it.
TEST_F(ProgramExpressionTest, AJumpIntoAPartLeavesTheChainToTheMachine)
{
    // Counted in words, lid takes 0 and 1, push 2 and 3, eq 4, copy 5, jmpz 6 and 7, the second
    // lid 8 and 9, so start + 10 is the second push. A proper chain would jump to start + 14, the
    // halt.
    const uint32_t start = program->label();
    // lid a0, push 1, eq, copy, jmpz (the push below), lid a1, push 2, lt, and
    const std::vector<Ins> code = {{Op::Lid, {A}},  {Op::Push, {1}},         {Op::Eq, {}},
                                   {Op::Copy, {}},  {Op::Jmpz, {static_cast<int32_t>(start + 10)}},
                                   {Op::Lid, {A + 1}}, {Op::Push, {2}},      {Op::Lt, {}}, {Op::And, {}}};
    ASSERT_EQ(add(code), start);
    auto made = makeProgramExpression(*program, start, {}, {});
    EXPECT_EQ(typeid(*made), typeid(ProgramExpression));
}

// Comparisons of a state variable with a constant, as the transition filter
// tests them straight on the state's slots: on generated comparisons and
// values (out of the variable's range too), the value the expression gives.
// A comparison of a meta variable has no slot and gives no slot comparison.
TEST(SlotComparisons, ActAsTheirExpressionsOnGeneratedStates)
{
    auto system = std::make_shared<System>();
    // The extra variable comes before v, so v is not the first variable of the system.
    system->addStateVariable("pad", 0, 1, 0, false);
    const int32_t v = system->addStateVariable("v", -4, 4, 0, false)->getId();
    const int32_t m = system->addSystemMetaVariable("m", true, -4, 4, 0, false)->getId();
    auto program = std::make_shared<Program>(system);
    program->setOptimising(false);
    SymbolicState* state = SymbolicState::create(system.get());
    SymbolicEvalContext ctx(state);
    std::mt19937 rng(7);
    int held = 0;
    for (int round = 0; round < 60; ++round) {
        const Opcode compare = round % 3 == 0 ? Opcode::Lt : round % 3 == 1 ? Opcode::Le : Opcode::Eq;
        // The constants run from -5 to 5, one step beyond the range of v on either side.
        const int32_t constant = static_cast<int32_t>(rng() % 11) - 5;
        std::vector<Ins> code = {{Opcode::Lid, {round % 10 == 9 ? m : v}}, {Opcode::Push, {constant}}, {compare, {}}};
        if (rng() % 2 == 0)
            code.push_back({Opcode::Not, {}});
        const uint32_t start = program->label();
        emitAll(*program, code);
        program->emit({}, Opcode::Halt);
        auto e = makeProgramExpression(*program, start, {}, {});
        const auto comparison = slotComparisonOf(*e);
        // Each tenth round compares the meta variable and must give no slot comparison; the others
        // must give one.
        ASSERT_EQ(comparison.has_value(), round % 10 != 9) << "round " << round;
        if (!comparison)
            continue;
        for (int32_t value = -6; value <= 6; ++value) {
            // Writing the slot directly bypasses the variable's range, so values such as -6 and 6
            // can be tried. The context refers to the same state, so the expression reads what is
            // written here.
            state->ints[static_cast<size_t>(comparison->slot)] = value;
            const bool holds = comparison->holds(state->ints.data());
            ASSERT_EQ(holds, e->evaluate(ctx) != 0) << "round " << round << " value " << value;
            held += holds ? 1 : 0;
        }
    }
    // The 54 comparisons of v are tried on 13 values each, 702 in all. The two bounds make sure
    // that both outcomes occur often.
    EXPECT_GT(held, 100);
    EXPECT_LT(held, 600);
    SymbolicState::recycle(state);
}

// A clock test is the constraint its expression asks the context about, and
// straight exactly while the instruction limit lets the expression answer
// without the machine.
TEST_F(ProgramExpressionTest, ClockTestsAskWhatTheirExpressionsAsk)
{
    std::mt19937 rng(13);
    for (int round = 0; round < 20; ++round) {
        const auto i = static_cast<int32_t>(rng() % 3);
        const auto j = static_cast<int32_t>(rng() % 3);
        const auto raw = static_cast<int32_t>(rng() % 40) - 20;
        auto e = make({{Op::Cexpri, {i, j, raw}}});
        const auto test = clockTestOf(*e);
        ASSERT_TRUE(test.has_value());
        // The fixture's context is shared by all rounds, so old questions must go before the count
        // of exactly one is checked.
        ctx.constraints.clear();
        ctx.constrainAnswer = round % 2 == 0;
        EXPECT_EQ(e->evaluate(ctx), ctx.constrainAnswer ? 1 : 0);
        ASSERT_EQ(ctx.constraints.size(), 1u);
        EXPECT_EQ(ctx.constraints[0].i, test->i);
        EXPECT_EQ(ctx.constraints[0].j, test->j);
        EXPECT_EQ(ctx.constraints[0].bound, test->raw);
        // The constraint and its halt are two instructions and the limit must be greater than
        // that, so 2 is too low and 3 is enough. The test object was made before the limit
        // changed, so straight has to consult the program's current limit.
        for (uint32_t limit : {2u, 3u}) {
            program->setInstructionLimit(limit);
            EXPECT_EQ(test->straight(), limit > 2);
        }
        // The default has to be back before the next round evaluates its expression.
        program->setInstructionLimit(Program::defaultInstructionLimit);
    }
    // A comparison of an integer cell asks nothing about clocks and gives no clock test.
    EXPECT_FALSE(clockTestOf(*make({{Op::Lid, {A}}, {Op::Push, {1}}, {Op::Eq, {}}})).has_value());
}

}  // namespace
