// Functions, parameters, external functions and statements.

#include <gtest/gtest.h>

#include "parse_support.h"

#include "row_name.h"

using namespace velmor_test;

namespace {

// A row holds statements, the builder calls they must produce and the number of syntax errors they
// must cause. CallsInOrder wraps the text in a function, parses it as declarations, strips the
// function's own calls from the trace and compares the remainder. The tests after the table parse
// complete declarations or parameter lists themselves, for what a row cannot express: parameters,
// source spans, external functions and a body that breaks off early.
struct TraceCase
{
    const char* text;
    const char* expected;  ///< calls separated by "; "
    // An exact count, so a recovery that sets off follow-up errors fails the row even when its
    // calls still match.
    int errors;
};

// Prints the bare statement without the function around it, so a failing row can be recognised by
// its source text.
void PrintTo(const TraceCase& c, std::ostream* os) { *os << c.text; }

class StatementTrace : public testing::TestWithParam<TraceCase> {};

/// Statements are read inside «void f() { ... }»; the trace leaves out the
/// function's own calls.
TEST_P(StatementTrace, CallsInOrder)
{
    const TraceCase& c = GetParam();
    // The std::string makes the concatenation possible, since two character pointers cannot be
    // added. PART_DECLARATIONS is used because the wrapped text is a function declaration.
    Parse parsed = parse(std::string{"void f() { "} + c.text + " }", ZOLT::PART_DECLARATIONS);
    auto trace = parsed.trace();
    // Protects the accesses below: front, index 1 and the range from begin() + 2 to end() - 1 need
    // at least three calls. The row with an empty statement has exactly these three, which leaves
    // an empty range to compare.
    ASSERT_GE(trace.size(), 3u);
    EXPECT_EQ(trace.front(), "type_void");
    EXPECT_EQ(trace[1], R"(decl_func_begin("f"))");
    EXPECT_EQ(trace.back(), "decl_func_end");
    // Drops type_void and decl_func_begin("f") at the front and decl_func_end at the back, which
    // were checked separately above.
    EXPECT_EQ(std::vector<std::string>(trace.begin() + 2, trace.end() - 1), calls(c.expected));
    // The cast avoids comparing an unsigned size with an int. The parse result itself is not
    // checked here, because some rows contain syntax errors on purpose.
    EXPECT_EQ(static_cast<int>(parsed.errors().size()), c.errors);
}

// The flag of if_end tells whether that if had an else. In "if (a) if (b) x = 1; else x = 2;" the
// inner if closes first with if_end(true) and the outer one follows with if_end(false). In a
// counting for, the three header expressions come before for_begin, and the body lies between
// for_begin and for_end. After an error the calls need not pair up: "if (;) x = 1;" yields if_then
// and if_end(false) without an if_begin, and "while (;) ;" leaves just empty_statement.
INSTANTIATE_TEST_SUITE_P(
    Grammar, StatementTrace,
    testing::Values(
        TraceCase{"", "", 0},
        TraceCase{";", "empty_statement", 0},
        TraceCase{"x++;", R"(expr_identifier("x"); expr_post_increment; expr_statement)", 0},
        // The else belongs to the nearest if.
        TraceCase{"if (a) if (b) x = 1; else x = 2;",
                  R"(if_begin; expr_identifier("a"); if_condition; if_begin; expr_identifier("b"); )"
                  R"(if_condition; expr_identifier("x"); expr_nat(1); expr_assignment(89); expr_statement; )"
                  R"(if_then; expr_identifier("x"); expr_nat(2); expr_assignment(89); expr_statement; )"
                  R"(if_end(true); if_then; if_end(false))",
                  0},
        TraceCase{"if (a) ; else if (b) ; else ;",
                  R"(if_begin; expr_identifier("a"); if_condition; empty_statement; if_then; if_begin; )"
                  R"(expr_identifier("b"); if_condition; empty_statement; if_then; empty_statement; )"
                  R"(if_end(true); if_end(true))",
                  0},
        // An else inside a loop inside an if still binds to the nearest if.
        TraceCase{"if (a) while (b) if (c) ; else ;",
                  R"(if_begin; expr_identifier("a"); if_condition; while_begin; expr_identifier("b"); )"
                  R"(if_begin; expr_identifier("c"); if_condition; empty_statement; if_then; )"
                  R"(empty_statement; if_end(true); while_end; if_then; if_end(false))",
                  0},
        TraceCase{"if (a, b) ;",
                  R"(if_begin; expr_identifier("a"); expr_identifier("b"); expr_comma; if_condition; )"
                  R"(empty_statement; if_then; if_end(false))",
                  0},
        TraceCase{"for (i = 0, j = 1; i < n; i++, j++) ;",
                  R"(expr_identifier("i"); expr_nat(0); expr_assignment(89); expr_identifier("j"); )"
                  R"(expr_nat(1); expr_assignment(89); expr_comma; expr_identifier("i"); )"
                  R"(expr_identifier("n"); expr_binary(18); expr_identifier("i"); expr_post_increment; )"
                  R"(expr_identifier("j"); expr_post_increment; expr_comma; for_begin; empty_statement; for_end)",
                  0},
        TraceCase{"for (i : int[0,3]) s += i;",
                  R"(expr_nat(0); expr_nat(3); type_bounded_int(0); iteration_begin("i"); )"
                  R"(expr_identifier("s"); expr_identifier("i"); expr_assignment(90); expr_statement; )"
                  R"(iteration_end("i"))",
                  0},
        TraceCase{"while (i < 3) i++;",
                  R"(while_begin; expr_identifier("i"); expr_nat(3); expr_binary(18); expr_identifier("i"); )"
                  R"(expr_post_increment; expr_statement; while_end)",
                  0},
        TraceCase{"do x++; while (x < 3);",
                  R"(do_while_begin; expr_identifier("x"); expr_post_increment; expr_statement; )"
                  R"(expr_identifier("x"); expr_nat(3); expr_binary(18); do_while_end)",
                  0},
        TraceCase{"{ int y = 1; typedef int T; y++; }",
                  R"(block_begin; type_int(0); type_duplicate; expr_nat(1); decl_var("y", true); type_pop; )"
                  R"(type_int(0); type_duplicate; decl_typedef("T"); type_pop; expr_identifier("y"); )"
                  R"(expr_post_increment; expr_statement; block_end)",
                  0},
        TraceCase{"return; return 0;", "return_statement(false); expr_nat(0); return_statement(true)", 0},
        TraceCase{"assert x > 0;",
                  R"(expr_identifier("x"); expr_nat(0); expr_binary(23); assert_statement)", 0},
        // Not keywords: an expression statement on an identifier.
        TraceCase{"break; continue;",
                  R"(expr_identifier("break"); expr_statement; expr_identifier("continue"); expr_statement)",
                  0},
        // Syntax errors and how the body goes on.
        TraceCase{"x = 1, y = 2;", R"(expr_identifier("x"); expr_nat(1); expr_assignment(89))", 1},
        TraceCase{"{ x = ; y = 1; } z = 2;",
                  R"(block_begin; expr_identifier("x"); expr_identifier("y"); expr_nat(1); )"
                  R"(expr_assignment(89); expr_statement; block_end; expr_identifier("z"); expr_nat(2); )"
                  R"(expr_assignment(89); expr_statement)",
                  1},
        TraceCase{"if (;) x = 1;",
                  R"(expr_identifier("x"); expr_nat(1); expr_assignment(89); expr_statement; if_then; )"
                  R"(if_end(false))",
                  1},
        TraceCase{"while (;) ;", "empty_statement", 1},
        TraceCase{"for (;;) ;", "empty_statement", 1}),
    velmor::test::RowNameBy{&TraceCase::text});

TEST(StatementGrammar, FunctionWithParametersAndBody)
{
    // Combines what the rows test separately: a reference and an array parameter, a local with an
    // initialiser, an if with returns and a negative literal.
    Parse parsed = parse("int f(int &x, bool b[2]) { int t = x; if (b[0]) return t; else x = 0; return -1; }",
                         ZOLT::PART_DECLARATIONS);
    EXPECT_EQ(parsed.result, 0);
    EXPECT_TRUE(parsed.errors().empty());
    // The return type comes first, then the parameters, and decl_func_begin follows them, so a
    // builder must hold both until the name arrives. The first type_int(0) is therefore the result
    // of f and the second the type of x. The array size precedes type_array_of_size, and "return
    // -1" arrives as expr_nat(1) with expr_unary(1) on top.
    EXPECT_EQ(parsed.trace(),
              calls(R"(type_int(0); type_int(0); decl_parameter("x", true); type_bool(0); expr_nat(2); )"
                    R"(type_array_of_size(0); decl_parameter("b", false); decl_func_begin("f"); type_int(0); )"
                    R"(type_duplicate; expr_identifier("x"); decl_var("t", true); type_pop; if_begin; )"
                    R"(expr_identifier("b"); expr_nat(0); expr_array; if_condition; expr_identifier("t"); )"
                    R"(return_statement(true); if_then; expr_identifier("x"); expr_nat(0); )"
                    R"(expr_assignment(89); expr_statement; if_end(true); expr_nat(1); expr_unary(1); )"
                    R"(return_statement(true); decl_func_end)"));
}

TEST(StatementGrammar, SpansOfStatementCalls)
{
    //                    0         1         2         3         4
    //                    01234567890123456789012345678901234567890123
    Parse parsed = parse("void f() { if (a) ; assert x > 0; do ; while (b); }", ZOLT::PART_DECLARATIONS);
    // Offsets are worth checking only on a clean parse, since recovery could drop or move calls.
    // The calls looked up below occur once in this text, unlike empty_statement, which would be
    // ambiguous.
    ASSERT_TRUE(parsed.errors().empty());
    // Covers "void f", from the return type through the name, and stops before the parenthesis at
    // offset 6.
    EXPECT_EQ(parsed.span(R"(decl_func_begin("f"))"), std::make_pair(0, 6));
    // Covers "if (" including the parenthesis. The statements start at offset 11, after "void f()
    // { ".
    EXPECT_EQ(parsed.span("if_begin"), std::make_pair(11, 15));
    EXPECT_EQ(parsed.span("if_condition"), std::make_pair(15, 15));  // the point after "("
    EXPECT_EQ(parsed.span("if_then"), std::make_pair(18, 19));       // the then-branch
    // Reaches back to the start of the keyword, so it encloses the whole statement, while if_then
    // covers just the branch.
    EXPECT_EQ(parsed.span("if_end(false)"), std::make_pair(11, 19));
    EXPECT_EQ(parsed.span("assert_statement"), std::make_pair(20, 32));  // without ";"
    EXPECT_EQ(parsed.span("do_while_begin"), std::make_pair(34, 36));
    // Starts where do_while_begin ended, at the blank after "do", and runs through the ")" at
    // offset 47. The semicolon at 48 is left out, as it is for assert_statement.
    EXPECT_EQ(parsed.span("do_while_end"), std::make_pair(36, 48));
    EXPECT_EQ(parsed.span("decl_func_end"), std::make_pair(50, 51));  // the closing brace
}

TEST(StatementGrammar, ParametersAndTheirErrors)
{
    // Empty parentheses are valid in a function and produce no parameter call, in contrast to the
    // empty parameter text at the end of this test.
    EXPECT_EQ(parse("void f() { }", ZOLT::PART_DECLARATIONS).trace(),
              calls(R"(type_void; decl_func_begin("f"); decl_func_end)"));

    // The second parameter has no type of its own: the int before a does not carry over the comma.
    Parse untyped = parse("int f(int a, b) { return a; }", ZOLT::PART_DECLARATIONS);
    EXPECT_EQ(untyped.errors().size(), 1u);
    // The parameter list is skipped up to ")"; a is declared, the body read.
    EXPECT_EQ(untyped.trace(), calls(R"(type_int(0); type_int(0); decl_parameter("a", false); )"
                                     R"(decl_func_begin("f"); expr_identifier("a"); )"
                                     R"(return_statement(true); decl_func_end)"));

    // With PART_PARAMETERS the list stands alone, so the same parameter calls appear without a
    // return type or decl_func_begin around them.
    Parse text = parse("int &a, int b[2], chan c", ZOLT::PART_PARAMETERS);
    EXPECT_EQ(text.result, 0);
    EXPECT_EQ(text.trace(), calls(R"(type_int(0); decl_parameter("a", true); type_int(0); expr_nat(2); )"
                                  R"(type_array_of_size(0); decl_parameter("b", false); type_channel(0); )"
                                  R"(decl_parameter("c", false))"));
    // As a text of its own the parameter list must hold at least one parameter.
    EXPECT_EQ(parse("", ZOLT::PART_PARAMETERS).result, -1);
}

TEST(StatementGrammar, BodyCutShortStillEndsTheFunction)
{
    // "int" cannot follow a statement: the body ends at once, and
    // decl_func_end follows decl_func_begin.
    Parse parsed = parse("void f() { x = 1; int y; }", ZOLT::PART_DECLARATIONS);
    auto trace = parsed.trace();
    EXPECT_FALSE(parsed.errors().empty());
    auto end = std::find(trace.begin(), trace.end(), "decl_func_end");
    // Must come before the range below: end + 1 would be invalid if the call had not been found.
    ASSERT_NE(end, trace.end());
    // The closing call must come once. A second one, for instance from the leftover "}", would end
    // a function that is no longer open.
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "decl_func_end"), 1);
    // Compares up to and including decl_func_end. Calls recorded for the remaining "int y; }" are
    // deliberately not pinned down here, but no type_int may slip in before the function ends.
    EXPECT_EQ(std::vector<std::string>(trace.begin(), end + 1),
              calls(R"(type_void; decl_func_begin("f"); expr_identifier("x"); expr_nat(1); )"
                    R"(expr_assignment(89); expr_statement; decl_func_end)"));
}

TEST(StatementGrammar, ExternalFunctions)
{
    Parse single = parse(R"(import "lib.so" int twice(int n);)", ZOLT::PART_DECLARATIONS);
    EXPECT_TRUE(single.errors().empty());
    // The doubled quotes show that the library name keeps the quotes it has in the source, inside
    // the pair that the trace puts around strings. Without an alias, both arguments of
    // decl_external_func are the same name.
    EXPECT_EQ(single.trace(), calls(R"(dynamic_load_lib(""lib.so""); type_int(0); type_int(0); )"
                                    R"(decl_parameter("n", false); decl_external_func("twice", "twice"))"));

    // The alias form: the model's name, "=", then the library's declaration.
    Parse block = parse(R"(import "libext.so" { scaled = double scale(double x); int twice(int v); };)",
                        ZOLT::PART_DECLARATIONS);
    EXPECT_TRUE(block.errors().empty());
    // The first argument of decl_external_func is the library's name and the second the model's:
    // "scaled = double scale(double x)" gives ("scale", "scaled"). The library is loaded once for
    // the block, ahead of its functions. The two type_double calls are the return type and the
    // type of x, in that order.
    EXPECT_EQ(block.trace(),
              calls(R"(dynamic_load_lib(""libext.so""); type_double(0); type_double(0); )"
                    R"(decl_parameter("x", false); decl_external_func("scale", "scaled"); type_int(0); )"
                    R"(type_int(0); decl_parameter("v", false); decl_external_func("twice", "twice"))"));
    // Offset 7 is the opening quote, right after "import ", so the span starts at the library name
    // and not at the keyword.
    EXPECT_EQ(block.span(R"(dynamic_load_lib(""libext.so""))").first, 7);

    // A parameter needs its name.
    EXPECT_EQ(parse(R"(import "lib.so" int twice(int);)", ZOLT::PART_DECLARATIONS).errors().size(), 1u);
}

}  // namespace
