// The query operations of the expression builder called directly: stack
// heights, the failures that leave the stack as it was, and the forms the
// grammar never produces (explicit MITL connectives and atoms, price types,
// observer and scenario properties).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/document/model_errors.h"
#include "property_fixture.h"

using property_test::Queries;
using namespace ZOLT::Constants;

namespace {

std::vector<int> kinds(const std::vector<ZOLT::expression_t>& stack)
{
    std::vector<int> out;
    for (const auto& e : stack)
        out.push_back(e.getKind());
    return out;
}

}  // namespace

TEST(QueryOperations, FailuresLeaveTheStackAsItWas)
{
    Queries q;
    auto& b = *q.builder;
    auto& stack = b.getExpressions();
    for (int i = 0; i < 2; ++i) {  // two sides: bound kind, bound, runs (5 on the first), formula
        b.expr_nat(1);
        b.expr_nat(10);
        b.expr_nat(i == 0 ? 5 : -1);
        b.expr_true();
    }
    EXPECT_THROW(b.expr_proba_compare(DIAMOND_MARK, BOX_MARK), ZOLT::TypeException);
    EXPECT_EQ(stack.size(), 8u);

    stack.clear();
    for (int v : {1, 10, -1})
        b.expr_nat(v);
    b.expr_true();
    try {
        b.expr_proba_expected("Max");
        ADD_FAILURE() << "no exception";
    } catch (const ZOLT::TypeException& e) {
        EXPECT_STREQ(e.what(), "min or max expected");
    }
    EXPECT_EQ(stack.size(), 4u);
}

TEST(QueryOperations, PriceTypesOfTheOptimisationQueries)
{
    Queries q;
    auto& b = *q.builder;
    auto& stack = b.getExpressions();
    auto operands = [&](bool lists) {
        stack.clear();
        b.expr_nat(77);  // below the operands: stays
        b.expr_identifier("i");  // the price, taken by price type 1 only
        b.expr_nat(1);
        b.expr_nat(100);
        if (lists) {
            b.expr_identifier("i");
            b.expr_nary(LIST, 1);
            b.expr_identifier("x");
            b.expr_nary(LIST, 1);
        } else {
            b.expr_true();
            b.expr_true();
        }
        b.expr_identifier("b");
    };

    operands(false);
    b.expr_optimize_exp(MAX_EXP, 1, DIAMOND_MARK);
    ASSERT_EQ(kinds(stack), (std::vector<int>{CONSTANT, MAX_EXP}));
    EXPECT_EQ(stack[1][3].str(), "i");
    EXPECT_TRUE(stack[1][5].getType().is(BOOL));  // the placeholders keep their type

    operands(true);
    b.expr_optimize_exp(MIN_EXP, 0, DIAMOND_MARK);
    ASSERT_EQ(kinds(stack), (std::vector<int>{CONSTANT, IDENTIFIER, MIN_EXP}));
    EXPECT_EQ(stack[2][3].str(), "1");
    EXPECT_EQ(stack[2][5].getType().getKind(), LIST);
    EXPECT_EQ(stack[2][6].getType().getKind(), LIST);

    operands(false);
    b.expr_optimize_exp(MIN_EXP, 2, DIAMOND_MARK);
    EXPECT_EQ(stack[2][3], stack[2][2]);  // the goal is its own price
    EXPECT_TRUE(q.errors().empty());

    operands(false);
    b.expr_optimize_exp(MIN_EXP, 5, BOX_MARK);
    ASSERT_EQ(stack.size(), 3u);
    EXPECT_TRUE(stack[2][3].empty());
    EXPECT_EQ(q.errors(), (std::vector<std::string>{"$Wrong_path_quantifier @ ?", "$Unknown_price_type @ ?"}));
}

TEST(QueryOperations, ExplicitMITLConnectivesAndAtoms)
{
    Queries q;
    auto& b = *q.builder;
    auto& stack = b.getExpressions();
    b.expr_identifier("b");
    b.expr_MITL_next();
    b.expr_identifier("b");
    b.expr_MITL_conj();  // no atoms: the operands are used as they are
    ASSERT_EQ(stack.size(), 1u);
    EXPECT_EQ(stack[0].getKind(), MITL_AND);
    EXPECT_EQ(stack[0][1].getKind(), IDENTIFIER);

    b.expr_MITL_atom();  // already a formula
    EXPECT_EQ(stack[0].getKind(), MITL_AND);
    b.expr_identifier("i");
    b.expr_MITL_disj();
    EXPECT_EQ(stack[0].getKind(), MITL_OR);

    b.setPosition(3, 4);
    b.expr_identifier("b");
    b.expr_MITL_atom();
    EXPECT_EQ(stack.back().getKind(), MITL_ATOM);
    EXPECT_EQ(stack.back().getPosition(), (ZOLT::position_t{3, 4}));
}

TEST(QueryOperations, ScenarioAndObserverProperties)
{
    Queries q{"clock x;\n"
              "process Obs() { state lmin, lmax; init lmin; }\n"
              "system Obs;\n"};
    auto& b = *q.builder;

    // An unknown scenario still leaves its node, over an identifier without symbol.
    b.expr_scenario("Nowhere");
    ASSERT_EQ(b.getExpressions().size(), 1u);
    const ZOLT::expression_t scenario = b.getExpressions().back();
    EXPECT_EQ(scenario.getKind(), SCENARIO);
    EXPECT_TRUE(scenario[0].getSymbol() == ZOLT::symbol_t{});
    EXPECT_TRUE(scenario[0].getPosition().isUnknown());
    b.getExpressions().clear();

    // A sequence chart is a scenario; the query is of the chart kind.
    q.doc.addTemplate("Chart", ZOLT::frame_t::createFrame(), {}, false);
    EXPECT_EQ(kindNumber(q.record("sat: Chart").type), 44);

    q.doc.observerName = "Obs";
    const ZOLT::expression_t observer = b.makeObserverProperty();
    EXPECT_TRUE(b.getExpressions().empty());
    ASSERT_EQ(observer.getKind(), OBSERVER_PROPERTY);
    EXPECT_EQ(observer[0].str(), "Obs.lmin");
    EXPECT_EQ(observer[1].str(), "Obs.lmax");
    EXPECT_TRUE(observer[1].getType().is(BOOL));
    b.getExpressions().push_back(observer);
    b.property();
    EXPECT_EQ(kindNumber(q.last().type), 44);

    // Charts cannot be checked with priorities.
    q.doc.hasPriorities = true;
    b.getExpressions().push_back(observer);
    EXPECT_THROW(b.property(), ZOLT::TypeException);

    q.doc.observerName = "Nobody";
    const ZOLT::expression_t missing = b.makeObserverProperty();
    EXPECT_EQ(missing[0].getIndex(), -1);
    EXPECT_EQ(observer[0].getIndex(), 0);
    EXPECT_EQ(observer[1].getIndex(), 1);
}
