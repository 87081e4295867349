// Every start token over a small text: the nonterminal it enters and the calls
// of its start rule; empty texts; the parts of sequence charts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "parse_support.h"

#include "row_name.h"

using namespace velmor_test;

namespace {

// A row pairs a small text and the start token it is read with (part) with the builder calls that
// must come out. INSTANTIATE_TEST_SUITE_P feeds the rows to EntersItsNonterminal, which parses the
// text, demands a clean result and compares the recorded calls in order. The plain tests below
// take the cases that do not fit a row: empty texts, whole models with their prelude, files, and
// recovery after an error.
struct PartCase
{
    const char* name;
    ZOLT::model_part_t part;
    // Chooses between the two syntaxes the parser accepts, so one part can appear in two rows. The
    // comma in InvariantOld, "x <= 1, y <= 2", ends in expr_binary(10), the call that "&&" gives
    // in GuardNew, while the comma in ExpressionListNew gives expr_comma.
    bool newSyntax;
    const char* text;
    const char* expected;  ///< calls separated by "; "
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PartCase. Without it a failing row would be shown as raw bytes.
void PrintTo(const PartCase& c, std::ostream* os)
{
    *os << c.name << ": " << c.text;
}

class StartToken : public testing::TestWithParam<PartCase> {};

TEST_P(StartToken, EntersItsNonterminal)
{
    const PartCase& c = GetParam();
    // The third argument gives parse the name id_t, which the SelectNew row needs as a type: "i :
    // id_t" is expected to start with type_name(0, "id_t").
    Parse parsed = parse(c.text, c.part, {"id_t"}, c.newSyntax);
    EXPECT_EQ(parsed.result, 0);
    // The streamed message is evaluated only when the check fails, and then errors() has at least
    // one element, so index 0 is valid.
    EXPECT_TRUE(parsed.errors().empty()) << parsed.errors()[0].message;
    // The whole sequence is compared, so an extra, missing or reordered call fails the row, as
    // does a changed number inside a call.
    EXPECT_EQ(parsed.trace(), calls(c.expected));
}

// Expected calls are in postfix order, operands before their operator: "x <= 2" gives
// expr_identifier("x"), expr_nat(2), expr_binary(19). Long lists are split into adjacent literals
// that the compiler joins, so a piece that is continued must end in "; " or two calls would run
// together. Rows with the same text show what the token adds: "system P;" ends in done for
// PART_DOCUMENT but stops at process_list_end for PART_SYSTEM. The generator passed last must
// produce unique test names, which GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(
    Grammar, StartToken,
    testing::Values(
        PartCase{"DocumentNew", ZOLT::PART_DOCUMENT, true, "system P;", R"(process("P"); process_list_end; done)"},
        PartCase{"DeclarationsNew", ZOLT::PART_DECLARATIONS, true, "int x;",
                 R"(type_int(0); type_duplicate; decl_var("x", false); type_pop)"},
        PartCase{"LocalDeclarationsNew", ZOLT::PART_LOCAL_DECLARATIONS, true, "void f() { }",
                 R"(type_void; decl_func_begin("f"); decl_func_end)"},
        PartCase{"InstantiationNew", ZOLT::PART_INSTANTIATION, true, "P1 = P();",
                 R"(instantiation_begin("P1", 0, "P"); instantiation_end("P1", 0, "P", 0))"},
        PartCase{"SystemNew", ZOLT::PART_SYSTEM, true, "system P;", R"(process("P"); process_list_end)"},
        PartCase{"ParametersNew", ZOLT::PART_PARAMETERS, true, "int &a, int b[2]",
                 R"(type_int(0); decl_parameter("a", true); type_int(0); expr_nat(2); type_array_of_size(0); )"
                 R"(decl_parameter("b", false))"},
        PartCase{"InvariantNew", ZOLT::PART_INVARIANT, true, "x <= 2",
                 R"(expr_identifier("x"); expr_nat(2); expr_binary(19))"},
        PartCase{"ExponentialRateNew",
                 ZOLT::PART_EXPONENTIAL_RATE, true, "1 : 2", "expr_nat(1); expr_nat(2); expr_binary(17)"},
        PartCase{"SelectNew", ZOLT::PART_SELECT, true, "i : id_t, j : int[0,3]",
                 R"(type_name(0, "id_t"); proc_select("i"); expr_nat(0); expr_nat(3); type_bounded_int(0); )"
                 R"(proc_select("j"))"},
        PartCase{"GuardNew", ZOLT::PART_GUARD, true, "x > 1 && y",
                 R"(expr_identifier("x"); expr_nat(1); expr_binary(23); expr_identifier("y"); expr_binary(10); )"
                 R"(proc_guard)"},
        PartCase{"SyncNew", ZOLT::PART_SYNC, true, "c[i]?",
                 R"(expr_identifier("c"); expr_identifier("i"); expr_array; proc_sync(0))"},
        PartCase{"AssignNew", ZOLT::PART_ASSIGN, true, "x = 1, y++",
                 R"(expr_identifier("x"); expr_nat(1); expr_assignment(89); expr_identifier("y"); )"
                 R"(expr_post_increment; expr_comma; proc_update)"},
        PartCase{"ExpressionNew",
                 ZOLT::PART_EXPRESSION, true, "a + 1", R"(expr_identifier("a"); expr_nat(1); expr_binary(0))"},
        PartCase{"ExpressionListNew", ZOLT::PART_EXPRESSION_LIST, true, "a, b",
                 R"(expr_identifier("a"); expr_identifier("b"); expr_comma)"},
        PartCase{"PropertyNew",
                 ZOLT::PART_PROPERTY, true, "A[] ok", R"(expr_identifier("ok"); expr_unary(103); property)"},
        PartCase{"ProcessNew",
                 ZOLT::PART_PROCESS, true, "process P() { }", R"(proc_begin("P", true, "", ""); proc_end)"},
        PartCase{"ProbabilityNew", ZOLT::PART_PROBABILITY, true, "w + 1",
                 R"(expr_identifier("w"); expr_nat(1); expr_binary(0); proc_prob)"},
        PartCase{"InstanceLineWithArgumentsNew", ZOLT::PART_INSTANCE_LINE, true, "Train(1)",
                 R"(instance_name_begin("Train"); expr_nat(1); instance_name_end("Train", 1))"},
        PartCase{"InstanceLineBareNew", ZOLT::PART_INSTANCE_LINE, true, "Gate", R"(instance_name("Gate", false))"},
        PartCase{"InstanceLineEmptyArgumentsNew", ZOLT::PART_INSTANCE_LINE, true, "Gate()",
                 R"(instance_name_begin("Gate"); instance_name_end("Gate", 0))"},
        PartCase{"MessageNew",
                 ZOLT::PART_MESSAGE, true, "c[i]", R"(expr_identifier("c"); expr_identifier("i"); expr_array; )"
                                                  R"(proc_message(0))"},
        PartCase{"UpdateNew", ZOLT::PART_UPDATE, true, "x := 0, y := 1",
                 R"(expr_identifier("x"); expr_nat(0); expr_assignment(89); expr_identifier("y"); expr_nat(1); )"
                 R"(expr_assignment(89); expr_comma; proc_LSC_update)"},
        PartCase{"ConditionNew", ZOLT::PART_CONDITION, true, "x > 0 && ok",
                 R"(expr_identifier("x"); expr_nat(0); expr_binary(23); expr_identifier("ok"); expr_binary(10); )"
                 R"(proc_condition)"},
        PartCase{"DocumentOld", ZOLT::PART_DOCUMENT, false, "system P;", R"(process("P"); process_list_end; done)"},
        PartCase{"DeclarationsOld", ZOLT::PART_DECLARATIONS, false, "const N = 1;",
                 R"(type_int(1); type_duplicate; expr_nat(1); decl_var("N", true); type_pop)"},
        PartCase{"LocalDeclarationsOld", ZOLT::PART_LOCAL_DECLARATIONS, false, "int x;",
                 R"(type_int(0); type_duplicate; decl_var("x", false); type_pop)"},
        PartCase{"InstantiationOld", ZOLT::PART_INSTANTIATION, false, "P1 := P();",
                 R"(instantiation_begin("P1", 0, "P"); instantiation_end("P1", 0, "P", 0))"},
        PartCase{"ParametersOld",
                 ZOLT::PART_PARAMETERS, false, "const K", R"(type_int(1); decl_parameter("K", false))"},
        PartCase{"InvariantOld", ZOLT::PART_INVARIANT, false, "x <= 1, y <= 2",
                 R"(expr_identifier("x"); expr_nat(1); expr_binary(19); expr_identifier("y"); expr_nat(2); )"
                 R"(expr_binary(19); expr_binary(10))"},
        PartCase{"GuardOld", ZOLT::PART_GUARD, false, "x", R"(expr_identifier("x"); proc_guard)"},
        PartCase{"AssignOld",
                 ZOLT::PART_ASSIGN, false, "x := 1", R"(expr_identifier("x"); expr_nat(1); expr_assignment(89); )"
                                                     R"(proc_update)"},
        PartCase{"ExponentialRateOld", ZOLT::PART_EXPONENTIAL_RATE, false, "3", "expr_nat(3)"},
        PartCase{"ProcessOld",
                 ZOLT::PART_PROCESS, false, "process P() { }", R"(proc_begin("P", true, "", ""); proc_end)"}),
    velmor::test::RowName{});

TEST(GrammarStartTokens, EmptyTextsWhereTheNonterminalMayBeEmpty)
{
    using ZOLT::model_part_t;
    // Together with the rejected list this covers the parts used in the rows above, so a new start
    // token belongs in one of the two lists.
    const model_part_t accepted[] = {ZOLT::PART_DECLARATIONS, ZOLT::PART_LOCAL_DECLARATIONS,
                                     ZOLT::PART_INSTANTIATION, ZOLT::PART_PROPERTY};
    for (auto part : accepted) {
        // Both syntaxes must accept the empty text. The rejected parts below are tried once, with
        // the default syntax of parse.
        for (bool newSyntax : {true, false}) {
            Parse parsed = parse("", part, {}, newSyntax);
            EXPECT_EQ(parsed.result, 0) << part << " " << newSyntax;
            // Success on an empty text also means silence: the builder receives no call, not even
            // a closing one.
            EXPECT_TRUE(parsed.trace().empty());
        }
    }
    const model_part_t rejected[] = {ZOLT::PART_DOCUMENT,      ZOLT::PART_SYSTEM,      ZOLT::PART_PARAMETERS,
                                     ZOLT::PART_INVARIANT,     ZOLT::PART_SELECT,      ZOLT::PART_GUARD,
                                     ZOLT::PART_SYNC,          ZOLT::PART_ASSIGN,      ZOLT::PART_EXPRESSION,
                                     ZOLT::PART_PROCESS,       ZOLT::PART_PROBABILITY, ZOLT::PART_INSTANCE_LINE,
                                     ZOLT::PART_MESSAGE,       ZOLT::PART_UPDATE,      ZOLT::PART_CONDITION,
                                     ZOLT::PART_EXPRESSION_LIST, ZOLT::PART_EXPONENTIAL_RATE};
    for (auto part : rejected) {
        Parse parsed = parse("", part);
        EXPECT_EQ(parsed.result, -1) << part;
        // Guards the index on the next line. ASSERT leaves the test function, so one failing part
        // also keeps the later parts in the list from being tried.
        ASSERT_EQ(parsed.errors().size(), 1u) << part;
        // rfind with position 0 can match only at the start of the string, which makes this a
        // prefix test. The rest of the message is left open.
        EXPECT_EQ(parsed.errors()[0].message.rfind("$syntax_error: $unexpected end of file", 0), 0u) << part;
        EXPECT_TRUE(parsed.trace().empty()) << part;
    }
}

TEST(GrammarStartTokens, WholeModelTextReadsThePreludeThenTheModel)
{
    // A separate recorder for each of the three parses keeps their calls apart.
    RecordingBuilder builder;
    EXPECT_EQ(ZOLT::parse_model_text_buffer("system P;", &builder, true), 0);
    // Keeping the trace in a local lets both iterators below come from the same container. Only
    // its last three calls are compared, because the calls made for the prelude come before them.
    auto trace = builder.trace();
    EXPECT_EQ(std::vector<std::string>(trace.end() - 3, trace.end()),
              calls(R"(process("P"); process_list_end; done)"));

    RecordingBuilder old;
    EXPECT_EQ(ZOLT::parse_model_text_buffer("int x; system P;", &old, false), 0);
    EXPECT_EQ(old.trace().back(), "done");

    RecordingBuilder missing;
    // The text "int x;" is complete for PART_DECLARATIONS, but a whole model also needs its system
    // line, so the result is -1.
    EXPECT_EQ(ZOLT::parse_model_text_buffer("int x;", &missing, true), -1);
}

TEST(GrammarStartTokens, FilesAreReadLikeBuffers)
{
    FILE* model = std::tmpfile();
    // tmpfile returns null when no file can be created, and the writes below need a valid stream.
    ASSERT_NE(model, nullptr);
    std::fputs("process P() { state a; init a; }\nP1 = P();\nsystem P1;\n", model);
    // Writing leaves the position at the end of the text. Without the rewind the parser would
    // start there, and C also requires a repositioning or flush between writing to a stream and
    // reading from it.
    std::rewind(model);
    RecordingBuilder builder;
    EXPECT_EQ(ZOLT::parse_model_text_file(model, &builder, true), 0);
    EXPECT_EQ(builder.trace().back(), "done");
    EXPECT_TRUE(builder.errors.empty());
    // The test owns the stream and closes it, so the parser has to leave it open. Closing also
    // removes the temporary file.
    std::fclose(model);

    FILE* queries = std::tmpfile();
    ASSERT_NE(queries, nullptr);
    std::fputs("E<> p\nA[] q\n", queries);
    std::rewind(queries);
    RecordingBuilder properties;
    EXPECT_EQ(ZOLT::parse_property_file(queries, &properties), 0);
    auto trace = properties.trace();
    // One property call per query: the two lines of the file must be read as two queries, not
    // merged or cut off after the first.
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "property"), 2);
    std::fclose(queries);
}

TEST(GrammarStartTokens, MessageLabelRecoversToGiveTheChannel)
{
    // The marks "!" and "?" belong to edges: after the error the message still
    // receives its channel.
    Parse parsed = parse("c!", ZOLT::PART_MESSAGE);
    // The mark is reported once, and the recovery must not add further errors. ASSERT also
    // protects the index below.
    ASSERT_EQ(parsed.errors().size(), 1u);
    EXPECT_EQ(parsed.errors()[0].message, "$syntax_error: $unexpected T_EXCLAM");
    EXPECT_EQ(parsed.trace(), calls(R"(expr_identifier("c"); proc_message(0))"));
    // Spans are start and end offsets with the end excluded, so (0, 1) covers "c" and leaves out
    // the mark at offset 1.
    EXPECT_EQ(parsed.span("proc_message(0)"), std::make_pair(0, 1));
}

}  // namespace
