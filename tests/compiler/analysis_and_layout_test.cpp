// Range analysis, access analysis, the variable layout, compile-time
// evaluation and the mended behaviours of the compiler.

#include "compiler_fixture.h"

#include "runtime/clock_expressions.h"
#include "runtime/discrete_state.h"
#include "runtime/evaluation_context.h"
#include "runtime/expressions.h"

#include "row_name.h"

#include <algorithm>
#include <limits>
#include <sstream>

namespace {

using compiler_test::CompiledModel;
using range_t = ExpressionAnalyser::range_t;

constexpr int32_t intMin = std::numeric_limits<int32_t>::min();
constexpr int32_t intMax = std::numeric_limits<int32_t>::max();

// The range and access tests share these declarations, so changing one bound shifts the expected
// numbers of several rows. The ranges cover different sign cases: v spans zero, neg lies wholly
// below it, p wholly above it, and w puts a zero inside a divisor's range. Rec has three one-cell
// fields, which fixes the distance between elements of rec at 3 cells.
const char* model = R"(
clock x;
int plain;
int[-5,3] v;
int[-5,-2] neg;
int[3,8] p;
int[-1,1] w;
int[2,4] qv;
int[0,8] e8;
int[0,1] one;
int[0,5] five;
int[2,4] i24;
bool flag;
int[0,3] a[3];
int[1,3] a13[3];
const int c[3] = {4, -1, 7};
int[0,2] i02;
int[0,2147483647] big;
int arr[10];
typedef struct { int f; int g; int h; } Rec;
Rec rec[4];
int[1,2] i12;
process P() { state l; init l; }
system P;
)";

// Both ends of the range are inclusive, so {3, 3} means the analyser has narrowed the expression
// to the single value 3.
struct RangeRow {
    const char* expression;
    range_t range;
};

// GoogleTest finds this overload by argument-dependent lookup and shows the expression when a row
// fails; without it the parameter would be printed as raw bytes.
void PrintTo(const RangeRow& row, std::ostream* os) { *os << row.expression; }

class RangeAnalysis : public ::testing::TestWithParam<RangeRow> {};

TEST_P(RangeAnalysis, GivesTheExpectedInterval)
{
    CompiledModel m;
    ASSERT_EQ(m.load(model), "");
    m.compile();
    const range_t r = m.compiler->getAnalyser().getRange(m.parse(GetParam().expression));
    // The two ends are compared apart, so a failure tells which bound moved.
    EXPECT_EQ(r.lower, GetParam().range.lower) << GetParam().expression;
    EXPECT_EQ(r.upper, GetParam().range.upper) << GetParam().expression;
}

// Operands count as independent even when they are the same variable: p - p is [-5, 5], and
// dividing by at least 2 with truncation leaves [-2, 2]. In p / w the divisor of smallest
// magnitude other than zero is 1, hence [-8, 8]. Bit operators round up to whole bit widths: 8
// needs four bits, so e8 | one reaches 15, and 5 needs three, so five & five reaches 7. A constant
// condition selects one branch, an unknown one joins both. A sum adds up its elements: three of at
// most 3 give 9.
INSTANTIATE_TEST_SUITE_P(
    Table, RangeAnalysis,
    ::testing::Values(RangeRow{"x = 0", {0, 0}},
                      // One range for a plain int, the one the layout checks.
                      RangeRow{"x = plain", {-32768, 32767}}, RangeRow{"!flag", {0, 1}}, RangeRow{"!0", {1, 1}},
                      RangeRow{"!5", {0, 0}}, RangeRow{"true ? 3 : 7", {3, 3}}, RangeRow{"false ? 3 : 7", {7, 7}},
                      RangeRow{"flag ? 3 : 7", {3, 7}}, RangeRow{"abs(v)", {0, 5}}, RangeRow{"abs(neg)", {2, 5}},
                      RangeRow{"p / w", {-8, 8}}, RangeRow{"(p - p) / qv", {-2, 2}}, RangeRow{"p / 0", {-8, 8}},
                      RangeRow{"one & one", {0, 1}}, RangeRow{"e8 | one", {0, 15}}, RangeRow{"five & five", {0, 7}},
                      RangeRow{"sum (i : int[0,2]) a[i]", {0, 9}}, RangeRow{"sum (i : int[0,2]) a13[i]", {2, 9}},
                      RangeRow{"c[i02]", {-1, 7}}, RangeRow{"c[1]", {-1, -1}},
                      // 64-bit bounds widen to the int32 limits instead of wrapping.
                      RangeRow{"big + 1", {1, intMax}}, RangeRow{"big * 2 - big * 3", {-intMax, intMax}},
                      RangeRow{"-big", {-intMax, 0}}, RangeRow{"big << 3", {0, intMax}}),
    velmor::test::RowNameBy{&RangeRow::expression});

// Quantifiers and xor have no interval rule, so getRange has to throw for them instead of
// returning a guess such as [0, 1].
TEST(RangeAnalysisErrors, KindsWithoutARule)
{
    CompiledModel m;
    ASSERT_EQ(m.load(model), "");
    m.compile();
    for (const char* text : {"forall (i : int[0,1]) flag", "exists (i : int[0,1]) flag", "flag xor flag"}) {
        try {
            m.compiler->getAnalyser().getRange(m.parse(text));
            // Reached only when getRange returned normally, which is the failure this loop looks
            // for.
            ADD_FAILURE() << text;
        } catch (const UndefinedRangeException& e) {
            // A reverse search limited to position 0 can match only at the start, so this is a
            // prefix test that leaves the rest of the message open.
            EXPECT_EQ(std::string(e.what()).rfind("getRange: ", 0), 0u) << e.what();
        }
    }
}

TEST(AccessAnalysis, CellsOfElementsFieldsAndAssignments)
{
    CompiledModel m;
    ASSERT_EQ(m.load(model), "");
    // cellOf looks names up in m.system, which is filled by compile, so compiling has to come
    // first.
    m.compile();
    ExpressionAnalyser& an = m.compiler->getAnalyser();
    // Expected cells are written relative to the first cell of the array, so they hold wherever
    // the layout places arr.
    const int32_t arr = m.cellOf("arr[0]");
    IntervalSet cells;
    an.collectPossibleIndex(m.parse("arr[i24]"), cells);
    // The index range [2, 4] maps straight to offsets 2 to 4, because each element of arr takes
    // one cell.
    EXPECT_EQ(cells, (IntervalSet{{arr + 2, arr + 4}}));
    EXPECT_EQ(an.getPossibleCells(m.parse("arr[i24]")), (IntervalSet{{arr + 2, arr + 4}}));

    const int32_t rec = m.cellOf("rec[0].f");
    IntervalSet fields;
    an.collectPossibleIndex(m.parse("rec[i12].g"), fields);
    // With three cells per record and g second in it, rec[1].g is 3 + 1 = 4 and rec[2].g is 6 + 1
    // = 7. The cells between them belong to other fields, so the set must keep two separate
    // intervals.
    EXPECT_EQ(fields, (IntervalSet{{rec + 4, rec + 4}, {rec + 7, rec + 7}}));

    IntervalSet clamped;
    an.collectPossibleIndex(m.parse("arr[e8 + 7]"), clamped);  // [7, 15] clamped to [7, 9]
    EXPECT_EQ(clamped, (IntervalSet{{arr + 7, arr + 9}}));
    // An index of [12, 20] has no overlap with [0, 9]. Nothing remains to clamp to, so the
    // analyser reports an error instead of an empty set.
    try {
        IntervalSet none;
        an.collectPossibleIndex(m.parse("arr[e8 + 12]"), none);
        FAIL();
    } catch (const CompileError& e) {
        EXPECT_STREQ(e.what(), "Array index out of bounds");
    }

    IntervalSet writes;
    // The assignment sits below a short-circuit operator and may not run, yet its target still
    // counts as a possible write.
    an.collectWrites(m.parse("flag && (plain = 1)"), writes);
    EXPECT_EQ(writes, (IntervalSet{{m.cellOf("plain"), m.cellOf("plain")}}));

    IntervalSet reads;
    // Only the right-hand side is read here: the target plain is absent from the expected set,
    // since a simple assignment does not need its old value.
    an.collectReads(m.parse("plain = p + qv"), reads);
    IntervalSet expected{{m.cellOf("p"), m.cellOf("p")}};
    expected.insert(m.cellOf("qv"));
    EXPECT_EQ(reads, expected);
}

TEST(VariableLayout, NamesKindsAndOrder)
{
    CompiledModel m;
    ASSERT_EQ(m.load(R"(
typedef struct { int a; int b[2]; } S;
S s;
bool bits[4];
const bool consts[4] = {true, false, true, false};
chan ch[3];
clock half = 0.5;
clock whole = 2.0;
process P() { state l; init l; }
system P;
)"),
              "");
    m.compile();
    System& sys = *m.system;
    // The reference clock and the global time come first.
    EXPECT_EQ(sys.clocks.at(0)->getName(), "#t(0)");
    EXPECT_EQ(sys.clocks.at(1)->getName(), "#time");
    // Record fields take cells in declaration order with no gaps, and an array inside a record
    // lies in place: a, b[0], b[1].
    const int32_t sa = m.cellOf("s.a");
    EXPECT_EQ(m.cellOf("s.b[0]"), sa + 1);
    EXPECT_EQ(m.cellOf("s.b[1]"), sa + 2);
    EXPECT_EQ(m.variable("bits[0]")->getKind(), Variable::STATE_BIT);
    EXPECT_EQ(m.cellOf("bits[3]"), m.cellOf("bits[0]") + 3);
    // The constant booleans are four constants, then the three channels.
    const int32_t firstConst = m.cellOf("bits[3]") + 1;
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(sys.getVariable(firstConst + k)->getKind(), Variable::CONSTANT);
    std::vector<int32_t> channels;
    for (int k = 0; k < 3; ++k)
        channels.push_back(sys.getVariable(firstConst + 4 + k)->getValue(globalEvaluationContext, 0, nullptr));
    // Channel cells hold the channel's number, counted from 1, and not an index from 0.
    EXPECT_EQ(channels, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_TRUE(sys.usesFloatingPoint);  // the clock initialised with 0.5
    EXPECT_TRUE(sys.hasGlobalStateVariables);
}

TEST(VariableLayout, ModelErrors)
{
    struct Case {
        const char* declaration;
        const char* message;
    };
    // An empty message marks a declaration that must compile. The pair 32767 and 32768 pins the
    // upper end of a plain int from both sides. The product 100000 * 100000 is 10^10 cells, more
    // than 32 bits can count, so the size check must not wrap. Arrays local to a function count as
    // well.
    for (const Case c : {Case{"int[0,3] v = 4;", "$Initial_value_out_of_range"},
                         Case{"int[3,0] v;", "$Upper_bound_must_be_larger_than_lower_bound"},
                         Case{"int plain = 32767;", ""}, Case{"int plain = 32768;", "$Initial_value_out_of_range"},
                         // Layouts past what memory can hold are refused before anything is laid out.
                         Case{"int huge[100000000];", "$Too_many_variables:_the_model_would_not_fit_in_memory"},
                         Case{"int wide[100000][100000];", "$Too_many_variables:_the_model_would_not_fit_in_memory"},
                         Case{"int f() { int local[100000000]; return 0; }",
                              "$Too_many_variables:_the_model_would_not_fit_in_memory"}}) {
        CompiledModel m;
        // Loading has to succeed for every row, which shows that these errors come from the
        // compiler and not from the parser or type checker.
        ASSERT_EQ(m.load(std::string(c.declaration) + "\nprocess P() { state l; init l; }\nsystem P;"), "");
        try {
            m.compile();
            // Runs only when compile did not throw; a row that expects a message then fails here
            // instead of passing unnoticed.
            EXPECT_STREQ("", c.message) << c.declaration;
        } catch (const CompileError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.declaration;
        }
    }
}

// Declarations without initialiser: every cell gets its type's default.
struct DefaultRow {
    const char* name;
    const char* declarations;
    // One cell by its full name, mostly the last of its array, so that a default which stops short
    // of the end is noticed.
    const char* variable;
    // A double, so that one field can hold the expected value of integer and floating-point cells
    // alike.
    double initial;
};

class DefaultInitialValues : public ::testing::TestWithParam<DefaultRow> {};

TEST_P(DefaultInitialValues, HoldInEveryCell)
{
    CompiledModel m;
    ASSERT_EQ(m.load(std::string(GetParam().declarations) + "\nprocess P() { state l; init l; }\nsystem P;"), "");
    m.compile();
    const Variable* v = m.variable(GetParam().variable);
    ASSERT_NE(v, nullptr) << GetParam().variable;
    // Floating-point variables keep their initial value behind a getter of their own, so the kind
    // decides which one to ask.
    const double initial = v->getKind() == Variable::FP ? v->getFPInitial() : v->getInitial();
    EXPECT_EQ(initial, GetParam().initial);
}

// The default is 0 where the range contains it and the lower bound otherwise, even below zero:
// int[-4,-2] starts at -4, not at the nearer -2. Inside a record each field follows its own type.
// A neighbour's initialiser must not leak, so b starts at 5 after a = {1,2,3}. Bounds may be
// constant expressions: K gives 7.
INSTANTIATE_TEST_SUITE_P(
    Types, DefaultInitialValues,
    ::testing::Values(DefaultRow{"RangeAboveZero", "int[3,5] r[2][3];", "r[1][2]", 3},
                      DefaultRow{"RangeBelowZero", "int[-4,-2] n[5];", "n[4]", -4},
                      DefaultRow{"RangeAroundZero", "int[-1,1] z[3];", "z[2]", 0},
                      DefaultRow{"Bits", "bool b[40];", "b[39]", 0},
                      DefaultRow{"Doubles", "double d[3];", "d[2]", 0},
                      DefaultRow{"RecordField", "struct { int[2,4] a; double d; int c[2]; } s[3];", "s[2].a", 2},
                      DefaultRow{"RecordDouble", "struct { int[2,4] a; double d; int c[2]; } s[3];", "s[1].d", 0},
                      DefaultRow{"AfterInitialised", "int a[3] = {1,2,3};\nint[5,6] b[2];", "b[1]", 5},
                      DefaultRow{"Initialised", "int a[3] = {1,2,3};\nint[5,6] b[2];", "a[2]", 3},
                      DefaultRow{"ParameterBound", "const int K = 7;\nint[K,K+1] k[4][2];", "k[3][1]", 7}),
    velmor::test::RowName{});

TEST(ConstantEvaluation, LeavesProgramAndLayoutUnchanged)
{
    CompiledModel m;
    ASSERT_EQ(m.load(R"(
const int N = 3;
int f(int k) { return k + N; }
int g;
process P() { state l; init l; }
system P;
)"),
              "");
    m.compile();
    Program& prog = m.compiler->getProgram();
    const uint32_t size = prog.size();
    const size_t cells = m.system->variables.size();
    // Held as a copy, so the comparison at the end would notice any change made to the system's
    // own container.
    const auto stateIds = m.system->stateIds;
    const size_t metas = m.system->systemMetaVariables.size();
    // 3 * 2 + 1 = 7. The sizes were taken before this call, so evaluateConstant has to remove its
    // own temporary code and cells for the final checks to hold.
    EXPECT_EQ(m.compiler->evaluateConstant(m.parse("N * 2 + 1")), 7);
    // A call makes a result cell; evaluating leaves nothing of it behind.
    const uint32_t mark = prog.mark();
    m.compiler->compileExpressionCode(m.parse("f(2)"));
    // Code and cells are undone separately: the program goes back to the mark, the variables to
    // the earlier count. Truncating the variables must also restore the state ids and the meta
    // variables, as checked below.
    prog.truncate(mark);
    m.compiler->truncateVariables(static_cast<int32_t>(cells));
    EXPECT_EQ(prog.size(), size);
    EXPECT_EQ(m.system->variables.size(), cells);
    EXPECT_EQ(m.system->stateIds, stateIds);
    EXPECT_EQ(m.system->systemMetaVariables.size(), metas);
}

TEST(Mends, LongElementNamesAreNotCut)
{
    const std::string name(300, 'n');
    CompiledModel m;
    ASSERT_EQ(m.load("int " + name + "[2];\nprocess P() { state l; init l; }\nsystem P;"), "");
    m.compile();
    // The full 300 characters and the index after them must both survive, or the lookup returns
    // null.
    EXPECT_NE(m.variable(name + "[1]"), nullptr);
}

TEST(Mends, PositionsOnlyOnFreshObjects)
{
    const ZOLT::position_t pos{3, 9};
    auto shared = makeConstant(41);
    stampPosition(*shared, pos);
    // A second request for 41 must carry no position, whether or not makeConstant hands out the
    // same object again.
    EXPECT_TRUE(makeConstant(41)->getPosition().isUnknown());

    CompiledModel m;
    ASSERT_EQ(m.load("int g;\nprocess P() { state l; init l; }\nsystem P;"), "");
    m.compile();
    Variable* g = m.variable("g");
    stampPosition(*g, pos);
    // A variable belongs to the system and is used from many places, so a stamp meant for one
    // expression must leave it alone.
    EXPECT_TRUE(g->getPosition().isUnknown());

    auto fresh = m.compiler->compileProgramExpression(m.parse("g = g + 1"));
    stampPosition(*fresh, pos);
    EXPECT_EQ(fresh->getPosition(), pos);
}

TEST(Mends, DumpsGoToTheDiagnosticStream)
{
    std::ostringstream dump;
    CompiledModel m;
    // Settings have to be changed before load, because load hands them to the compiler it creates.
    m.settings.dumpStream = &dump;
    m.settings.compileOnly = true;
    ASSERT_EQ(m.load("int g;\nprocess P() { state l; init l; }\nsystem P;"), "");
    // Standard output is captured just around compile, to show that the dump goes to the given
    // stream and nowhere else.
    testing::internal::CaptureStdout();
    const CompileResult dumped = m.compile();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(dump.str().rfind("layout\n#index:const:value\n", 0), 0u);
    EXPECT_NE(dump.str().find("\ninstructions\n"), std::string::npos);
    // The process is not ended here: the result says so, and the front end
    // ends it after its answer.
    EXPECT_TRUE(dumped.compileOnly);

    // The debug dump takes the place of the compile-only one, and the
    // process goes on.
    std::ostringstream debug;
    CompiledModel n;
    n.settings.dumpStream = &debug;
    n.settings.compileOnly = true;
    n.settings.debugVm = true;
    ASSERT_EQ(n.load("int g;\nprocess P() { state l; init l; }\nsystem P;"), "");
    EXPECT_FALSE(n.compile().compileOnly);
    EXPECT_EQ(debug.str().rfind("name: ''", 0), 0u);
    // Shows that the layout section was really replaced and not merely printed after the debug
    // dump.
    EXPECT_EQ(debug.str().find("layout\n"), std::string::npos);
}

TEST(Mends, ClockConstraintBoundOutOfRangeIsAnEvaluationError)
{
    ClockExprRecord record(makeConstant(1), makeConstant(0), makeConstant(1073741823), false, {}, {}, 1073741823,
                           1073741823, {});
    // Building the expression must work; only evaluating it throws, and with the exception type
    // that evaluation errors use.
    ClockExpr expr(record);
    EXPECT_THROW(expr.evaluate(globalEvaluationContext), CannotEvaluateExpression);
}

TEST(Symbols, OffsetsAndTree)
{
    auto root = std::make_shared<Symbol>();
    Symbol* a = root->addChild("a", ZOLT::type_t::createPrimitive(ZOLT::Constants::INT));
    Symbol* b = a->addChild("b", ZOLT::type_t::createPrimitive(ZOLT::Constants::INT));
    root->offset = 2;
    a->offset = 4;
    // setOffset takes an absolute offset and stores the part relative to the parents: 10 - 4 - 2 =
    // 4. getOffset adds the chain up again to 10. The parents' offsets must be set first, since
    // they enter the subtraction.
    b->setOffset(10);
    EXPECT_EQ(b->offset, 4);
    EXPECT_EQ(b->getOffset(), 10);
}

}  // namespace

// Arrays of plain integers and packed booleans are one variable each, whose
// cells read, write, name and print as one-cell variables of theirs would.
TEST(VariableLayout, ArraysAreOneVariableForAllTheirCells)
{
    CompiledModel m;
    ASSERT_EQ(m.load("int[3,7] grid[500][400];\nbool row[70];\nint single[1];\n"
                     "process P() { state l; init l; }\nsystem P;"),
              "");
    m.compile();
    System& sys = *m.system;
    // This entry is the array itself, as its cell count shows, while a lookup by element name
    // gives access to a single cell.
    const Variable* grid = sys.variables[static_cast<size_t>(m.cellOf("grid[0][0]"))];
    EXPECT_EQ(grid->cellCount(), 500u * 400u);
    EXPECT_EQ(std::count(sys.intVariables.begin(), sys.intVariables.end(), grid), 1);
    EXPECT_EQ(sys.intVariables.size(), 3u);  // grid, row, single
    // Cells run without gaps to the last index pair: 500 * 400 = 200000 cells, so the last lies
    // 199999 after the first.
    EXPECT_EQ(m.cellOf("grid[499][399]"), m.cellOf("grid[0][0]") + 500 * 400 - 1);
    // Lookup gives null for an index past the end, for one with a leading zero and for an array
    // name without indices, so each cell has one accepted spelling.
    EXPECT_EQ(m.variable("grid[500][0]"), nullptr);
    EXPECT_EQ(m.variable("grid[01][0]"), nullptr);
    EXPECT_EQ(m.variable("grid"), nullptr);

    // The layout dump shows one line per cell, as the one-cell variables print.
    std::ostringstream dump;
    sys.printVariableLayout(dump);
    const std::string lines = dump.str();
    for (const char* name : {"grid[0][0]", "grid[0][1]", "grid[123][45]", "row[0]", "row[69]", "single[0]"}) {
        const std::string line = m.variable(name)->toString();
        // The newlines on both sides force a match with a whole line, not with part of a longer
        // one.
        EXPECT_NE(lines.find("\n" + line + "\n"), std::string::npos) << line;
    }
    // The fragment must start right after as many characters as the cell number has digits, so the
    // line begins with that number.
    EXPECT_EQ(m.variable("grid[0][0]")->toString().find(":var:3:7:3:"), std::to_string(m.cellOf("grid[0][0]")).size());

    // Reading and writing a cell through the array is reading and writing its slot.
    DiscreteState state(&sys);
    EvaluationContext ctx(&state, nullptr);
    Variable& array = *sys.variables[static_cast<size_t>(m.cellOf("grid[0][0]"))];
    const int32_t cell = m.cellOf("grid[123][45]");
    EXPECT_TRUE(array.setCell(ctx, cell, 0, 7, nullptr));
    // 8 lies above the upper bound 7, so the write is refused, and the read below still finds 7.
    EXPECT_FALSE(array.setCell(ctx, cell, 0, 8, nullptr));  // the range holds per cell
    EXPECT_EQ(m.variable("grid[123][45]")->getValue(ctx, 0, nullptr), 7);
    // The neighbour is untouched. It reads 0 and not the declared default 3, because a state built
    // directly like this has not been given the initial values.
    EXPECT_EQ(array.getCell(ctx, cell + 1, 0, nullptr), 0);
    // 7 + 1 would leave the range, so incrementing obeys the same limit as setting.
    EXPECT_FALSE(array.incrementCell(ctx, cell, 0, 1));
    Variable& bits = *sys.variables[static_cast<size_t>(m.cellOf("row[0]"))];
    EXPECT_TRUE(bits.setCell(ctx, m.cellOf("row[69]"), 0, 1, nullptr));
    EXPECT_EQ(m.variable("row[69]")->getValue(ctx, 0, nullptr), 1);
    // Setting one packed boolean must not disturb the bit beside it.
    EXPECT_EQ(m.variable("row[68]")->getValue(ctx, 0, nullptr), 0);
}
