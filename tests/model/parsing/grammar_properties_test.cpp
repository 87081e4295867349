// Property texts: lines of properties, symbolic and bound queries, scenarios,
// strategy qualifiers, statistical and MITL properties, control, learning and
// strategy forms; the spans the builder receives and the expectations.

#include <gtest/gtest.h>

#include "parse_support.h"

#include "row_name.h"

using namespace velmor_test;

namespace {

// One row of the property tables, shared by the three instantiations below. A plain valid query
// needs just the text and its calls.
struct TraceCase
{
    // May hold several properties, because a newline separates them.
    const char* text;
    // Empty for texts without a property, such as comments only, and for errors that come before
    // the first call.
    const char* expected;  ///< calls separated by "; "
    int errors = 0;        ///< number of reported errors
    // Goes with errors: a row can have one error and still 0 when the parser resumed after a
    // bracket.
    int result = 0;        ///< -1: a syntax error ended the parse
};

// Shows the query itself in GoogleTest's failure output.
void PrintTo(const TraceCase& c, std::ostream* os) { *os << c.text; }

class PropertyTrace : public testing::TestWithParam<TraceCase> {};

// Compares calls, result and error count for each row. The trace is checked for failing rows too,
// which pins how much of a broken query has already reached the builder.
TEST_P(PropertyTrace, CallsInOrder)
{
    const TraceCase& c = GetParam();
    // Uses the property reader, not the model entry; newlines and words such as "deadlock" are
    // read differently there, as a later test shows.
    Parse parsed = parseProperty(c.text);
    EXPECT_EQ(parsed.trace(), calls(c.expected));
    EXPECT_EQ(parsed.result, c.result);
    EXPECT_EQ(static_cast<int>(parsed.errors().size()), c.errors);
}

// The formula is recorded before its path operator, and "property" closes each query. "sup: x" has
// no condition, so expr_true fills the place that "p" takes in "sup{p}: x, y"; both then give a
// list call with its length, 1 or 2, and a binary call. In "E<> p A[] q" the property is already
// recorded when the stray "A" ends the parse, so two properties remain next to the -1. In "inf: x
// under S" the subjection comes before the list is closed.
INSTANTIATE_TEST_SUITE_P(
    Symbolic, PropertyTrace,
    testing::Values(
        TraceCase{"", ""},
        TraceCase{"\n\n// only a comment\n/* and another */\n", ""},
        TraceCase{"E<> p\n\nA[] q\n",
                  R"(expr_identifier("p"); expr_unary(100); property; expr_identifier("q"); expr_unary(103); property)"},
        TraceCase{"E[] p\nA<> q\np --> q",
                  R"(expr_identifier("p"); expr_unary(101); property; expr_identifier("q"); expr_unary(102); property; )"
                  R"(expr_identifier("p"); expr_identifier("q"); expr_binary(104); property)"},
        // The operand reaches to the end of the property.
        TraceCase{"A[] x > 0 && y > 0",
                  R"(expr_identifier("x"); expr_nat(0); expr_binary(23); expr_identifier("y"); expr_nat(0); )"
                  R"(expr_binary(23); expr_binary(10); expr_unary(103); property)"},
        TraceCase{"A[] (p && A<> q)",
                  R"(expr_identifier("p"); expr_identifier("q"); expr_unary(102); expr_binary(10); expr_unary(103); )"
                  R"(property)"},
        TraceCase{"A[] (p and A<> q)",
                  R"(expr_identifier("p"); expr_identifier("q"); expr_unary(102); expr_binary(10); expr_unary(103); )"
                  R"(property)"},
        TraceCase{"A[p U q]\nA[p W q]",
                  R"(expr_identifier("p"); expr_identifier("q"); expr_binary(105); property; )"
                  R"(expr_identifier("p"); expr_identifier("q"); expr_binary(106); property)"},
        TraceCase{"E<> deadlock", "expr_deadlock; expr_unary(100); property"},
        TraceCase{"E<> p under S", R"(expr_identifier("p"); expr_unary(100); subjection("S"); property)"},
        // "A" and "E" are names except right before "[" at the start.
        TraceCase{"E<> A[1] > 0",
                  R"(expr_identifier("A"); expr_nat(1); expr_array; expr_nat(0); expr_binary(23); expr_unary(100); )"
                  R"(property)"},
        TraceCase{"sup: x", R"(expr_true; expr_identifier("x"); expr_nary(144, 1); expr_binary(130); property)"},
        TraceCase{"sup{p}: x, y",
                  R"(expr_identifier("p"); expr_identifier("x"); expr_identifier("y"); expr_nary(144, 2); )"
                  R"(expr_binary(130); property)"},
        TraceCase{"inf: x under S\nbounds{c}: y",
                  R"(expr_true; expr_identifier("x"); subjection("S"); expr_nary(144, 1); expr_binary(131); property; )"
                  R"(expr_identifier("c"); expr_identifier("y"); expr_nary(144, 1); expr_binary(132); property)"},
        TraceCase{"sat: chart", R"(scenario("chart"); expr_scenario("chart"); property)"},
        // Syntax errors end the parse; earlier lines stay recorded.
        TraceCase{"E<> p\nE<> p A[] q", R"(expr_identifier("p"); expr_unary(100); property; expr_identifier("p"); )"
                                        R"(expr_unary(100); property)", 1, -1},
        // Inside parentheses the parser resumes after the ")".
        TraceCase{"E<> (p &&\nq)", R"(expr_identifier("p"); expr_false; expr_unary(100); property)", 1},
        TraceCase{"A [] p", R"(expr_identifier("A"))", 1, -1},
        TraceCase{"A[ ] p", "", 1, -1},
        TraceCase{"A[1] --> q", "expr_nat(1)", 1, -1},
        TraceCase{"E[1] > 0 --> q", "expr_nat(1)", 1, -1},
        TraceCase{"E<>+ p", "", 1, -1},
        TraceCase{"sup:", "expr_true", 1, -1}),
    velmor::test::RowNameBy{&TraceCase::text});

// The first number of a bound is 1 for "<=" and 0 for "#<="; "x<=10" puts the expression x there.
// "<> p" passes 118 and "[] p" 117, with expr_true as the second operand that an until fills
// itself. Comparing with 0.5 drops that expr_true and passes the comparison and number instead,
// while the whole number 1 is a syntax error. expr_simulate gets the number of expressions,
// whether a condition follows, and the count before it: "{x} : 3 : x > 5" gives (1, true, 3), and
// without the count the last value is 0.
INSTANTIATE_TEST_SUITE_P(
    Statistical, PropertyTrace,
    testing::Values(
        // Bounds leave their kind, the bound and the runs (-1: not given).
        TraceCase{"Pr[<=10](<> p)",
                  R"(expr_nat(1); expr_nat(10); expr_nat(-1); expr_identifier("p"); expr_true; )"
                  R"(expr_proba_quantitative(118); property)"},
        TraceCase{"Pr[#<=5; 200]([] p)",
                  R"(expr_nat(0); expr_nat(5); expr_nat(200); expr_identifier("p"); expr_true; )"
                  R"(expr_proba_quantitative(117); property)"},
        // An until passes its own path code (A_UNTIL), so that `a U true` is not `<> a`.
        TraceCase{"Pr[x<=10](a U b)",
                  R"(expr_identifier("x"); expr_nat(10); expr_nat(-1); expr_identifier("a"); expr_identifier("b"); )"
                  R"(expr_proba_quantitative(105); property)"},
        TraceCase{"Pr[<=10](<>p) >= 0.5",
                  R"(expr_nat(1); expr_nat(10); expr_nat(-1); expr_identifier("p"); )"
                  R"(expr_proba_qualitative(118, 22, 0.5); property)"},
        TraceCase{"Pr[<=10]([] p) <= 0.1",
                  R"(expr_nat(1); expr_nat(10); expr_nat(-1); expr_identifier("p"); )"
                  R"(expr_proba_qualitative(117, 19, 0.1); property)"},
        TraceCase{"Pr[<=10](<> p) >= 1", R"(expr_nat(1); expr_nat(10); expr_nat(-1); expr_identifier("p"))", 1, -1},
        TraceCase{"Pr[<=10](<> p) under S1 >= Pr[<=10]([] q) under S2",
                  R"(expr_nat(1); expr_nat(10); expr_nat(-1); expr_identifier("p"); subjection("S1"); )"
                  R"(expr_nat(1); expr_nat(10); expr_nat(-1); expr_identifier("q"); subjection("S2"); )"
                  R"(expr_proba_compare(118, 117); property)"},
        TraceCase{"Pr[<=1](<> p) <= Pr[<=1](<> q)",
                  R"(expr_nat(1); expr_nat(1); expr_nat(-1); expr_identifier("p"))", 1, -1},
        TraceCase{"E[<=10; 100](max: cost)",
                  R"(expr_nat(1); expr_nat(10); expr_nat(100); expr_identifier("cost"); expr_proba_expected("max"); )"
                  R"(property)"},
        TraceCase{"E[<=10](avg: x)",
                  R"(expr_nat(1); expr_nat(10); expr_nat(-1); expr_identifier("x"); expr_proba_expected("avg"); )"
                  R"(property)"},
        TraceCase{"simulate[<=100]{x, y}",
                  R"(expr_nat(1); expr_nat(100); expr_nat(-1); expr_identifier("x"); expr_identifier("y"); )"
                  R"(expr_simulate(2, false, 0); property)"},
        TraceCase{"simulate[<=100; 10]{x} : x > 5",
                  R"(expr_nat(1); expr_nat(100); expr_nat(10); expr_identifier("x"); expr_identifier("x"); )"
                  R"(expr_nat(5); expr_binary(23); expr_simulate(1, true, 0); property)"},
        TraceCase{"simulate[<=100; 10]{x} : 3 : x > 5",
                  R"(expr_nat(1); expr_nat(100); expr_nat(10); expr_identifier("x"); expr_identifier("x"); )"
                  R"(expr_nat(5); expr_binary(23); expr_simulate(1, true, 3); property)"},
        TraceCase{"simulate[<=100]{}", "expr_nat(1); expr_nat(100); expr_nat(-1)", 1, -1},
        TraceCase{"simulate{x}", "", 1, -1},
        // MITL: each operator in its own parentheses, with natural bounds.
        TraceCase{"Pr (p U[0,10] q)",
                  R"(expr_identifier("p"); expr_identifier("q"); expr_MITL_until(0, 10); expr_MITL_formula; property)"},
        TraceCase{"Pr ((p R[1,2] q) && (<>[2,5] r))",
                  R"(expr_identifier("p"); expr_identifier("q"); expr_MITL_release(1, 2); expr_identifier("r"); )"
                  R"(expr_MITL_diamond(2, 5); expr_binary(10); expr_MITL_formula; property)"},
        TraceCase{"Pr ([][0,3] (X p))",
                  R"(expr_identifier("p"); expr_MITL_next; expr_MITL_box(0, 3); expr_MITL_formula; property)"},
        // Inside parentheses the parser resumes after the ")".
        TraceCase{"Pr (<>[0,1.5] p)", "expr_false; expr_MITL_formula; property", 1},
        TraceCase{"Pr (p /\\ q)", R"(expr_identifier("p"); expr_false; expr_MITL_formula; property)", 1}),
    velmor::test::RowNameBy{&TraceCase::text});

// The goal is recorded first and the kind of query wraps it. For "control_t*" the arguments decide
// the call: two give a ternary, one a binary, none a unary. In the learning forms 126 is min and
// 127 max, followed by 0 for "Pr" and 1 for "E". Missing feature lists become two expr_true, but
// "{} -> {}" gives two empty lists, so a builder can tell them apart. "under" must come before
// "imitate"; the other order ends the parse. The name of a strategy is recorded after its
// property, as the declaration is completed last.
INSTANTIATE_TEST_SUITE_P(
    Games, PropertyTrace,
    testing::Values(
        TraceCase{"control: A<> goal", R"(expr_identifier("goal"); expr_unary(102); expr_unary(119); property)"},
        TraceCase{"E<> control: A[] safe", R"(expr_identifier("safe"); expr_unary(103); expr_unary(121); property)"},
        TraceCase{"control: A[p U q] under S",
                  R"(expr_identifier("p"); expr_identifier("q"); expr_binary(105); subjection("S"); expr_unary(119); )"
                  R"(property)"},
        TraceCase{"{} control: A<> goal",
                  R"(expr_nary(144, 0); expr_identifier("goal"); expr_unary(102); expr_binary(120); property)"},
        TraceCase{"{x, l} control: A[] ok",
                  R"(expr_identifier("x"); expr_identifier("l"); expr_nary(144, 2); expr_identifier("ok"); )"
                  R"(expr_unary(103); expr_binary(120); property)"},
        TraceCase{"control_t*(u, g): A<> goal",
                  R"(expr_identifier("u"); expr_identifier("g"); expr_identifier("goal"); expr_unary(102); )"
                  R"(expr_ternary(122, false); property)"},
        TraceCase{"control_t*(u): A<> goal",
                  R"(expr_identifier("u"); expr_identifier("goal"); expr_unary(102); expr_binary(123); property)"},
        TraceCase{"control_t*: A<> goal", R"(expr_identifier("goal"); expr_unary(102); expr_unary(124); property)"},
        TraceCase{"control_t*: A<> goal under S", R"(expr_identifier("goal"); expr_unary(102); expr_unary(124); )"
                                                  R"(property)", 1, -1},
        TraceCase{"strategy S = control: A<> goal\nE<> p under S",
                  R"(expr_identifier("goal"); expr_unary(102); expr_unary(119); property; )"
                  R"(strategy_declaration("S"); expr_identifier("p"); expr_unary(100); subjection("S"); property)"},
        TraceCase{"strategy S := loadStrategy (\"f\")",
                  R"(expr_true; expr_true; expr_string(""f""); expr_load_strategy; property; )"
                  R"(strategy_declaration("S"))"},
        TraceCase{"strategy S = E<> p", "", 1, -1},
        TraceCase{"minPr[<=10] : <> goal",
                  R"(expr_nat(1); expr_nat(10); expr_true; expr_true; expr_identifier("goal"); )"
                  R"(expr_optimize_exp(126, 0, 118); property)"},
        TraceCase{"maxE(c)[<=10] : [] goal",
                  R"(expr_identifier("c"); expr_nat(1); expr_nat(10); expr_true; expr_true; expr_identifier("goal"); )"
                  R"(expr_optimize_exp(127, 1, 117); property)"},
        TraceCase{"minE(cost)[<=100] {x} -> {y} : <> goal under S imitate T",
                  R"(expr_identifier("cost"); expr_nat(1); expr_nat(100); expr_identifier("x"); expr_nary(144, 1); )"
                  R"(expr_identifier("y"); expr_nary(144, 1); expr_identifier("goal"); subjection("S"); )"
                  R"(imitation("T"); expr_optimize_exp(126, 1, 118); property)"},
        TraceCase{"maxPr[#<=3] {} -> {} : <> goal",
                  R"(expr_nat(0); expr_nat(3); expr_nary(144, 0); expr_nary(144, 0); expr_identifier("goal"); )"
                  R"(expr_optimize_exp(127, 0, 118); property)"},
        TraceCase{"minE(c)[<=10] : <> goal imitate T under S",
                  R"(expr_identifier("c"); expr_nat(1); expr_nat(10); expr_true; expr_true; expr_identifier("goal"); )"
                  R"(imitation("T"); expr_optimize_exp(126, 1, 118); property)",
                   1, -1},
        TraceCase{"loadStrategy {x} -> {y} (\"f\")",
                  R"(expr_identifier("x"); expr_nary(144, 1); expr_identifier("y"); expr_nary(144, 1); )"
                  R"(expr_string(""f""); expr_load_strategy; property)"},
        TraceCase{"saveStrategy(\"f\", S)",
                  R"(expr_string(""f""); subjection("S"); expr_save_strategy("S"); property)"}),
    velmor::test::RowNameBy{&TraceCase::text});

// Checks the ranges handed to the builder, as offsets from the start of the text with the end
// excluded. Several calls cover less than their construct, or only a token near it, so messages
// placed by these spans depend on the exact numbers.
TEST(GrammarProperties, SpansOfTheCalls)
{
    // The symbolic property is recorded over its formula, without "under".
    Parse symbolic = parseProperty("A[] (p && A<> q) under S");
    // The inner "A<> q" starts at 10. The conjunction around it starts at "p" in column 5 and
    // leaves out the brackets, while the outer "A[]" runs from 0 over the ")" at 15.
    EXPECT_EQ(symbolic.span("expr_unary(102)"), std::make_pair(10, 15));
    EXPECT_EQ(symbolic.span("expr_binary(10)"), std::make_pair(5, 15));
    EXPECT_EQ(symbolic.span("expr_unary(103)"), std::make_pair(0, 16));
    // Only the name "S", not the word "under".
    EXPECT_EQ(symbolic.span(R"(subjection("S"))"), std::make_pair(23, 24));
    EXPECT_EQ(symbolic.span("property"), std::make_pair(0, 16));

    Parse bound = parseProperty("sup: x, y under S");
    // The condition that was not written is placed on "sup:", the token that stands where
    // "sup{p}:" would be.
    EXPECT_EQ(bound.span("expr_true"), std::make_pair(0, 4));
    // Ends after "y" at 8, so the list is covered and "under S" is not.
    EXPECT_EQ(bound.span("property"), std::make_pair(0, 9));

    Parse estimate = parseProperty("Pr[#<=5; 200](<> p)");
    // The kind of bound has no number in the text, so its call points at the operator.
    EXPECT_EQ(estimate.span("expr_nat(0)"), std::make_pair(3, 6));    // "#<="
    // The span of the runs stops before the number itself, which starts at column 9.
    EXPECT_EQ(estimate.span("expr_nat(200)"), std::make_pair(2, 8));  // "[" to ";"
    EXPECT_EQ(estimate.span("expr_true"), std::make_pair(18, 19));    // ")"
    Parse runs = parseProperty("Pr[<=5](<> p)");
    EXPECT_EQ(runs.span("expr_nat(1)"), std::make_pair(3, 5));
    // With no runs given, the -1 is placed on the "[" alone.
    EXPECT_EQ(runs.span("expr_nat(-1)"), std::make_pair(2, 3));

    Parse diamond = parseProperty("Pr (<>[2,5] p)");
    // Goes from the "(" at 3 through the lower bound "2" at 7; the upper bound and the operand lie
    // outside.
    EXPECT_EQ(diamond.span("expr_MITL_diamond(2, 5)"), std::make_pair(3, 8));

    Parse control = parseProperty("control: A<> goal under S");
    // The control call and the property share one range, up to the end of "goal" and without
    // "under S".
    EXPECT_EQ(control.span("expr_unary(119)"), std::make_pair(0, 17));
    EXPECT_EQ(control.span("property"), std::make_pair(0, 17));

    Parse learn = parseProperty("minE(c)[<=10] : <> goal under S imitate T");
    EXPECT_EQ(learn.span("expr_true"), std::make_pair(12, 13));  // the "]" of the bound
    // Ends after the "S" at 30, so the subjection is inside and "imitate T" is outside.
    EXPECT_EQ(learn.span("expr_optimize_exp(126, 1, 118)"), std::make_pair(0, 31));
    // Shorter than the call before it: the property stops after the ":" at 14, ahead of the goal.
    EXPECT_EQ(learn.span("property"), std::make_pair(0, 15));

    Parse save = parseProperty("saveStrategy(f, S)");
    // The strategy name alone, at column 16. The save call below starts at 0 and ends after the
    // "f" at 13, so it does not reach this name.
    EXPECT_EQ(save.span(R"(subjection("S"))"), std::make_pair(16, 17));
    EXPECT_EQ(save.span(R"(expr_save_strategy("S"))"), std::make_pair(0, 14));

    Parse named = parseProperty("strategy S = control: A<> goal");
    // Covers "strategy S =" and nothing of the query, although the call is recorded after the
    // query's property.
    EXPECT_EQ(named.span(R"(strategy_declaration("S"))"), std::make_pair(0, 12));
}

/// Records expectation comments among the operations, to see which property
/// they follow.
class ExpectRecorder : public RecordingBuilder
{
public:
    // Puts the comment into the same list as the other calls, so one trace comparison shows the
    // order between them. The handler receives no positions, hence the zeros; a span of such an
    // entry means nothing.
    void handle_expect(const char* text) override { calls.push_back({std::string{"expect "} + text, 0, 0}); }
};

// Compares two places for the same comment, on the line after the property and on the property's
// own line. The difference comes from the parser reading one token ahead.
TEST(GrammarProperties, ExpectationFollowsThePropertyRecordedBeforeIt)
{
    // A property is recorded once the token after it is read: a comment on the
    // next line follows it, one on its own line comes before it.
    ExpectRecorder after;
    // Calls the reader directly, because the recorder has to be the builder. The newline after "p"
    // completes the first property, so the comment on the second line is met only after
    // "property".
    ZOLT::parse_property_buffer("E<> p\n/* EXPECT:T */\nA[] q", &after, "");
    EXPECT_EQ(after.trace(), calls(R"(expr_identifier("p"); expr_unary(100); property; expect T; )"
                                   R"(expr_identifier("q"); expr_unary(103); property)"));

    ExpectRecorder sameLine;
    // Here the comment is passed while the parser looks for the token after "p". The name is
    // already recorded, but expr_unary(100) and "property" still wait for that token, so the
    // expectation comes between.
    ZOLT::parse_property_buffer("E<> p /* EXPECT:T */", &sameLine, "");
    EXPECT_EQ(sameLine.trace(), calls(R"(expr_identifier("p"); expect T; expr_unary(100); property)"));
}

// Gives the model's property part texts that the property reader treats differently, one pair of
// differences at a time: newlines, reserved words and several queries.
TEST(GrammarProperties, ModelPartPropertyIsReadInTheModelMode)
{
    // Newlines are white space and the property words are names.
    Parse parsed = parse("E<> p &&\nq", ZOLT::PART_PROPERTY);
    EXPECT_EQ(parsed.result, 0);
    EXPECT_EQ(parsed.trace(), calls(R"(expr_identifier("p"); expr_identifier("q"); expr_binary(10); )"
                                    R"(expr_unary(100); property)"));
    // The same text gives expr_deadlock through the property reader.
    Parse words = parse("E<> deadlock", ZOLT::PART_PROPERTY);
    EXPECT_EQ(words.trace(), calls(R"(expr_identifier("deadlock"); expr_unary(100); property)"));
    // With newlines as white space, the second line is more text after a finished property, so a
    // part holds one property at most.
    Parse twoLines = parse("E<> p\nA[] q", ZOLT::PART_PROPERTY);
    EXPECT_EQ(twoLines.result, -1);
}

// An exception of type std::runtime_error from the builder is not turned into a recorded error. It
// leaves the reader and reaches the caller, who has to catch it.
TEST(GrammarProperties, UnknownScenarioEndsTheParse)
{
    RecordingBuilder builder;
    // The hook gets the name of the operation without arguments, so the test picks the call to
    // fail by name.
    builder.hook = [](const std::string& operation) {
        if (operation == "scenario")
            throw std::runtime_error{"$No_such_scenario: x"};
    };
    EXPECT_THROW(ZOLT::parse_property_buffer("sat: x", &builder, ""), std::runtime_error);
}

// The counterpart of the test before: a TypeException is caught during the parse, stored as an
// error with its position, and parsing goes on.
TEST(GrammarProperties, ModelErrorsOfTheBuilderDoNotStopTheCalls)
{
    // An undeclared strategy: reported, and the query is still built.
    Parse parsed;
    parsed.builder.hook = [](const std::string& operation) {
        if (operation == "subjection")
            throw ZOLT::TypeException{"$strategy_not_declared: S"};
    };
    parsed.result = ZOLT::parse_property_buffer("control: A<> p under S", &parsed.builder, "");
    EXPECT_EQ(parsed.result, 0);
    ASSERT_EQ(parsed.errors().size(), 1u);
    // The error sits at the start of "S", column 21, which is the range of the call that threw.
    EXPECT_EQ(parsed.errors()[0].first - parsed.origin(), 21);
    // The failed subjection is missing from the trace, while expr_unary(119) and "property" still
    // follow. Result 0 therefore does not mean that the builder accepted each call; the error list
    // tells that.
    EXPECT_EQ(parsed.trace(), calls(R"(expr_identifier("p"); expr_unary(102); expr_unary(119); property)"));
}

}  // namespace
