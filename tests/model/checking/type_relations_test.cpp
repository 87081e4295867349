// Equivalence, assignment and parameter compatibility, inline-if typing,
// left-hand values and the no-effect warning.
#include "model_fixture.h"

#include "model/checking/type_relations.h"

#include <gtest/gtest.h>

namespace checking_test {
namespace {

using namespace ZOLT;
using namespace ZOLT::Constants;

// Each test starts with a fresh model in which SetUp has already declared N, S and T. The case
// tables refer to these by name, so renaming one breaks rows in several tests.
class TypeRelationsTest : public ::testing::Test
{
protected:
    ModelFixture m;

    void SetUp() override
    {
        // N has to be a constant. It serves as the upper bound in int[0,N], as an argument that
        // int& refuses, and as a left-hand value that cannot be modified.
        m.declare("const int N = 3");
        // S and T are two scalar sets of equal size. The tables expect S to match S and not T, so
        // the declaration decides and not the size.
        m.typedefinition("scalar[3] S");
        m.typedefinition("scalar[3] T");
    }

    // Gives the type of a newly declared variable, which is how the array types below are made.
    // The variable stays in the model, so callers in one test use a new name for each call.
    type_t of(const char* declaration) { return m.declare(declaration).uid.getType(); }
};

TEST_F(TypeRelationsTest, Equivalence)
{
    struct Case
    {
        const char* a;
        const char* b;
        bool equivalent;
    };
    // The struct rows change one property at a time: a field's name or the order of the fields is
    // enough to break equivalence. For channels, urgent makes no difference but broadcast does.
    // Writing scalar[3] twice gives two different sets, whereas the named S matches itself.
    const Case cases[] = {
        {"int[0,5]", "const int", true},  // an int without range matches any int
        {"int[0,5]", "int", false},       // a plain int is ranged -32768..32767
        {"int[0,5]", "int[0,6]", false},
        {"int[0,N]", "int[0,N]", true},
        {"const int", "int", true},
        {"int", "bool", false},
        {"clock", "double", false},
        {"clock", "clock", true},
        {"double", "double", true},
        {"const string", "const string", true},
        {"urgent broadcast chan", "urgent chan", true},
        {"broadcast chan", "chan", false},
        {"chan", "chan", true},
        {"struct { int a; bool b; }", "struct { int a; bool b; }", true},
        {"struct { int a; bool b; }", "struct { int a; bool c; }", false},
        {"struct { int a; bool b; }", "struct { bool b; int a; }", false},
        {"struct { }", "struct { }", true},
        {"S", "S", true},
        {"S", "T", false},
        {"scalar[3]", "scalar[3]", false},
        {"S&", "S", true},
    };
    // Each row is compared in one direction only, a against b. EXPECT lets the remaining rows run
    // after a failure, and the message names the pair.
    for (const Case& c : cases)
        EXPECT_EQ(areEquivalent(m.type(c.a), m.type(c.b)), c.equivalent) << c.a << " ~ " << c.b;
}

TEST_F(TypeRelationsTest, EquivalenceOfArrays)
{
    // The left side stays the same while the right side changes in element type, in size and
    // finally in index type. Indexing by S fails even though S also has three values.
    const type_t a3 = of("int a[3]");
    EXPECT_TRUE(areEquivalent(a3, of("int b[3]")));
    EXPECT_FALSE(areEquivalent(a3, of("bool c[3]")));
    EXPECT_FALSE(areEquivalent(a3, of("int d[4]")));
    EXPECT_TRUE(areEquivalent(of("int e[S]"), of("int f[S]")));
    EXPECT_FALSE(areEquivalent(of("int g[S]"), of("int h[T]")));
    EXPECT_FALSE(areEquivalent(a3, of("int k[S]")));
}

TEST_F(TypeRelationsTest, AssignmentCompatibility)
{
    // The initialiser flag says whether the source is the initial value in a declaration or the
    // right side of a later assignment.
    struct Case
    {
        const char* target;
        const char* source;
        bool initialiser;
        bool compatible;
    };
    // double with clock is the pair listed under both flags: it is accepted in an assignment and
    // refused as an initialiser. The int[0,3] row accepts a plain int, so fitting the range is not
    // part of this relation.
    const Case cases[] = {
        {"double", "clock", false, true}, {"double", "clock", true, false}, {"clock", "clock", true, true},
        {"clock", "double", true, true},  {"double", "int", true, true},    {"int", "bool", false, true},
        {"bool", "int", false, true},     {"int", "double", false, false},  {"int[0,3]", "int", false, true},
        {"chan", "chan", false, true},    {"clock", "bool", false, true},   {"int", "clock", false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TypeChecker::areAssignmentCompatible(m.type(c.target), m.type(c.source), c.initialiser),
                  c.compatible)
            << c.target << " := " << c.source << (c.initialiser ? " (initialiser)" : "");
}

TEST_F(TypeRelationsTest, ParameterCompatibility)
{
    // The argument texts below name these symbols, so they must be declared before m.expr reads
    // the texts.
    for (const char* declaration :
         {"int x", "bool flag", "chan plain", "broadcast chan shout", "urgent chan hurry", "S s"})
        m.declare(declaration);
    struct Case
    {
        const char* parameter;
        const char* argument;
        bool compatible;
    };
    // By value an int takes the bool flag, while int& and const int& refuse it. The channel
    // relation depends on direction: an urgent chan parameter takes the broadcast channel shout,
    // but a broadcast chan parameter refuses the urgent channel hurry.
    const Case cases[] = {
        {"int&", "x", true},
        {"int&", "x + 1", false},
        {"int&", "N", false},
        {"int&", "flag", false},  // a written reference needs an equivalent type
        {"const int&", "x + 1", true},
        {"const int&", "flag", false},
        {"int", "flag", true},
        {"int", "1.5", false},
        {"chan", "shout", false},
        {"chan", "plain", true},
        {"broadcast chan", "shout", true},
        {"broadcast chan", "hurry", false},
        {"urgent chan", "shout", true},
        {"urgent chan", "plain", true},
        {"S&", "s", true},
        {"double", "x", true},
    };
    for (const Case& c : cases) {
        expression_t argument = m.expr(c.argument);
        // The argument is checked first because compatibility is judged on the checked expression.
        // A failure here ends the whole test, not just this row.
        ASSERT_TRUE(m.checker().checkExpression(argument));
        EXPECT_EQ(TypeChecker::isParameterCompatible(m.type(c.parameter), argument), c.compatible)
            << c.parameter << " <- " << c.argument;
    }
}

TEST_F(TypeRelationsTest, InlineIfCommonType)
{
    EXPECT_EQ(TypeChecker::getInlineIfCommonType(m.type("int"), m.type("double")).getKind(), DOUBLE);
    EXPECT_EQ(TypeChecker::getInlineIfCommonType(m.type("clock"), m.type("int")).getKind(), DOUBLE);
    // The type is kept in a variable because the result is compared with this very type. The
    // fields are not compared when the common type is chosen: int a against bool b still gives
    // back the first struct.
    const type_t first = m.type("struct { int a; }");
    EXPECT_EQ(TypeChecker::getInlineIfCommonType(first, m.type("struct { bool b; }")), first);
    // Between a bounded int and a bool the bounded type itself is returned, with its range, rather
    // than a plain int.
    const type_t bounded = m.type("int[0,3]");
    EXPECT_EQ(TypeChecker::getInlineIfCommonType(bounded, m.type("bool")), bounded);
    // An empty type is the answer when there is no common type, so callers have to test for it
    // before using the result.
    EXPECT_TRUE(TypeChecker::getInlineIfCommonType(m.type("chan"), m.type("int")).empty());
    EXPECT_FALSE(TypeChecker::areInlineIfCompatible(first, first, m.type("int")));
    EXPECT_TRUE(TypeChecker::areInlineIfCompatible(m.type("double"), m.type("int"), m.type("double")));
}

TEST_F(TypeRelationsTest, LeftHandValues)
{
    m.declare("struct { int f; } rs[3]");
    m.declare("int x");
    m.declare("int y");
    m.declare("bool flag");
    // P.v needs a process P that has a member v. The template is therefore made first, then given
    // v, and only then processed.
    template_t& p = m.templ("P");
    m.declare("int v", &p);
    m.process(p);
    struct Case
    {
        const char* text;
        bool modifiable;
        bool lvalue;
    };
    // A value can be a left-hand value without being modifiable, as N and P.v show, but no row has
    // it the other way round. A comma expression follows its last operand, so (x, y) is modifiable
    // and (x, N) is not. An inline-if needs branches of matching type: x with y passes, x with
    // flag does not.
    const Case cases[] = {
        {"rs[x].f", true, true}, {"P.v", false, true},  {"(x, y)", true, true},     {"(x, N)", false, true},
        {"x++", false, false},   {"++x", true, true},   {"N", false, true},         {"x = 1", true, true},
        {"flag ? x : y", true, true}, {"flag ? x : flag", false, false}, {"x + 1", false, false},
    };
    for (const Case& c : cases) {
        expression_t e = m.expr(c.text);
        ASSERT_TRUE(m.checker().checkExpression(e)) << c.text;
        EXPECT_EQ(TypeChecker::isModifiableLValue(e), c.modifiable) << c.text;
        EXPECT_EQ(TypeChecker::isLValue(e), c.lvalue) << c.text;
    }
}

TEST_F(TypeRelationsTest, IgnoredValueWarnings)
{
    m.declare("int x");
    m.declare("int y");
    // Of the four texts, x = 1 is the one that gives no warning. For (x = 1, y) the warning is
    // placed on y alone, not on the whole expression.
    for (const char* text : {"x == 1", "(x = 1, y)", "x = 1", "(y, x = 1)"}) {
        expression_t e = m.expr(text);
        ASSERT_TRUE(m.checker().checkExpression(e));
        // This is a separate step after checkExpression, since only the place where an expression
        // is used tells whether its value is dropped.
        m.checker().checkIgnoredValue(e);
    }
    // (y, x = 1): the comma's own typing warns about y; the whole changes x.
    EXPECT_EQ(m.warnings(), (std::vector<std::string>{"$Expression_does_not_have_any_effect @ x == 1",
                                                      "$Expression_does_not_have_any_effect @ y",
                                                      "$Expression_does_not_have_any_effect @ y"}));
    // An expression without effect is reported as a warning only and leaves the error list empty.
    EXPECT_TRUE(m.errors().empty());
}

}  // namespace
}  // namespace checking_test
