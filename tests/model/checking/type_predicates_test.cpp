// Type predicates, compile-time computability, unique references and the
// checks of single query arguments.
#include "model_fixture.h"

#include "model/checking/type_predicates.h"
#include "model/document/statement.h"

#include <gtest/gtest.h>

namespace checking_test {
namespace {

using namespace ZOLT;
using namespace ZOLT::Constants;

class TypePredicatesTest : public ::testing::Test
{
protected:
    ModelFixture m;

    // gtest builds a new fixture object for each test, so declarations and errors added by one
    // test do not reach another. The names must exist before typed() reads an expression over
    // them.
    void SetUp() override
    {
        for (const char* declaration : {"const int N = 3", "int v", "bool flag", "double d", "clock x", "clock y",
                                        "int a[4]", "struct { int f; } rs[3]", "int p", "int q",
                                        "const string s"})
            m.declare(declaration);
    }

    expression_t typed(const char* text)
    {
        // The fixture leaves operators untyped, as the builders do; checkExpression fills in the
        // types that the predicates look at. Without it, x - y would reach them with no type.
        expression_t e = m.expr(text);
        EXPECT_TRUE(m.checker().checkExpression(e)) << text;
        return e;
    }
};

TEST_F(TypePredicatesTest, BooleanChainAndNumbers)
{
    const expression_t boolean = typed("flag");
    // A boolean is accepted along the whole chain, from integral value to formula, and counts as
    // numeric too. The narrower isInteger and isNumber below still refuse it.
    for (auto predicate : {isIntegral, isInvariant, isGuard, isConstraint, isFormula, isNumeric, isInvariantWithRate})
        EXPECT_TRUE(predicate(boolean));
    EXPECT_FALSE(isInteger(boolean));
    EXPECT_FALSE(isNumber(boolean));

    // The difference of two clocks is a number but no condition; it has to be compared with
    // something before it can serve as a guard or constraint.
    const expression_t diff = typed("x - y");
    EXPECT_TRUE(isRealValued(diff));
    EXPECT_TRUE(isNumeric(diff));
    for (auto predicate : {isIntegral, isInvariant, isInvariantWithRate, isGuard, isConstraint, isFormula})
        EXPECT_FALSE(predicate(diff));

    // A rate condition is allowed only in the widest of the invariant forms, so a check for guards
    // or formulas must not use isInvariantWithRate.
    const expression_t rate = typed("x' == 1");
    EXPECT_TRUE(isInvariantWithRate(rate));
    EXPECT_FALSE(isGuard(rate));
    EXPECT_FALSE(isFormula(rate));

    // An empty expression is a permitted argument and answers false.
    EXPECT_FALSE(isIntegral(expression_t{}));
    EXPECT_FALSE(isFormula(expression_t{}));
}

TEST_F(TypePredicatesTest, IntegerConstants)
{
    EXPECT_TRUE(isIntegerConstant(typed("5")));
    EXPECT_FALSE(isIntegerConstant(typed("true")));
    EXPECT_FALSE(isIntegerConstant(typed("2.0")));
    // N is constant in value but is an identifier; the predicate asks for an integer literal.
    EXPECT_FALSE(isIntegerConstant(typed("N")));
}

TEST_F(TypePredicatesTest, ValueTypes)
{
    // Arrays are judged by their elements and records by their fields: int and clock both pass, so
    // the array of records does, while an array of channels fails like a single channel. The
    // record without fields passes because it has nothing to refuse.
    EXPECT_TRUE(isValueType(m.declare("struct { int a; clock c; } records[2]").uid.getType()));
    EXPECT_FALSE(isValueType(m.type("chan")));
    EXPECT_FALSE(isValueType(m.declare("chan channels[2]").uid.getType()));
    EXPECT_TRUE(isValueType(m.type("struct { }")));
    EXPECT_TRUE(isValueType(m.type("const int[0,3]")));
    EXPECT_FALSE(isValueType(m.type("void")));
    EXPECT_FALSE(isValueType(type_t{}));
}

TEST_F(TypePredicatesTest, CompileTimeComputable)
{
    function_t& pure = m.function("int pure()");
    m.statement(pure, std::make_unique<ReturnStatement>(m.expr("N + 1", pure.body->frame)));
    function_t& reader = m.function("int reader()");
    m.statement(reader, std::make_unique<ReturnStatement>(m.expr("v", reader.body->frame)));
    // The bodies are walked before any call is judged. pure() and reader() have the same signature
    // and differ only in what they read, the constant N or the variable v.
    m.check();

    struct Case
    {
        const char* text;
        bool computable;
    };
    // The variable k bound by forall does not spoil computability, so k < N passes; a[k] fails
    // because the array a can change.
    const Case cases[] = {
        {"N + 1", true},
        {"v + 1", false},
        {"random(2)", false},
        {"N + random(2)", false},  // a draw below the top is no constant either
        {"3 * 4", true},
        {"pure()", true},
        {"reader()", false},
        {"forall (k : int[0,3]) a[k] > 0", false},
        {"forall (k : int[0,3]) k < N", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m.checker().isCompileTimeComputable(typed(c.text)), c.computable) << c.text;
}

TEST_F(TypePredicatesTest, UniqueReferences)
{
    struct Case
    {
        const char* text;
        bool unique;
    };
    // A reference is unique when the object it names is settled before the model runs. a[v] moves
    // with v, and the conditional may name p or q. The comma expression names its last operand q;
    // ++p and v = 2 name the variable they changed, whereas p++ yields only the old value.
    const Case cases[] = {
        {"rs[2].f", true}, {"a[N]", true}, {"a[v]", false}, {"flag ? p : q", false},
        {"(p, q)", true},  {"++p", true},  {"p++", false},  {"v = 2", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m.checker().isUniqueReference(typed(c.text)), c.unique) << c.text;
}

TEST_F(TypePredicatesTest, ArgumentChecks)
{
    TypeChecker& checker = m.checker();
    EXPECT_TRUE(checker.checkIntegerConstant(typed("5")));
    EXPECT_FALSE(checker.checkIntegerConstant(typed("v")));
    // N gets past the test for computability that stops v, and fails only at the second step,
    // which wants a literal. This is why the two errors differ.
    EXPECT_FALSE(checker.checkIntegerConstant(typed("N")));
    EXPECT_TRUE(checker.checkCompileTimeIntegral(typed("N")));
    EXPECT_FALSE(checker.checkCompileTimeIntegral(typed("1.5")));
    EXPECT_TRUE(checker.checkBoundClock(typed("x")));
    EXPECT_FALSE(checker.checkBoundClock(typed("v")));
    EXPECT_TRUE(checker.checkProbabilityBound(typed("0.5")));
    // The bound is refused for its type: 1 is an integer literal, and a floating point one is
    // required.
    EXPECT_FALSE(checker.checkProbabilityBound(typed("1")));
    EXPECT_TRUE(checker.checkPathQuantifier(typed("1")));
    EXPECT_FALSE(checker.checkPathQuantifier(typed("v")));
    EXPECT_TRUE(checker.checkAggregationOperator(typed("1")));
    // A constant outside the accepted values and an expression that is no constant have separate
    // messages, as the last two expected errors show.
    EXPECT_FALSE(checker.checkAggregationOperator(typed("2")));
    EXPECT_FALSE(checker.checkAggregationOperator(typed("v")));
    // Eight checks above answer false and eight errors are expected: a failing check records one
    // error, and typed() adds none.
    EXPECT_EQ(m.errors(), (std::vector<std::string>{
                              "$Must_be_computable_at_compile_time @ v",
                              "$Integer_expected @ N",
                              "$Integer_expected @ 1.5",
                              "$Clock_expected @ v",
                              "Floating point number expected as probability bound @ 1",
                              "Bug: bad path quantifier @ v",
                              "Bug: bad aggregation operator value @ 2",
                              "Bug: bad aggregation operator expression @ v",
                          }));
}

TEST_F(TypePredicatesTest, StatePredicatesAndMonitoredExpressions)
{
    TypeChecker& checker = m.checker();
    EXPECT_TRUE(checker.checkStatePredicate(typed("x < 3 && flag")));
    // The type is tested first and ends the check on failure, so this assignment of type double
    // gets only the boolean error. The next expression is boolean thanks to its comparison and so
    // gets as far as the test for side effects.
    EXPECT_FALSE(checker.checkStatePredicate(typed("d = 1.5")));  // not tested for side effects
    EXPECT_FALSE(checker.checkStatePredicate(typed("(v = 1) > 0")));
    EXPECT_TRUE(checker.checkMonitoredExpression(typed("x")));
    EXPECT_TRUE(checker.checkMonitoredExpression(typed("d * 2")));
    EXPECT_FALSE(checker.checkMonitoredExpression(typed("s")));
    // v++ has an acceptable integer type, unlike the string s, so it is refused for its side
    // effect alone.
    EXPECT_FALSE(checker.checkMonitoredExpression(typed("v++")));
    EXPECT_TRUE(checker.checkProbabilityFormula(PR_BOX, typed("d")));
    EXPECT_FALSE(checker.checkProbabilityFormula(PR_DIAMOND, typed("d")));
    EXPECT_TRUE(checker.checkProbabilityFormula(PR_DIAMOND, typed("x > 3")));
    EXPECT_TRUE(checker.checkProbabilityFormula(PR_DIAMOND, {}));  // a plain path has no goal to check
    EXPECT_EQ(m.errors(), (std::vector<std::string>{
                              "$Boolean_expected @ d = 1.5",
                              "$Property_must_be_side-effect_free @ (v = 1) > 0",
                              "$Integer_or_clock_expected @ s",
                              "$Property_must_be_side-effect_free @ v++",
                              "$Boolean_expected @ d",
                          }));
}

}  // namespace
}  // namespace checking_test
