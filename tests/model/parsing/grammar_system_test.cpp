// The whole model text and the system: instantiations, the system line with
// process priorities, channel priorities, progress measures, Gantt charts,
// dynamic templates, updates around transitions and query blocks.

#include <gtest/gtest.h>

#include <algorithm>

#include "model/parsing/abstract_builder.h"
#include "parse_support.h"

#include "row_name.h"

using namespace velmor_test;

namespace {

// Parses model texts into a recording builder and compares the recorded calls, source spans, error
// counts and results with expected ones. One long text covers the constructs together, a table
// covers short variants and mistakes, and further tests compare the kinds of model part. The last
// tests install a hook that throws from a chosen builder operation, to pin which refusals become
// reported errors and which leave the parse as exceptions. Calls come in the order the grammar
// reduces the text, so operands precede their operator.
TEST(GrammarSystem, ModelTextWithEverySystemConstruct)
{
    // The literals join into one text of 284 characters, and the spans below count from its start;
    // a change here moves all spans behind it.
    Parse parsed = parse("chan priority a, b[1] < default < c; P1 = P(1, true); Q(const int i) = P(i, true); "
                         "dynamic Job(int id, bool first); before_update { x = 0 } after_update { y++, z = 1 } "
                         "system A, B < K; progress { x; b : y; } "
                         "gantt { G(i : int[0,2]) : busy[i] -> 1, for (j : int[0,3]) v[i] == j -> j; }",
                         ZOLT::PART_DOCUMENT);
    EXPECT_EQ(parsed.result, 0);
    EXPECT_TRUE(parsed.errors().empty());
    // The instantiation calls carry counts: Q has one parameter and passes two arguments, hence
    // ("Q", 1, "P") and a final 2. A gantt entry without "for" has its expressions recorded before
    // gantt_entry_begin, while one with "for" opens first and then adds its selection. Only the
    // "<" between B and K gives proc_priority_inc; the comma between A and B gives no call.
    EXPECT_EQ(parsed.trace(),
              calls(R"(expr_identifier("a"); chan_priority_begin; expr_identifier("b"); expr_nat(1); expr_array; )"
                    R"(chan_priority_add(','); chan_priority_default; chan_priority_add('<'); expr_identifier("c"); )"
                    R"(chan_priority_add('<'); instantiation_begin("P1", 0, "P"); expr_nat(1); expr_true; )"
                    R"(instantiation_end("P1", 0, "P", 2); type_int(1); decl_parameter("i", false); )"
                    R"(instantiation_begin("Q", 1, "P"); expr_identifier("i"); expr_true; )"
                    R"(instantiation_end("Q", 1, "P", 2); type_int(0); decl_parameter("id", false); type_bool(0); )"
                    R"(decl_parameter("first", false); decl_dynamic_template("Job"); expr_identifier("x"); )"
                    R"(expr_nat(0); expr_assignment(89); before_update; expr_identifier("y"); expr_post_increment; )"
                    R"(expr_identifier("z"); expr_nat(1); expr_assignment(89); expr_comma; after_update; )"
                    R"(process("A"); process("B"); proc_priority_inc; process("K"); process_list_end; )"
                    R"(expr_identifier("x"); decl_progress(false); expr_identifier("b"); expr_identifier("y"); )"
                    R"(decl_progress(true); gantt_decl_begin("G"); expr_nat(0); expr_nat(2); type_bounded_int(0); )"
                    R"(gantt_decl_select("i"); expr_identifier("busy"); expr_identifier("i"); expr_array; expr_nat(1); )"
                    R"(gantt_entry_begin; gantt_entry_end; gantt_entry_begin; expr_nat(0); expr_nat(3); )"
                    R"(type_bounded_int(0); gantt_entry_select("j"); expr_identifier("v"); expr_identifier("i"); )"
                    R"(expr_array; expr_identifier("j"); expr_binary(20); expr_identifier("j"); gantt_entry_end; )"
                    R"(gantt_decl_end; done)"));
    // Two calls have this text; the span is that of the first, "a, b[1] < default". The second
    // would have to reach the c at 34.
    EXPECT_EQ(parsed.span("chan_priority_add('<')"), std::make_pair(14, 31));
    // At the begin call only "P1 = P" has been covered; the arguments follow it.
    EXPECT_EQ(parsed.span(R"(instantiation_begin("P1", 0, "P"))"), std::make_pair(37, 43));
    // The end call starts at the same place and takes in the closing ";" at 52.
    EXPECT_EQ(parsed.span(R"(instantiation_end("P1", 0, "P", 2))"), std::make_pair(37, 53));
    // Here the ";" at 114 is left out, unlike for an instantiation.
    EXPECT_EQ(parsed.span(R"(decl_dynamic_template("Job"))"), std::make_pair(83, 114));
    EXPECT_EQ(parsed.span("process_list_end"), std::make_pair(168, 174));  // "system"
    EXPECT_EQ(parsed.span(R"(process("K"))"), std::make_pair(182, 183));
    // The span holds "b : y", guard and measure, without the ";". The argument is true because a
    // guard is given; the plain "x;" is recorded with false.
    EXPECT_EQ(parsed.span("decl_progress(true)"), std::make_pair(199, 204));
    // Runs from the name G through the last entry and stops before the ";" at 281.
    EXPECT_EQ(parsed.span("gantt_decl_end"), std::make_pair(216, 281));
    // Only the end is pinned: it equals the length of the text.
    EXPECT_EQ(parsed.span("done").second, 284);
}

// One row of the table: a model text, the full call list it must produce, and the number of
// errors. Only the number is compared, so messages and positions are not covered here.
struct TraceCase
{
    const char* text;
    const char* expected;  ///< calls separated by "; "
    int errors;
    // Rows that recover from an error keep the default; those where the parse fails give -1
    // explicitly.
    int result = 0;
};

// GoogleTest finds this overload through the namespace of TraceCase and prints the model text for
// a parameter instead of its raw bytes.
void PrintTo(const TraceCase& c, std::ostream* os) { *os << c.text; }

class ModelTextTrace : public testing::TestWithParam<TraceCase> {};

// Checks the trace even when the parse fails, so the calls made before the failure are pinned too.
TEST_P(ModelTextTrace, CallsInOrder)
{
    const TraceCase& c = GetParam();
    Parse parsed = parse(c.text, ZOLT::PART_DOCUMENT);
    EXPECT_EQ(parsed.trace(), calls(c.expected));
    EXPECT_EQ(static_cast<int>(parsed.errors().size()), c.errors);
    EXPECT_EQ(parsed.result, c.result);
}

// In these rows "done" ends the trace exactly when the result is 0. Recovery can drop a
// declaration and keep later calls: "P1 = P;" gives no instantiation calls, yet process("P1") is
// still recorded.
INSTANTIATE_TEST_SUITE_P(
    Grammar, ModelTextTrace,
    testing::Values(
        TraceCase{"system P;", R"(process("P"); process_list_end; done)", 0},
        TraceCase{"system A < B < K;",
                  R"(process("A"); proc_priority_inc; process("B"); proc_priority_inc; process("K"); )"
                  R"(process_list_end; done)",
                  0},
        // The error production still ends the process list.
        TraceCase{"system ;", "process_list_end; done", 1},
        TraceCase{"system A, 3;", R"(process("A"); process_list_end; done)", 1},
        // The system line is required.
        TraceCase{"int x;", R"(type_int(0); type_duplicate; decl_var("x", false); type_pop)", 1, -1},
        // Nothing is declared after it.
        TraceCase{"system P; int y;", R"(process("P"); process_list_end; done)", 1, -1},
        TraceCase{"P1 := P(); system P1;",
                  R"(instantiation_begin("P1", 0, "P"); instantiation_end("P1", 0, "P", 0); process("P1"); )"
                  R"(process_list_end; done)",
                  0},
        TraceCase{"Q() = P(1); system Q;",
                  R"(instantiation_begin("Q", 0, "P"); expr_nat(1); instantiation_end("Q", 0, "P", 1); )"
                  R"(process("Q"); process_list_end; done)",
                  0},
        // The parentheses after the template name are required.
        TraceCase{"P1 = P; system P1;", R"(process("P1"); process_list_end; done)", 1},
        TraceCase{"chan priority default; system P;",
                  R"(chan_priority_default; chan_priority_begin; process("P"); process_list_end; done)", 0},
        // A channel element is a name with indices, nothing else.
        TraceCase{"chan priority a + b; system P;",
                  R"(expr_identifier("a"); chan_priority_begin; process("P"); process_list_end; done)", 1},
        TraceCase{"system P; progress { }", R"(process("P"); process_list_end; done)", 0},
        TraceCase{"system P; progress { a : b : c; }",
                  R"(process("P"); process_list_end; expr_identifier("a"); expr_identifier("b"))", 1, -1},
        // The updates around transitions end with their brace.
        TraceCase{"before_update { x = 1 }; system P;",
                  R"(expr_identifier("x"); expr_nat(1); expr_assignment(89); before_update; process("P"); )"
                  R"(process_list_end; done)",
                  1},
        TraceCase{"before_update { } system P;", "", 1, -1},
        TraceCase{"dynamic Job(int &id); system P;",
                  R"(type_int(0); decl_parameter("id", true); decl_dynamic_template("Job"); process("P"); )"
                  R"(process_list_end; done)",
                  0},
        // A bad query block: the parser resumes after its brace.
        TraceCase{"system P; query { E<> } query { E<> q }",
                  R"(process("P"); process_list_end; expr_identifier("q"); expr_unary(100); property; done)", 1},
        // The query block reads the property grammar in the model mode: the
        // words of the property mode are names there.
        TraceCase{"system P; query { A[] (deadlock and A<> sup) }",
                  R"(process("P"); process_list_end; expr_identifier("deadlock"); expr_identifier("sup"); )"
                  R"(expr_unary(102); expr_binary(10); expr_unary(103); property; done)",
                  0}),
    velmor::test::RowNameBy{&TraceCase::text});

// This part takes instantiations and variable declarations side by side, needs no system line and
// records no "done".
TEST(GrammarSystem, InstantiationTextIsADeclarationList)
{
    Parse parsed = parse("P1 = P(1); P2 = P(2); int v;", ZOLT::PART_INSTANTIATION);
    EXPECT_EQ(parsed.result, 0);
    EXPECT_EQ(parsed.trace(),
              calls(R"(instantiation_begin("P1", 0, "P"); expr_nat(1); instantiation_end("P1", 0, "P", 1); )"
                    R"(instantiation_begin("P2", 0, "P"); expr_nat(2); instantiation_end("P2", 0, "P", 1); )"
                    R"(type_int(0); type_duplicate; decl_var("v", false); type_pop)"));
}

// The same constructs as in a whole document are accepted, but the closing call is absent.
TEST(GrammarSystem, SystemTextIsAModelTextWithoutDone)
{
    Parse parsed = parse("int x; P1 = P(); system P1; progress { x; } gantt { G : a -> 1; } query { E<> x }",
                         ZOLT::PART_SYSTEM);
    EXPECT_EQ(parsed.result, 0);
    EXPECT_TRUE(parsed.errors().empty());
    auto trace = parsed.trace();
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "done"), 0);
    // The query block comes last in the text, so its property call must be the final one.
    EXPECT_EQ(trace.back(), "property");
    EXPECT_NE(std::find(trace.begin(), trace.end(), "gantt_decl_end"), trace.end());
    EXPECT_NE(std::find(trace.begin(), trace.end(), "decl_progress(false)"), trace.end());
}

/// A builder of models: like the document builder, it takes no properties.
Parse parseModelRefusingProperties(const std::string& text, ZOLT::model_part_t part)
{
    // Built by hand rather than through parse(), because the hook has to be in place before
    // parsing starts.
    Parse parsed;
    // The hook receives the operation's name and lets all but "property" pass.
    parsed.builder.hook = [](const std::string& operation) {
        if (operation == "property")
            throw ZOLT::NotSupportedException{operation};
    };
    parsed.result = ZOLT::parse_model_part(text.c_str(), &parsed.builder, true, part, "");
    return parsed;
}

TEST(GrammarSystem, QueryBlockRefusedByTheBuilderIsAModelError)
{
    // The refusal does not leave the parse: it is reported at the block, and
    // the rest of the model is read.
    const std::string text = "system P; query { E<> p } query { A[] q } ";
    // Both parts must report the refusals alike; they differ only in the final "done".
    for (auto part : {ZOLT::PART_DOCUMENT, ZOLT::PART_SYSTEM}) {
        Parse parsed = parseModelRefusingProperties(text, part);
        // A refused block counts as an error but not as a failed parse.
        EXPECT_EQ(parsed.result, 0);
        // Must stop the test on a mismatch, since the lines below index both errors.
        ASSERT_EQ(parsed.errors().size(), 2u);
        EXPECT_EQ(parsed.errors()[0].message, "property is not supported");
        EXPECT_EQ(parsed.errors()[0].first - parsed.origin(), 10);  // the whole first block
        EXPECT_EQ(parsed.errors()[0].last - parsed.origin(), 25);
        // The second block is reported separately, from its "query" at 26 to just after its brace
        // at 40, which shows that parsing went on after the first refusal.
        EXPECT_EQ(parsed.errors()[1].first - parsed.origin(), 26);
        EXPECT_EQ(parsed.errors()[1].last - parsed.origin(), 41);
        auto trace = parsed.trace();
        EXPECT_EQ(std::count(trace.begin(), trace.end(), "done"), part == ZOLT::PART_DOCUMENT ? 1 : 0);
    }
}

// Only a refusal inside a query block is turned into an error; the same exception type from
// another operation reaches the caller.
TEST(GrammarSystem, RefusedOperationsOutsideQueryBlocksStillEndTheParse)
{
    Parse parsed;
    // Refuses "process", which is called for the system line before the query block is reached.
    parsed.builder.hook = [](const std::string& operation) {
        if (operation == "process")
            throw ZOLT::NotSupportedException{operation};
    };
    EXPECT_THROW(ZOLT::parse_model_part("system P; query { E<> p }", &parsed.builder, true,
                                        ZOLT::PART_DOCUMENT, ""),
                 ZOLT::NotSupportedException);

    // A property text has no query block: the refusal passes through.
    RecordingBuilder properties;
    // Refuses the same operation as the query block test, so the differing outcome comes from the
    // entry point and not from the builder.
    properties.hook = [](const std::string& operation) {
        if (operation == "property")
            throw ZOLT::NotSupportedException{operation};
    };
    EXPECT_THROW(ZOLT::parse_property_buffer("E<> p", &properties, ""), ZOLT::NotSupportedException);
}

}  // namespace
