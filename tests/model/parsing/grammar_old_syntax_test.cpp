// The old syntax: untyped constants, processes with parameter groups, comma
// invariants and guards, source-less transitions, instantiations and the
// system line.

#include <gtest/gtest.h>

#include <algorithm>

#include "parse_support.h"

#include "row_name.h"

using namespace velmor_test;

namespace {

// Reads one model with all the main constructs in a row, then checks the complete trace and a few
// spans. The offsets at the end are counted over the whole text, so a character inserted anywhere
// moves the numbers for what comes after it.
TEST(GrammarOldSyntax, WholeModel)
{
    // The pieces join into a single line without newlines. The final false picks the old syntax,
    // and the empty braces say that no type names are known beforehand.
    Parse parsed = parse("const N = 5, M[2] = {1, 2}; int x; "
                         "process P(int a, b; const K, L; chan c) { clock y; const Z = 1; "
                         "state s {y <= 5, x <= 3}, t; commit t; init s; "
                         "trans s -> t {guard x > 1, y < 2; sync c!; assign x := 0;}, -> s {}; } "
                         "P1 := P(x, x, 1, 2, c); system P1;",
                         ZOLT::PART_DOCUMENT, {}, false);
    EXPECT_EQ(parsed.result, 0);
    EXPECT_TRUE(parsed.errors().empty());
    // A type is recorded once for a declaration and copied for each name, then popped at the ";".
    // So the [2] of M changes its own copy and leaves the int of N alone. "const" parameters
    // differ: each gets a fresh type_int(1), with no copy or pop. The second transition "-> s" has
    // no source and takes "s" from the one before it.
    EXPECT_EQ(parsed.trace(),
              calls(R"(type_int(1); type_duplicate; expr_nat(5); decl_var("N", true); type_duplicate; expr_nat(2); )"
                    R"(type_array_of_size(0); expr_nat(1); decl_field_init(""); expr_nat(2); decl_field_init(""); )"
                    R"(decl_init_list(2); decl_var("M", true); type_pop; )"
                    R"(type_int(0); type_duplicate; decl_var("x", false); type_pop; )"
                    // Typed parameters are references; "const" ones constant ints by value.
                    R"(type_int(0); type_duplicate; decl_parameter("a", true); type_duplicate; )"
                    R"(decl_parameter("b", true); type_pop; type_int(1); decl_parameter("K", false); type_int(1); )"
                    R"(decl_parameter("L", false); type_channel(0); type_duplicate; decl_parameter("c", true); type_pop; )"
                    R"(proc_begin("P", true, "", ""); type_clock(0); type_duplicate; decl_var("y", false); type_pop; )"
                    R"(type_int(1); type_duplicate; expr_nat(1); decl_var("Z", true); type_pop; )"
                    // The invariant and the guard are comma lists joined by "and".
                    R"(expr_identifier("y"); expr_nat(5); expr_binary(19); expr_identifier("x"); expr_nat(3); )"
                    R"(expr_binary(19); expr_binary(10); proc_location("s", true, false); )"
                    R"(proc_location("t", false, false); proc_location_commit("t"); proc_location_init("s"); )"
                    R"(proc_edge_begin("s", "t", true, ""); expr_identifier("x"); expr_nat(1); expr_binary(23); )"
                    R"(expr_identifier("y"); expr_nat(2); expr_binary(18); expr_binary(10); proc_guard; )"
                    R"(expr_identifier("c"); proc_sync(1); expr_identifier("x"); expr_nat(0); expr_assignment(89); )"
                    R"(proc_update; proc_edge_end("s", "t"); proc_edge_begin("s", "s", true, ""); )"
                    R"(proc_edge_end("s", "s"); proc_end; )"
                    R"(instantiation_begin("P1", 0, "P"); expr_identifier("x"); expr_identifier("x"); expr_nat(1); )"
                    R"(expr_nat(2); expr_identifier("c"); instantiation_end("P1", 0, "P", 5); process("P1"); )"
                    R"(process_list_end; done)"));
    // A further constant parameter gets its type over the parameters before
    // its comma; its declaration spans the name.
    auto calls = parsed.calls();
    // Keeps an iterator, not only the span, because the call just before the match is needed too.
    auto second = std::find_if(calls.begin(), calls.end(),
                               [](const auto& call) { return call.text == R"(decl_parameter("L", false))"; });
    // Guards the reads through the iterator below.
    ASSERT_NE(second, calls.end());
    // The call before is the type_int(1) made for L. It covers "const K", 55 up to 62, since that
    // is what was read before the comma.
    EXPECT_EQ((second - 1)->first - parsed.origin(), 55);  // "const K"
    EXPECT_EQ((second - 1)->last - parsed.origin(), 62);
    // "L" itself is the one character at 64, after the comma at 62 and a space.
    EXPECT_EQ(second->first - parsed.origin(), 64);
    EXPECT_EQ(second->last - parsed.origin(), 65);
    // Starts at "process" and ends after the "{" at 75, so the parameter list is included.
    EXPECT_EQ(parsed.span(R"(proc_begin("P", true, "", ""))"), std::make_pair(35, 76));
    // Runs from the source "s" at 152 through the ";" of the assign clause. The closing "}" at 203
    // is left out.
    EXPECT_EQ(parsed.span(R"(proc_edge_end("s", "t"))"), std::make_pair(152, 203));
}

// One row of the old syntax table. Unlike the expression rows, it states calls, errors and result
// side by side, so a failing text can be checked for what it recorded before it failed.
struct TraceCase
{
    const char* text;
    // Chooses the entry of the grammar, since the rows range from whole declarations to a single
    // guard or synchronisation.
    ZOLT::model_part_t part;
    // An empty string stands for no calls at all and says nothing about errors.
    const char* expected;  ///< calls separated by "; "
    // Has no default on purpose of the layout: it sits before the optional result, and rows write
    // it even when it is 0.
    int errors;
    // Left out by rows whose text is read to the end, recovered errors included; -1 marks a parse
    // that was given up.
    int result = 0;
};

// Lets GoogleTest show the source text of a failing row.
void PrintTo(const TraceCase& c, std::ostream* os) { *os << c.text; }

class OldSyntaxTrace : public testing::TestWithParam<TraceCase> {};

// Makes the same three checks for good and bad texts. None of them is fatal, so a failing row
// reports its trace, error count and result together.
TEST_P(OldSyntaxTrace, CallsInOrder)
{
    const TraceCase& c = GetParam();
    // The false is what separates these rows from the new syntax; PART_SYNC and PART_SYSTEM rows
    // pass it as well.
    Parse parsed = parse(c.text, c.part, {}, false);
    EXPECT_EQ(parsed.trace(), calls(c.expected));
    // The cast avoids comparing the unsigned size with a signed int.
    EXPECT_EQ(static_cast<int>(parsed.errors().size()), c.errors);
    // Independent of the error count: "const int N = 3; int y;" has one error and result 0,
    // because "int y" is still read, while "typedef int T;" has one error and -1.
    EXPECT_EQ(parsed.result, c.result);
}

// A transition without a source takes the last one named: "s -> a, -> b, c -> d, -> e" gives s, s,
// c, c. Errors drop as little as the grammar allows: a bad "state" clause loses its locations, yet
// "init a" and proc_end are still recorded. Comma lists differ by use: guards and invariants are
// joined with expr_binary(10), assignments with expr_comma. The guard entry ends in proc_guard,
// but the invariant entry leaves just the expression. "=<" gives the code 19, the same as "<=".
INSTANTIATE_TEST_SUITE_P(
    Grammar, OldSyntaxTrace,
    testing::Values(
        // "const" takes no type; the declaration is skipped up to its ";".
        TraceCase{"const int N = 3; int y;", ZOLT::PART_DECLARATIONS,
                  R"(type_int(0); type_duplicate; decl_var("y", false); type_pop)", 1},
        TraceCase{"process P(int a, b; const K) { state s; init s; }", ZOLT::PART_DECLARATIONS,
                  R"(type_int(0); type_duplicate; decl_parameter("a", true); type_duplicate; )"
                  R"(decl_parameter("b", true); type_pop; type_int(1); decl_parameter("K", false); )"
                  R"(proc_begin("P", true, "", ""); proc_location("s", false, false); proc_location_init("s"); proc_end)",
                  0},
        TraceCase{"process P { state s; init s; }", ZOLT::PART_DECLARATIONS,
                  R"(proc_begin("P", true, "", ""); proc_location("s", false, false); proc_location_init("s"); proc_end)",
                  0},
        // A process without a name opens as "_".
        TraceCase{"process { state s; init s; }", ZOLT::PART_DECLARATIONS,
                  R"(proc_begin("_", true, "", ""); proc_location("s", false, false); proc_location_init("s"); proc_end)",
                  1},
        // The "state" and "init" clauses are required.
        TraceCase{"process P { }", ZOLT::PART_DECLARATIONS, R"(proc_begin("P", true, "", ""))", 1, -1},
        TraceCase{"process P { state a {}; init a; }", ZOLT::PART_DECLARATIONS,
                  R"(proc_begin("P", true, "", ""); proc_location_init("a"); proc_end)", 1},
        TraceCase{"process P { state s; init s; trans s -> a {}, -> b {}, c -> d {}, -> e {}; }",
                  ZOLT::PART_DECLARATIONS,
                  R"(proc_begin("P", true, "", ""); proc_location("s", false, false); proc_location_init("s"); )"
                  R"(proc_edge_begin("s", "a", true, ""); proc_edge_end("s", "a"); )"
                  R"(proc_edge_begin("s", "b", true, ""); proc_edge_end("s", "b"); )"
                  R"(proc_edge_begin("c", "d", true, ""); proc_edge_end("c", "d"); )"
                  R"(proc_edge_begin("c", "e", true, ""); proc_edge_end("c", "e"); proc_end)",
                  0},
        // The first transition names its source; recovery at the ";".
        TraceCase{"process P { state s; init s; trans -> c {}; }", ZOLT::PART_DECLARATIONS,
                  R"(proc_begin("P", true, "", ""); proc_location("s", false, false); proc_location_init("s"); proc_end)",
                  1},
        // No select, probability or uncontrollable edge in the old syntax.
        TraceCase{"process P { state s; init s; trans s -u-> s {}; }", ZOLT::PART_DECLARATIONS,
                  R"(proc_begin("P", true, "", ""); proc_location("s", false, false); proc_location_init("s"); proc_end)",
                  1},
        TraceCase{"typedef int T;", ZOLT::PART_DECLARATIONS, "", 1, -1},
        TraceCase{"int f() { return 0; }", ZOLT::PART_DECLARATIONS,
                  R"(type_int(0); type_duplicate; decl_var("f", false))", 1, -1},
        // "=<" and "=>" are comparisons of the old syntax.
        TraceCase{"x =< 1, y => 2", ZOLT::PART_GUARD,
                  R"(expr_identifier("x"); expr_nat(1); expr_binary(19); expr_identifier("y"); expr_nat(2); )"
                  R"(expr_binary(22); expr_binary(10); proc_guard)",
                  0},
        TraceCase{"x <= 5, y <= 3", ZOLT::PART_INVARIANT,
                  R"(expr_identifier("x"); expr_nat(5); expr_binary(19); expr_identifier("y"); expr_nat(3); )"
                  R"(expr_binary(19); expr_binary(10))",
                  0},
        TraceCase{"x := 1, y := 2", ZOLT::PART_ASSIGN,
                  R"(expr_identifier("x"); expr_nat(1); expr_assignment(89); expr_identifier("y"); expr_nat(2); )"
                  R"(expr_assignment(89); expr_comma; proc_update)",
                  0},
        TraceCase{"int a[2], b; const N", ZOLT::PART_PARAMETERS,
                  R"(type_int(0); type_duplicate; expr_nat(2); type_array_of_size(0); decl_parameter("a", true); )"
                  R"(type_duplicate; decl_parameter("b", true); type_pop; type_int(1); decl_parameter("N", false))",
                  0},
        TraceCase{"", ZOLT::PART_PARAMETERS, "", 1, -1},
        TraceCase{"clock x; const C = 2;", ZOLT::PART_LOCAL_DECLARATIONS,
                  R"(type_clock(0); type_duplicate; decl_var("x", false); type_pop; type_int(1); type_duplicate; )"
                  R"(expr_nat(2); decl_var("C", true); type_pop)",
                  0},
        // A bad instantiation: the list starts afresh after its ";".
        TraceCase{"P1 := P(1); bad; P2 := P(2);", ZOLT::PART_INSTANTIATION,
                  R"(instantiation_begin("P1", 0, "P"); expr_nat(1); instantiation_end("P1", 0, "P", 1); )"
                  R"(instantiation_begin("P2", 0, "P"); expr_nat(2); instantiation_end("P2", 0, "P", 1))",
                  1},
        TraceCase{"", ZOLT::PART_INSTANTIATION, "", 0},
        // The parts without an old start token use the new ones.
        TraceCase{"c!", ZOLT::PART_SYNC, R"(expr_identifier("c"); proc_sync(1))", 0},
        TraceCase{"system A < B;", ZOLT::PART_SYSTEM,
                  R"(process("A"); proc_priority_inc; process("B"); process_list_end)", 0}),
    velmor::test::RowNameBy{&TraceCase::text});

}  // namespace
