// Declarations and types: the builder calls each declaration makes, in order.

#include <gtest/gtest.h>

#include "parse_support.h"

#include "row_name.h"

using namespace velmor_test;

namespace {

// One row of the table: a text to parse, the calls it must produce and how many errors it must
// report. Rows with errors still list calls, because the parser recovers and goes on calling the
// builder.
struct TraceCase
{
    const char* text;
    const char* expected;  ///< calls separated by "; "
    int errors;            ///< number of reported errors
    // Names to be read as types while parsing. With "T" listed, "int a[T][3]" gives type_name for
    // the first dimension; an unlisted N gives expr_identifier. The default lets rows without such
    // names leave it out.
    std::vector<std::string> types = {};
};

// Found by googletest through the row's namespace; without it a failing row would be shown as raw
// bytes instead of its text.
void PrintTo(const TraceCase& c, std::ostream* os) { *os << c.text; }

class DeclarationTrace : public testing::TestWithParam<TraceCase> {};

// Compares the whole sequence, so an extra, missing or reordered call fails the row. The number of
// errors is checked separately and their messages are not.
TEST_P(DeclarationTrace, CallsInOrder)
{
    const TraceCase& c = GetParam();
    Parse parsed = parse(c.text, ZOLT::PART_DECLARATIONS, c.types);
    EXPECT_EQ(parsed.trace(), calls(c.expected));
    // The cast avoids comparing a signed with an unsigned number.
    EXPECT_EQ(static_cast<int>(parsed.errors().size()), c.errors);
}

// The base type is pushed once, each declarator works on a copy made by type_duplicate, and
// type_pop drops the original at the end. So "int x, y;" gives one type_int, two copies and one
// type_pop. The number passed with a simple type is its prefix: 1 for const, 2 for urgent, 4 for
// broadcast, 8 for meta and 16 for hybrid. Prefixes that may be combined are added, which makes
// "urgent broadcast chan" 2 + 4 = 6. Each row's test is named after its text.
INSTANTIATE_TEST_SUITE_P(
    Grammar, DeclarationTrace,
    testing::Values(
        TraceCase{"const int N = 3; int[0,N] a[N] = {1, 2, 3}, b;",
                  R"(type_int(1); type_duplicate; expr_nat(3); decl_var("N", true); type_pop; )"
                  R"(expr_nat(0); expr_identifier("N"); type_bounded_int(0); type_duplicate; )"
                  R"(expr_identifier("N"); type_array_of_size(0); expr_nat(1); decl_field_init(""); )"
                  R"(expr_nat(2); decl_field_init(""); expr_nat(3); decl_field_init(""); )"
                  R"(decl_init_list(3); decl_var("a", true); type_duplicate; decl_var("b", false); type_pop)",
                  0},
        TraceCase{"int x, y;",
                  R"(type_int(0); type_duplicate; decl_var("x", false); type_duplicate; )"
                  R"(decl_var("y", false); type_pop)",
                  0},
        // Sizes are applied from the innermost dimension outwards.
        TraceCase{"int a[3][N];",
                  R"(type_int(0); type_duplicate; expr_nat(3); expr_identifier("N"); )"
                  R"(type_array_of_size(0); type_array_of_size(0); decl_var("a", false); type_pop)",
                  0},
        TraceCase{"int a[T][3];",
                  R"(type_int(0); type_duplicate; type_name(0, "T"); expr_nat(3); )"
                  R"(type_array_of_size(1); type_array_of_type(1); decl_var("a", false); type_pop)",
                  0, {"T"}},
        TraceCase{"bool m[bool];",
                  R"(type_bool(0); type_duplicate; type_bool(0); type_array_of_type(1); )"
                  R"(decl_var("m", false); type_pop)",
                  0},
        // Each declarator counts its own bracketed types: the structure's
        // field x does not disturb the count of a's dimensions.
        TraceCase{"int a[T][struct { int x[V][2]; }][3];",
                  R"(type_int(0); type_duplicate; type_name(0, "T"); type_int(0); type_duplicate; )"
                  R"(type_name(0, "V"); expr_nat(2); type_array_of_size(1); type_array_of_type(1); )"
                  R"(struct_field("x"); type_pop; type_struct(0, 1); expr_nat(3); )"
                  R"(type_array_of_size(2); type_array_of_type(2); type_array_of_type(1); )"
                  R"(decl_var("a", false); type_pop)",
                  0, {"T", "V"}},
        TraceCase{"urgent broadcast chan c; broadcast chan d; urgent chan e; meta int m; hybrid clock x;",
                  R"(type_channel(6); type_duplicate; decl_var("c", false); type_pop; )"
                  R"(type_channel(4); type_duplicate; decl_var("d", false); type_pop; )"
                  R"(type_channel(2); type_duplicate; decl_var("e", false); type_pop; )"
                  R"(type_int(8); type_duplicate; decl_var("m", false); type_pop; )"
                  R"(type_clock(16); type_duplicate; decl_var("x", false); type_pop)",
                  0},
        TraceCase{"clock c; double d; string s; void v; const bool b = true; scalar[3] s3;",
                  R"(type_clock(0); type_duplicate; decl_var("c", false); type_pop; )"
                  R"(type_double(0); type_duplicate; decl_var("d", false); type_pop; )"
                  R"(type_string(0); type_duplicate; decl_var("s", false); type_pop; )"
                  R"(type_void; type_duplicate; decl_var("v", false); type_pop; )"
                  R"(type_bool(1); type_duplicate; expr_true; decl_var("b", true); type_pop; )"
                  R"(expr_nat(3); type_scalar(0); type_duplicate; decl_var("s3", false); type_pop)",
                  0},
        TraceCase{"int x = {1, {2, 3}};",
                  R"(type_int(0); type_duplicate; expr_nat(1); decl_field_init(""); expr_nat(2); )"
                  R"(decl_field_init(""); expr_nat(3); decl_field_init(""); decl_init_list(2); )"
                  R"(decl_field_init(""); decl_init_list(2); decl_var("x", true); type_pop)",
                  0},
        TraceCase{"S s = { f: 1, g: 2 };",
                  R"(type_name(0, "S"); type_duplicate; expr_nat(1); decl_field_init("f"); expr_nat(2); )"
                  R"(decl_field_init("g"); decl_init_list(2); decl_var("s", true); type_pop)",
                  0, {"S"}},
        TraceCase{"int y := 2;",
                  R"(type_int(0); type_duplicate; expr_nat(2); decl_var("y", true); type_pop)", 0},
        TraceCase{"struct { int a, b; bool c; } s;",
                  R"(type_int(0); type_duplicate; struct_field("a"); type_duplicate; struct_field("b"); )"
                  R"(type_pop; type_bool(0); type_duplicate; struct_field("c"); type_pop; )"
                  R"(type_struct(0, 3); type_duplicate; decl_var("s", false); type_pop)",
                  0},
        TraceCase{"const struct { int a; } s;",
                  R"(type_int(0); type_duplicate; struct_field("a"); type_pop; type_struct(1, 1); )"
                  R"(type_duplicate; decl_var("s", false); type_pop)",
                  0},
        // An empty structure is an error; recovery pushes an empty one.
        TraceCase{"struct { } s;",
                  R"(type_struct(0, 0); type_duplicate; decl_var("s", false); type_pop)", 1},
        TraceCase{"const struct { } s;",
                  R"(type_struct(0, 0); type_duplicate; decl_var("s", false); type_pop)", 1},
        TraceCase{"int A, E;",
                  R"(type_int(0); type_duplicate; decl_var("A", false); type_duplicate; )"
                  R"(decl_var("E", false); type_pop)",
                  0},
        // A type name may name a new declaration; the builder decides.
        TraceCase{"int T;",
                  R"(type_int(0); type_duplicate; decl_var("T", false); type_pop)", 0, {"T"}},
        TraceCase{"typedef int[0,3] T, U[2];",
                  R"(expr_nat(0); expr_nat(3); type_bounded_int(0); type_duplicate; decl_typedef("T"); )"
                  R"(type_duplicate; expr_nat(2); type_array_of_size(0); decl_typedef("U"); type_pop)",
                  0},
        TraceCase{"", "", 0},
        // The declaration before the error keeps its calls; the type stays pushed.
        TraceCase{"int x int y;",
                  R"(type_int(0); type_duplicate; decl_var("x", false); type_int(0); type_duplicate; )"
                  R"(decl_var("y", false); type_pop)",
                  1},
        // A bad dimension is skipped; the others are applied.
        TraceCase{"int a[;][2];",
                  R"(type_int(0); type_duplicate; expr_nat(2); type_array_of_size(0); )"
                  R"(decl_var("a", false); type_pop)",
                  1},
        // The list starts afresh after the next ";".
        TraceCase{"5; bool y;", R"(type_bool(0); type_duplicate; decl_var("y", false); type_pop)", 1},
        TraceCase{R"(import "x.so" { 5 }; bool y;)",
                  R"(dynamic_load_lib(""x.so""); type_bool(0); type_duplicate; decl_var("y", false); type_pop)",
                  1},
        // A bad type definition ends at once.
        TraceCase{"typedef int int y;",
                  R"(type_int(0); type_int(0); type_duplicate; decl_var("y", false); type_pop)", 1}),
    velmor::test::RowNameBy{&TraceCase::text});

// The grammar itself refuses these combinations, before any type check. "urgent broadcast" is
// accepted in that order only, a prefix may not be repeated, and the clock and void rows show
// types that don't take const.
TEST(DeclarationGrammar, PrefixesAreExclusiveAndClocksTakeNone)
{
    for (const char* text : {"broadcast urgent chan c;", "const meta int m;", "urgent urgent chan c;",
                             "const clock c;", "const void v;"}) {
        Parse parsed = parse(text, ZOLT::PART_DECLARATIONS);
        // Not fatal, so the loop goes on to the other texts. The text is streamed because the loop
        // sets no trace of its own.
        EXPECT_FALSE(parsed.errors().empty()) << text;
        // Only the first error has to be a syntax error; recovery may add more.
        EXPECT_EQ(parsed.errors().at(0).message.rfind("$syntax_error", 0), 0u) << text;
    }
}

TEST(DeclarationGrammar, SpansOfDeclarationCalls)
{
    //                    0         1         2         3
    //                    0123456789012345678901234567890123456
    Parse parsed = parse("hybrid clock x; int[0,N] a[N] = {1};", ZOLT::PART_DECLARATIONS);
    // The spans below describe a parse without recovery, so an error ends the test here.
    ASSERT_TRUE(parsed.errors().empty());
    // Spans are zero-based offsets into the text with the end excluded: 0 to 6 covers the six
    // letters of "hybrid", and the word "clock" at 7 is left out.
    EXPECT_EQ(parsed.span("type_clock(16)"), std::make_pair(0, 6));  // "hybrid" only
    // Covers "int[0,N]" with its closing bracket at 23, but not the name that follows.
    EXPECT_EQ(parsed.span("type_bounded_int(0)"), std::make_pair(16, 24));
    EXPECT_EQ(parsed.span("type_array_of_size(0)"), std::make_pair(26, 29));  // "[N]"
    // Just the value "1" inside the braces; the list call on the next line takes in the braces at
    // 32 and 34 as well.
    EXPECT_EQ(parsed.span(R"(decl_field_init(""))"), std::make_pair(33, 34));
    EXPECT_EQ(parsed.span("decl_init_list(1)"), std::make_pair(32, 35));
    // Runs from the name at 25 to the closing brace at 34. The base type before it and the
    // semicolon at 35 are outside.
    EXPECT_EQ(parsed.span(R"(decl_var("a", true))"), std::make_pair(25, 35));  // the declarator
    // The copy of the type is made at the name.
    EXPECT_EQ(parsed.calls().at(7).text, "type_duplicate");
    // Recorded positions count on the parse's own scale; subtracting origin turns them into
    // offsets in the text. The result 25 to 26 is the single letter "a".
    EXPECT_EQ(parsed.calls().at(7).first - parsed.origin(), 25);
    EXPECT_EQ(parsed.calls().at(7).last - parsed.origin(), 26);
    // type_pop spans the whole declaration with its ";".
    EXPECT_EQ(parsed.calls().back().text, "type_pop");
    EXPECT_EQ(parsed.calls().back().first - parsed.origin(), 16);
    // The semicolon is the character at 35, so the excluded end is 36, the length of the whole
    // text.
    EXPECT_EQ(parsed.calls().back().last - parsed.origin(), 36);
}

// Shows that two other parts of a model accept declarations and make the same calls as the
// declarations part does.
TEST(DeclarationGrammar, InstantiationAndLocalDeclarationTextsReadDeclarations)
{
    // The call sequence is the same as for a plain variable in the table above, so the builder
    // sees no difference between the parts.
    EXPECT_EQ(parse("int v;", ZOLT::PART_INSTANTIATION).trace(),
              calls(R"(type_int(0); type_duplicate; decl_var("v", false); type_pop)"));
    // A function may follow a variable in this part. Its return type is pushed by type_void and,
    // unlike in a variable declaration, neither type_duplicate nor type_pop follows;
    // decl_func_begin comes directly after the type.
    Parse local = parse("clock x; void f() { }", ZOLT::PART_LOCAL_DECLARATIONS);
    // 0 means that the parser accepted the text. It is checked apart from the trace, because calls
    // are recorded for texts with errors too.
    EXPECT_EQ(local.result, 0);
    EXPECT_EQ(local.trace(), calls(R"(type_clock(0); type_duplicate; decl_var("x", false); type_pop; )"
                                   R"(type_void; decl_func_begin("f"); decl_func_end)"));
}

}  // namespace
