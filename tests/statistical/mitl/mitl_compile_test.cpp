// MITL formulas of "Pr (φ)" queries through the real parser and compiler:
// the nodes built, their text, and the bindings of quantifiers.

#include "compiler/system_compiler.h"
#include "runtime/errors.h"
#include "runtime/mitl_formula.h"
#include "runtime/variable.h"
#include "smc_model.h"

#include "row_name.h"

#include <gtest/gtest.h>

namespace {

using smc_test::SmcModel;

// Compiles the query through the model's job and hands out its first expression. The cast yields
// null when the compiler built something other than an MITL node, so a caller has to test the
// result before using it. The job is dropped on return; the shared pointer alone keeps the formula
// alive.
MitlPtr compiled(SmcModel& m, const std::string& query)
{
    auto j = m.job(query);
    return std::dynamic_pointer_cast<MitlExpr>(j->expression(0));
}

// One query and the exact text that its compiled formula must print; the name only labels the
// test.
struct PrintRow {
    const char* name;
    const char* model;
    const char* query;
    const char* text;
};
using velmor::test::PrintTo;

class MitlPrint : public testing::TestWithParam<PrintRow> {};

TEST_P(MitlPrint, CompiledFormulaPrintsItsForm)
{
    SmcModel m(GetParam().model);
    const MitlPtr f = compiled(m, GetParam().query);
    // Stops here on null, since the next line goes through the pointer.
    ASSERT_TRUE(f);
    EXPECT_EQ(f->toString(), GetParam().text);
}

// Each row pins the whole string. Bounds print with a semicolon where the query has a comma, the
// operator stands without spaces, and a state formula keeps its own spacing. The quantified rows
// show that the bound name is left out after the quantifier but still appears inside the atom.
INSTANTIATE_TEST_SUITE_P(
    Forms, MitlPrint,
    testing::Values(PrintRow{"Until", "smc_mitl_uniform.xml", "Pr (b == 0 U[2,5] b == 1)", "(b == 0U[2;5]b == 1)"},
                    PrintRow{"Release", "smc_mitl_uniform.xml", "Pr (b == 0 R[1,2] b == 1)", "(b == 0R[1;2]b == 1)"},
                    // The diamond is true U, the box false R.
                    PrintRow{"Diamond", "smc_mitl_uniform.xml", "Pr (<>[2,5] b == 1)", "(1U[2;5]b == 1)"},
                    PrintRow{"Box", "smc_mitl_uniform.xml", "Pr ([][0,4] b == 0)", "(0R[0;4]b == 0)"},
                    PrintRow{"Next", "smc_mitl_uniform.xml", "Pr (X b == 1)", "(Xb == 1)"},
                    PrintRow{"Conjunction", "smc_mitl_uniform.xml", "Pr ((<>[0,1] b == 1) && (X b == 0))",
                             "((1U[0;1]b == 1)/\\(Xb == 0))"},
                    PrintRow{"Disjunction", "smc_mitl_uniform.xml", "Pr ((<>[0,1] b == 1) || (X b == 0))",
                             "((1U[0;1]b == 1)\\/(Xb == 0))"},
                    PrintRow{"Exists", "smc_mitl_dynamic.xml", "Pr (exists (w : W) ((<>[0,5] w.fin == 1)))",
                             "(exists#0 (1U[0;5](w.fin) == 1))"},
                    PrintRow{"Forall", "smc_mitl_dynamic.xml", "Pr (forall (w : W) ((X w.fin == 1)))",
                             "(forall#0 (X(w.fin) == 1))"}),
    velmor::test::RowName{});

TEST(MitlCompile, UntilTakesItsBoundsAndOperands)
{
    SmcModel m("smc_mitl_uniform.xml");
    const MitlPtr f = compiled(m, "Pr (b == 0 U[2,5] b == 1)");
    // A plain pointer into the tree that f owns, so f must stay in scope for all the checks below.
    auto* until = dynamic_cast<MitlUntil*>(f.get());
    ASSERT_NE(until, nullptr);
    EXPECT_EQ(until->lower, 2.0);
    EXPECT_EQ(until->upper, 5.0);
    EXPECT_FALSE(until->starred);
    auto* left = dynamic_cast<MitlAtom*>(until->left.get());
    auto* right = dynamic_cast<MitlAtom*>(until->right.get());
    ASSERT_TRUE(left && right);
    EXPECT_EQ(left->source.str(), "b == 0");
    EXPECT_EQ(right->source.str(), "b == 1");
    // An atom takes the flags of its state formula.
    EXPECT_EQ(left->isTrivial(), left->expression->isTrivial());
    EXPECT_EQ(left->isConvex(), left->expression->isConvex());
    // Atoms in order, left first; the formula as an expression is inert.
    std::vector<std::shared_ptr<Expression>> atoms;
    // Appends to the vector. The comparison of pointers further down shows that the entries are
    // the atoms' own expressions and not copies.
    f->collectAtoms(atoms);
    ASSERT_EQ(atoms.size(), 2u);
    EXPECT_EQ(atoms[0], left->expression);
    // Negation returns the very same node, so a caller can't rely on it to get the opposite
    // formula.
    EXPECT_EQ(f->negate(), f);
    EXPECT_EQ(f->evaluate(globalEvaluationContext), 0);
    EXPECT_FALSE(f->containsNext());
    // The next operator is the right operand of a conjunction here, so the search has to go below
    // the root to find it.
    EXPECT_TRUE(compiled(m, "Pr ((<>[0,1] b == 1) && (X b == 0))")->containsNext());
}

TEST(MitlCompile, QuantifierBindsItsNameOnlyWhileItsBodyCompiles)
{
    SmcModel m("smc_mitl_dynamic.xml");
    const MitlPtr f = compiled(m, "Pr (exists (w : W) ((<>[0,5] w.fin == 1)))");
    auto* exists = dynamic_cast<MitlExists*>(f.get());
    ASSERT_NE(exists, nullptr);
    EXPECT_EQ(exists->templateId, 0);
    EXPECT_EQ(exists->variable->getName(), "EXISTS");
    // Straight after compiling, the quantifier is not expanded and is undecided: neither true nor
    // false.
    EXPECT_FALSE(exists->expanded);
    EXPECT_FALSE(exists->isTrue());
    EXPECT_FALSE(exists->isFalse());
    // The name must be gone once the formula is built, or a later query could resolve w to this
    // quantifier's variable.
    EXPECT_FALSE(m.checker->getCompiler()->isBound("w"));
    // Nested over the same name: each gets its own variable, made outside in.
    const MitlPtr nested = compiled(m, "Pr (exists (w : W) ((forall (w : W) ((X w.fin == 1))) && (X w.fin == 0)))");
    auto* outer = dynamic_cast<MitlExists*>(nested.get());
    ASSERT_NE(outer, nullptr);
    // Walks down the tree as written: the body of exists is the conjunction, and its left operand
    // is the inner forall.
    auto* conj = dynamic_cast<MitlConj*>(outer->body.get());
    ASSERT_NE(conj, nullptr);
    auto* inner = dynamic_cast<MitlForall*>(conj->left.get());
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->variable->getName(), "FORALL");
    // Ids grow in order of creation, so the smaller id shows that the outer variable was made
    // before the body was compiled.
    EXPECT_LT(outer->variable->getId(), inner->variable->getId());
    EXPECT_FALSE(m.checker->getCompiler()->isBound("w"));
}

// Checks shadowing by value: two workers with different ids are spawned, and each quantifier's
// variable is pointed at one of them by hand.
TEST(MitlCompile, InnerQuantifierShadowsTheOuterOneOnlyInItsBody)
{
    SmcModel m("smc_mitl_dynamic.xml");
    const MitlPtr nested = compiled(m, "Pr (exists (w : W) ((forall (w : W) ((X w.id == 1))) && (X w.id == 2)))");
    auto& outer = dynamic_cast<MitlExists&>(*nested);
    auto& conj = dynamic_cast<MitlConj&>(*outer.body);
    auto& inner = dynamic_cast<MitlForall&>(*conj.left);
    // Each atom sits under a next operator, hence the step through sub. A cast to a reference
    // throws on the wrong node type, which fails the test without a separate check.
    auto& innerAtom = dynamic_cast<MitlAtom&>(*dynamic_cast<MitlNext&>(*inner.body).sub);
    auto& outerAtom = dynamic_cast<MitlAtom&>(*dynamic_cast<MitlNext&>(*conj.right).sub);
    // Workers 1 and 2 in the first two dynamic slots: each atom reads the
    // worker that its own quantifier's variable names.
    auto s = m.initial();
    // The context works on the state that s owns, so s has to outlive it.
    ConcreteEvalContext context(s.get());
    m.checker->getCompiler()->spawn(0, {1}, context, nullptr);
    m.checker->getCompiler()->spawn(0, {2}, context, nullptr);
    // Dynamic processes are numbered after the static ones, so the first spawned worker has the
    // index processes.size() and the second the one after it.
    const auto first = static_cast<int32_t>(m.system().processes.size());
    // Inner names worker 1 and outer names worker 2, so both comparisons hold. If the right-hand
    // atom were bound to the inner variable, it would read 1 and fail against 2.
    inner.variable->setValue(context, 0, first, nullptr);
    outer.variable->setValue(context, 0, first + 1, nullptr);
    EXPECT_EQ(innerAtom.expression->evaluate(context), 1);
    EXPECT_EQ(outerAtom.expression->evaluate(context), 1);
    // With the workers swapped, the inner atom compares 2 with 1 and the outer one 1 with 2, so
    // both turn false. This rules out atoms that are true whatever the variables hold.
    inner.variable->setValue(context, 0, first + 1, nullptr);
    outer.variable->setValue(context, 0, first, nullptr);
    EXPECT_EQ(innerAtom.expression->evaluate(context), 0);
    EXPECT_EQ(outerAtom.expression->evaluate(context), 0);
}

TEST(MitlCompile, PlainFormulaIsNoMitlFormula)
{
    SmcModel m("smc_mitl_uniform.xml");
    // Only parsed, so that the compiler call below is the one that meets the wrong kind of
    // formula.
    auto j = m.parsed("E<> b == 1");
    try {
        m.checker->getCompiler()->compileMitlFormula(j->query.expression[0]);
        // Reached only if nothing was thrown. An exception of another type passes the handler and
        // fails the test too.
        ADD_FAILURE() << "no error";
    } catch (const Bug& e) {
        EXPECT_STREQ(e.what(), "Not an MITL formula");
    }
}

TEST(MitlCompile, FailedQuantifierBodyLeavesNoBinding)
{
    SmcModel m("smc_mitl_dynamic.xml");
    auto j = m.parsed("Pr (exists (w : W) ((<>[0,5] w.fin == 1)))");
    // A reference into the job's query, so j must stay alive while it is used.
    const ZOLT::expression_t& exists = j->query.expression[0];
    // The body is the atom's bare comparison: no MITL node.
    const ZOLT::expression_t bare = exists[2][3][0];
    // Keeps the name and template of the parsed quantifier and swaps only its body, so that the
    // error can come from nowhere else.
    const ZOLT::expression_t broken =
        ZOLT::expression_t::createTernary(ZOLT::Constants::MITL_EXISTS_DYNAMIC, exists[0], exists[1], bare);
    SystemCompiler& compiler = *m.checker->getCompiler();
    EXPECT_THROW(compiler.compileMitlFormula(broken), Bug);
    // The binding has to be undone on the way out through the exception as well as on a normal
    // return.
    EXPECT_FALSE(compiler.isBound("w"));
}

}  // namespace
