// Function bodies, processes, locations, edges, formulas, Gantt charts and
// channel priorities, compiled from whole models.

#include "compiler_fixture.h"

#include "model/document/statement.h"
#include "model/document/template.h"
#include "runtime/clock_expressions.h"
#include "runtime/edge.h"
#include "runtime/expressions.h"
#include "runtime/location.h"
#include "runtime/process.h"

#include "row_name.h"

#include <fstream>

using namespace compiler_test;

namespace {

using velmor::test::PrintTo;

// Compiles small models, most of them written as source text and two read from XML, and checks
// what comes out: results of function calls, processes with their edges and locations, clock
// formulas, chart rows, channel priorities and action names. A text model is loaded first, and
// load must return an empty string; compile then fills the system, and only after that are calls
// and formulas parsed and evaluated against it. Table tests keep model text and expected outcome
// in a row and run one body per row. Where a compile has to fail, both the exception type and its
// message are compared. The constant below completes declarations that need no process of their
// own with a process of one location.
const char* const tail = "\nprocess P() { state l; init l; }\nsystem P;";

// The call is kept apart from the declarations, so one function can be tried with several
// arguments, as the two IfElse rows do with f(3) and f(0).
struct BodyRow {
    const char* name;
    const char* declarations;
    const char* call;
    int32_t expected;
};

class FunctionBodies : public ::testing::TestWithParam<BodyRow> {};

// The declarations stand before the process and are therefore global, which lets the call be
// parsed as an expression of its own and evaluated without running the model.
TEST_P(FunctionBodies, EvaluateToTheirResult)
{
    CompiledModel m;
    ASSERT_EQ(m.load(std::string(GetParam().declarations) + tail), "");
    m.compile();
    EXPECT_EQ(m.compiler->evaluateConstant(m.parse(GetParam().call)), GetParam().expected);
}

// Several results are chosen so that a wrong order shows. The block body builds 0, 1, 12, 123,
// which proves that the range is walked upwards and once per value. Halving goes 10, 5, 2, 1 and
// so counts 3. In the struct row build(1) gives a = 1 and b = 2, and 2 * 10 + 1 = 21 tells the
// fields apart. A bounded local starts at 0 if its range holds 0, as in int[-2,5], and otherwise
// at its lower bound, as 1 in int[1,5].
INSTANTIATE_TEST_SUITE_P(
    Statements, FunctionBodies,
    ::testing::Values(
        BodyRow{"ForEachSumsARange", "int f() { int s = 0; for (i : int[0,3]) s += i; return s; }", "f()", 6},
        BodyRow{"ForEachWithBlockBody",
                "int f() { int s = 0; for (i : int[0,3]) { s = s * 10 + i; } return s; }", "f()", 123},
        BodyRow{"ForEachOverEmptyRangeRunsNoIteration",
                "int f() { int s = 7; for (i : int[2,1]) s = 0; return s; }", "f()", 7},
        BodyRow{"ForLoopWithIncrement",
                "int f() { int s = 0; int i; for (i = 0; i < 5; i++) s += 2; return s; }", "f()", 10},
        BodyRow{"WhileLoopHalves",
                "int f() { int n = 10; int k = 0; while (n > 1) { n = n / 2; k++; } return k; }", "f()", 3},
        BodyRow{"DoWhileRunsOnce", "int f() { int k = 0; do { k++; } while (k < 0); return k; }", "f()", 1},
        BodyRow{"IfElseTakesThen", "int f(int a) { if (a > 2) return 1; else return 2; }", "f(3)", 1},
        BodyRow{"IfElseTakesElse", "int f(int a) { if (a > 2) return 1; else return 2; }", "f(0)", 2},
        BodyRow{"IfWithoutElseSkips", "int f(int a) { int r = 5; if (a) r = 7; return r; }", "f(0)", 5},
        BodyRow{"IfWithoutElseTakes", "int f(int a) { int r = 5; if (a) r = 7; return r; }", "f(1)", 7},
        BodyRow{"BoundedLocalStartsAtLowerBound", "int f() { int[1,5] x; return x; }", "f()", 1},
        BodyRow{"BoundedLocalStartsAtZeroWhenInRange", "int f() { int[-2,5] x; return x; }", "f()", 0},
        BodyRow{"BoolLocalNormalisesToOne", "int f() { bool b = 5; return b; }", "f()", 1},
        BodyRow{"ArrayLocalWithInitialiser", "int f() { int a[3] = {4, 5, 6}; return a[1] + a[2]; }", "f()", 11},
        BodyRow{"StructReturnedAndAssigned",
                "typedef struct { int a; int b; } Pair;\nPair build(int k) { Pair r = {k, 2}; return r; }\n"
                "int f() { Pair q; q = build(1); return q.b * 10 + q.a; }",
                "f()", 21},
        BodyRow{"CallsAnotherFunction", "int g(int x) { return x * x; }\nint f() { return g(3) + g(4); }", "f()", 25},
        BodyRow{"DoubleLocalConvertedByFint", "int f() { double d = 2.5; return fint(d * 2.0); }", "f()", 5}),
    velmor::test::RowName{});

// Evaluation of a constant call must end in an exception, not in some value, when the function has
// no result to give. One fault is made by altering the parsed body, the other by an assert whose
// argument is 0.
TEST(FunctionBodyFaults, RunningOffTheEndOrAFailedAssertStopsTheEvaluation)
{
    CompiledModel m;
    ASSERT_EQ(m.load(std::string("int f(int a) { if (a) return 1; return 0; }\nint g(int a) { assert a; return 2; }\n"
                                 "int h() { return 3; }") +
                     tail),
              "");
    // The checker refuses bodies that visibly miss a return; drop f's last
    // statement behind its back so the body can run off its end.
    for (ZOLT::function_t& f : m.doc.getGlobals().functions)
        if (f.uid.getName() == "f")
            f.body->pop();
    // The statement has to be gone before this call, since the compiler translates the body as it
    // finds it now.
    m.compile();
    // With a = 1 the function returns inside the if and never reaches the place of the dropped
    // statement, so the shortened body still works on this path.
    EXPECT_EQ(m.compiler->evaluateConstant(m.parse("f(1)")), 1);
    try {
        // With a = 0 the if is skipped and nothing follows it any more.
        m.compiler->evaluateConstant(m.parse("f(0)"));
        FAIL() << "ran off the end of f";
    } catch (const CannotEvaluateExpression& e) {
        EXPECT_STREQ(e.what(), "function ended without return");
        // The position is the function's, not one of h's instructions.
        EXPECT_NE(e.getPosition().start, ZOLT::position_t{}.start);
    }
    // The assert fails before the return is reached, so the 2 behind it must not come out as the
    // result. With argument 1 the same function passes its assert and returns normally.
    EXPECT_THROW(m.compiler->evaluateConstant(m.parse("g(0)")), CannotEvaluateExpression);
    EXPECT_EQ(m.compiler->evaluateConstant(m.parse("g(1)")), 2);
}

// The jump statements are put into the syntax tree by hand, once a break and once a continue,
// because source text cannot produce them.
TEST(FunctionBodyFaults, UnsupportedStatementsAreCompileErrors)
{
    // The parser reads no break or continue; a body that holds one anyway
    // must be refused at the function, not fail as an internal error.
    for (int kind = 0; kind < 2; ++kind) {
        // Each kind gets a model of its own, since the body is altered in place and the compile is
        // expected to stop halfway.
        CompiledModel m;
        ASSERT_EQ(m.load(std::string("int f() { int k = 0; while (k < 3) { k++; } return k; }") + tail), "");
        // The text declares one function, so the first entry is f.
        ZOLT::function_t& f = m.doc.getGlobals().functions.front();
        std::unique_ptr<ZOLT::Statement> jump;
        if (kind == 0)
            jump = std::make_unique<ZOLT::BreakStatement>();
        else
            jump = std::make_unique<ZOLT::ContinueStatement>();
        // The jump lands behind the final return and outside the loop. It could never be executed,
        // so the refusal depends on the statement being in the body, not on its being reached.
        f.body->push(std::move(jump));
        try {
            m.compile();
            FAIL() << kind;
        } catch (const CompileError& e) {
            EXPECT_STREQ(e.what(), "$Statement_not_supported");
            // The inserted statement was built without a position. One that differs from the
            // default must therefore come from the function around it.
            EXPECT_NE(e.getPosition().start, ZOLT::position_t{}.start);
        }
    }
}

// The loop that shifts a queue kept in an array down by one cell becomes one
// shiftCells before its own code, whichever way it steps its index; other
// loops keep their code alone, and so does every loop without the optimiser.
TEST(FunctionBodies, ShiftingLoopsAreFused)
{
    // The number is how many shiftCells the listing must hold when the optimiser is on; without it
    // the expected count is 0 for the same loop.
    struct Row {
        const char* loop;
        int fused;
    };
    // The first five rows copy each cell from its right neighbour and step by one, with a variable
    // or a constant as limit. The other four each break one condition: a distance of two cells, a
    // copy in the other direction, a step of two, and a loop that copies nothing.
    const Row rows[] = {
        {"while (i < len) { q[i] = q[i + 1]; i++; }", 1},
        {"while (i < len) { q[i] = q[i + 1]; ++i; }", 1},
        {"while (i < len) { q[i] = q[i + 1]; i += 1; }", 1},
        {"while (i < len) { q[i] = q[i + 1]; i = i + 1; }", 1},
        {"while (i < 3) { q[i] = q[i + 1]; i++; }", 1},
        {"while (i < len) { q[i] = q[i + 2]; i++; }", 0},
        {"while (i < len) { q[i + 1] = q[i]; i++; }", 0},
        {"while (i < len) { q[i] = q[i + 1]; i += 2; }", 0},
        {"while (i < len) { i++; q[i] = 0; }", 0},
    };
    for (const bool optimise : {true, false}) {
        for (const Row& row : rows) {
            CompiledModel m;
            // The setting has to be in place before compile, which decides then whether a loop is
            // fused.
            m.settings.optimise = optimise;
            const std::string declarations = std::string("int[0,7] q[5]; int[0,5] len;\nvoid shift() { int i = 0; ") +
                                             row.loop + " }";
            ASSERT_EQ(m.load(declarations + tail), "") << row.loop;
            m.compile();
            const std::string code = listing(m.compiler->getProgram(), 0);
            int found = 0;
            // Searching again from one character past the last hit keeps find from returning the
            // same hit for ever; the loop ends when find reports npos.
            for (size_t at = code.find("shiftCells"); at != std::string::npos; at = code.find("shiftCells", at + 1))
                ++found;
            // The loop and the whole listing go into the failure message, because the count alone
            // would not show which code was produced.
            EXPECT_EQ(found, optimise ? row.fused : 0) << row.loop << ": " << code;
        }
    }
}

struct HookRow {
    const char* name;
    const char* declarations;
    const char* error;  // "" when accepted
};

class Hooks : public ::testing::TestWithParam<HookRow> {};

// The variable g is declared ahead of each row's function, so a hook has a state variable it can
// write. Rows with an error text must fail to compile with exactly that text.
TEST_P(Hooks, AreCheckedAndListed)
{
    CompiledModel m;
    ASSERT_EQ(m.load(std::string("int g;\n") + GetParam().declarations + tail), "");
    if (*GetParam().error == '\0') {
        m.compile();
        // An accepted row declares a single hook, which is either a begin or a construct hook.
        // Adding the sizes of both lists lets one check serve both rows.
        EXPECT_EQ(m.system->onBegin.size() + m.system->onConstruct.size(), 1u);
        return;
    }
    try {
        m.compile();
        FAIL();
    } catch (const CompileError& e) {
        EXPECT_STREQ(e.what(), GetParam().error);
    }
}

// The two constructor rows differ in what they write: k is local to the function and allowed,
// while g belongs to the state and is refused. The begin hook may write the same g.
INSTANTIATE_TEST_SUITE_P(
    Functions, Hooks,
    ::testing::Values(HookRow{"OnBeginWritesState", "void __ON_BEGIN__() { g = 1; }", ""},
                      HookRow{"ConstructorWithLocals", "void __ON_CONSTRUCT__() { int k = 2; k++; }", ""},
                      HookRow{"ConstructorWritingStateRefused", "void __ON_CONSTRUCT__() { g = 1; }",
                              "$Constructor_and_destructor_must_not_read_or_write_state_variables"},
                      HookRow{"NonVoidHookRefused",
                              "int __ON_END__() { return 1; }", "$Initializer_and_deinitializers_must_be_void"},
                      HookRow{"HookWithArgumentRefused", "void __ON_END__(int a) { }",
                              "$Initializer_and_deinitializers_must_not_accept_arguments"}),
    velmor::test::RowName{});

// A parameter left open in the system line is expanded over its range, so P gives one process for
// each of 0, 1 and 2. Q has its parameter bound to 2 and stays a single process under its own
// name.
TEST(Processes, PartialInstancesMultiplyInArgumentOrder)
{
    CompiledModel m;
    ASSERT_EQ(m.load("clock x;\nprocess P(const int[0,2] i) { state a, b; init a; trans a -> b { guard x > i; }; }\n"
                     "Q = P(2);\nsystem P, Q;"),
              "");
    m.compile();
    std::vector<std::string> names;
    for (auto& p : m.system->processes)
        names.push_back(p->name);
    EXPECT_EQ(names, (std::vector<std::string>{"P(0)", "P(1)", "P(2)", "Q"}));
    // Four processes with two locations each make 8, so instances do not share their locations.
    EXPECT_EQ(m.system->locations.size(), 8u);
    for (auto& p : m.system->processes) {
        // The guard compares x with i, yet each instance holds one edge: a parameter gets its
        // value per process and does not multiply the edges inside it.
        ASSERT_EQ(p->pendingEdges.size(), 1u);
        EXPECT_EQ(p->initial, p->locations[0]);
        EXPECT_EQ(p->pendingEdges[0]->source, p->locations[0]);
        EXPECT_EQ(p->pendingEdges[0]->target, p->locations[1]);
        // Q has no open parameter left, but the bound one is still described, with the value it
        // was given.
        ASSERT_EQ(p->parameterDescriptions.size(), 1u);
    }
    EXPECT_EQ(m.system->processes[1]->parameterDescriptions[0].value, "1");
    EXPECT_EQ(m.system->processes[3]->parameterDescriptions[0].value, "2");
    // The instance is called Q, while templateName leads back to the template it was made from.
    EXPECT_EQ(m.system->processes[3]->templateName, "P");
}

// An edge with selects becomes one edge per combination of values. The first edge gives 2 * 3 = 6,
// and the second gives none because int[1,0] holds no value, so 6 is also the total.
TEST(Processes, SelectsExpandFirstSymbolFastestAndEmptyRangesGiveNoEdge)
{
    CompiledModel m;
    ASSERT_EQ(m.load("int v;\nprocess P() { state a; init a; trans\n"
                     "a -> a { select i : int[0,1], j : int[0,2]; assign v = i + 10 * j; },\n"
                     "a -> a { select k : int[1,0]; assign v = k; }; }\nsystem P;"),
              "");
    m.compile();
    const auto& edges = m.system->processes[0]->pendingEdges;
    ASSERT_EQ(edges.size(), 6u);
    // The first select changes fastest, so edge k has i = k % 2 and j = k / 2. For k = 3 that is
    // {1, 1}, for k = 4 it is {0, 2}.
    const std::vector<std::vector<int32_t>> expected{{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}};
    for (size_t k = 0; k < edges.size(); ++k) {
        // This has to stop the test when it fails, since front() on an empty list is undefined.
        ASSERT_FALSE(edges[k]->origins.empty());
        EXPECT_EQ(edges[k]->origins.front().selectValues, expected[k]);
        // The model has no branchpoint, so no edge may carry a mark.
        EXPECT_EQ(edges[k]->branchMark, 0);
    }
}

// Channels are numbered from 1 in the order of their declaration: c is 1 and d[0] to d[3] are 2 to
// 5. A sending edge carries the number as it is, a receiving edge carries it negated.
TEST(Processes, SynchronisationsGiveSignedChannelIds)
{
    CompiledModel m;
    ASSERT_EQ(m.load("chan c, d[4];\nprocess P() { state a; init a; trans\n"
                     "a -> a { sync c!; }, a -> a { select i : int[0,3]; sync d[i]?; }, a -> a { }; }\n"
                     "process R() { int[0,3] k; state a; init a; trans a -> a { sync d[k]?; }; }\nsystem P, R;"),
              "");
    m.compile();
    const auto& edges = m.system->processes[0]->pendingEdges;
    // One edge for c!, four for the select over d and one without synchronisation.
    ASSERT_EQ(edges.size(), 6u);
    EXPECT_EQ(edges[0]->channelIds, (IntervalSet{{1, 1}}));
    EXPECT_EQ(edges[1]->channelIds, (IntervalSet{{-2, -2}}));
    // Edge 4 is the last of the select, with i = 3, and d[3] has number 2 + 3 = 5, negated because
    // it receives.
    EXPECT_EQ(edges[4]->channelIds, (IntervalSet{{-5, -5}}));
    EXPECT_TRUE(edges[5]->channelIds.empty());
    // Here the index is the variable k, whose value is not known when compiling, so the edge keeps
    // the whole span d[0] to d[3]. Negation turns 2 to 5 round into -5 to -2.
    EXPECT_EQ(m.system->processes[1]->pendingEdges[0]->channelIds, (IntervalSet{{-5, -2}}));
}

// Three guards cover a mix of clock and integer conditions, an integer condition alone and a clock
// condition alone.
TEST(Processes, GuardsKeepTheirClockPart)
{
    CompiledModel m;
    ASSERT_EQ(m.load("clock x, y; int n;\nprocess P() { state a; init a; trans\n"
                     "a -> a { guard x < 5 && n > 0; }, a -> a { guard n > 0; }, a -> a { guard x < 5; }; }\n"
                     "system P;"),
              "");
    m.compile();
    const auto& edges = m.system->processes[0]->pendingEdges;
    ASSERT_EQ(edges.size(), 3u);
    auto* clock = dynamic_cast<ClockExpr*>(edges[0]->clockGuard.get());
    ASSERT_NE(clock, nullptr);
    // The condition on n must not turn up among the clock records; x < 5 is the only one.
    EXPECT_EQ(clock->getRecords().size(), 1u);
    // Without a clock condition the clock guard is a constant expression and not a null pointer,
    // so it can be used without a check.
    EXPECT_TRUE(edges[1]->clockGuard->isConstant());
    EXPECT_NE(dynamic_cast<ClockExpr*>(edges[2]->clockGuard.get()), nullptr);
    EXPECT_TRUE(m.doc.errors.empty());
}

// The condition on y' in location a is taken as a rate of the clock, next to the bound on x.
// Location b has neither and shows what an unadorned location receives.
TEST(Processes, LocationsGetInvariantsRatesAndFlags)
{
    CompiledModel m;
    ASSERT_EQ(m.load("clock x; hybrid clock y;\nprocess P() { state a { x <= 5 && y' == 0 }, b; commit b; init a; }\n"
                     "system P;"),
              "");
    m.compile();
    Process& p = *m.system->processes[0];
    // Locations keep the order of their declaration, so index 0 is a and index 1 is b, although
    // the model names b first in its commit line.
    Location* a = p.locations[0];
    Location* b = p.locations[1];
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->rates.size(), 1u);
    EXPECT_FALSE(a->isCommitted());
    EXPECT_TRUE(b->isCommitted());
    // A location without invariant still has an expression here, a constant one; the same holds
    // for its cost rate below.
    EXPECT_TRUE(b->getInvariant()->isConstant());
    EXPECT_TRUE(b->costRate->isConstant());
}

struct FormulaRow {
    const char* formula;
    size_t records;  // ClockExpr records; 0: not a ClockExpr
    // Selects the check to run: clock, or, double and constant each name the expected form, and
    // for other words, such as program, the result must merely not be a ClockExpr.
    const char* kind;
};

// GoogleTest finds this function through the type of its argument and prints the formula for a
// failing row; otherwise it would show the bytes of the struct.
void PrintTo(const FormulaRow& row, std::ostream* os) { *os << row.formula; }

class Formulas : public ::testing::TestWithParam<FormulaRow> {};

TEST_P(Formulas, BecomeClockConstraints)
{
    CompiledModel m;
    ASSERT_EQ(m.load(std::string("clock x, y, z[3]; int[0,10] n; double d;") + tail), "");
    m.compile();
    auto f = m.compiler->compileFormula(m.parse(GetParam().formula), nullptr);
    ASSERT_NE(f, nullptr);
    const std::string kind = GetParam().kind;
    if (kind == "clock") {
        // The cast is tested before the records are read, and toString shows what was built
        // instead.
        auto* c = dynamic_cast<ClockExpr*>(f.get());
        ASSERT_NE(c, nullptr) << f->toString();
        EXPECT_EQ(c->getRecords().size(), GetParam().records);
    } else if (kind == "or") {
        EXPECT_NE(dynamic_cast<OrExpr*>(f.get()), nullptr) << f->toString();
    } else if (kind == "double") {
        EXPECT_NE(dynamic_cast<DoubleClockExpr*>(f.get()), nullptr) << f->toString();
    } else if (kind == "constant") {
        EXPECT_TRUE(f->isConstant()) << f->toString();
    } else {
        EXPECT_EQ(dynamic_cast<ClockExpr*>(f.get()), nullptr);
    }
}

// An equality needs two records, an upper and a lower bound, while an inequality splits into two
// alternatives and becomes an or. The forall is unrolled: z[0], z[1] and z[2] give three records,
// and over the empty range int[1,0] nothing is left but a constant. The bound 1073741822 is 2^30 -
// 2 and must still be accepted.
INSTANTIATE_TEST_SUITE_P(
    Clocks, Formulas,
    ::testing::Values(FormulaRow{"x < 5", 1, "clock"}, FormulaRow{"5 < x", 1, "clock"},
                      FormulaRow{"x >= y + 3", 1, "clock"}, FormulaRow{"x - y <= n", 1, "clock"},
                      FormulaRow{"x == 3", 2, "clock"}, FormulaRow{"x != 3", 0, "or"},
                      FormulaRow{"x < 1073741822", 1, "clock"}, FormulaRow{"x < 2.5", 0, "double"},
                      FormulaRow{"forall (i : int[0,2]) z[i] < 5", 3, "clock"},
                      FormulaRow{"forall (i : int[1,0]) z[i] < 5", 0, "constant"},
                      FormulaRow{"n > 3", 0, "program"}),
    velmor::test::RowNameBy{&FormulaRow::formula});

// A constraint is solved for the delay when its bound keeps its value while
// time passes: a double bound that reads no clock and draws nothing does.
struct SolvableRow {
    const char* formula;
    bool solvable;
};

void PrintTo(const SolvableRow& row, std::ostream* os) { *os << row.formula; }

class DoubleBounds : public ::testing::TestWithParam<SolvableRow> {};

// The declarations hold two functions for use in bounds: f depends on its argument alone, while g
// returns the clock y.
TEST_P(DoubleBounds, AreSolvedWhenTheyHoldStill)
{
    CompiledModel m;
    ASSERT_EQ(m.load(std::string("clock x, y; double d, e[2]; int n; double f(double v) { return v * 2.0; } double g() { return y; }") + tail),
              "");
    m.compile();
    auto f = m.compiler->compileFormula(m.parse(GetParam().formula), nullptr);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->isSolvable(), GetParam().solvable) << f->toString();
}

// What counts is what a call reads and not that there is a call: f(d) is solvable, but g() is not,
// although its formula shows no clock besides x. In a conjunction such as x >= d && y < 1.5 + d
// both parts have fixed bounds.
INSTANTIATE_TEST_SUITE_P(
    Bounds, DoubleBounds,
    ::testing::Values(SolvableRow{"x < 2.5", true}, SolvableRow{"x <= d", true}, SolvableRow{"x >= d + 1.0", true},
                      SolvableRow{"x - y <= e[1] * 2.0 + n", true}, SolvableRow{"x - y <= n + e[1] * 2.0", true},
                      SolvableRow{"x >= f(d)", true}, SolvableRow{"x >= d && y < 1.5 + d", true},
                      SolvableRow{"x >= y * 0.5", false}, SolvableRow{"x >= g()", false},
                      SolvableRow{"x <= d + random(1.0)", false}),
    velmor::test::RowNameBy{&SolvableRow::formula});

// What an integer bound reads includes a bare variable or array cell, so
// that whoever writes it is seen to change when the constraint holds.
struct BoundReadRow {
    const char* formula;
    const char* cell;
};

void PrintTo(const BoundReadRow& row, std::ostream* os) { *os << row.formula; }

class IntegerBoundReads : public ::testing::TestWithParam<BoundReadRow> {};

// Each formula bounds a single clock from one side, so its first record is the one to look at. The
// name in the row is turned into a cell, which must be among that record's reads.
TEST_P(IntegerBoundReads, IncludeTheCellOfTheBound)
{
    CompiledModel m;
    ASSERT_EQ(m.load(std::string("clock x; int n, a[3];") + tail), "");
    m.compile();
    auto f = m.compiler->compileFormula(m.parse(GetParam().formula), nullptr);
    auto* c = dynamic_cast<ClockExpr*>(f.get());
    ASSERT_NE(c, nullptr) << f->toString();
    EXPECT_TRUE(c->getRecords().front().reads.contains(m.cellOf(GetParam().cell)));
}

// The row with n + 1 reaches n through an arithmetic expression, the others read the variable or
// array cell directly, as upper and as lower bound.
INSTANTIATE_TEST_SUITE_P(Bounds, IntegerBoundReads,
                         ::testing::Values(BoundReadRow{"x <= n", "n"}, BoundReadRow{"x >= n", "n"},
                                           BoundReadRow{"x <= a[1]", "a[1]"}, BoundReadRow{"x < n + 1", "n"}),
                         velmor::test::RowNameBy{&BoundReadRow::formula});

// The bound is 2^30 - 1, just one more than the largest bound accepted in the table of formulas,
// so the two tests together pin down the limit.
TEST(Formulas, BoundsOutsideTheZoneRangeAreRefused)
{
    CompiledModel m;
    ASSERT_EQ(m.load(std::string("clock x;") + tail), "");
    m.compile();
    try {
        m.compiler->compileFormula(m.parse("x < 1073741823"), nullptr);
        FAIL();
    } catch (const CompileError& e) {
        EXPECT_STREQ(e.what(), "$Out_of_range_clock_constraint");
    }
}

// A chart with parameters becomes one row per combination: G gives 2 * 3 = 6, H has no parameters
// and gives one, and E has an empty range and gives none.
TEST(Charts, GanttChartsExpandOverTheirParametersAndEmptyRangesGiveNoRow)
{
    CompiledModel m;
    ASSERT_EQ(m.load("int v;\nprocess P() { state l; init l; }\nsystem P;\n"
                     "gantt {\n G(i : int[0,1], j : int[0,2]) : v == i -> j, for (k : int[1,3]) v == k -> k;\n"
                     " H : true -> 1;\n E(e : int[3,2]) : true -> 0;\n}"),
              "");
    m.compile();
    std::vector<std::string> names;
    for (const GanttChart& g : m.system->ganttCharts) {
        names.push_back(g.name);
        // The name was added just before, so its position is the size less one. Indices must run
        // without gaps over the rows that exist.
        EXPECT_EQ(g.index, static_cast<int32_t>(names.size()) - 1);
        // A row of G holds its plain entry and three from the loop over k, together 4. The loop is
        // expanded within the row and adds no rows.
        EXPECT_EQ(g.entries.size(), g.name == "H" ? 1u : 4u);
    }
    // As with selects on edges, the first parameter changes fastest.
    EXPECT_EQ(names,
              (std::vector<std::string>{"G(0,0)", "G(1,0)", "G(0,1)", "G(1,1)", "G(0,2)", "G(1,2)", "H"}));
}

/// How a compile of the declarations ends.
enum class PriorityOutcome { compiled, compileError, bug };

struct PriorityRow {
    const char* name;
    const char* declarations;
    bool forceTotal;  // VELMOR_FORCE_FULL_PRIORITY_ORDER
    // Read only for rows that compile; the others are judged by outcome and error.
    bool total;
    PriorityOutcome outcome;
    const char* error;
};

class Priorities : public ::testing::TestWithParam<PriorityRow> {};

TEST_P(Priorities, AreClosedAndChecked)
{
    CompiledModel m;
    // Must be set before compile, where the priorities are closed and checked.
    m.settings.forceFullPriorityOrder = GetParam().forceTotal;
    ASSERT_EQ(m.load(std::string("chan a, b;\nprocess P() { state l; init l; }\n") + GetParam().declarations +
                     "\nsystem P;"),
              "");
    if (GetParam().outcome != PriorityOutcome::compiled) {
        try {
            m.compile();
            FAIL();
        } catch (const CompileError& e) {
            // Both exception types are caught, and the type is then compared with the row, so an
            // error of the wrong type shows as a failed expectation and not as an exception that
            // escapes.
            EXPECT_EQ(GetParam().outcome, PriorityOutcome::compileError);
            EXPECT_STREQ(e.what(), GetParam().error);
        } catch (const Bug& e) {
            EXPECT_EQ(GetParam().outcome, PriorityOutcome::bug);
            EXPECT_STREQ(e.what(), GetParam().error);
        }
        return;
    }
    m.compile();
    EXPECT_TRUE(m.system->prioritised);
    // The size is the same for a partial and a total order; only the flag checked next tells them
    // apart.
    EXPECT_EQ(m.system->channelPriorities.size(), 9u);
    EXPECT_EQ(m.system->totalPriorityOrder, GetParam().total);
}

constexpr auto compiled = PriorityOutcome::compiled;
constexpr auto refused = PriorityOutcome::compileError;

// The same text, a < b, is a partial order by default and a total one when forced, because the
// default level is then given a place as well. With a, b the declaration states no order between
// the two, so forcing cannot make it total and ends in a Bug instead of a CompileError.
INSTANTIATE_TEST_SUITE_P(
    Channels, Priorities,
    ::testing::Values(
        PriorityRow{"DefaultInOrderIsTotal", "chan priority default < a < b;", false, true, compiled, ""},
        PriorityRow{"PartialOrder", "chan priority a < b;", false, false, compiled, ""},
        PriorityRow{"ContradictingOrdersRefused", "chan priority a < b;\nchan priority b < a;", false, false, refused,
                    "$Inconsistent_priorities_for_channels 1 $and 1"},
        // Forced to a total order: the first channels go above the default level.
        PriorityRow{"ForcedPutsTheDefaultBelow", "chan priority a < b;", true, true, compiled, ""},
        PriorityRow{"ForcedRefusesTwoDeclarations", "chan priority a;\nchan priority b;", true, false, refused,
                    "$Priority_declaration_must_be_on_single_line"},
        PriorityRow{"ForcedRefusesAnOrderThatIsNotTotal", "chan priority a, b;", true, false, PriorityOutcome::bug,
                    "Priority-order not total"}),
    velmor::test::RowName{});

TEST(Actions, CountDistinctNamesAndBranchpointsMerge)
{
    CompiledModel m;
    std::ifstream in(VELMOR_MODELS_DIR "/branchpoints.xml");
    // Reads the whole file including white space. The extra parentheses keep the line from being
    // parsed as a function declaration, and a file that cannot be opened gives an empty string,
    // which the next check catches.
    std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(xml.empty());
    ZOLT::parse_xml_buffer(xml.c_str(), m.doc, true, {});
    ASSERT_TRUE(m.doc.errors.empty());
    // The document was filled by the XML parser and not by load, so the compiler is made here by
    // hand, after parsing.
    m.compiler = std::make_unique<SystemCompiler>(m.doc);
    m.compile();
    ZOLT::template_t& t = m.doc.getTemplates().front();
    size_t branches = 0;
    for (const ZOLT::edge_t& e : t.edges)
        branches += e.srcb != nullptr;
    // Without a branch in the model the comparison of the counts below would hold as 0 = 0 and
    // prove nothing.
    ASSERT_GT(branches, 0u);
    size_t merged = 0;
    for (const auto& e : m.system->processes[0]->pendingEdges)
        if (e->branchMark != 0) {
            // A marked edge joins two edges of the template, hence its two origins, and there must
            // be one for each template edge that leaves a branchpoint.
            ++merged;
            EXPECT_EQ(std::distance(e->origins.begin(), e->origins.end()), 2);
        }
    EXPECT_EQ(merged, branches);

    CompiledModel labels;
    std::ifstream in2(VELMOR_MODELS_DIR "/labels.xml");
    std::string xml2((std::istreambuf_iterator<char>(in2)), std::istreambuf_iterator<char>());
    ZOLT::parse_xml_buffer(xml2.c_str(), labels.doc, true, {});
    ASSERT_TRUE(labels.doc.errors.empty());
    labels.compiler = std::make_unique<SystemCompiler>(labels.doc);
    labels.compile();
    labels.compile();  // a second compile must not count the names again
    // Two distinct names: the one the model gives and the default of the
    // unnamed edge.
    EXPECT_EQ(labels.system->actionCount, 2);
    EXPECT_EQ(labels.system->actionName(0), "SKIP");
    EXPECT_EQ(labels.system->actionName(1), "act");
    // With two names the valid indices are 0 and 1. An index past the end or below zero gives an
    // empty name and no failure.
    EXPECT_EQ(labels.system->actionName(2), "");
    EXPECT_EQ(labels.system->actionName(-7), "");
}

}  // namespace
