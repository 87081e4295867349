// Expressions: precedence, associativity, postfix and prefix operators,
// quantifiers, dynamic expressions and built-in functions.

#include <gtest/gtest.h>

#include "parse_support.h"

#include "row_name.h"

using namespace velmor_test;

namespace {

// One row of the expression table. The members are filled in order by aggregate initialisation, so
// reordering them would change the meaning of all the rows.
struct TraceCase
{
    const char* text;
    // An empty string here means "must fail", so this table cannot describe a text that parses
    // without any call.
    const char* expected;  ///< calls separated by "; "; empty: a syntax error is reported
    // Names the parser shall take as types while reading the text. The default lets rows without
    // types leave it out.
    std::vector<std::string> types = {};
};

// GoogleTest finds this by argument-dependent lookup and prints the text of a failing row with it,
// instead of the bytes of the struct. It has to stay in the namespace of TraceCase for that.
void PrintTo(const TraceCase& c, std::ostream* os) { *os << c.text; }

class ExpressionTrace : public testing::TestWithParam<TraceCase> {};

// Takes one of two ways for each row. A row with expected calls must parse with no error and give
// exactly that trace; a row without them must report a syntax error, and its trace is not looked
// at.
TEST_P(ExpressionTrace, CallsInOrder)
{
    const TraceCase& c = GetParam();
    // The type names can change which rule applies. With "T" known, "exists (i : T) x = i" records
    // type_name and expr_exists_begin; "exists (p : P) (true)" has no such name and becomes the
    // dynamic form with expr_exists_dynamic_begin.
    Parse parsed = parse(c.text, ZOLT::PART_EXPRESSION, c.types);
    // Tests for the empty string by its first character, which is the terminator.
    if (*c.expected == '\0') {
        // Fatal, because the next line reads the first error and would go past the end of an empty
        // list.
        ASSERT_FALSE(parsed.errors().empty());
        // Compares only the start of the message, so the details after "$syntax_error" may vary. A
        // model error in first place would not satisfy the row.
        EXPECT_EQ(parsed.errors()[0].message.rfind("$syntax_error", 0), 0u);
        return;
    }
    // The result alone is not enough: a text that recovers from an error also returns 0, as "(1 +)
    // * 2" does further down. That is why the error list is checked as well.
    EXPECT_EQ(parsed.result, 0);
    EXPECT_TRUE(parsed.errors().empty());
    // Compares the whole sequence, so an extra, missing or misplaced call fails. For "a imply b"
    // the negation, expr_unary(24), must stand between the two names; after "b" it would negate
    // the wrong operand.
    EXPECT_EQ(parsed.trace(), calls(c.expected));
}

// Operands are recorded before their operator, so the place of a code shows the grouping. In "1 +
// 2 * 3" the 2 of "*" comes before the 0 of "+"; the brackets of "(1 + 2) * 3" turn them round. "a
// ** b ** c" groups to the left, "x = y = 0" to the right. A sign directly before 2147483648 joins
// the number, giving the least 32-bit value, while "-(2147483648)" fails because the bare number
// is out of range. "- 5" stays a number and a unary operator. A new row needs its own text, since
// rows are named by it and GoogleTest wants unique names.
INSTANTIATE_TEST_SUITE_P(
    Grammar, ExpressionTrace,
    testing::Values(
        // Literals and names.
        TraceCase{"true", "expr_true"},
        TraceCase{"false", "expr_false"},
        TraceCase{"0042", "expr_nat(42)"},
        TraceCase{"1.5", "expr_double(1.5)"},
        TraceCase{R"("text")", R"(expr_string(""text""))"},
        TraceCase{"deadlock", R"(expr_identifier("deadlock"))"},  // a keyword of properties only
        TraceCase{"A + E", R"(expr_identifier("A"); expr_identifier("E"); expr_binary(0))"},
        TraceCase{"-2147483648", "expr_nat(-2147483648)"},
        TraceCase{"- 5", "expr_nat(5); expr_unary(1)"},
        TraceCase{"-(2147483648)", ""},
        TraceCase{"2147483648", ""},
        TraceCase{"T", "", {"T"}},  // a type name is no expression
        // Binary operators: levels and left associativity.
        TraceCase{"1 + 2 * 3", "expr_nat(1); expr_nat(2); expr_nat(3); expr_binary(2); expr_binary(0)"},
        TraceCase{"(1 + 2) * 3", "expr_nat(1); expr_nat(2); expr_binary(0); expr_nat(3); expr_binary(2)"},
        TraceCase{"a - b - c",
                  R"(expr_identifier("a"); expr_identifier("b"); expr_binary(1); expr_identifier("c"); )"
                  R"(expr_binary(1))"},
        TraceCase{"a ** b ** c",
                  R"(expr_identifier("a"); expr_identifier("b"); expr_binary(13); expr_identifier("c"); )"
                  R"(expr_binary(13))"},
        TraceCase{"a < b < c",
                  R"(expr_identifier("a"); expr_identifier("b"); expr_binary(18); expr_identifier("c"); )"
                  R"(expr_binary(18))"},
        TraceCase{"a and b || c",
                  R"(expr_identifier("a"); expr_identifier("b"); expr_binary(10); expr_identifier("c"); )"
                  R"(expr_binary(11))"},
        TraceCase{"a || b && c",
                  R"(expr_identifier("a"); expr_identifier("b"); expr_identifier("c"); expr_binary(10); )"
                  R"(expr_binary(11))"},
        TraceCase{"a or b xor c",
                  R"(expr_identifier("a"); expr_identifier("b"); expr_binary(11); expr_identifier("c"); )"
                  R"(expr_binary(12))"},
        TraceCase{"a | b ^ c & d",
                  R"(expr_identifier("a"); expr_identifier("b"); expr_identifier("c"); expr_identifier("d"); )"
                  R"(expr_binary(5); expr_binary(7); expr_binary(6))"},
        TraceCase{"a == b != c >= d",
                  R"(expr_identifier("a"); expr_identifier("b"); expr_binary(20); expr_identifier("c"); )"
                  R"(expr_identifier("d"); expr_binary(22); expr_binary(21))"},
        TraceCase{"a <? b + 1",
                  R"(expr_identifier("a"); expr_identifier("b"); expr_nat(1); expr_binary(0); expr_binary(14))"},
        TraceCase{"a < b >? c",
                  R"(expr_identifier("a"); expr_identifier("b"); expr_identifier("c"); expr_binary(15); )"
                  R"(expr_binary(18))"},
        TraceCase{"a << 1 < b",
                  R"(expr_identifier("a"); expr_nat(1); expr_binary(8); expr_identifier("b"); expr_binary(18))"},
        TraceCase{"a >> 1 % b",
                  R"(expr_identifier("a"); expr_nat(1); expr_identifier("b"); expr_binary(4); expr_binary(9))"},
        // "imply" negates its left operand as soon as it is read.
        TraceCase{"a imply b", R"(expr_identifier("a"); expr_unary(24); expr_identifier("b"); expr_binary(11))"},
        TraceCase{"a imply b imply c",
                  R"(expr_identifier("a"); expr_unary(24); expr_identifier("b"); expr_binary(11); )"
                  R"(expr_unary(24); expr_identifier("c"); expr_binary(11))"},
        // Conditional and assignments, to the right.
        TraceCase{"a ? b : c ? d : e",
                  R"(expr_identifier("a"); expr_identifier("b"); expr_identifier("c"); expr_identifier("d"); )"
                  R"(expr_identifier("e"); expr_inline_if; expr_inline_if)"},
        TraceCase{"a || b ? c : d",
                  R"(expr_identifier("a"); expr_identifier("b"); expr_binary(11); expr_identifier("c"); )"
                  R"(expr_identifier("d"); expr_inline_if)"},
        TraceCase{"x = y = 0",
                  R"(expr_identifier("x"); expr_identifier("y"); expr_nat(0); expr_assignment(89); )"
                  R"(expr_assignment(89))"},
        TraceCase{"x = a ? b : c",
                  R"(expr_identifier("x"); expr_identifier("a"); expr_identifier("b"); expr_identifier("c"); )"
                  R"(expr_inline_if; expr_assignment(89))"},
        TraceCase{"a ? b : c = d",
                  R"(expr_identifier("a"); expr_identifier("b"); expr_identifier("c"); expr_identifier("d"); )"
                  R"(expr_assignment(89); expr_inline_if)"},
        TraceCase{"a + b = c",
                  R"(expr_identifier("a"); expr_identifier("b"); expr_binary(0); expr_identifier("c"); )"
                  R"(expr_assignment(89))"},
        TraceCase{"x := 1", R"(expr_identifier("x"); expr_nat(1); expr_assignment(89))"},
        TraceCase{"x += 1", R"(expr_identifier("x"); expr_nat(1); expr_assignment(90))"},
        TraceCase{"x -= 1", R"(expr_identifier("x"); expr_nat(1); expr_assignment(91))"},
        TraceCase{"x /= 1", R"(expr_identifier("x"); expr_nat(1); expr_assignment(92))"},
        TraceCase{"x %= 1", R"(expr_identifier("x"); expr_nat(1); expr_assignment(93))"},
        TraceCase{"x *= 1", R"(expr_identifier("x"); expr_nat(1); expr_assignment(94))"},
        TraceCase{"x &= 1", R"(expr_identifier("x"); expr_nat(1); expr_assignment(95))"},
        TraceCase{"x |= 1", R"(expr_identifier("x"); expr_nat(1); expr_assignment(96))"},
        TraceCase{"x ^= 1", R"(expr_identifier("x"); expr_nat(1); expr_assignment(97))"},
        TraceCase{"x <<= 1", R"(expr_identifier("x"); expr_nat(1); expr_assignment(98))"},
        TraceCase{"x >>= 1", R"(expr_identifier("x"); expr_nat(1); expr_assignment(99))"},
        // Prefix and postfix operators.
        TraceCase{"+x", R"(expr_identifier("x"); expr_unary(0))"},
        TraceCase{"!x", R"(expr_identifier("x"); expr_unary(24))"},
        TraceCase{"not x", R"(expr_identifier("x"); expr_unary(24))"},
        TraceCase{"-a[i]", R"(expr_identifier("a"); expr_identifier("i"); expr_array; expr_unary(1))"},
        TraceCase{"-a ** 2", R"(expr_identifier("a"); expr_unary(1); expr_nat(2); expr_binary(13))"},
        TraceCase{"!a == b", R"(expr_identifier("a"); expr_unary(24); expr_identifier("b"); expr_binary(20))"},
        TraceCase{"++x--", R"(expr_identifier("x"); expr_post_decrement; expr_pre_increment)"},
        TraceCase{"--x++", R"(expr_identifier("x"); expr_post_increment; expr_pre_decrement)"},
        TraceCase{"x' == 2", R"(expr_identifier("x"); expr_unary(16); expr_nat(2); expr_binary(20))"},
        TraceCase{"p.location", R"(expr_identifier("p"); expr_location)"},
        TraceCase{"p.loc.A", R"(expr_identifier("p"); expr_dot("loc"); expr_dot("A"))"},
        TraceCase{"f()", R"(expr_identifier("f"); expr_call_begin; expr_call_end(0))"},
        TraceCase{"f(a, b)(c)",
                  R"(expr_identifier("f"); expr_call_begin; expr_identifier("a"); expr_identifier("b"); )"
                  R"(expr_call_end(2); expr_call_begin; expr_identifier("c"); expr_call_end(1))"},
        TraceCase{"f(a, (b, c))", ""},
        TraceCase{"f(1,)", ""},
        // Quantifiers over a type take everything to their right.
        TraceCase{"forall (i : int[0,2]) a[i] == 0 && b",
                  R"(expr_nat(0); expr_nat(2); type_bounded_int(0); expr_forall_begin("i"); )"
                  R"(expr_identifier("a"); expr_identifier("i"); expr_array; expr_nat(0); expr_binary(20); )"
                  R"(expr_identifier("b"); expr_binary(10); expr_forall_end("i"))"},
        TraceCase{"exists (i : T) x = i",
                  R"(type_name(0, "T"); expr_exists_begin("i"); expr_identifier("x"); expr_identifier("i"); )"
                  R"(expr_assignment(89); expr_exists_end("i"))",
                  {"T"}},
        TraceCase{"1 + sum (i : bool) i",
                  R"(expr_nat(1); type_bool(0); expr_sum_begin("i"); expr_identifier("i"); expr_sum_end("i"); )"
                  R"(expr_binary(0))"},
        // Dynamic processes.
        TraceCase{"spawn P(1, 2)",
                  R"(expr_identifier("P"); expr_nat(1); expr_nat(2); expr_spawn(2))"},
        TraceCase{"exit()", "expr_exit"},
        TraceCase{"forall (p : P) (p.x) && b",
                  R"(expr_identifier("P"); expr_forall_dynamic_begin("p", "P"); expr_identifier("p"); )"
                  R"(expr_dot("x"); expr_forall_dynamic_end("p"); expr_identifier("b"); expr_binary(10))"},
        TraceCase{"exists (p : P) (true)",
                  R"(expr_identifier("P"); expr_exists_dynamic_begin("p", "P"); expr_true; )"
                  R"(expr_exists_dynamic_end("p"))"},
        // The body of a dynamic sum is one operand: ".x" applies to the sum.
        TraceCase{"sum (p : P) p.x",
                  R"(expr_identifier("P"); expr_sum_dynamic_begin("p", "P"); expr_identifier("p"); )"
                  R"(expr_sum_dynamic_end("p"); expr_dot("x"))"},
        TraceCase{"sum (p : P) (p.x) + 1",
                  R"(expr_identifier("P"); expr_sum_dynamic_begin("p", "P"); expr_identifier("p"); )"
                  R"(expr_dot("x"); expr_sum_dynamic_end("p"); expr_nat(1); expr_binary(0))"},
        // Built-in functions with their fixed number of arguments.
        TraceCase{"abs(x)", R"(expr_identifier("x"); expr_builtin_function1(28))"},
        TraceCase{"isunordered(x)", R"(expr_identifier("x"); expr_builtin_function1(80))"},
        TraceCase{"random_poisson(x)", R"(expr_identifier("x"); expr_builtin_function1(86))"},
        TraceCase{"pow(x, 2)", R"(expr_identifier("x"); expr_nat(2); expr_builtin_function2(43))"},
        TraceCase{"random_weibull(1, 2)", "expr_nat(1); expr_nat(2); expr_builtin_function2(88)"},
        TraceCase{"fma(a, b, c)",
                  R"(expr_identifier("a"); expr_identifier("b"); expr_identifier("c"); expr_builtin_function3(31))"},
        TraceCase{"random_tri(1, 2, 3)", "expr_nat(1); expr_nat(2); expr_nat(3); expr_builtin_function3(87)"},
        TraceCase{"abs(x, y)", ""},
        TraceCase{"pow(x)", ""},
        TraceCase{"nexttoward(x, y)",
                  R"(expr_identifier("nexttoward"); expr_call_begin; expr_identifier("x"); )"
                  R"(expr_identifier("y"); expr_call_end(2))"}),
    velmor::test::RowNameBy{&TraceCase::text});

// Covers errors inside brackets, from which the parser recovers. The broken part is replaced by
// expr_false so that the operator around it still finds an operand. Calls made before the error
// are not taken back.
TEST(ExpressionGrammar, ErrorProductionsPushFalse)
{
    // The ")" comes where the right operand of "+" should be. expr_nat(1) is already recorded, no
    // expr_binary(0) follows, and expr_false takes the place of the whole bracket as left operand
    // of "*".
    Parse bracket = parse("(1 +) * 2", ZOLT::PART_EXPRESSION);
    // A recovered error still counts as a finished parse; -1 is kept for texts the parser gives up
    // on.
    EXPECT_EQ(bracket.result, 0);
    EXPECT_EQ(bracket.errors().size(), 1u);
    EXPECT_EQ(bracket.trace(), calls("expr_nat(1); expr_false; expr_nat(2); expr_binary(2)"));

    // Here the index is broken, not a bracketed operand. No expr_array is recorded: expr_false
    // follows "a" directly, and the "+" joins it with the 1.
    Parse index = parse("a[,] + 1", ZOLT::PART_EXPRESSION);
    EXPECT_EQ(index.errors().size(), 1u);
    EXPECT_EQ(index.trace(), calls(R"(expr_identifier("a"); expr_false; expr_nat(1); expr_binary(0))"));
}

// Shows how far recovery reaches when brackets are nested. The error lies in the argument list,
// but parsing goes on after the "]" around it, so a builder must cope with an expr_call_begin that
// never gets its end.
TEST(ExpressionGrammar, AnOpenCallRecoversInTheEnclosingConstruct)
{
    // The index recovers: the call stays open (no expr_call_end).
    Parse parsed = parse("a[f(1,)] + 2", ZOLT::PART_EXPRESSION);
    // One error and result 0: the "+ 2" after the index is read normally.
    EXPECT_EQ(parsed.result, 0);
    EXPECT_EQ(parsed.errors().size(), 1u);
    // After expr_nat(1) the rest of the call and its index shrink to one expr_false, with neither
    // expr_call_end nor expr_array. The last two calls belong to "+ 2".
    EXPECT_EQ(parsed.trace(), calls(R"(expr_identifier("a"); expr_identifier("f"); expr_call_begin; )"
                                    R"(expr_nat(1); expr_false; expr_nat(2); expr_binary(0))"));
}

// Pins the source range that each call is reported with, as start and end offset with the end
// excluded. The ruler above the text gives the columns.
TEST(ExpressionGrammar, SpansOfExpressionCalls)
{
    //                    0         1
    //                    0123456789012345678
    Parse parsed = parse("f(a) imply b[1].c", ZOLT::PART_EXPRESSION);
    // Fatal, since an error would change which calls exist and make the spans below pointless.
    ASSERT_TRUE(parsed.errors().empty());
    // The call opens over "f(", before its argument is read; the matching end below covers all of
    // "f(a)".
    EXPECT_EQ(parsed.span("expr_call_begin"), std::make_pair(0, 2));
    EXPECT_EQ(parsed.span("expr_call_end(1)"), std::make_pair(0, 4));
    EXPECT_EQ(parsed.span("expr_unary(24)"), std::make_pair(0, 4));     // the left operand
    // "b[1]" takes columns 11 to 14, hence the end at 15. The member access on the next line
    // starts at the same column and reaches over ".c" to 17.
    EXPECT_EQ(parsed.span("expr_array"), std::make_pair(11, 15));
    EXPECT_EQ(parsed.span(R"(expr_dot("c"))"), std::make_pair(11, 17));
    // "imply" fills columns 5 to 9, so this empty span sits at 10 and covers neither operand. Code
    // that marks errors by this span gets a point, not a range.
    EXPECT_EQ(parsed.span("expr_binary(11)"), std::make_pair(10, 10));  // the point after "imply"
}

// A comma call follows each element after the first, so three elements give two of them and group
// as ((a, b), c). A list of n elements gives n - 1 comma calls.
TEST(ExpressionGrammar, ExpressionListsAreLeftNestedCommas)
{
    Parse parsed = parse("a, b, c", ZOLT::PART_EXPRESSION_LIST);
    EXPECT_EQ(parsed.result, 0);
    EXPECT_EQ(parsed.trace(), calls(R"(expr_identifier("a"); expr_identifier("b"); expr_comma; )"
                                    R"(expr_identifier("c"); expr_comma)"));
    // The entry for one expression does not take a list: the "," after "a" ends the parse with -1.
    EXPECT_EQ(parse("a, b", ZOLT::PART_EXPRESSION).result, -1);
    // An expression is required, so empty text fails too.
    EXPECT_EQ(parse("", ZOLT::PART_EXPRESSION).result, -1);
}

}  // namespace
