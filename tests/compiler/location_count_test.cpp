// "At most one process in a location" written as a quantified pair property
// is compiled as a count of location tests. Every shape, matched or not, must
// give the value of the plain pair reading on every location vector.

#include "compiler_fixture.h"

#include "runtime/concrete_state.h"
#include "runtime/errors.h"
#include "runtime/evaluation_context.h"
#include "runtime/process.h"
#include "runtime/symbolic_contexts.h"
#include "runtime/symbolic_state.h"

#include "row_name.h"

#include <functional>
#include <memory>

namespace {

using compiler_test::CompiledModel;

const char* model = R"(
const int N = 3;
typedef int[0, N - 1] id_t;
int a[N];
process P(const id_t id) { state idle, wait, cs; init idle; }
process Q() { state q0, q1; init q0; }
system P, Q;
)";

constexpr int processes = 3;
constexpr int locations = 3;  // idle, wait, cs
constexpr int32_t cs = 2;
constexpr int32_t wait = 1;

/// The location index of P(p) in vector number v (base `locations`).
int32_t locationOf(int v, int p)
{
    for (int k = 0; k < p; ++k)
        v /= locations;
    return v % locations;
}

struct Row {
    const char* name;
    const char* expression;
    bool counted;  // compiled as a count of location tests
    std::function<bool(int)> expected;  // on location vector number v
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.expression; }

int countIn(int v, int32_t location)
{
    int n = 0;
    for (int p = 0; p < processes; ++p)
        n += locationOf(v, p) == location ? 1 : 0;
    return n;
}

/// No pair i != j (j below `inner`) with P(i) in x and P(j) in y.
bool pairsHold(int v, int32_t x, int32_t y, int inner)
{
    for (int i = 0; i < processes; ++i)
        for (int j = 0; j < inner; ++j)
            if (i != j && locationOf(v, i) == x && locationOf(v, j) == y)
                return false;
    return true;
}

class LocationCount : public ::testing::TestWithParam<Row> {};

TEST_P(LocationCount, GivesThePairValueOnEveryLocationVector)
{
    CompiledModel m;
    ASSERT_EQ(m.load(model), "");
    m.compile();
    Program& program = m.compiler->getProgram();
    const uint32_t start = program.size();
    const auto expression = m.compiler->compileProgramExpression(m.parse(GetParam().expression));
    const std::string code = compiler_test::listing(program, start);
    EXPECT_EQ(code.find("locTest") != std::string::npos, GetParam().counted) << code;
    int vectors = 1;
    for (int p = 0; p < processes; ++p)
        vectors *= locations;
    for (int v = 0; v < vectors; ++v) {
        auto state = ConcreteState::makeInitial(m.system.get());
        for (int p = 0; p < processes; ++p)
            state->setLocation(static_cast<size_t>(p), m.system->processes[static_cast<size_t>(p)]->locations[static_cast<size_t>(locationOf(v, p))]);
        ConcreteEvalContext context(state.get());
        m.variable("a[1]")->setValue(context, 0, v % 2, nullptr);
        EXPECT_EQ(expression->evaluate(context), GetParam().expected(v) ? 1 : 0) << "location vector " << v;
        // The symbolic context, whose locations the count reads straight from the state.
        SymbolicState* symbolic = SymbolicState::create(m.system.get());
        for (int p = 0; p < processes; ++p)
            symbolic->setLocation(static_cast<size_t>(p), state->getLocation(static_cast<size_t>(p)));
        SymbolicEvalContext symbolicContext(symbolic);
        m.variable("a[1]")->setValue(symbolicContext, 0, v % 2, nullptr);
        EXPECT_EQ(expression->evaluate(symbolicContext), GetParam().expected(v) ? 1 : 0) << "location vector " << v;
        SymbolicState::recycle(symbolic);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LocationCount,
    ::testing::Values(
        Row{"PairsImplyEqual", "forall (i : id_t) forall (j : id_t) P(i).cs && P(j).cs imply i == j", true,
            [](int v) { return pairsHold(v, cs, cs, processes); }},
        Row{"EqualWrittenTheOtherWay", "forall (i : id_t) forall (j : id_t) P(i).wait && P(j).wait imply j == i", true,
            [](int v) { return countIn(v, wait) <= 1; }},
        Row{"ExplicitRange", "forall (i : int[0,2]) forall (j : int[0,2]) P(i).cs && P(j).cs imply i == j", true,
            [](int v) { return countIn(v, cs) <= 1; }},
        // Shapes left to the pair reading, the first the same property.
        Row{"PlainPairReading", "forall (i : id_t) forall (j : id_t) i == j || !(P(i).cs && P(j).cs)", false,
            [](int v) { return pairsHold(v, cs, cs, processes); }},
        Row{"TwoLocations", "forall (i : id_t) forall (j : id_t) P(i).cs && P(j).wait imply i == j", false,
            [](int v) { return pairsHold(v, cs, wait, processes); }},
        Row{"InnerRangeNarrower", "forall (i : id_t) forall (j : int[0,1]) P(i).cs && P(j).cs imply i == j", false,
            [](int v) { return pairsHold(v, cs, cs, 2); }},
        Row{"ImpliesNotEqual", "forall (i : id_t) forall (j : id_t) P(i).cs && P(j).cs imply i != j", false,
            [](int v) { return countIn(v, cs) == 0; }},
        Row{"NotALocationTest", "forall (i : id_t) forall (j : id_t) a[i] > 0 && a[j] > 0 imply i == j", false,
            [](int v) { return true; }},
        Row{"ConjunctWithAVariable", "forall (i : id_t) forall (j : id_t) P(i).cs && a[1] > 0 && P(j).cs imply i == j",
            false, [](int v) { return v % 2 == 0 || countIn(v, cs) <= 1; }},
        Row{"ExistsPair", "exists (i : id_t) exists (j : id_t) P(i).cs && P(j).cs imply i == j", false,
            [](int v) { return true; }}),
    velmor::test::RowNameBy{&Row::name});

TEST(LocationCount, StopsAtTheInstructionLimitLikeTheMachine)
{
    // Three tests run as eight instructions, the halt among them.
    CompiledModel m;
    ASSERT_EQ(m.load(model), "");
    m.compile();
    const auto expression = m.compiler->compileProgramExpression(
        m.parse("forall (i : id_t) forall (j : id_t) P(i).cs && P(j).cs imply i == j"));
    auto state = ConcreteState::makeInitial(m.system.get());
    ConcreteEvalContext context(state.get());
    m.compiler->getProgram().setInstructionLimit(8);
    try {
        expression->evaluate(context);
        ADD_FAILURE() << "no limit";
    } catch (const CannotEvaluateExpression& e) {
        EXPECT_STREQ(e.what(), "Instructions limit (4B) reached, infinite loop?");
    }
    m.compiler->getProgram().setInstructionLimit(9);
    EXPECT_EQ(expression->evaluate(context), 1);
}

}  // namespace
