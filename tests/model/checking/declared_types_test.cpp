// Declared types (prefixes, struct fields, ranges, array sizes) and
// initialisers of the variables the document walk visits.
#include "model_fixture.h"

#include "model/document/declarations.h"
#include "model/document/statement.h"

#include "row_name.h"

#include <gtest/gtest.h>

namespace checking_test {
namespace {

using namespace ZOLT;
using namespace ZOLT::Constants;

// One table entry. The declarations are made in order, so earlier ones can provide names for the
// last. The list must not be empty, because the row is printed and named through back().
struct Row
{
    std::vector<const char*> declarations;
    std::vector<std::string> errors;
};

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages; without it a
// row would be printed as raw bytes.
void PrintTo(const Row& row, std::ostream* os) { *os << row.declarations.back(); }

/// A row is named by its last declaration, the one under test.
const char* lastDeclaration(const Row& row) { return row.declarations.back(); }

class DeclaredTypesTest : public ::testing::TestWithParam<Row>
{};

TEST_P(DeclaredTypesTest, ChecksDeclaration)
{
    ModelFixture m;
    // Every row can use N as a compile-time constant and v as a variable, so rows differ just in
    // which of the two they name.
    m.declare("const int N = 4");
    m.declare("int v");
    for (const char* declaration : GetParam().declarations)
        m.declare(declaration);
    // The check runs once, after the last declaration, so the errors cover the whole document and
    // not only the last line.
    m.check();
    EXPECT_EQ(m.errors(), GetParam().errors);
}

// A prefix is tested against the type it stands on: urgent fits a channel but not an int, and
// hybrid fits clocks, also through an array. A const or meta channel is reported at chan, without
// its prefix.
const Row prefixes[] = {
    {{"const clock x"}, {"$Prefix_const_not_allowed_for_clocks @ const clock"}},
    {{"meta clock x"}, {"$Prefix_meta_not_allowed_for_clocks @ meta clock"}},
    {{"urgent int x"}, {"$Prefix_urgent_only_allowed_for_locations_and_channels @ urgent int"}},
    {{"urgent chan c"}, {}},
    {{"urgent broadcast chan c"}, {}},
    {{"committed chan c"}, {"$Prefix_committed_only_allowed_for_locations @ committed chan"}},
    {{"broadcast int x"}, {"$Prefix_broadcast_only_allowed_for_channels @ broadcast int"}},
    {{"hybrid clock x"}, {}},
    {{"hybrid clock y[2]"}, {}},
    {{"hybrid int z"}, {"$Prefix_hybrid_only_allowed_for_clocks @ hybrid int"}},
    {{"const chan c"}, {"$This_type_cannot_be_declared_const_or_meta @ chan"}},
    {{"meta chan c"}, {"$This_type_cannot_be_declared_const_or_meta @ chan"}},
    {{"meta int m"}, {}},
    {{"const int a[3] = {1, 2, 3}"}, {}},
};
INSTANTIATE_TEST_SUITE_P(Prefixes, DeclaredTypesTest, ::testing::ValuesIn(prefixes),
                         velmor::test::RowNameBy{lastDeclaration});

// The two bounds of a range are checked independently, so int[v,1.5] gives two errors. A single
// bound can also fail twice: random(3) is neither an integer nor computable, while 1.5 is
// computable and fails once. A channel is found inside a nested struct too.
const Row structsAndRanges[] = {
    {{"struct { int a; clock c; double d; bool b; int[0,3] r; } s"}, {}},
    {{"struct { int a; const string t; } s"}, {"$This_type_cannot_be_declared_inside_a_struct @ string"}},
    {{"struct { int a; chan c; } s"}, {"$This_type_cannot_be_declared_const_or_meta @ chan"}},
    {{"struct { int a; struct { chan c; } inner; } s"}, {"$This_type_cannot_be_declared_const_or_meta @ chan"}},
    {{"int[0,N] x"}, {}},
    {{"int[0,v] x"}, {"$Must_be_computable_at_compile_time @ v"}},
    {{"int[0,1.5] y"}, {"$Integer_expected @ 1.5"}},
    {{"int[v,1.5] y"}, {"$Must_be_computable_at_compile_time @ v", "$Integer_expected @ 1.5"}},
    {{"int[0, random(3)] y"}, {"$Integer_expected @ random(3)", "$Must_be_computable_at_compile_time @ random(3)"}},
    {{"int a[N]"}, {}},
    {{"int a[v]"}, {"$Must_be_computable_at_compile_time @ [v]"}},
};
INSTANTIATE_TEST_SUITE_P(StructsAndRanges, DeclaredTypesTest, ::testing::ValuesIn(structsAndRanges),
                         velmor::test::RowNameBy{lastDeclaration});

// Named fields may come in any order, but each must be set exactly once. In {a: 1, a: 2} the
// second a is a repeat and b stays unset, which gives two errors; {c: 1} likewise gives two.
// Arrays of structs apply the rule to each element. A clock accepts 1.5 where an int does not.
const Row initialisers[] = {
    {{"int x = v"}, {"$Must_be_computable_at_compile_time @ v"}},
    {{"int x = N + 1"}, {}},
    {{"int x = 1.5"}, {"$Invalid_initialiser @ 1.5"}},
    {{"clock x = 1.5"}, {}},
    {{"double d = 2"}, {}},
    {{"int x = {1, 2}"}, {"$Invalid_initialiser @ {1, 2}"}},
    {{"int a[2] = { x: 1, 2 }"}, {"$Field_name_not_allowed_in_array_initialiser @ 1"}},
    {{"int a[2] = { 1, 1.5 }"}, {"$Invalid_initialiser @ 1.5"}},
    {{"struct { int a; int b; } s = {1, 2}"}, {}},
    {{"struct { int a; int b; } s = {b: 2, a: 1}"}, {}},
    {{"struct { int a; int b; } s = {1}"}, {"$Incomplete_initialiser @ {1}"}},
    {{"struct { int a; int b; } s = {1, 2, 3}"}, {"$Too_many_elements_in_initialiser @ 3"}},
    {{"struct { int a; int b; } s = {a: 1, a: 2}"},
     {"$Multiple_initialisers_for_field @ 2", "$Incomplete_initialiser @ {a: 1, a: 2}"}},
    {{"struct { int a; int b; } s = {c: 1}"}, {"$Unknown_field @ 1", "$Incomplete_initialiser @ {c: 1}"}},
    {{"struct { int a; int b[2]; } n = {1, {2, 3}}"}, {}},
    {{"struct { int a; int b; } ps[2] = {{b: 1, a: 2}, {3, 4}}"}, {}},
    {{"struct { int a; int b; } ps[2] = {{1, 2}, {3}}"}, {"$Incomplete_initialiser @ {3}"}},
};
INSTANTIATE_TEST_SUITE_P(Initialisers, DeclaredTypesTest, ::testing::ValuesIn(initialisers),
                         velmor::test::RowNameBy{lastDeclaration});

// A plain TEST can share this suite name because the parameterised suites carry a prefix, as in
// Prefixes/DeclaredTypesTest.
TEST(DeclaredTypesTest, NamedStructFieldsEndUpInDeclarationOrder)
{
    ModelFixture m;
    variable_t& s = m.declare("struct { int a; int b; } s = {b: 2, a: 1}");
    variable_t& ps = m.declare("struct { int a; int b; } ps[2] = {{b: 3, a: 4}, {5, 6}}");
    m.check();
    ASSERT_TRUE(m.errors().empty());
    ASSERT_EQ(s.init.getKind(), LIST);
    // Index 0 is a, the first declared field, although the text gave b first: {b: 2, a: 1} is read
    // back as 1, 2.
    EXPECT_EQ(s.init[0].getValue(), 1);
    EXPECT_EQ(s.init[1].getValue(), 2);
    // The list takes the declared type of the variable, so later code can treat it as a struct
    // value.
    EXPECT_EQ(s.init.getType(), s.uid.getType());
    // Elements are reordered one by one: {b: 3, a: 4} becomes 4, 3 within the array.
    EXPECT_EQ(ps.init[0][0].getValue(), 4);
    EXPECT_EQ(ps.init[0][1].getValue(), 3);
    EXPECT_TRUE(ps.init[0].getType().is(STRUCT));
}

TEST(DeclaredTypesTest, RangeOverAnotherTypeStillChecksItsBounds)
{
    ModelFixture m;
    // Built through the type functions so that the base can be double. The bound 0 is an integer
    // and passes; 1.5 is reported in addition to the unsuitable base type.
    const type_t doubles = type_t::createRange(type_t::createPrimitive(DOUBLE), m.expr("0"), m.expr("1.5"),
                                               m.freshPosition("double[0,1.5]"));
    m.doc.addVariable(m.doc.globals, doubles, "d", {}, m.freshPosition("d"));
    m.check();
    EXPECT_EQ(m.errors(), (std::vector<std::string>{"$Range_over_this_type_not_allowed @ double[0,1.5]",
                                                    "$Integer_expected @ 1.5"}));
}

TEST(DeclaredTypesTest, InitialiserCallingAWritingFunctionIsRejected)
{
    // The function reads what it writes, so the computability test, which
    // comes before the side-effect test, rejects the call.
    ModelFixture m;
    m.declare("int g");
    function_t& touch = m.function("int touch()");
    // The expression is parsed in the body's frame, which must also reach the global g declared
    // before it.
    m.statement(touch, std::make_unique<ExprStatement>(m.expr("g = 1", touch.body->frame)));
    m.statement(touch, std::make_unique<ReturnStatement>(m.expr("1", touch.body->frame)));
    // Declared after the function, so that the name touch can be resolved.
    m.declare("const int c = touch()");
    m.check();
    EXPECT_EQ(m.errors(), std::vector<std::string>{"$Must_be_computable_at_compile_time @ touch()"});
}

TEST(DeclaredTypesTest, DynamicInitialiserReportsOnlyThat)
{
    ModelFixture m;
    // Adding the dynamic template also enters W in the global frame, which is where the lookup
    // below finds it.
    m.doc.addDynamicTemplate("W", frame_t::createFrame(), m.freshPosition("W"));
    symbol_t w;
    // An ASSERT, because the spawn expression is built from the symbol filled in here.
    ASSERT_TRUE(m.doc.globals.frame.resolve("W", w));
    expression_t spawn = expression_t::createNary(SPAWN, {expression_t::createIdentifier(w, m.freshPosition("W"))},
                                                  m.freshPosition("spawn W()"));
    // Puts the spawn one level down, to show that the whole tree is searched. The report then
    // names the complete initialiser, 1 + spawn W(), and not the inner part.
    const expression_t sum =
        expression_t::createBinary(PLUS, m.expr("1"), spawn, m.freshPosition("1 + spawn W()"));
    m.doc.addVariable(m.doc.globals, m.type("int"), "x", spawn, m.freshPosition("x"));
    m.doc.addVariable(m.doc.globals, m.type("int"), "y", sum, m.freshPosition("y"));
    m.check();
    // One error for each variable: once a dynamic part is found, no type or computability error is
    // added for the same initialiser.
    EXPECT_EQ(m.errors(), (std::vector<std::string>{"Dynamic constructions cannot be used as initialisers @ spawn W()",
                                                    "Dynamic constructions cannot be used as initialisers @ 1 + spawn W()"}));
}

TEST(DeclaredTypesTest, UnusedTypeDefinitionIsNotChecked)
{
    ModelFixture m;
    m.typedefinition("const clock C");
    m.typedefinition("urgent int U");
    m.check();
    EXPECT_TRUE(m.errors().empty());
    // Used, its type is checked where the declaration stands.
    m.declare("U u");
    // A new document, so that the definition and its use go through the same check.
    ModelFixture n;
    n.typedefinition("urgent int U");
    n.declare("U u");
    n.check();
    // The reported text is urgent int, taken from the type definition, and not the name U used in
    // the declaration.
    EXPECT_EQ(n.errors(), std::vector<std::string>{"$Prefix_urgent_only_allowed_for_locations_and_channels @ urgent int"});
}

}  // namespace
}  // namespace checking_test
