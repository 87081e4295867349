// The messages and positions a modeller sees for the common mistakes in model
// text and queries, pinned: each error as "message @first-last" with offsets
// into the text.

#include <gtest/gtest.h>

#include "parse_support.h"

#include "row_name.h"

using namespace velmor_test;

namespace {

using velmor::test::PrintTo;

// Runs a table of faulty texts through the parser and compares the reported errors with exact
// strings. An ErrorCase row feeds one run of the parameterised test, which picks the property or
// the model entry point, rebuilds the errors as "message @first-last" and checks them along with
// the parse result. The end offset is exclusive: in "int x\nint y;" the second int covers offsets
// 6 to 8 and is pinned as 6-9.
struct ErrorCase
{
    const char* name;
    bool property;  ///< a property text, else a whole model text (new syntax)
    const char* text;
    // Expected reports in the order they are made. One mistake can give two: the "$" in
    // UnknownSymbol is reported as a symbol and again as the T_ERROR token the parser meets, both
    // @10-11.
    std::vector<std::string> errors;
    // 0 when the parser carries on past the mistake, -1 when it gives up. The presence of an error
    // does not decide it: DoubleSemicolon reports one and still expects 0.
    int result;
};

// Adds nothing to its base; the type is what ties the test body to the table of rows below.
class SyntaxErrors : public testing::TestWithParam<ErrorCase> {};

// A row passes only if its messages, its positions and its result all match.
TEST_P(SyntaxErrors, MessageAndPosition)
{
    const ErrorCase& c = GetParam();
    // The flag, not the content, selects the grammar: BadQueryBlock contains a query but is a
    // model text, so it goes through PART_DOCUMENT.
    Parse parsed = c.property ? parseProperty(c.text) : parse(c.text, ZOLT::PART_DOCUMENT);
    std::vector<std::string> errors;
    // Reported positions are not relative to this text, so both ends are reduced by the same
    // origin before they are compared.
    for (const auto& error : parsed.errors())
        errors.push_back(error.message + " @" + std::to_string(error.first - parsed.origin()) + "-" +
                         std::to_string(error.last - parsed.origin()));
    // Comparing whole lists makes an extra, missing or reordered report fail, as well as any
    // change in the wording of a message. It does not stop the test, so the result is still
    // checked afterwards.
    EXPECT_EQ(errors, c.errors);
    EXPECT_EQ(parsed.result, c.result);
}

// At the end of the file the error falls on the last stretch read: "system P" gives 7-8, the P,
// while "E<> p && " gives 8-9, the trailing blank. A report can also sit after the real mistake:
// "sytem" reads as an ordinary name, so the error is on the P at 6-7. Inserting a character in a
// row's text shifts every offset behind it.
INSTANTIATE_TEST_SUITE_P(
    Grammar, SyntaxErrors,
    testing::Values(
        // Model text.
        ErrorCase{"MissingSemicolonAfterDeclaration", false, "int x\nint y;\nsystem P;",
                  {"$syntax_error: $unexpected T_INT, $expecting ';' $or ',' @6-9"}, 0},
        ErrorCase{"MissingSemicolonAfterSystem", false, "system P",
                  {"$syntax_error: $unexpected end of file, $expecting T_LT $or ';' $or ',' @7-8"}, -1},
        ErrorCase{"MissingSemicolonAfterInstantiation", false, "P1 = P(1) system P1;",
                  {"$syntax_error: $unexpected T_SYSTEM, $expecting ';' @10-16"}, -1},
        ErrorCase{"MissingSemicolonAfterLocations", false, "process P() { state a init a; } system P;",
                  {"$syntax_error: $unexpected T_INIT, $expecting ';' $or ',' @22-26"}, -1},
        ErrorCase{"MissingSemicolonAfterInit", false, "process P() { state a; init b } system P;",
                  {"$syntax_error: $unexpected '}', $expecting ';' @30-31"}, -1},
        ErrorCase{"MissingSemicolonAfterGuard", false,
                  "process P() { state a; init a; trans a -> a { guard x > 1 }; }\nsystem P;",
                  {"$syntax_error: $unexpected '}' @58-59"}, -1},
        ErrorCase{"MissingSemicolonAfterSync", false,
                  "process P() { state a; init a; trans a -> a { sync c! }; } system P;",
                  {"$syntax_error: $unexpected '}', $expecting ';' @54-55"}, -1},
        ErrorCase{"MissingSemicolonAfterReturn", false, "int f(int a) { return a } system P;",
                  {"$syntax_error: $unexpected '}' @24-25"}, -1},
        ErrorCase{"DoubleSemicolon", false, "int x;; system P;",
                  {"$syntax_error: $unexpected ';' @6-7"}, 0},
        ErrorCase{"MissingInitialiser", false, "int x = ; system P;",
                  {"$syntax_error: $unexpected ';' @8-9"}, -1},
        ErrorCase{"UnknownSymbol", false, "int x = 3 $ 4;\nsystem P;",
                  {"$Unknown_symbol @10-11", "$syntax_error: $unexpected T_ERROR, $expecting ';' $or ',' @10-11"}, 0},
        ErrorCase{"MisspeltKeyword", false, "sytem P;",
                  {"$syntax_error: $unexpected T_ID, $expecting T_ASSIGNMENT @6-7"}, -1},
        ErrorCase{"PrefixOnAClock", false, "const clock x; system P;",
                  {"$syntax_error: $unexpected T_CLOCK @6-11"}, 0},
        ErrorCase{"UnclosedBracket", false, "int[0,10 x; system P;",
                  {"$syntax_error: $unexpected T_ID @9-10"}, 0},
        ErrorCase{"UnclosedFunctionBody", false, "void f() {\n  x = 1;\n",
                  {"$syntax_error: $unexpected end of file @19-20"}, -1},
        ErrorCase{"UnclosedTemplate", false, "process P() { state a; init a;\nsystem P;",
                  {"$syntax_error: $unexpected T_SYSTEM, $expecting '}' @31-37"}, -1},
        ErrorCase{"UnclosedComment", false, "/* comment\nsystem P;",
                  {"$Comment_not_closed @19-20", "$syntax_error: $unexpected end of file @19-20"}, -1},
        ErrorCase{"BadQueryBlock", false, "system P; query { E<> }",
                  {"$syntax_error: $unexpected '}' @22-23"}, 0},
        // Queries.
        ErrorCase{"MissingOperand", true, "E<>", {"$syntax_error: $unexpected end of file @0-3"}, -1},
        ErrorCase{"TwoFormulasOnALine", true, "A[] p q",
                  {"$syntax_error: $unexpected T_ID, $expecting end of file @6-7"}, -1},
        ErrorCase{"UnclosedParenthesis", true, "E<> (p && q",
                  {"$syntax_error: $unexpected end of file @10-11"}, -1},
        ErrorCase{"TrailingOperator", true, "E<> p && ", {"$syntax_error: $unexpected end of file @8-9"}, -1},
        ErrorCase{"SemicolonAfterQuery", true, "A<> p;",
                  {"$syntax_error: $unexpected ';', $expecting end of file @5-6"}, -1},
        ErrorCase{"LeadsToAfterAPathQuantifier", true, "A[] p --> q",
                  {"$syntax_error: $unexpected T_LEADS_TO, $expecting end of file @6-9"}, -1},
        ErrorCase{"OldComparisonInAQuery", true, "E<> x =< 1",
                  {"$Unknown_symbol @6-8", "$syntax_error: $unexpected T_ERROR, $expecting end of file @6-8"}, -1},
        ErrorCase{"IntegerProbability", true, "Pr[<=10](<> p) >= 1",
                  {"$syntax_error: $unexpected T_NAT, $expecting T_FLOATING @18-19"}, -1},
        ErrorCase{"BoundWithoutComparison", true, "Pr[10](<> p)", {"$syntax_error: $unexpected ']' @5-6"}, -1},
        ErrorCase{"EmptySimulation", true, "simulate[<=10]{}", {"$syntax_error: $unexpected '}' @15-16"}, -1},
        ErrorCase{"ExpectationWithoutColon", true, "E[<=10](max cost)",
                  {"$syntax_error: $unexpected T_ID, $expecting ':' @12-16"}, -1},
        ErrorCase{"ControlWithoutColon", true, "control A<> p",
                  {"$syntax_error: $unexpected T_AF, $expecting ':' @8-11"}, -1},
        ErrorCase{"BoundQueryWithoutColon", true, "sup x", {"$syntax_error: $unexpected T_ID @4-5"}, -1},
        ErrorCase{"MissingStrategyName", true, "E<> p under", {"$syntax_error: $unexpected end of file @6-11"}, -1},
        ErrorCase{"StrategyWithoutEquals", true, "strategy S control: A<> p",
                  {"$syntax_error: $unexpected T_CONTROL, $expecting T_ASSIGNMENT @11-18"}, -1},
        // An MITL operator needs its time bounds; the parser resumes at ")".
        ErrorCase{"MitlWithoutBounds", true, "Pr(<> p)", {"$syntax_error: $unexpected T_ID, $expecting '[' @6-7"}, 0},
        ErrorCase{"PropertyCutByANewline", true, "E<> p\nA[]", {"$syntax_error: $unexpected end of file @6-9"}, -1}),
    velmor::test::RowName{});

}  // namespace
