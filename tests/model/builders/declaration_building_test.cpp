// Declarations read from model text: variables, constants, arrays, records,
// type definitions, initialisers, and the mistakes the builder reports.

#include <gtest/gtest.h>

#include <set>

#include "builder_fixture.h"

namespace {

using namespace ZOLT::Constants;
using builders_test::declarations;

// One model text is read once, and the checks then walk the document's globals, both in order and
// by name.
TEST(DeclarationBuilding, VariablesConstantsAndInitialisers)
{
    // N must stay first and r last in this text, because the checks below reach them through
    // front() and back().
    auto built = declarations(
        "const int N = 3; int a[N] = {1, 2, 3}; clock x; double d = 1.5; bool b = true, c;"
        "struct { int p; bool q; } r = { p: 1, q: true };");
    // The streamed message is evaluated only when the assertion fails, and then the list has an
    // element, so indexing it at 0 is in bounds.
    ASSERT_TRUE(built->errors().empty()) << built->errors()[0];
    std::vector<std::string> names;
    for (const auto& v : built->doc.globals.variables)
        names.push_back(v.uid.getName());
    EXPECT_EQ(names, (std::vector<std::string>{"N", "a", "x", "d", "b", "c", "r"}));
    // The loop takes references because the symbol's data pointer must equal the address of the
    // element stored in the document. A copy would have another address and fail.
    for (const auto& v : built->doc.globals.variables)
        EXPECT_EQ(v.uid.getData(), &v) << v.uid.getName();

    const ZOLT::variable_t& n = built->doc.globals.variables.front();
    EXPECT_EQ(n.init.getValue(), 3);
    EXPECT_TRUE(n.uid.getType().is(CONSTANT));
    EXPECT_TRUE(built->doc.globals.variables.back().init.getType().is(STRUCT));

    // An array of size N is indexed by int[0, N - 1].
    const ZOLT::type_t a = built->global("a").getType();
    ASSERT_EQ(a.getKind(), ARRAY);
    // The bounds are expressions and are compared as text: N is 3 here, yet the upper bound stays
    // "N - 1" and is not folded to 2.
    auto [lower, upper] = a.getArraySize().getRange();
    EXPECT_EQ(lower.str(), "0");
    EXPECT_EQ(upper.str(), "N - 1");
    EXPECT_EQ(built->global("a").getPosition(), ZOLT::position_t::unknown());

    // The initialiser list keeps the field names as written.
    const ZOLT::expression_t list = built->doc.globals.variables.back().init;
    EXPECT_EQ(list.getKind(), LIST);
    EXPECT_EQ(list.getType().getFieldName(0), "p");
    EXPECT_EQ(list.getType().getFieldName(1), "q");
    EXPECT_EQ(list[0].getType().getKind(), INT);  // the label is gone from the element

    // Every declarator of a list has its own copy of the type.
    EXPECT_TRUE(built->global("b").getType().is(BOOL));
    // c follows b = true in the same declarator list, so the first declarator must not use up the
    // type that the second still needs.
    EXPECT_TRUE(built->global("c").getType().is(BOOL));
    // Array sizes and initialisers pass through the expression stack. One left behind would be
    // there for the next declaration to pick up by mistake.
    EXPECT_TRUE(built->builder.getExpressions().empty());
}

TEST(DeclarationBuilding, RecordsArraysAndTypeDefinitions)
{
    // The text also holds a record with two fields named a. The builder reports nothing for it, so
    // the whole text must still give an empty error list.
    auto built = declarations(
        "typedef struct { int[0,3] a; struct { bool x; } inner[2]; } Rec; Rec r; scalar[2] s;"
        "int m[2][3]; typedef scalar[4] S; int byScalar[S]; struct { int a; int a; } twice;");
    ASSERT_TRUE(built->errors().empty()) << built->errors()[0];
    const ZOLT::type_t record = built->global("Rec").getType();
    EXPECT_EQ(record.getKind(), TYPEDEF);
    // A TYPEDEF type wraps the type it names as child 0, so the record is one level down.
    const ZOLT::type_t fields = record[0];
    ASSERT_EQ(fields.getKind(), STRUCT);
    EXPECT_EQ(fields.getFieldCount(), 2u);
    EXPECT_EQ(fields.getLabel(0), "a");
    EXPECT_EQ(fields.getLabel(1), "inner");
    EXPECT_EQ(fields[1].getKind(), ARRAY);
    EXPECT_EQ(fields[1][0].getFieldCount(), 1u);  // the inner record took only its own field
    // A variable declared through a type name keeps that name as a LABEL around the type, so its
    // outermost kind is not STRUCT.
    EXPECT_EQ(built->global("r").getType().getKind(), LABEL);
    // int m[2][3] is an array of 2 arrays of 3.
    const ZOLT::type_t m = built->global("m").getType();
    // The first size written belongs to the outer array: m itself has 2 elements, and m[0], the
    // element type, is the array of 3.
    EXPECT_EQ(m.getArraySize().getRange().second.str(), "2 - 1");
    EXPECT_EQ(m[0].getArraySize().getRange().second.str(), "3 - 1");
    // The size is given by a type name, and a scalar set can serve as an index as well as an
    // integer range.
    EXPECT_TRUE(built->global("byScalar").getType().getArraySize().is(SCALAR));
    // Neither field replaces the other: both entries named a are counted.
    EXPECT_EQ(built->global("twice").getType().getFieldCount(), 2u);
}

TEST(DeclarationBuilding, ArraySizesOfATemplateRestrictItsParameters)
{
    // The size of a is M, and M's initialiser N + 1 brings in N. The size of b brings in the
    // global G. K appears in no array size, so it must stay out of the result.
    auto built = builders_test::model(
        "const int G = 2;\n"
        "process P(const int N, const int K) { const int M = N + 1; int a[M]; int b[G]; state l; init l; }\n"
        "system P;");
    ASSERT_TRUE(built->errors().empty()) << built->errors()[0];
    // Collecting the names in a set makes the comparison independent of the order in which the
    // symbols were recorded.
    std::set<std::string> restricted;
    for (const auto& symbol : built->templ("P").restricted)
        restricted.insert(symbol.getName());
    EXPECT_EQ(restricted, (std::set<std::string>{"M", "N", "G"}));
}

TEST(DeclarationBuilding, Mistakes)
{
    struct Case
    {
        const char* text;
        // The expected messages in order, each followed by " @ " and the source text it points at.
        // An empty list means that the builder accepts the text.
        std::vector<std::string> errors;
    };
    // One mistake can give two messages: a constant field is reported at f, and it also makes r
    // count as a constant, which then lacks an initialiser. Two parameters with the same name, in
    // the last case, give none.
    const Case cases[] = {
        {"const int c;", {"$Constants_must_have_an_initialiser @ c"}},
        {"struct { const int f; } r;",
         {"$Constant_fields_not_allowed_in_struct @ f", "$Constants_must_have_an_initialiser @ r"}},
        {"chan c = 1;", {"$Cannot_have_initialiser @ c = 1"}},
        {"scalar[2] s = 0;", {"$Cannot_have_initialiser @ s = 0"}},
        {"clock x = 0; double d = 0.5;", {}},
        {"int x; int x;", {"$Duplicate_definition_of x @ x"}},
        {"typedef int T; typedef bool T;", {"$Duplicate_definition_of T @ T"}},
        {"bool a[bool];", {"$Array_must_be_defined_over_an_integer_range_or_a_scalar_set @ [bool]"}},
        {"int a[double];", {"$Array_must_be_defined_over_an_integer_range_or_a_scalar_set @ [double]"}},
        {"const int k = 1; int a[const int];",
         {"$Array_must_be_defined_over_an_integer_range_or_a_scalar_set @ [const int]"}},
        {"struct { chan c; } r;", {"$Invalid_type_in_structure @ c"}},
        {"struct { chan c[2]; } r;", {"$Invalid_type_in_structure @ c[2]"}},
        {"int a = unknown;", {"$Unknown_identifier: unknown @ unknown"}},
        {"void f(int p, int p) {}", {}},
    };
    for (const auto& c : cases) {
        // A fresh document for each text keeps names and errors of one case out of the next.
        auto built = declarations(c.text);
        EXPECT_EQ(built->errors(), c.errors) << c.text;
    }
}

TEST(DeclarationBuilding, DuplicatesStayDeclared)
{
    // The two declarations of x share a scope and clash. The T inside f is in a scope of its own,
    // so only x may be reported.
    auto built = declarations("int x = 1; bool x = true; typedef int T; void f() { typedef bool T; T t; }");
    ASSERT_EQ(built->doc.globals.variables.size(), 2u);
    // The second x is declared, without its initialiser, and wins lookups.
    EXPECT_TRUE(built->doc.globals.variables.back().init.empty());
    EXPECT_TRUE(built->global("x").getType().is(BOOL));
    // A type name of an inner scope may reuse an outer one.
    EXPECT_EQ(built->errors(), std::vector<std::string>{"$Duplicate_definition_of x @ x = true"});
    // The initialiser of the rejected x is not stored, but it still has to be taken off the stack.
    EXPECT_TRUE(built->builder.getExpressions().empty());
}

}  // namespace
