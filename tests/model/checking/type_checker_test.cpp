// The checker's passes: what is compile-time computable, the order of the
// reports, and how they are recorded.
#include "model_fixture.h"

#include "model/document/statement.h"
#include "model/document/template.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace checking_test {
namespace {

using namespace ZOLT;
using namespace ZOLT::Constants;

TEST(TypeCheckerTest, CompileTimeComputableSymbols)
{
    ModelFixture m;
    m.declare("const int N = 4");
    m.declare("int v = 4");
    m.declare("const double cd = 1.5");
    m.declare("const struct { int a; } record = {1}");
    m.declare("struct { int a; } plain = {1}");
    template_t& t = m.templ("T", "const int k, const int &r, const double q, int w");
    // A template is itself a set of declarations, so the constant lands in the template's frame
    // and is looked up through t.frame below.
    m.declare("const int local = 1", &t);
    function_t& f = m.function("void f()");
    m.local(f, "const int inBody = 1");
    TypeChecker& checker = m.checker();

    struct Case
    {
        const char* text;
        frame_t scope;
        bool computable;
    };
    // An empty scope means the globals. Being const is not enough: the reference r, the double
    // parameter q and the function local inBody are all const, yet not computable. The limit on
    // doubles concerns parameters, as the global constant cd is accepted.
    const Case cases[] = {
        {"N", {}, true},           {"v", {}, false},         {"cd", {}, true},     {"record", {}, true},
        {"plain", {}, false},      {"k", t.frame, true},     {"r", t.frame, false}, {"q", t.frame, false},
        {"w", t.frame, false},     {"local", t.frame, true}, {"inBody", f.body->frame, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(checker.isCompileTimeComputable(m.expr(c.text, c.scope)), c.computable) << c.text;
}

TEST(TypeCheckerTest, InstanceParametersAreComputableToo)
{
    ModelFixture m;
    template_t& t = m.templ("T", "int w");
    // The argument 1 fills the template's w, while own is a parameter that the instance itself
    // leaves open. It lives in the instance's new frame and not in that of T, which is why it is
    // resolved through the instance.
    m.doc.addInstance("I", t, m.parameters("const int own"), {m.expr("1")}, m.freshPosition("I"));
    symbol_t own;
    ASSERT_TRUE(m.doc.instances.back().parameters.resolve("own", own));
    EXPECT_TRUE(m.checker().isCompileTimeComputable(expression_t::createIdentifier(own)));
}

TEST(TypeCheckerTest, UpdateHooksAreCheckedFirst)
{
    ModelFixture m;
    m.declare("int v");
    m.declare("int w = v");
    // The hooks are set after the faulty declaration of w but reported before it, since the
    // checker looks at them while it is being constructed and walks the declarations only
    // afterwards.
    m.doc.setBeforeUpdate(m.expr("v = 1.5"));
    m.doc.setAfterUpdate(m.expr("7 % 2.0"));
    m.check();
    EXPECT_EQ(m.errors(), (std::vector<std::string>{"$Incompatible_types @ v = 1.5", "$Type_error @ 7 % 2.0",
                                                    "$Must_be_computable_at_compile_time @ v"}));
}

TEST(TypeCheckerTest, ConstructionAloneChecksTheHooks)
{
    ModelFixture m;
    m.declare("int v");
    m.doc.setBeforeUpdate(m.expr("v = 1.5"));
    TypeChecker first{m.doc};
    // Records are appended without looking for duplicates, so each checker built over the same
    // document reports the hook again, even though neither walks it.
    TypeChecker second{m.doc};
    EXPECT_EQ(m.errors(), (std::vector<std::string>{"$Incompatible_types @ v = 1.5", "$Incompatible_types @ v = 1.5"}));
}

TEST(TypeCheckerTest, RecordsCarryTheCheckingContext)
{
    ModelFixture m;
    m.declare("urgent int u");
    function_t& f = m.function("void f()");
    m.statement(f, std::make_unique<ExprStatement>(m.expr("u", f.body->frame)));
    m.check();
    // ASSERT and not EXPECT, because the lines below index both lists and must not run on empty
    // ones.
    ASSERT_EQ(m.doc.errors.size(), 1u);
    ASSERT_EQ(m.doc.warnings.size(), 1u);
    EXPECT_EQ(m.doc.errors[0].context, "(typechecking)");
    EXPECT_EQ(m.doc.errors[0].msg, "$Prefix_urgent_only_allowed_for_locations_and_channels");
    EXPECT_EQ(m.doc.warnings[0].context, "(typechecking)");
    EXPECT_EQ(m.doc.warnings[0].msg, "$Expression_does_not_have_any_effect");
}

TEST(TypeCheckerTest, DeclarationsAreCheckedInOrder)
{
    ModelFixture m;
    m.declare("int a = 1.5");
    template_t& t = m.templ("T");
    // The faulty invariant enters the document before the declaration of b, so an order by time of
    // insertion would give a different list from the one expected.
    m.location(t, "L", "7 % 2.0");
    m.declare("urgent int b");
    m.check();
    // Global declarations come before the templates.
    EXPECT_EQ(m.errors(), (std::vector<std::string>{"$Invalid_initialiser @ 1.5",
                                                    "$Prefix_urgent_only_allowed_for_locations_and_channels @ urgent int",
                                                    "$Type_error @ 7 % 2.0"}));
}

TEST(TypeCheckerTest, NothingToReportNeedsNoPositions)
{
    Document doc;
    // Goes past the fixture, which would give the text a range of positions; here the empty
    // position belongs to no known text.
    doc.addVariable(doc.globals, type_t::createPrimitive(BOOL), "b", {}, {});
    TypeChecker clean{doc};
    doc.accept(clean);
    EXPECT_TRUE(doc.errors.empty());

    // The urgent prefix on an int forces a report, and making it throws because the variable's
    // position cannot be found in the document. Nodes built by hand therefore need positions as
    // soon as they can cause an error or a warning.
    doc.addVariable(doc.globals, type_t::createPrimitive(INT).createPrefix(URGENT), "u", {}, {});
    TypeChecker reporting{doc};
    EXPECT_THROW(doc.accept(reporting), std::logic_error);
}

}  // namespace
}  // namespace checking_test
