// Types given to expressions, and the messages of ill-typed ones with the
// text they are reported at.
#include "model_fixture.h"

#include "row_name.h"

#include <gtest/gtest.h>

namespace checking_test {
namespace {

using namespace ZOLT;
using namespace ZOLT::Constants;

// Each row of the tables below is read over a fresh model holding these declarations,
// type-checked, and compared with the result, type, errors and warnings it expects. Rows therefore
// cannot influence one another, and a name used in a row has to be declared here first. The single
// tests at the end build their own small models, for cases a table row cannot express: an empty
// expression, repeated checks, and nodes put together by hand.
void declareCommon(ModelFixture& m)
{
    // The arrays have 4 elements so that the int[0,3] binders of the quantifier rows index them
    // exactly, from 0 to 3.
    for (const char* declaration :
         {"clock x", "clock y", "clock z", "clock w", "int i", "int j", "bool b", "double d", "cost c",
          "const int N = 4", "int a[4]", "double da[4]", "chan ch", "chan ch2", "struct { int f; int g; } r"}) {
        m.declare(declaration);
    }
    // S and T have the same size but are separate scalar sets: vs[sv] is accepted while vs[tv] is
    // reported. S has to exist before sv and vs can be declared with it.
    m.typedefinition("scalar[3] S");
    m.typedefinition("scalar[3] T");
    m.declare("S sv");
    m.declare("T tv");
    m.declare("int vs[S]");
    // p is a reference and q a value, so the call rows can show that f(i, 1) passes while f(1, 1)
    // and f(N, 1) are refused for their first argument.
    m.function("int f(int &p, int q)");
    m.function("void g()");
}

// One expression and the whole of what checking it must produce. Messages are compared as
// complete, ordered lists, so an empty list demands silence.
struct Row
{
    const char* text;
    // Independent of errors: "a[1.5]" reports its index and still passes, so a row may expect true
    // together with a message.
    bool passes;
    node_kind_t type;  ///< UNKNOWN: not looked at
    std::vector<std::string> errors;
    std::vector<std::string> warnings = {};
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// Row. Without it a failing row would be printed as raw bytes.
void PrintTo(const Row& row, std::ostream* os) { *os << row.text; }

// Holds no model of its own; the test body builds one, which leaves the parameter as the only
// input.
class ExpressionTypingTest : public ::testing::TestWithParam<Row>
{};

TEST_P(ExpressionTypingTest, TypesOrReports)
{
    const Row& row = GetParam();
    ModelFixture m;
    declareCommon(m);
    expression_t e = m.expr(row.text);
    // The check has to run before anything else is looked at, since it sets the type and files the
    // messages compared below.
    EXPECT_EQ(m.checker().checkExpression(e), row.passes);
    if (row.type != UNKNOWN) {
        // A missing type ends the row here, before is() and str() are called on it.
        ASSERT_FALSE(e.getType().empty());
        // is() also looks inside wrapped types. A declared int is a RANGE around INT, so "i = 1"
        // can be listed simply as INT.
        EXPECT_TRUE(e.getType().is(row.type)) << e.getType().str();
    }
    EXPECT_EQ(m.errors(), row.errors);
    EXPECT_EQ(m.warnings(), row.warnings);
}

// An integral offset keeps a clock a clock, while a fractional one makes it a number: "x + 1" is
// CLOCK, "x + 1.5" is DOUBLE. Subtraction depends on the side, as "1 - x" is DOUBLE, and the
// difference of two clocks stays DIFF when an integer is added or it is subtracted from one.
const Row arithmetic[] = {
    {"x + 1", true, CLOCK, {}},
    {"1 + x", true, CLOCK, {}},
    {"x - 1", true, CLOCK, {}},
    {"1 - x", true, DOUBLE, {}},
    {"x + 1.5", true, DOUBLE, {}},
    {"x + y", true, DOUBLE, {}},
    {"x * 2", true, DOUBLE, {}},
    {"x - y", true, DIFF, {}},
    {"x - y + 1", true, DIFF, {}},
    {"2 - (x - y)", true, DIFF, {}},
    {"true + 1", true, INT, {}},
    {"2 ** 3", true, INT, {}},
    {"2 ** 0.5", true, DOUBLE, {}},
    {"7 % 2.0", false, UNKNOWN, {"$Type_error @ 7 % 2.0"}},
    {"i << 2", true, INT, {}},
    {"-true", true, INT, {}},
    {"-d", true, DOUBLE, {}},
    {"-ch", false, UNKNOWN, {"$Type_error @ -ch"}},
    {"x'", true, RATE, {}},
    {"c'", true, RATE, {}},
    {"i'", false, UNKNOWN, {"$Type_error @ i'"}},
    {"i + 1 * d", true, DOUBLE, {}},
};
INSTANTIATE_TEST_SUITE_P(Arithmetic, ExpressionTypingTest, ::testing::ValuesIn(arithmetic),
                         velmor::test::RowNameBy{&Row::text});

// The kind depends on both operator and bound. With an integer bound "x > 5" is INVARIANT, but
// with 2.5 it drops to GUARD, whereas "x < 2.5" remains INVARIANT. Likewise "x != 5" is CONSTRAINT
// and "x != 2.5" only BOOL. Rates can be compared by == alone, from either side.
const Row comparisons[] = {
    {"x < 5", true, INVARIANT, {}},
    {"x <= y", true, INVARIANT, {}},
    {"5 < x", true, INVARIANT, {}},
    {"x - y < 3", true, INVARIANT, {}},
    {"x < 2.5", true, INVARIANT, {}},
    {"x > 2.5", true, GUARD, {}},
    {"x == 2.5", true, GUARD, {}},
    {"x > 5", true, INVARIANT, {}},
    {"x >= d", true, GUARD, {}},
    {"x - y == 3", true, GUARD, {}},
    {"x != 5", true, CONSTRAINT, {}},
    {"x != 2.5", true, BOOL, {}},
    {"x - y != z - w", true, BOOL, {}},
    {"x - y < z - w", true, BOOL, {}},
    {"x - y == z - w", true, GUARD, {}},
    {"i < j", true, BOOL, {}},
    {"d < 1.5", true, BOOL, {}},
    {"b == i", true, BOOL, {}},
    {"r == r", true, BOOL, {}},
    {"ch == ch2", true, BOOL, {}},
    {"r == i", false, UNKNOWN, {"$Type_error @ r == i"}},
    {"x' == 2", true, RATE_INVARIANT, {}},
    {"1.5 == c'", true, RATE_INVARIANT, {}},
    {"x' < 2", false, UNKNOWN, {"$Type_error @ x' < 2"}},
    {"i' == 1", false, UNKNOWN, {"$Type_error @ i'"}},
};
INSTANTIATE_TEST_SUITE_P(Comparisons, ExpressionTypingTest, ::testing::ValuesIn(comparisons),
                         velmor::test::RowNameBy{&Row::text});

// A conjunction takes the less permissive kind of its operands: GUARD with INVARIANT gives GUARD.
// A disjunction keeps the kind of its clock side when the other side is boolean or integer, but
// two clock sides give CONSTRAINT. A rate may be joined by || to b, not to another clock
// condition.
const Row connectives[] = {
    {"x <= 5 && i > 0", true, INVARIANT, {}},
    {"x <= 5 || i > 0", true, INVARIANT, {}},
    {"x <= 5 || y <= 3", true, CONSTRAINT, {}},
    {"!(x <= 5)", true, CONSTRAINT, {}},
    {"!b", true, BOOL, {}},
    {"x <= 5 && x' == 2", true, RATE_INVARIANT, {}},
    {"b || x' == 0", true, RATE_INVARIANT, {}},
    {"x <= 5 || x' == 2", false, UNKNOWN, {"$Type_error @ x <= 5 || x' == 2"}},
    {"x == 2.5 && x < 3", true, GUARD, {}},
    {"b || x > 2.5", true, GUARD, {}},
    {"x != 1 && b", true, CONSTRAINT, {}},
    {"x > 2.5 || y > 2.5", true, CONSTRAINT, {}},
    {"b && i", true, BOOL, {}},
    {"d && b", false, UNKNOWN, {"$Type_error @ d && b"}},
};
INSTANTIATE_TEST_SUITE_P(Connectives, ExpressionTypingTest, ::testing::ValuesIn(connectives),
                         velmor::test::RowNameBy{&Row::text});

// forall keeps the kind of its body, so "x < q" stays INVARIANT, while exists turns the same body
// into CONSTRAINT. A body of the wrong type is reported twice, first at the body and then at the
// whole quantifier; a side effect is reported but does not fail the check.
const Row quantifiers[] = {
    {"forall (q : int[0,3]) a[q] > 0", true, BOOL, {}},
    {"forall (q : int[0,3]) x < q", true, INVARIANT, {}},
    {"forall (q : int[0,3]) x' == q", true, RATE_INVARIANT, {}},
    {"forall (q : int[0,3]) x > 2.5", true, GUARD, {}},
    {"exists (q : int[0,3]) x < q", true, CONSTRAINT, {}},
    {"exists (q : int[0,3]) a[q] == 1", true, BOOL, {}},
    {"sum (q : int[0,3]) da[q]", true, DOUBLE, {}},
    {"sum (q : int[0,3]) a[q]", true, INT, {}},
    {"forall (q : int[0,3]) a[q]++", true, BOOL, {"$Expression_must_be_side-effect_free @ a[q]++"}},
    {"forall (q : int[0,3]) d",
     false,
     UNKNOWN,
     {"$Boolean_expected @ d", "$Type_error @ forall (q : int[0,3]) d"}},
    {"sum (q : int[0,3]) ch",
     false,
     UNKNOWN,
     {"$Number_expected @ ch", "$Type_error @ sum (q : int[0,3]) ch"}},
};
INSTANTIATE_TEST_SUITE_P(Quantifiers, ExpressionTypingTest, ::testing::ValuesIn(quantifiers),
                         velmor::test::RowNameBy{&Row::text});

// When several arguments are wrong only one is named, and it is the last: both "fmod(ch, ch2)" and
// "fma(ch, 1, ch2)" report ch2. Clocks, clock differences and booleans are accepted where a number
// is wanted.
const Row builtins[] = {
    {"abs(2.5)", false, UNKNOWN, {"$Integer_expected @ 2.5"}},
    {"abs(b)", true, INT, {}},
    {"fpclassify(1.0)", false, UNKNOWN, {"$Integer_expected @ 1.0"}},
    {"fpclassify(1)", true, INT, {}},
    {"ldexp(1.0, 2.0)", false, UNKNOWN, {"$Integer_expected @ 2.0"}},
    {"ldexp(ch, 2)", false, UNKNOWN, {"$Number_expected @ ch"}},
    {"fmod(true, x)", true, DOUBLE, {}},
    {"fmod(ch, ch2)", false, UNKNOWN, {"$Number_expected @ ch2"}},
    {"fma(ch, 1, ch2)", false, UNKNOWN, {"$Number_expected @ ch2"}},
    {"sqrt(x - y)", true, DOUBLE, {}},
    {"fint(d)", true, INT, {}},
    {"ilogb(2)", true, INT, {}},
    {"isnan(d)", true, BOOL, {}},
    {"random(2)", true, DOUBLE, {}},
    {"random_tri(0, 1, 2.5)", true, DOUBLE, {}},
};
INSTANTIATE_TEST_SUITE_P(Builtins, ExpressionTypingTest, ::testing::ValuesIn(builtins),
                         velmor::test::RowNameBy{&Row::text});

// The result has the type of the target, so "i = b" is INT and "d = x" is DOUBLE. The operators
// differ on a constant target: "N = 1" and "N <<= 1" fail, while "N += 1" reports the same message
// and passes. Inline-if and comma expressions can be targets when what they yield can be assigned.
const Row assignments[] = {
    {"i = 1", true, INT, {}},
    {"i = b", true, INT, {}},
    {"i = 1.5", false, UNKNOWN, {"$Incompatible_types @ i = 1.5"}},
    {"i = x", false, UNKNOWN, {"$Incompatible_types @ i = x"}},
    {"d = x", true, DOUBLE, {}},
    {"x = 2.5", true, CLOCK, {}},
    {"r = r", true, STRUCT, {}},
    {"N = 1", false, UNKNOWN, {"$Left_hand_side_value_expected @ N"}},
    {"d += 1",
     true,
     DOUBLE,
     {"$Increment_operator_can_only_be_used_for_integers_and_cost_variables @ d += 1"}},
    {"b += 1", true, BOOL, {"$Increment_operator_can_only_be_used_for_integers_and_cost_variables @ b += 1"}},
    {"N += 1", true, INT, {"$Left_hand_side_value_expected @ N"}},
    {"c += 2", true, COST, {}},
    {"i += b", true, INT, {}},
    {"d -= 1", false, UNKNOWN, {"$Non-integer_types_must_use_regular_assignment_operator @ d -= 1"}},
    {"c *= 2", false, UNKNOWN, {"$Non-integer_types_must_use_regular_assignment_operator @ c *= 2"}},
    {"b |= true", true, BOOL, {}},
    {"N <<= 1", false, UNKNOWN, {"$Left_hand_side_value_expected @ N"}},
    {"b++", false, UNKNOWN, {"$Integer_expected @ b++"}},
    {"++i", true, INT, {}},
    {"N--", false, UNKNOWN, {"$Left_hand_side_value_expected @ N"}},
    {"a[2]++", true, INT, {}},
    {"r.f = 3", true, INT, {}},
    {"(b ? i : j) = 1", true, INT, {}},
    {"(i, j) = 1", true, INT, {}, {"$Expression_does_not_have_any_effect @ i"}},
};
INSTANTIATE_TEST_SUITE_P(Assignments, ExpressionTypingTest, ::testing::ValuesIn(assignments),
                         velmor::test::RowNameBy{&Row::text});

// An index of the wrong type is reported but passes for "a[1.5]" and "vs[1]"; only a scalar of
// another set, as in "vs[tv]", fails. An inline-if condition may be the INVARIANT "x < 5" but not
// the CONSTRAINT "x != 5", and mixing a clock with an integer in the branches gives DOUBLE.
const Row elements[] = {
    {"a[1]", true, INT, {}},
    {"a[b]", true, INT, {}},
    {"a[1.5]", true, INT, {"$Incompatible_type @ 1.5"}},
    {"i[0]", false, UNKNOWN, {"$Array_expected @ i"}},
    {"vs[sv]", true, INT, {}},
    {"vs[tv]", false, UNKNOWN, {"$Incompatible_type @ tv"}},
    {"vs[1]", true, INT, {"$Incompatible_type @ 1"}},
    {"(x < 5) ? 1 : 2", true, INT, {}},
    {"b ? 1 : 2.5", true, DOUBLE, {}},
    {"b ? x : 1", true, DOUBLE, {}},
    {"b ? r : r", true, STRUCT, {}},
    {"(x != 5) ? 1 : 2", false, UNKNOWN, {"$First_argument_of_inline_if_must_be_an_integer @ (x != 5) ? 1 : 2"}},
    {"d ? 1 : 2", false, UNKNOWN, {"$First_argument_of_inline_if_must_be_an_integer @ d ? 1 : 2"}},
    {"b ? r : 5", false, UNKNOWN, {"$Incompatible_arguments_to_inline_if @ b ? r : 5"}},
    {"b ? 5 : r", false, UNKNOWN, {"$Incompatible_arguments_to_inline_if @ b ? 5 : r"}},
    {"b ? ch : 1", false, UNKNOWN, {"$Incompatible_arguments_to_inline_if @ b ? ch : 1"}},
    {"(i = 1, j)", true, INT, {}},
    {"(i, j = 2)", true, INT, {}, {"$Expression_does_not_have_any_effect @ i"}},
    {"(ch, i)", false, UNKNOWN, {"$Incompatible_type_for_comma_expression @ ch"}},
    {"(i, ch2)", false, UNKNOWN, {"$Incompatible_type_for_comma_expression @ ch2"}},
    {"(g(), i)", true, INT, {}, {"$Expression_does_not_have_any_effect @ g()"}},
};
INSTANTIATE_TEST_SUITE_P(ElementsInlineIfComma, ExpressionTypingTest, ::testing::ValuesIn(elements),
                         velmor::test::RowNameBy{&Row::text});

// Every argument is compared even after one has been refused, so "f(1, ch)" yields two messages in
// argument order.
const Row calls[] = {
    {"f(i, 1)", true, INT, {}},
    {"f(a[2], d)", false, UNKNOWN, {"$Incompatible_argument @ d"}},
    {"f(1, 1)", false, UNKNOWN, {"$Incompatible_argument @ 1"}},
    {"f(1, ch)", false, UNKNOWN, {"$Incompatible_argument @ 1", "$Incompatible_argument @ ch"}},
    {"f(N, 1)", false, UNKNOWN, {"$Incompatible_argument @ N"}},
    {"g()", true, VOID_TYPE, {}},
};
INSTANTIATE_TEST_SUITE_P(Calls, ExpressionTypingTest, ::testing::ValuesIn(calls), velmor::test::RowNameBy{&Row::text});

// The reported text includes the parentheses around an operand, hence "(7 % 2.0)" here and "7 %
// 2.0" in the arithmetic rows.
const Row failures[] = {
    // Each wrong leaf reports once; the nodes above stay silent.
    {"(7 % 2.0) + (d % 2) < 3",
     false,
     UNKNOWN,
     {"$Type_error @ (7 % 2.0)", "$Type_error @ (d % 2)"}},
    {"abs(1.5) + i", false, UNKNOWN, {"$Integer_expected @ 1.5"}},
};
INSTANTIATE_TEST_SUITE_P(Failures, ExpressionTypingTest, ::testing::ValuesIn(failures),
                         velmor::test::RowNameBy{&Row::text});

// An expression without a node counts as correct and leaves no message, so optional parts need no
// test before being checked.
TEST(ExpressionTypingTest, EmptyExpressionPasses)
{
    ModelFixture m;
    EXPECT_TRUE(m.checker().checkExpression(expression_t{}));
    EXPECT_TRUE(m.errors().empty());
}

TEST(ExpressionTypingTest, TypesAreRecomputedOnEachCheck)
{
    ModelFixture m;
    m.declare("clock x");
    expression_t e = m.expr("x + 1");
    // A deliberately wrong type is planted at the root; a checker that trusted types already
    // present would leave BOOL in place.
    e.setType(type_t::createPrimitive(BOOL));
    EXPECT_TRUE(m.checker().checkExpression(e));
    EXPECT_EQ(e.getType().getKind(), CLOCK);
    // The second run starts from a tree typed by the first and must reach the same answer.
    EXPECT_TRUE(m.checker().checkExpression(e));
    EXPECT_EQ(e.getType().getKind(), CLOCK);
}

// With k in 0 to 5, k + 1 can be 6, so the sum must not inherit the range of k.
TEST(ExpressionTypingTest, NewResultTypesCarryNoRange)
{
    ModelFixture m;
    m.declare("int[0,5] k");
    expression_t e = m.expr("k + 1");
    ASSERT_TRUE(m.checker().checkExpression(e));
    // getKind() looks at the outermost kind only, so a RANGE around the INT would fail here where
    // is(INT) would not.
    EXPECT_EQ(e.getType().getKind(), INT);
    // An assignment keeps its target's own type.
    expression_t assignment = m.expr("k = 1");
    ASSERT_TRUE(m.checker().checkExpression(assignment));
    EXPECT_TRUE(assignment.getType().is(RANGE));
}

TEST(ExpressionTypingTest, CallOfWrongArityComparesOnlyExistingPairs)
{
    ModelFixture m;
    m.declare("int i");
    function_t& f = m.function("int f(int p, int q)");
    // The builder reports the count; the checker must read no missing argument.
    expression_t call = expression_t::createNary(
        FUNCALL, {expression_t::createIdentifier(f.uid, m.freshPosition("f")), m.expr("i")},
        m.freshPosition("f(i)"), f.uid.getType()[0]);
    EXPECT_TRUE(m.checker().checkExpression(call));
    // The surplus 1.5 would be refused if it were compared with an int parameter, so a clean pass
    // shows that it is skipped.
    expression_t tooMany = expression_t::createNary(
        FUNCALL, {expression_t::createIdentifier(f.uid, m.freshPosition("f")), m.expr("i"), m.expr("1"), m.expr("1.5")},
        m.freshPosition("f(i, 1, 1.5)"), f.uid.getType()[0]);
    EXPECT_TRUE(m.checker().checkExpression(tooMany));
    // Messages accumulate in the model, so this one look covers both calls.
    EXPECT_TRUE(m.errors().empty());
}

TEST(ExpressionTypingTest, FractionOfIntegralValues)
{
    ModelFixture m;
    m.declare("double d");
    expression_t ratio = expression_t::createBinary(FRACTION, m.expr("1"), m.expr("3"), m.freshPosition("1 : 3"));
    EXPECT_TRUE(m.checker().checkExpression(ratio));
    EXPECT_EQ(ratio.getType().getKind(), FRACTION);
    // Read over the same model as the valid ratio; the single message expected below also proves
    // that 1 : 3 reported nothing.
    expression_t bad = expression_t::createBinary(FRACTION, m.expr("d"), m.expr("3"), m.freshPosition("d : 3"));
    EXPECT_FALSE(m.checker().checkExpression(bad));
    EXPECT_EQ(m.errors(), std::vector<std::string>{"$Type_error @ d : 3"});
}

}  // namespace
}  // namespace checking_test
