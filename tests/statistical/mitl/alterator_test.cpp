// Progression of compiled MITL formulas over one observation: the state
// (b == 0 true, b == 1 false in the uniform model's initial state) and a delay.

#include "runtime/mitl_formula.h"
#include "smc_model.h"
#include "compiler/system_compiler.h"
#include "runtime/variable.h"
#include "statistical/mitl/alterator.h"

#include "row_name.h"

#include <gtest/gtest.h>

namespace {

using smc_test::SmcModel;

// The cast gives null when the query's first expression is not a MITL formula.
MitlPtr compiled(SmcModel& m, const std::string& query)
{
    return std::dynamic_pointer_cast<MitlExpr>(m.job(query)->expression(0));
}

// The delay is the time that passes in the observation; 0 stands for a transition, which leaves
// the windows where they are. The text is compared literally, so it must match the spacing and
// brackets of toString.
struct ProgressRow {
    const char* name;
    const char* query;
    double delay;
    const char* text;  // of the progressed formula
};
using velmor::test::PrintTo;

// Each row is a single step from the initial state, so no row depends on what an earlier one left
// behind.
class Progression : public testing::TestWithParam<ProgressRow> {};

TEST_P(Progression, OneObservation)
{
    SmcModel m("smc_mitl_uniform.xml");
    const MitlPtr f = compiled(m, GetParam().query);
    ASSERT_TRUE(f);
    const std::string before = f->toString();
    auto s = m.initial();
    Alterator alterator;
    EXPECT_EQ(alterator.alter(f, *s, GetParam().delay)->toString(), GetParam().text);
    // The given formula is left as it was.
    EXPECT_EQ(f->toString(), before);
}

// phi = b == 0 holds, psi = b == 1 does not.
INSTANTIATE_TEST_SUITE_P(
    Rows, Progression,
    testing::Values(
        ProgressRow{"UntilWindowClosesFalse", "Pr (b == 0 U[0,5] b == 1)", 6, "(false)"},
        ProgressRow{"UntilWindowReachesEnd", "Pr (b == 0 U[0,5] b == 1)", 5, "(b == 0U[0;0]b == 1)"},
        ProgressRow{"UntilWindowPassedUnseen", "Pr (b == 0 U[2,3] b == 1)", 4, "(false)"},
        ProgressRow{"UntilWindowShifts", "Pr (b == 0 U[2,3] b == 1)", 1, "(b == 0U[1;2]b == 1)"},
        ProgressRow{"UntilKeepsWindowAfterTransition", "Pr (b == 0 U[2,3] b == 1)", 0, "(b == 0U[2;3]b == 1)"},
        ProgressRow{"UntilLeftFails", "Pr (b == 1 U[2,3] b == 0)", 1, "(false)"},
        ProgressRow{"UntilRightHolds", "Pr (b == 1 U[0,3] b == 0)", 1, "(true)"},
        ProgressRow{"PointDiamondWaitsAtZeroDelay", "Pr (<>[0,0] b == 1)", 0, "(1U[0;0]b == 1)"},
        ProgressRow{"PointDiamondDecidedByDelay", "Pr (<>[0,0] b == 1)", 0.5, "(false)"},
        ProgressRow{"ReleasePastWindowIsRight", "Pr (b == 1 R[2,3] b == 0)", 4, "(true)"},
        ProgressRow{"ReleaseBeforeWindowLooksAtNothing", "Pr (b == 1 R[2,3] b == 1)", 1, "(b == 1R[1;2]b == 1)"},
        ProgressRow{"ReleaseRightFails", "Pr (b == 0 R[0,3] b == 1)", 1, "(false)"},
        ProgressRow{"ReleasedByLeft", "Pr (b == 0 R[0,3] b == 0)", 1, "(true)"},
        ProgressRow{"BoxShifts", "Pr ([][0,4] b == 0)", 1, "(0R[0;3]b == 0)"},
        ProgressRow{"NextIsItsSubFormula", "Pr (X b == 1)", 3, "b == 1"},
        ProgressRow{"ConjunctionOfUndecided", "Pr ((<>[0,5] b == 1) && ([][0,4] b == 0))", 1,
                    "((1U[0;4]b == 1)/\\(0R[0;3]b == 0))"},
        ProgressRow{"ConjunctionDropsTrue", "Pr ((<>[0,5] b == 1) && ([][0,4] b == 0))", 5, "(1U[0;0]b == 1)"},
        ProgressRow{"ConjunctionWithFalse", "Pr ((<>[0,5] b == 1) && (b == 1 U[2,3] b == 0))", 1, "(false)"},
        ProgressRow{"DisjunctionWithTrue", "Pr ((<>[0,5] b == 1) || ([][0,4] b == 0))", 5, "(true)"},
        ProgressRow{"DisjunctionDropsFalse", "Pr ((<>[0,5] b == 1) || (<>[0,1] b == 1))", 2, "(1U[0;3]b == 1)"}),
    velmor::test::RowName{});

TEST(Progression, UnmovedNodesAreSharedNotCopied)
{
    SmcModel m("smc_mitl_uniform.xml");
    const MitlPtr f = compiled(m, "Pr ((b == 0 U[2,3] b == 1) && ([][1,4] b == 0))");
    auto s = m.initial();
    Alterator alterator;
    // After a transition the windows stay: the same tree comes back.
    EXPECT_EQ(alterator.alter(f, *s, 0), f);
    // After a delay only the windowed nodes are new; their operands are shared.
    const MitlPtr g = alterator.alter(f, *s, 1);
    // The casts to references throw if a node has another type, so a conjunction that was
    // simplified away would fail the test here.
    auto& before = dynamic_cast<MitlConj&>(*f);
    auto& after = dynamic_cast<MitlConj&>(*g);
    // U[2,3] has become U[1,2] after the delay of 1. As f must keep its old window, the shifted
    // node has to be a new object.
    EXPECT_NE(after.left, before.left);
    EXPECT_EQ(dynamic_cast<MitlUntil&>(*after.left).left, dynamic_cast<MitlUntil&>(*before.left).left);
    EXPECT_EQ(dynamic_cast<MitlRelease&>(*after.right).right, dynamic_cast<MitlRelease&>(*before.right).right);
}

struct QuantifierRow {
    const char* name;
    const char* query;
    const char* text;
};

class QuantifierProgression : public testing::TestWithParam<QuantifierRow> {};

// No worker has been spawned in the initial state, so the body is never decisive: exists has no
// witness and is false, forall has no counterexample and is true.
TEST_P(QuantifierProgression, OverNoActiveInstance)
{
    SmcModel m("smc_mitl_dynamic.xml");
    const MitlPtr f = compiled(m, GetParam().query);
    auto s = m.initial();
    Alterator alterator;
    EXPECT_EQ(alterator.alter(f, *s, 0)->toString(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Rows, QuantifierProgression,
                         testing::Values(QuantifierRow{"ExistsIsFalse", "Pr (exists (w : W) ((X w.fin == 1)))", "(false)"},
                                         QuantifierRow{"ForallIsTrue", "Pr (forall (w : W) ((X w.fin == 1)))", "(true)"}),
                         velmor::test::RowName{});

}  // namespace

namespace {

/// The dynamic model's initial state with workers 1 and 2 in the first two
/// dynamic slots.
struct TwoWorkers {
    // Declared before the state, so the state is destroyed first and the model outlives it.
    SmcModel m{"smc_mitl_dynamic.xml"};
    // Null until formula() is called, so that call must come before valueOf or any use of the
    // state.
    std::unique_ptr<ConcreteState> s;
    // Process index of the first worker; the second one is first + 1.
    int32_t first = 0;

    // Compiles the query, then replaces the state with a fresh initial one and spawns both workers
    // into it. The argument given to each spawn is what the queries read as w.id.
    MitlPtr formula(const std::string& query)
    {
        MitlPtr f = compiled(m, query);
        s = m.initial();
        ConcreteEvalContext context(s.get());
        m.checker->getCompiler()->spawn(0, {1}, context, nullptr);
        m.checker->getCompiler()->spawn(0, {2}, context, nullptr);
        // Dynamic instances are numbered after the static processes: with n of those, the workers
        // are n and n + 1.
        first = static_cast<int32_t>(m.system().processes.size());
        return f;
    }
    // Reads the variable from the current state, so it shows what the progression has written
    // there.
    int32_t valueOf(Variable& v)
    {
        ConcreteEvalContext context(s.get());
        return v.getValue(context, 0, nullptr);
    }
};

// The ids are 1 and 2, so w.id == 3 never holds and only time can decide the instances. The window
// [0,5] shrinks to [0,4] and [0,3] with the two delays of 1, and the delay of 4 then passes its
// end.
TEST(QuantifierProgression, ExpandsACopyThenUpdatesItInPlace)
{
    TwoWorkers w;
    const MitlPtr f = w.formula("Pr (exists (w : W) ((<>[0,5] w.id == 3)))");
    Alterator alterator;
    const MitlPtr g = alterator.alter(f, *w.s, 1);
    auto& expanded = dynamic_cast<MitlExists&>(*g);
    EXPECT_NE(g, f);
    // The compiled formula must stay unexpanded, so that it can be progressed again from another
    // state.
    EXPECT_FALSE(dynamic_cast<MitlExists&>(*f).expanded);
    ASSERT_EQ(expanded.processIds, (std::vector<uint32_t>{uint32_t(w.first), uint32_t(w.first + 1)}));
    EXPECT_EQ(expanded.instances[0]->toString(), "(1U[0;4](w.id) == 3)");
    // Later observations change the expanded node itself.
    EXPECT_EQ(alterator.alter(g, *w.s, 1), g);
    // The reference taken from g is still good here because the second step returned the same
    // node; its instances now carry the newer window.
    EXPECT_EQ(expanded.instances[1]->toString(), "(1U[0;3](w.id) == 3)");
    // Both windows close unmet: no instance is left, and the node is false.
    EXPECT_TRUE(alterator.alter(g, *w.s, 4)->isFalse());
    EXPECT_TRUE(expanded.instances.empty());
}

struct SettleRow {
    const char* name;
    const char* query;
    bool value;
};

class QuantifierSettles : public testing::TestWithParam<SettleRow> {};

// The first step only removes the X from each body. The second step compares the ids: worker 1
// fails w.id == 2 and meets w.id == 1, so neither row is settled by it, and worker 2 decides both.
TEST_P(QuantifierSettles, ByTheSecondInstanceWhoseSlotTheVariableKeeps)
{
    TwoWorkers w;
    const MitlPtr f = w.formula(GetParam().query);
    Alterator alterator;
    // The next holds both bodies back to the second observation.
    const MitlPtr g = alterator.alter(f, *w.s, 0);
    const MitlPtr h = alterator.alter(g, *w.s, 0);
    // Both checks are needed, since an undecided formula is neither true nor false.
    EXPECT_EQ(h->isTrue(), GetParam().value);
    EXPECT_EQ(h->isFalse(), !GetParam().value);
    // The bound variable is not put back after the step: it still holds the process index of the
    // second worker, the one that settled the formula.
    EXPECT_EQ(w.valueOf(*dynamic_cast<MitlQuantifier&>(*f).variable), w.first + 1);
}

INSTANTIATE_TEST_SUITE_P(Rows, QuantifierSettles,
                         testing::Values(SettleRow{"ExistsByATrueInstance", "Pr (exists (w : W) ((X w.id == 2)))", true},
                                         SettleRow{"ForallByAFalseInstance", "Pr (forall (w : W) ((X w.id == 1)))", false}),
                         velmor::test::RowName{});

}  // namespace
