// Code shapes of compiled expressions, compared as listings.

#include "compiler_fixture.h"

#include "runtime/concrete_state.h"
#include "runtime/evaluation_context.h"

#include "row_name.h"

namespace {

using compiler_test::CompiledModel;
using compiler_test::listing;

// s and t are two-cell records, so copying or comparing them shows up as one instruction with
// operand 2. The other names supply an integer, a ranged integer, a boolean, a double, clocks and
// arrays for the rows below.
const char* model = R"(
clock x, y;
int i;
int[0,3] r;
bool b;
double d;
int a[3];
const int c[3] = {4, -1, 7};
typedef struct { int a; int g; } S;
S s, t;
process P() { state l; init l; }
system P;
)";

// In code, {name} stands for the cell of that variable and is filled in after layout, so rows
// don't depend on where variables land. A jump target such as @12 counts words from the start of
// the listing.
struct Row {
    const char* expression;
    const char* code;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.expression; }

class ExpressionListing : public ::testing::TestWithParam<Row> {};

TEST_P(ExpressionListing, CompilesToTheExpectedCode)
{
    CompiledModel m;
    // Set before load, which passes the settings to the compiler. The rows describe unoptimised
    // code.
    m.settings.optimise = false;
    ASSERT_EQ(m.load(model), "");
    m.compile();
    const ZOLT::expression_t e = m.parse(GetParam().expression);
    ASSERT_FALSE(e.empty());
    // compile has already filled the program with the model's own code; listing starts after it,
    // at the expression's first word.
    const uint32_t start = m.compiler->getProgram().size();
    m.compiler->compileExpressionCode(e);
    EXPECT_EQ(listing(m.compiler->getProgram(), start), m.cells(GetParam().code));
}

// An instruction takes one word plus its operands, so in "i && r" the jmpz at word 5 skips to 12,
// just past the final and; the copy before it leaves the left value as the result. Clock
// comparisons become differences with an upper bound: x > 3 turns into 0 - x < -3, with cexpr 1
// for strict and 0 for non-strict. Quantifiers are unrolled, and an empty range gives 1 for forall
// and 0 for exists and sum. A conditional whose branches are both variables leaves a cell address;
// nops fill the places where loads would stand.
INSTANTIATE_TEST_SUITE_P(
    Table, ExpressionListing,
    ::testing::Values(
        Row{"x - y < 5", "push {x}; loadN 1; push {y}; loadN 1; push 5; cexpr 1"},
        Row{"x > 3", "push 0; push {x}; loadN 1; push 3; uminus; cexpr 1"},
        Row{"x == 3", "push {x}; loadN 1; push 0; push 3; cexpr 0; push 0; push {x}; loadN 1; push 3; uminus; cexpr 0; and"},
        Row{"i && r", "push {i}; loadN 1; copy; jmpz @12; push {r}; loadN 1; and"},
        Row{"i || r", "push {i}; loadN 1; not; copy; jmpz @14; push {r}; loadN 1; not; and; not"},
        Row{"i + 2 * r", "push {i}; loadN 1; push 2; push {r}; loadN 1; mult; plus"},
        Row{"i >= r", "push {i}; loadN 1; push {r}; loadN 1; lt; not"},
        Row{"i % 3", "push {i}; loadN 1; push 3; mod"},
        Row{"d + 1", "push {d}; doubleLoadN 1; doublePush 1; doublePlus"},
        Row{"-d", "push {d}; doubleLoadN 1; doubleNeg"},
        Row{"a[i]", "push {a[0]}; push {i}; loadN 1; push 0; plus; array 3 1 0"},
        Row{"s.g", "push {s.a}; push 1; plus"},
        Row{"s == t", "push {s.a}; push {t.a}; compareN 2"},
        Row{"i = r", "push {i}; push {r}; loadN 1; store"},
        Row{"b = 5", "push {b}; push 5; not; not; store"},
        Row{"s = t", "push {s.a}; push {t.a}; assignN 2"},
        Row{"x = y", "push {x}; push {y}; loadN 1; clockCopy"},
        Row{"d = x", "push {d}; push {x}; loadN 1; clockLoad; doubleStore"},
        Row{"i += 2", "push {i}; push 2; increment"},
        Row{"i -= 2", "push {i}; push 2; uminus; increment"},
        Row{"i *= 2", "push {i}; copy; load; push 2; mult; store"},
        Row{"++i", "push {i}; copy; load; push 1; plus; store"},
        Row{"i--", "push {i}; copy; load; swap; copy; load; push -1; plus; store; pop"},
        Row{"b ? i : r", "push {b}; loadN 1; jmpz @12; push {i}; jmp @14; nop; nop; push {r}"},
        Row{"b ? i : 3", "push {b}; loadN 1; jmpz @12; push {i}; load; jmp @14; nop; push 3"},
        Row{"forall (k : int[3,2]) a[k] > 0", "push 1"},
        Row{"exists (k : int[3,2]) a[k] > 0", "push 0"},
        Row{"sum (k : int[3,2]) a[k]", "push 0"},
        Row{"sum (k : int[0,1]) a[k]",
            "push 0; push {a[0]}; push 0; push 0; plus; array 3 1 0; loadN 1; plus; push {a[0]}; push 1; push 0; plus; "
            "array 3 1 0; loadN 1; plus"},
        Row{"forall (k : int[0,1]) a[k]",
            "push {a[0]}; push 0; push 0; plus; array 3 1 0; loadN 1; jmpz @30; push {a[0]}; push 1; push 0; plus; "
            "array 3 1 0; loadN 1; jmp @32; push 0"},
        Row{"abs(i)", "push {i}; loadN 1; abs"},
        Row{"pow(d, 2)", "push {d}; doubleLoadN 1; push 2; doublePowInt"},
        Row{"2.5", "doublePush 2.5"},
        Row{"i - r", "push {i}; loadN 1; push {r}; loadN 1; minus"},
        Row{"i / r", "push {i}; loadN 1; push {r}; loadN 1; div"},
        Row{"i <? r", "push {i}; loadN 1; push {r}; loadN 1; min"},
        Row{"i >? r", "push {i}; loadN 1; push {r}; loadN 1; max"},
        Row{"d * d", "push {d}; doubleLoadN 1; push {d}; doubleLoadN 1; doubleMul"},
        Row{"d / i", "push {d}; doubleLoadN 1; push {i}; loadN 1; int2Double; doubleDiv"},
        Row{"i < r", "push {i}; loadN 1; push {r}; loadN 1; lt"},
        Row{"i <= r", "push {i}; loadN 1; push {r}; loadN 1; le"},
        Row{"i > r", "push {i}; loadN 1; push {r}; loadN 1; le; not"},
        Row{"d < 1.5", "push {d}; doubleLoadN 1; doublePush 1.5; doubleLT"},
        Row{"d >= 1.5", "push {d}; doubleLoadN 1; doublePush 1.5; doubleLT; not"},
        Row{"i & r", "push {i}; loadN 1; push {r}; loadN 1; band"},
        Row{"i | r", "push {i}; loadN 1; push {r}; loadN 1; bor"},
        Row{"i ^ r", "push {i}; loadN 1; push {r}; loadN 1; bxor"},
        Row{"i << r", "push {i}; loadN 1; push {r}; loadN 1; blsh"},
        Row{"i >> r", "push {i}; loadN 1; push {r}; loadN 1; brsh"},
        Row{"b xor i", "push {b}; loadN 1; push {i}; loadN 1; xor"},
        Row{"!b", "push {b}; loadN 1; not"},
        Row{"i == r", "push {i}; loadN 1; push {r}; loadN 1; eq"},
        Row{"i != r", "push {i}; loadN 1; push {r}; loadN 1; eq; not"},
        Row{"d == i", "push {d}; doubleLoadN 1; push {i}; loadN 1; int2Double; doubleEQ"},
        Row{"s != t", "push {s.a}; push {t.a}; compareN 2; not"},
        Row{"-i", "push {i}; loadN 1; uminus"},
        Row{"i", "push {i}"},
        Row{"true", "push 1"}),
    velmor::test::RowNameBy{&Row::expression});

TEST(ExpressionCompiler, RefusesWhatItCannotBuild)
{
    // Both expressions pass the parser and type checker, so it is code generation that has to
    // refuse them.
    for (const char* expression : {"isnan(d)", "i ** 2"}) {
        CompiledModel m;
        ASSERT_EQ(m.load(model), "");
        m.compile();
        try {
            m.compiler->compileExpressionCode(m.parse(expression));
            // Keeps a row from passing when no exception was thrown.
            ADD_FAILURE() << expression << " compiled";
        } catch (const CompileError& e) {
            EXPECT_STREQ(e.what(), "$Cannot_build_expression") << expression;
        }
    }
}

TEST(ExpressionCompiler, FloatingPointFunctionFlag)
{
    struct Case {
        const char* expression;
        bool sets;
    };
    // The flag depends on the operation and not just on doubles being present: multiplying two
    // doubles, dividing, taking a minimum or maximum and abs set it, while adding, subtracting,
    // comparing and negating do not. The integer argument in abs(-3) sets it too, and the mixed
    // product 2 * d does not.
    for (const Case c : {Case{"2.0 * 3.0", true}, Case{"2.0 + 3.0", false}, Case{"2 * d", false}, Case{"abs(-3)", true},
                         Case{"d / d", true}, Case{"d <? d", true}, Case{"d >? d", true}, Case{"d - d", false},
                         Case{"d < d", false}, Case{"-d", false}}) {
        // A new system for each row, so a flag set by one expression cannot carry over to the
        // next.
        CompiledModel m;
        ASSERT_EQ(m.load(model), "");
        m.compile();
        m.compiler->compileExpressionCode(m.parse(c.expression));
        EXPECT_EQ(m.system->usesFpFunctions, c.sets) << c.expression;
    }
}

}  // namespace

namespace {

// Each row brings its own declarations, because inlining depends on the body and return type of f
// and not only on the call.
struct CallRow {
    const char* name;
    const char* declarations;
    const char* expression;
    const char* code;  // with the optimiser on; "" where the call stays
};

class CallInlining : public ::testing::TestWithParam<CallRow> {};

TEST_P(CallInlining, ReplacesOnlyCallsThatReturnAStateCellUnchecked)
{
    CompiledModel m;
    ASSERT_EQ(m.load(std::string(GetParam().declarations) + "\nprocess P() { state l; init l; }\nsystem P;"), "");
    m.compile();
    const uint32_t start = m.compiler->getProgram().size();
    m.compiler->compileExpressionCode(m.parse(GetParam().expression));
    const std::string code = listing(m.compiler->getProgram(), start);
    // Rows without expected code only require that a call remains, which leaves the exact code
    // around it open.
    if (*GetParam().code == '\0')
        EXPECT_NE(code.find("call"), std::string::npos) << code;
    else
        EXPECT_EQ(code, m.cells(GetParam().code));
}

// A constant index resolves to the cell itself, as in lid {q[1]}, while a variable index keeps the
// array instruction with its bounds check. A call stays when copying the body would lose
// something: with v in [0, 9] and a return type of [0, 3], a value of 5 has to fail on return, and
// a plain read of v would let it through. Parameters, computed results and constants keep the call
// as well.
INSTANTIATE_TEST_SUITE_P(
    Table, CallInlining,
    ::testing::Values(
        CallRow{"ReturnOfAVariable", "int v; int f() { return v; }", "f() == 2", "lid {v}; push 2; eq"},
        CallRow{"ReturnOfAnArrayCell", "int[0,3] q[3]; int[0,3] f() { return q[1]; }", "f() == 1", "lid {q[1]}; push 1; eq"},
        CallRow{"ReturnOfAnArrayCellAtAComputedIndex", "int[0,3] q[3]; int[1,3] n = 1; int[0,3] f() { return q[n - 1]; }",
                "f() == 1", "push {q[0]}; lid {n}; push 1; minus; array 3 1 0; load; push 1; eq"},
        CallRow{"ReturnOfAnArrayCellAtAVariable", "int[0,3] q[3]; int[0,2] n; int[0,3] f() { return q[n]; }",
                "f() == 1", "push {q[0]}; lid {n}; array 3 1 0; load; push 1; eq"},
        CallRow{"NarrowerArrayReturnTypeKeepsItsRangeCheck", "int[0,9] q[3]; int[0,2] n; int[0,3] f() { return q[n]; }",
                "f() == 1", ""},
        CallRow{"IndexFromAParameterKeepsTheCall", "int[0,3] q[3]; int[0,3] f(int k) { return q[k]; }", "f(1) == 1",
                ""},
        CallRow{"NarrowerReturnTypeKeepsItsRangeCheck", "int[0,9] v; int[0,3] f() { return v; }", "f() == 1", ""},
        CallRow{"ParametersKeepTheCall", "int v; int f(int k) { return v; }", "f(1) == 1", ""},
        CallRow{"ComputedResultKeepsTheCall", "int v; int f() { return v + 1; }", "f() == 1", ""},
        CallRow{"ConstantResultKeepsTheCall", "const int k = 4; int f() { return k; }", "f() == 1", ""}),
    velmor::test::RowName{});

TEST(CallInlining, AnInlinedReadFailsAsTheCall)
{
    // The index leaves the array: the same message at the same position,
    // with the call and with its body copied in.
    auto failure = [](bool optimise) {
        // Each run builds its own model, since the optimiser setting takes effect only when load
        // creates the compiler.
        CompiledModel m;
        m.settings.optimise = optimise;
        // EXPECT_EQ is needed here because the ASSERT macros return without a value, which a
        // lambda returning a string does not allow. With n = 4 the index is 3, one past the last
        // element of q[3].
        EXPECT_EQ(m.load("int[0,3] q[3]; int[0,5] n = 4; int[0,3] f() { return q[n - 1]; }\n"
                         "process P() { state l; init l; }\nsystem P;"),
                  "");
        m.compile();
        const uint32_t start = m.compiler->getProgram().size();
        const auto e = m.compiler->compileProgramExpression(m.parse("f() == 1"));
        // Confirms that the two runs really take different routes; otherwise comparing their
        // errors would prove nothing.
        const bool called = listing(m.compiler->getProgram(), start).find("call") != std::string::npos;
        EXPECT_EQ(called, !optimise);
        // The initial state supplies n = 4, so evaluation reaches the bad index without any
        // transition.
        auto state = ConcreteState::makeInitial(m.system.get());
        ConcreteEvalContext context(state.get());
        try {
            e->evaluate(context);
        } catch (const CannotEvaluateExpression& x) {
            // Joining message and start position lets one string comparison cover both.
            return std::string(x.what()) + " at " + std::to_string(x.getPosition().start);
        }
        return std::string("no error");
    };
    const std::string plain = failure(false);
    // Checked before the two runs are compared, because two results of "no error" would also be
    // equal.
    EXPECT_NE(plain.find("Index value 3 is out of range"), std::string::npos) << plain;
    EXPECT_EQ(failure(true), plain);
}

}  // namespace
