// Boolean connectives with constant operands and quantifiers whose operands
// do not depend on the bound variable: the shorter code must keep the values
// (always 0 or 1) and the evaluation errors of the plain translation.

#include "compiler_fixture.h"

#include "runtime/concrete_state.h"
#include "runtime/errors.h"
#include "runtime/evaluation_context.h"

#include "row_name.h"

#include <array>

namespace {

using compiler_test::CompiledModel;

const char* model = R"(
int a[4];
int k;
bool b;
process P() { state l; init l; }
system P;
)";

struct Valuation {
    std::array<int32_t, 4> a;
    int32_t k;
};

// k points at a positive, a zero and a positive cell among positives.
const Valuation valuations[] = {{{5, 0, 0, 0}, 0}, {{0, 0, 0, 0}, 1}, {{1, 1, 1, 1}, 2}};

struct Row {
    const char* expression;
    std::array<int32_t, 3> values;  // one per valuation
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.expression; }

class LogicFolding : public ::testing::TestWithParam<Row> {};

TEST_P(LogicFolding, KeepsTheValues)
{
    CompiledModel m;
    ASSERT_EQ(m.load(model), "");
    m.compile();
    const auto expression = m.compiler->compileProgramExpression(m.parse(GetParam().expression));
    for (size_t v = 0; v < 3; ++v) {
        auto state = ConcreteState::makeInitial(m.system.get());
        ConcreteEvalContext context(state.get());
        for (int i = 0; i < 4; ++i)
            m.variable("a[" + std::to_string(i) + "]")->setValue(context, 0, valuations[v].a[i], nullptr);
        m.variable("k")->setValue(context, 0, valuations[v].k, nullptr);
        EXPECT_EQ(expression->evaluate(context), GetParam().values[v]) << "valuation " << v;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LogicFolding,
    ::testing::Values(
        // Constant operands, on either side; the result is a truth value.
        Row{"a[k] || 1 == 2", {1, 0, 1}}, Row{"1 == 2 || a[k]", {1, 0, 1}}, Row{"a[k] && 1 == 1", {1, 0, 1}},
        Row{"1 == 1 && a[k]", {1, 0, 1}}, Row{"a[k] && 1 == 2", {0, 0, 0}}, Row{"a[k] || 1 == 1", {1, 1, 1}},
        Row{"1 == 2 && a[k]", {0, 0, 0}}, Row{"1 == 1 || a[k]", {1, 1, 1}},
        // The mutual-exclusion shape: the premise's first conjunct leaves the loop.
        Row{"forall (j : int[0,3]) a[k] > 0 && a[j] > 0 imply j == k", {1, 1, 0}},
        Row{"forall (j : int[0,3]) k != 1 || a[j] == 0", {1, 1, 1}},
        Row{"forall (j : int[0,3]) k == 0 && a[j] >= 0", {1, 0, 0}},
        Row{"exists (j : int[0,3]) k == 2 && a[j] > 0", {0, 0, 1}},
        Row{"exists (j : int[0,3]) k == 5 || a[j] > 0", {1, 0, 1}},
        // Bodies that are constant for some values of the bound variable.
        Row{"forall (j : int[0,3]) j == 3 || a[j] >= 0", {1, 1, 1}},
        Row{"exists (j : int[0,3]) j == 1 && a[j] == 0", {1, 1, 0}},
        Row{"forall (i : int[0,3]) forall (j : int[0,3]) a[i] > 0 && a[j] > 0 imply i == j", {1, 1, 0}}),
    velmor::test::RowNameBy{&Row::expression});

TEST(LogicFolding, AVariableComparedWithAConstantKeepsItsValue)
{
    // Guards of this shape are read without the machine.
    struct Case {
        const char* guard;
        std::array<int32_t, 3> values;  // k = 2, 3, 4
    };
    const Case cases[] = {{"k == 3", {0, 1, 0}}, {"k != 3", {1, 0, 1}}, {"k < 3", {1, 0, 0}},
                          {"k <= 3", {1, 1, 0}}, {"k > 3", {0, 0, 1}},  {"k >= 3", {0, 1, 1}}};
    CompiledModel m;
    ASSERT_EQ(m.load(model), "");
    m.compile();
    for (const Case& c : cases) {
        const auto expression = m.compiler->compileProgramExpression(m.parse(c.guard));
        for (int32_t k = 2; k <= 4; ++k) {
            auto state = ConcreteState::makeInitial(m.system.get());
            ConcreteEvalContext context(state.get());
            m.variable("k")->setValue(context, 0, k, nullptr);
            EXPECT_EQ(expression->evaluate(context), c.values[static_cast<size_t>(k - 2)]) << c.guard << " at " << k;
        }
    }
}

TEST(LogicFolding, AnOperandFreeOfTheBoundVariableIsEvaluatedOnce)
{
    CompiledModel m;
    m.settings.optimise = false;
    ASSERT_EQ(m.load(model), "");
    m.compile();
    const uint32_t start = m.compiler->getProgram().size();
    m.compiler->compileExpressionCode(m.parse("forall (j : int[0,3]) b && a[j] > 0"));
    const std::string code = compiler_test::listing(m.compiler->getProgram(), start);
    const std::string load = m.cells("push {b}; loadN 1");
    EXPECT_EQ(code.find(load), code.rfind(load)) << code;
}

TEST(LogicFolding, AHoistedOperandStillRaisesItsError)
{
    CompiledModel m;
    ASSERT_EQ(m.load(model), "");
    m.compile();
    const auto expression = m.compiler->compileProgramExpression(m.parse("forall (j : int[0,3]) a[k + 4] > 0 && a[j] > 0"));
    auto state = ConcreteState::makeInitial(m.system.get());
    ConcreteEvalContext context(state.get());
    EXPECT_THROW(expression->evaluate(context), CannotEvaluateExpression);
}

}  // namespace
