/*
 * Pins the tables that hang on node_kind_t: numeric codes, operand counts, precedences and
 * function names. Arity is observed through createNary and getSize, precedence through
 * expression_t::getPrecedence, and names through NodeKinds::functionName. Kinds fall into two
 * groups for size: for fixed arity the kind alone decides, while for variable arity the count is
 * stored in the node as its value. Inserting or reordering a kind shifts the codes after it and
 * shows up in the first test.
 */
#include "model/document/expression.h"
#include "model/document/node_kind.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace ZOLT;
using namespace ZOLT::Constants;

TEST(NodeKinds, CodesAreTheSharedNumbering)
{
    // Many checks sit where one group of kinds meets the next, such as SUM at 27 before FN_ABS at
    // 28, or FN_RANDOM_WEIBULL at 88 before ASSIGN at 89, so a kind added inside a group moves a
    // pinned code.
    EXPECT_EQ(PLUS, 0);
    EXPECT_EQ(SUM, 27);
    EXPECT_EQ(FN_ABS, 28);
    EXPECT_EQ(FN_ISUNORDERED, 80);
    EXPECT_EQ(FN_RANDOM_WEIBULL, 88);
    EXPECT_EQ(ASSIGN, 89);
    EXPECT_EQ(ASS_RSHIFT, 99);
    EXPECT_EQ(EF, 100);
    EXPECT_EQ(OBSERVER_PROPERTY, 134);
    EXPECT_EQ(CONSTANT, 137);
    EXPECT_EQ(FUNCALL_EXT, 151);
    EXPECT_EQ(UNKNOWN, 152);
    EXPECT_EQ(INT, 155);
    EXPECT_EQ(RESERVED_PREFIX, 171);
    EXPECT_EQ(LSC_INSTANCE, 191);
    EXPECT_EQ(MITL_FORMULA, 192);
    EXPECT_EQ(MITL_FORALL_DYNAMIC, 200);
    EXPECT_EQ(PROCESS_MEMBER, 208);
    EXPECT_EQ(SUM_DYNAMIC_TYPE, 210);
    EXPECT_EQ(sizeof(node_kind_t), 4u);
}

TEST(NodeKinds, FixedArity)
{
    struct Case { node_kind_t kind; uint32_t arity; };
    for (Case c : {Case{PLUS, 2}, Case{RATE, 1}, Case{NOT, 1}, Case{FORALL, 2}, Case{FN_ABS, 1},
                   Case{FN_FMA, 3}, Case{FN_ISUNORDERED, 1}, Case{FN_RANDOM_TRI, 3}, Case{FN_LDEXP, 2},
                   Case{ASS_MOD, 2}, Case{AG, 1}, Case{A_BUCHI, 2}, Case{PMAX, 1}, Case{PR_BOX, 5},
                   Case{PR_COMPARE, 8}, Case{EXPECTATION, 5}, Case{BOX_MARK, 0}, Case{CONTROL_T3, 3},
                   Case{MIN_EXP, 7}, Case{LOAD_STRATEGY, 3}, Case{SCENARIO, 1}, Case{IDENTIFIER, 0},
                   Case{ARRAY, 2}, Case{DOT, 1}, Case{INLINE_IF, 3}, Case{SYNC, 1}, Case{DEADLOCK, 0},
                   Case{INT, 0}, Case{TYPEDEF, 0}, Case{MITL_RELEASE, 4}, Case{MITL_EXISTS_DYNAMIC, 3},
                   Case{EXIT, 0}, Case{NUMOF, 1}, Case{FOREACH_DYNAMIC, 3}, Case{PROCESS_MEMBER, 2},
                   Case{PROCESS_VAR, 0}, Case{SUM_DYNAMIC_TYPE, 0}, Case{node_kind_t(400), 0}}) {
        // The kind decides, whatever the operand vector holds.
        std::vector<expression_t> many(9, expression_t::createConstant(1));
        // Nine operands exceed the largest arity in the table, the 8 of PR_COMPARE, so no row can
        // pass by merely counting the vector.
        EXPECT_EQ(expression_t::createNary(c.kind, many).getSize(), c.arity) << c.kind;
        // With an empty vector getSize still gives the arity. For such a node it is no bound for
        // indexing the operands actually held.
        EXPECT_EQ(expression_t::createNary(c.kind, {}).getSize(), c.arity) << c.kind;
    }
    EXPECT_EQ(expression_t().getSize(), 0u);
}

TEST(NodeKinds, VariableArityReadsTheValue)
{
    for (node_kind_t k : {SIMULATE, SIMULATE_FILTERED, LIST, FUNCALL, FUNCALL_EXT, SPAWN}) {
        EXPECT_TRUE(NodeKinds::isVariableArity(k));
        auto e = expression_t::createNary(k, {});
        EXPECT_EQ(e.getSize(), 0u);
        // The operand count doubles as the node's value, which is why getIndex on an empty list
        // reads 0 and three operands give a size of 3.
        EXPECT_EQ(e.getIndex(), 0);
        std::vector<expression_t> three(3, expression_t::createConstant(1));
        EXPECT_EQ(expression_t::createNary(k, three).getSize(), 3u);
    }
    EXPECT_FALSE(NodeKinds::isVariableArity(PLUS));
}

TEST(NodeKinds, Precedence)
{
    struct Case { node_kind_t kind; int32_t prec; };
    // A larger number binds tighter, as MULT at 80 over PLUS at 70. The -1 rows are ordinary
    // return values: those kinds are known to the lookup and do not throw.
    for (Case c : {Case{PLUS, 70}, Case{MULT, 80}, Case{BIT_AND, 37}, Case{BIT_OR, 30}, Case{BIT_XOR, 35},
                   Case{LSHIFT, 60}, Case{AND, 25}, Case{OR, 22}, Case{BOOL_XOR, 20}, Case{POW, 85},
                   Case{MIN, 55}, Case{RATE, 100}, Case{FRACTION, 14}, Case{LE, 50}, Case{NEQ, 40},
                   Case{NOT, 90}, Case{EXISTS, 8}, Case{FN_SIN, 110}, Case{ASS_XOR, 10}, Case{EF, 6},
                   Case{LEADS_TO, 5}, Case{A_UNTIL, 7}, Case{PR_DIAMOND, 3}, Case{PR_COMPARE, -1},
                   Case{EXPECTATION, 3}, Case{SIMULATE, 50}, Case{SIMULATE_FILTERED, -1}, Case{BOX_MARK, -1},
                   Case{DIAMOND_MARK, -1}, Case{BOUNDS, 3}, Case{SCENARIO, 5}, Case{OBSERVER_PROPERTY, 5},
                   Case{INT_LEAF, 120}, Case{CONSTANT, 120}, Case{ARRAY, 105}, Case{POST_INCREMENT, 110},
                   Case{PRE_DECREMENT, 90}, Case{UNARY_MINUS, 90}, Case{LIST, -1}, Case{DOT, 100},
                   Case{INLINE_IF, 15}, Case{COMMA, 4}, Case{SYNC, 0}, Case{DEADLOCK, 120},
                   Case{FUNCALL_EXT, 110}, Case{MITL_FORMULA, -1}, Case{MITL_ATOM, -1}, Case{SPAWN, -1},
                   Case{FOREACH_DYNAMIC, -1}, Case{PROCESS_MEMBER, -1}, Case{PROCESS_VAR, -1}})
        EXPECT_EQ(expression_t::getPrecedence(c.kind), c.prec) << c.kind;

    // These are kind codes, including the -1. Some are named kinds, such as 152 (UNKNOWN) and 155
    // (INT), and others, such as 211 and 500, lie past the last code pinned above. They must
    // throw, not return -1.
    for (int32_t k : {108, 152, 155, 171, 191, 199, 200, 210, 211, 500, -1}) {
        try {
            expression_t::getPrecedence(node_kind_t(k));
            // FAIL returns from the test function, so the first code that does not throw ends the
            // loop.
            FAIL() << k;
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), "Unknown precedence of the expression");
        }
    }
}

TEST(NodeKinds, FunctionNames)
{
    EXPECT_STREQ(NodeKinds::functionName(FN_ABS), "abs");
    EXPECT_STREQ(NodeKinds::functionName(FN_LN), "ln");
    EXPECT_STREQ(NodeKinds::functionName(FN_FINT), "fint");
    EXPECT_STREQ(NodeKinds::functionName(FN_ISUNORDERED), "isunordered");
    EXPECT_STREQ(NodeKinds::functionName(FN_RANDOM_POISSON), "random_poisson");
    EXPECT_STREQ(NodeKinds::functionName(FN_RANDOM_WEIBULL), "random_weibull");
    // PLUS lies below the function codes and ASSIGN directly after the last of them, 89 against
    // 88, so the second check catches an upper bound that is one too wide.
    EXPECT_EQ(NodeKinds::functionName(PLUS), nullptr);
    EXPECT_EQ(NodeKinds::functionName(ASSIGN), nullptr);
}
