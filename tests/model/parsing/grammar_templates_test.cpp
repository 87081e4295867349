// Templates in model text: header, locations with invariants and rates,
// branchpoints, committed, urgent and initial locations, and edges with their
// label clauses; the error productions of each clause.

#include <gtest/gtest.h>

#include <algorithm>

#include "parse_support.h"

#include "row_name.h"

using namespace velmor_test;

namespace {

TEST(GrammarTemplates, WholeTemplateInOrder)
{
    Parse parsed = parse("process P(int &n) { clock x; state a { x <= 2 }, b; commit b; init a; "
                         "trans a -> b { guard x >= 1; sync c!; assign n++, x = 0; }, -> a { }; }",
                         ZOLT::PART_PROCESS);
    EXPECT_EQ(parsed.result, 0);
    EXPECT_TRUE(parsed.errors().empty());
    EXPECT_EQ(parsed.trace(),
              calls(R"(type_int(0); decl_parameter("n", true); proc_begin("P", true, "", ""); type_clock(0); )"
                    R"(type_duplicate; decl_var("x", false); type_pop; expr_identifier("x"); expr_nat(2); )"
                    R"(expr_binary(19); proc_location("a", true, false); proc_location("b", false, false); )"
                    R"(proc_location_commit("b"); proc_location_init("a"); proc_edge_begin("a", "b", true, ""); )"
                    R"(expr_identifier("x"); expr_nat(1); expr_binary(22); proc_guard; expr_identifier("c"); )"
                    R"(proc_sync(1); expr_identifier("n"); expr_post_increment; expr_identifier("x"); )"
                    R"(expr_nat(0); expr_assignment(89); expr_comma; proc_update; proc_edge_end("a", "b"); )"
                    R"(proc_edge_begin("a", "a", true, ""); proc_edge_end("a", "a"); proc_end)"));
    // The template opens with its header; an edge begins over source and
    // target and ends over everything up to its update.
    EXPECT_EQ(parsed.span(R"(proc_begin("P", true, "", ""))"), std::make_pair(0, 19));
    EXPECT_EQ(parsed.span(R"(proc_edge_begin("a", "b", true, ""))"), std::make_pair(76, 82));
    EXPECT_EQ(parsed.span(R"(proc_edge_end("a", "b"))"), std::make_pair(76, 126));
    EXPECT_EQ(parsed.span(R"(proc_location("a", true, false))"), std::make_pair(35, 47));
    EXPECT_EQ(parsed.span(R"(proc_location_init("a"))"), std::make_pair(62, 69));
    EXPECT_EQ(parsed.span("proc_end").second, 141);
}

struct TraceCase
{
    const char* body;      ///< inside «process P() { ... }»
    const char* expected;  ///< calls between proc_begin and proc_end, "; " between them
    int errors;
};

void PrintTo(const TraceCase& c, std::ostream* os) { *os << c.body; }

class TemplateTrace : public testing::TestWithParam<TraceCase> {};

TEST_P(TemplateTrace, CallsInOrder)
{
    const TraceCase& c = GetParam();
    Parse parsed = parse(std::string{"process P() { "} + c.body + " }", ZOLT::PART_PROCESS, {"id_t"});
    auto trace = parsed.trace();
    ASSERT_GE(trace.size(), 2u);
    EXPECT_EQ(trace.front(), R"(proc_begin("P", true, "", ""))");
    EXPECT_EQ(trace.back(), "proc_end");
    EXPECT_EQ(std::vector<std::string>(trace.begin() + 1, trace.end() - 1), calls(c.expected));
    EXPECT_EQ(static_cast<int>(parsed.errors().size()), c.errors);
}

INSTANTIATE_TEST_SUITE_P(
    Grammar, TemplateTrace,
    testing::Values(
        TraceCase{"", "", 0},
        // Invariant and rate, the rate as a fraction.
        TraceCase{"state idle, wait { x <= 3; 2 }, slow { ; 1 : 4 }; init idle;",
                  R"(proc_location("idle", false, false); expr_identifier("x"); expr_nat(3); expr_binary(19); )"
                  R"(expr_nat(2); proc_location("wait", true, true); expr_nat(1); expr_nat(4); expr_binary(17); )"
                  R"(proc_location("slow", false, true); proc_location_init("idle"))",
                  0},
        // A bad invariant: the location is still declared, plainly.
        TraceCase{"state a { }, b; init a;",
                  R"(proc_location("a", false, false); proc_location("b", false, false); proc_location_init("a"))",
                  1},
        TraceCase{"state a, b; branchpoint c, d; urgent a; commit b; init a;",
                  R"(proc_location("a", false, false); proc_location("b", false, false); proc_branchpoint("c"); )"
                  R"(proc_branchpoint("d"); proc_location_urgent("a"); proc_location_commit("b"); )"
                  R"(proc_location_init("a"))",
                  0},
        // "urgent" before the locations is a type prefix, after them a clause.
        TraceCase{"urgent chan c; state a; urgent a; init a;",
                  R"(type_channel(2); type_duplicate; decl_var("c", false); type_pop; proc_location("a", false, false); )"
                  R"(proc_location_urgent("a"); proc_location_init("a"))",
                  0},
        // Edges without source leave from the last edge that named one.
        TraceCase{"state a; init a; trans a -> b { }, -> c { }, d -> e { }, -> f { };",
                  R"(proc_location("a", false, false); proc_location_init("a"); )"
                  R"(proc_edge_begin("a", "b", true, ""); proc_edge_end("a", "b"); )"
                  R"(proc_edge_begin("a", "c", true, ""); proc_edge_end("a", "c"); )"
                  R"(proc_edge_begin("d", "e", true, ""); proc_edge_end("d", "e"); )"
                  R"(proc_edge_begin("d", "f", true, ""); proc_edge_end("d", "f"))",
                  0},
        TraceCase{"state a; init a; trans a -u-> b { }, -u-> c { };",
                  R"(proc_location("a", false, false); proc_location_init("a"); )"
                  R"(proc_edge_begin("a", "b", false, ""); proc_edge_end("a", "b"); )"
                  R"(proc_edge_begin("a", "c", false, ""); proc_edge_end("a", "c"))",
                  0},
        // Every clause, in its order.
        TraceCase{"state a; init a; trans a -> b { select i : int[0,3], j : id_t; guard i < j; "
                  "sync c[i]?; assign x = 1, y = 2; probability 3; };",
                  R"(proc_location("a", false, false); proc_location_init("a"); proc_edge_begin("a", "b", true, ""); )"
                  R"(expr_nat(0); expr_nat(3); type_bounded_int(0); proc_select("i"); type_name(0, "id_t"); )"
                  R"(proc_select("j"); expr_identifier("i"); expr_identifier("j"); expr_binary(18); proc_guard; )"
                  R"(expr_identifier("c"); expr_identifier("i"); expr_array; proc_sync(0); expr_identifier("x"); )"
                  R"(expr_nat(1); expr_assignment(89); expr_identifier("y"); expr_nat(2); expr_assignment(89); )"
                  R"(expr_comma; proc_update; expr_nat(3); proc_prob; proc_edge_end("a", "b"))",
                  0},
        TraceCase{"state a; init a; trans a -> b { sync c; };",
                  R"(proc_location("a", false, false); proc_location_init("a"); proc_edge_begin("a", "b", true, ""); )"
                  R"(expr_identifier("c"); proc_sync(2); proc_edge_end("a", "b"))",
                  0},
        // Text after a good guard is skipped; the first expression stays the guard.
        TraceCase{"state a; init a; trans a -> b { guard x > 1, y < 2; };",
                  R"(proc_location("a", false, false); proc_location_init("a"); proc_edge_begin("a", "b", true, ""); )"
                  R"(expr_identifier("x"); expr_nat(1); expr_binary(23); proc_guard; proc_edge_end("a", "b"))",
                  1},
        // Text between the channel and its mark is skipped.
        TraceCase{"state a; init a; trans a -> b { sync c d!; };",
                  R"(proc_location("a", false, false); proc_location_init("a"); proc_edge_begin("a", "b", true, ""); )"
                  R"(expr_identifier("c"); proc_sync(1); proc_edge_end("a", "b"))",
                  1},
        // A bad update is dropped up to its ";".
        TraceCase{"state a; init a; trans a -> b { assign x = ; };",
                  R"(proc_location("a", false, false); proc_location_init("a"); proc_edge_begin("a", "b", true, ""); )"
                  R"(expr_identifier("x"); proc_edge_end("a", "b"))",
                  1},
        // Only edges that name their source have a probability: the list is
        // skipped, the first edge stays open in the builder's hands.
        TraceCase{"state a; init a; trans a -> b { }, -> c { probability 1; };",
                  R"(proc_location("a", false, false); proc_location_init("a"); proc_edge_begin("a", "b", true, ""); )"
                  R"(proc_edge_end("a", "b"); proc_edge_begin("a", "c", true, ""))",
                  1},
        // Clauses out of order.
        TraceCase{"state a; init a; trans a -> b { guard g; select i : int; };",
                  R"(proc_location("a", false, false); proc_location_init("a"); proc_edge_begin("a", "b", true, ""); )"
                  R"(expr_identifier("g"); proc_guard)",
                  1},
        TraceCase{"state a; init a; trans -> b { };",
                  R"(proc_location("a", false, false); proc_location_init("a"))", 1},
        // A bad clause list is skipped up to its ";"; the names before the
        // error keep their calls.
        TraceCase{"state a, b; commit a, 3; init a;",
                  R"(proc_location("a", false, false); proc_location("b", false, false); )"
                  R"(proc_location_commit("a"); proc_location_init("a"))",
                  1},
        // A missing init clause: skipped up to the next ";".
        TraceCase{"state a; trans a -> a { };", R"(proc_location("a", false, false))", 1}),
    velmor::test::RowNameBy{&TraceCase::body});

TEST(GrammarTemplates, BodyWithoutLocationsIsNotClosedByTheTemplate)
{
    // No error production of the body covers a missing "state" clause: the
    // parse fails and the template is not closed.
    Parse parsed = parse("process P() { int x; }", ZOLT::PART_PROCESS);
    EXPECT_EQ(parsed.result, -1);
    ASSERT_EQ(parsed.errors().size(), 1u);
    EXPECT_EQ(parsed.errors()[0].message, "$syntax_error: $unexpected '}'");
    auto trace = parsed.trace();
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "proc_end"), 0);
}

TEST(GrammarTemplates, RejectedEdgeStillGetsItsLabelsAndEnd)
{
    Parse parsed;
    parsed.builder.hook = [](const std::string& operation) {
        if (operation == "proc_edge_begin")
            throw ZOLT::TypeException{"$No_such_location_or_branchpoint_(source)"};
    };
    parsed.result = ZOLT::parse_model_part("process P() { state a; init a; trans z -> a { guard g; }; }",
                                           &parsed.builder, true, ZOLT::PART_PROCESS, "");
    EXPECT_EQ(parsed.result, 0);
    ASSERT_EQ(parsed.errors().size(), 1u);
    EXPECT_EQ(parsed.errors()[0].message, "$No_such_location_or_branchpoint_(source)");
    EXPECT_EQ(parsed.errors()[0].first - parsed.origin(), 37);  // over "z -> a"
    EXPECT_EQ(parsed.errors()[0].last - parsed.origin(), 43);
    auto trace = parsed.trace();
    EXPECT_EQ(std::vector<std::string>(trace.end() - 4, trace.end()),
              calls(R"(expr_identifier("g"); proc_guard; proc_edge_end("z", "a"); proc_end)"));
}

TEST(GrammarTemplates, TemplatesAreDeclarations)
{
    // A template among global declarations, with a function of its own.
    Parse parsed = parse("int n; process P() { int f() { return n; } state s; init s; } bool b;",
                         ZOLT::PART_DECLARATIONS);
    EXPECT_EQ(parsed.result, 0);
    EXPECT_TRUE(parsed.errors().empty());
    auto trace = parsed.trace();
    EXPECT_EQ(trace.back(), "type_pop");
    EXPECT_NE(std::find(trace.begin(), trace.end(), R"(decl_func_begin("f"))"), trace.end());
    EXPECT_NE(std::find(trace.begin(), trace.end(), "proc_end"), trace.end());
}

}  // namespace
