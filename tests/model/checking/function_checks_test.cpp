// Functions: return types, local declarations, statements, dynamic constructs
// and the read and write sets.
#include "model_fixture.h"

#include "model/document/declarations.h"
#include "model/document/statement.h"

#include <gtest/gtest.h>

namespace checking_test {
namespace {

using namespace ZOLT;
using namespace ZOLT::Constants;

// Each test assembles functions from hand-built statements, runs m.check() over the finished
// model, then compares the messages or the sets of symbols a function reads and writes. Nothing is
// checked while a function is being built, so all declarations and statements have to be added
// before m.check(). Messages are compared in order, which also pins the order in which statements
// and their parts are visited.
class FunctionChecksTest : public ::testing::Test
{
protected:
    ModelFixture m;

    void SetUp() override
    {
        // c serves as the value of a wrong type wherever a condition, statement or result is
        // expected, and N as a global that can only be read.
        for (const char* declaration : {"int g", "int x", "double d", "chan c", "const int N = 2"})
            m.declare(declaration);
    }

    // Reads text in the scope of the body, where parameters and locals are visible besides the
    // globals. A local must be added before an expression that names it.
    expression_t in(function_t& f, const char* text) { return m.expr(text, f.body->frame); }

    // Builds a statement of type S from the arguments and hands its ownership to the model helper,
    // which puts it in f.
    template <typename S, typename... Args>
    void add(function_t& f, Args&&... args)
    {
        m.statement(f, std::make_unique<S>(std::forward<Args>(args)...));
    }
};

TEST_F(FunctionChecksTest, ReturnTypes)
{
    m.typedefinition("scalar[3] S");
    for (const char* head : {"int[0,5] a()", "bool b()", "double e()", "S s()", "struct { int p; int q; } r()",
                             "struct { } n()", "void v()", "int i()"})
        m.function(head);
    // Each of these is refused, in this order, while the types in the list above pass without a
    // message.
    for (const char* head : {"clock k()", "chan h()", "const int z()"})
        m.function(head);
    // The array type is borrowed from a variable and the function is added directly to the
    // document, which hands it back through arrayFunction. The body then has to be supplied by
    // hand.
    const type_t array = m.declare("int shape[2]").uid.getType();
    function_t* arrayFunction = nullptr;
    m.doc.addFunction(m.doc.globals, type_t::createFunction(array, {}, {}), "arr", m.freshPosition("arr"),
                      arrayFunction);
    arrayFunction->body = std::make_unique<BlockStatement>(frame_t::createFrame(m.doc.globals.frame));
    m.check();
    EXPECT_EQ(m.errors(), (std::vector<std::string>{"$Invalid_return_type @ clock", "$Invalid_return_type @ chan",
                                                    "$Invalid_return_type @ const int",
                                                    "$Invalid_return_type @ [2]"}));
}

// changes and depends hold what a call can touch outside the function. own writes l, p and q, yet
// its changes stay empty, reference parameter included, and of all it reads only the global N
// remains.
TEST_F(FunctionChecksTest, ReadAndWriteSetsLeaveOutLocalsAndParameters)
{
    function_t& writer = m.function("void writer()");
    add<ExprStatement>(writer, in(writer, "g = 1"));
    function_t& own = m.function("void own(int &p, int q)");
    m.local(own, "int l = q");
    add<ExprStatement>(own, in(own, "l = q + N"));
    add<ExprStatement>(own, in(own, "p = l"));
    add<ExprStatement>(own, in(own, "q++"));
    function_t& caller = m.function("int caller()");
    add<ExprStatement>(caller, in(caller, "writer()"));
    add<ReturnStatement>(caller, in(caller, "x"));
    m.check();
    EXPECT_TRUE(m.errors().empty());

    symbol_t g;
    symbol_t x;
    symbol_t n;
    ASSERT_TRUE(m.doc.globals.frame.resolve("g", g));
    ASSERT_TRUE(m.doc.globals.frame.resolve("x", x));
    ASSERT_TRUE(m.doc.globals.frame.resolve("N", n));
    EXPECT_EQ(writer.changes, std::set<symbol_t>{g});
    EXPECT_TRUE(own.changes.empty());
    EXPECT_EQ(own.depends, std::set<symbol_t>{n});
    // caller never names g itself; the write comes from the set of writer, which it calls.
    EXPECT_EQ(caller.changes, std::set<symbol_t>{g});
    // Only the presence of x is demanded, so other entries in the set would not fail the test.
    EXPECT_EQ(caller.depends.count(x), 1u);
}

TEST_F(FunctionChecksTest, LocalInitialisers)
{
    function_t& writer = m.function("int writer()");
    add<ExprStatement>(writer, in(writer, "g = 1"));
    add<ReturnStatement>(writer, in(writer, "g"));
    function_t& f = m.function("void f(int a)");
    m.local(f, "int fromVariable = g + a");  // need not be known before the call
    // The call assigns g, so it is refused as an initialiser although its int result would fit.
    m.local(f, "int written = writer()");
    m.local(f, "urgent int u");
    m.local(f, "struct { int p; int q; } s = {q: 1, p: 2}");
    m.check();
    EXPECT_EQ(m.errors(), (std::vector<std::string>{"$Initialiser_must_be_side-effect_free @ writer()",
                                                    "$Prefix_urgent_only_allowed_for_locations_and_channels @ urgent int"}));
    // s was declared last, hence back().
    const variable_t& s = f.variables.back();
    ASSERT_EQ(s.init.getKind(), LIST);
    // The named initialisers are rearranged into field order: p comes first in the struct, so
    // element 0 is 2 although q: 1 was written first.
    EXPECT_EQ(s.init[0].getValue(), 2);
}

// In a comma expression just the idle part is warned about: "(x = 2, d)" names d alone. The bare
// constant 1 draws no warning, and an assertion may be an integer such as 5.
TEST_F(FunctionChecksTest, ExpressionAndAssertStatements)
{
    function_t& f = m.function("void f()");
    add<ExprStatement>(f, in(f, "x"));
    add<ExprStatement>(f, in(f, "x = 1"));
    add<ExprStatement>(f, in(f, "1"));
    add<ExprStatement>(f, in(f, "c"));
    add<ExprStatement>(f, in(f, "(x = 2, d)"));
    add<AssertStatement>(f, in(f, "x++ > 0"));
    add<AssertStatement>(f, in(f, "5"));
    add<EmptyStatement>(f);
    m.check();
    EXPECT_EQ(m.errors(), (std::vector<std::string>{"$Invalid_assignment_expression @ c",
                                                    "$Assertion_must_be_side-effect_free @ x++ > 0"}));
    EXPECT_EQ(m.warnings(), (std::vector<std::string>{"$Expression_does_not_have_any_effect @ x",
                                                      "$Expression_does_not_have_any_effect @ d"}));
}

// All parts of a statement are still visited after its condition has been reported, which is why
// the loop with the ill-typed "7 % 2.0" also yields a warning for its step x.
TEST_F(FunctionChecksTest, ConditionsAndLoops)
{
    function_t& f = m.function("void f()");
    add<IfStatement>(f, in(f, "1.5"), std::make_unique<ExprStatement>(in(f, "x = 1")), nullptr);
    add<WhileStatement>(f, in(f, "d"), std::make_unique<ExprStatement>(in(f, "x++")));
    add<DoWhileStatement>(f, std::make_unique<ExprStatement>(in(f, "x")), in(f, "c"));
    add<ForStatement>(f, in(f, "x = 0"), in(f, "x < N"), in(f, "x++"), std::make_unique<EmptyStatement>());
    add<ForStatement>(f, in(f, "x = 0"), in(f, "7 % 2.0"), in(f, "x"), std::make_unique<EmptyStatement>());
    add<IfStatement>(f, in(f, "x > 0"), std::make_unique<EmptyStatement>(),
                     std::make_unique<ExprStatement>(in(f, "d")));
    m.check();
    // The do-while condition is checked before its body.
    EXPECT_EQ(m.errors(), (std::vector<std::string>{"$Boolean_expected @ 1.5", "$Boolean_expected @ d",
                                                    "$Boolean_expected @ c", "$Type_error @ 7 % 2.0"}));
    // In order, these come from the do-while body, the step of the second for loop and the else
    // branch.
    EXPECT_EQ(m.warnings(), (std::vector<std::string>{"$Expression_does_not_have_any_effect @ x",
                                                      "$Expression_does_not_have_any_effect @ x",
                                                      "$Expression_does_not_have_any_effect @ d"}));
}

TEST_F(FunctionChecksTest, IterationVariables)
{
    function_t& f = m.function("void f()");
    // The builder wraps the loop variable's type in const without a position.
    auto loop = [&](const char* type) {
        // The variable lives in a frame of its own below the body, so the five loops can all call
        // theirs k.
        frame_t frame = frame_t::createFrame(f.body->frame);
        type_t t = m.type(type);
        // A type that is already const is left alone, so the prefix is never doubled.
        if (!t.is(CONSTANT))
            t = t.createPrefix(CONSTANT);
        variable_t& variable = m.doc.addVariableTo(f, frame, t, "k", {}, m.freshPosition("k"));
        add<IterationStatement>(f, frame, variable.uid, std::make_unique<EmptyStatement>());
    };
    m.typedefinition("scalar[2] S");
    loop("int[0,3]");
    loop("S");
    loop("int");
    loop("const int");
    loop("bool");
    m.check();
    EXPECT_EQ(m.errors(), (std::vector<std::string>{"$Range_expected @ const int",
                                                    "$Scalar_set_or_integer_expected @ bool"}));
}

// A bare return in an int function draws no message. The ill-typed "7 % 2.0" draws two, one for
// the expression and one for not fitting the result, whereas c is well-typed and draws only the
// second. The struct result is accepted although its type was written out twice.
TEST_F(FunctionChecksTest, Returns)
{
    function_t& f = m.function("int f()");
    add<ReturnStatement>(f);
    add<ReturnStatement>(f, in(f, "c"));
    add<ReturnStatement>(f, in(f, "7 % 2.0"));
    add<ReturnStatement>(f, in(f, "true"));
    function_t& s = m.function("struct { int a; } s()");
    m.local(s, "struct { int a; } r");
    add<ReturnStatement>(s, in(s, "r"));
    m.check();
    EXPECT_EQ(m.errors(), (std::vector<std::string>{"$Incompatible_argument @ c", "$Type_error @ 7 % 2.0",
                                                    "$Incompatible_argument @ 7 % 2.0"}));
}

// The channel c as the switch value and "1.5 % 2" as the case label go unreported; only the
// statement within the case is looked at.
TEST_F(FunctionChecksTest, SwitchChecksOnlyWhatIsInside)
{
    function_t& f = m.function("void f()");
    auto sw = std::make_unique<SwitchStatement>(frame_t::createFrame(f.body->frame), in(f, "c"));
    // The case takes its scope from the switch, so it must be created while sw still owns the
    // statement, before the move into f.
    auto kase = std::make_unique<CaseStatement>(frame_t::createFrame(sw->frame), in(f, "1.5 % 2"));
    kase->push(std::make_unique<ExprStatement>(in(f, "x")));
    sw->push(std::move(kase));
    m.statement(f, std::move(sw));
    m.check();
    EXPECT_TRUE(m.errors().empty());
    EXPECT_EQ(m.warnings(), std::vector<std::string>{"$Expression_does_not_have_any_effect @ x"});
}

TEST_F(FunctionChecksTest, DynamicConstructsAreOnlyAllowedOnEdges)
{
    // Marked as defined, because spawning a template that is only declared has a message of its
    // own.
    m.doc.addDynamicTemplate("W", frame_t::createFrame(), m.freshPosition("W")).isDefined = true;
    symbol_t w;
    ASSERT_TRUE(m.doc.globals.frame.resolve("W", w));
    function_t& f = m.function("void f()");
    // Child 0 names the template and would be followed by its arguments; W takes none. The node is
    // built by hand with the int type a spawn yields.
    expression_t spawn = expression_t::createNary(SPAWN, {expression_t::createIdentifier(w, m.freshPosition("W"))},
                                                  m.freshPosition("spawn W()"), type_t::createPrimitive(INT));
    expression_t assignment =
        expression_t::createBinary(ASSIGN, in(f, "x"), spawn, m.freshPosition("x = spawn W()"));
    add<ExprStatement>(f, assignment);
    m.check();
    // The message is placed at the whole statement expression, not at the spawn inside it.
    EXPECT_EQ(m.errors(), std::vector<std::string>{"Dynamic constructs are only allowed on edges! @ x = spawn W()"});
}

}  // namespace
}  // namespace checking_test
