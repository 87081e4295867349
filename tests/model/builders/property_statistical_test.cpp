// Statistical and MITL queries: the nodes the builder makes from their text
// (child order is what the statistical checkers read), their kind codes, and
// the operand errors of their typing.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "property_fixture.h"

#include "row_name.h"

using property_test::Queries;
using namespace ZOLT::Constants;

namespace {

/// Query and MITL nodes as "kind(children)", everything else as model text.
std::string shape(const ZOLT::expression_t& e)
{
    // This test comes first so that the kind and the children are only asked of an expression that
    // has them.
    if (e.empty())
        return "_";
    const int kind = e.getKind();
    // Both ranges include their end codes and depend on the order in which the kinds are numbered.
    // A kind outside both stops the recursion and prints as model text. For "Pr b" the nodes 192
    // and 198 are spelled out, while the identifier inside them is just b, giving 192(198(b)).
    if ((kind < EF || kind > OBSERVER_PROPERTY) && (kind < MITL_FORMULA || kind > MITL_ATOM))
        return e.str();
    std::string out = std::to_string(kind) + "(";
    // Children appear in stored order, so two swapped operands change the text and fail the row.
    // The separator is skipped for child 0.
    for (uint32_t i = 0; i < e.getSize(); ++i)
        out += (i ? ", " : "") + shape(e[i]);
    return out + ")";
}

// A row holds the query text, the number expected for the recorded kind, and the text shape() must
// give for the recorded expression.
struct ShapeCase
{
    const char* query;
    int32_t type;
    const char* shape;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the row type. A failing row is then shown by its query instead of its bytes.
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.query; }

class StatisticalQueries : public ::testing::TestWithParam<ShapeCase>
{
};

TEST_P(StatisticalQueries, BuildKindAndChildren)
{
    // Each row gets its own Queries, so errors and recorded properties can't carry over from
    // another row. The reference info points at a recorded property, so q has to outlive it.
    Queries q;
    const ZOLT::PropInfo& info = q.record(GetParam().query);
    EXPECT_EQ(kindNumber(info.type), GetParam().type);
    EXPECT_EQ(shape(info.expression), GetParam().shape);
    EXPECT_EQ(info.strategyKind, 0);
    // A node can have the right shape and still have been reported, so the error list is checked
    // as well.
    EXPECT_TRUE(q.errors().empty());
}

// In the probability rows the children are run count, what is bounded, limit, formula and a last
// operand. The run count is -1 when the text gives none; the bounded item is 1 for "<=", 0 for
// "#<=" and the clock for "x<=". So "Pr[x<=10; 100](<> b)" gives 112(100, x, 10, b, _). In E, max
// is stored as 1 and min as 0. A filtered simulation stores the filter before its count: ": 2 : b"
// ends in "b, 2", and without a count the last child is 0. MITL "<>" becomes an until whose left
// atom is 1, and "[]" a release whose left atom is 0.
INSTANTIATE_TEST_SUITE_P(
    PropertyBuilder, StatisticalQueries,
    ::testing::Values(
        // Hypothesis tests: "<= p" is kept as ">= 1 - p" over the negated formula
        // and the other path quantifier.
        ShapeCase{"Pr[<=10]([] b) <= 0.25", 6, "110(-1, 1, 10, !b, 0.75)"},
        ShapeCase{"Pr[<=10](<> b) <= 0.2", 5, "109(-1, 1, 10, !b, 0.8)"},
        ShapeCase{"Pr[#<=5](<> b) >= 0.9", 6, "110(-1, 0, 5, b, 0.9)"},
        ShapeCase{"Pr[<=N; 0]([] x < 3) >= 0.5", 5, "109(0, 1, N, x < 3, 0.5)"},
        // Estimations: a plain path has no second formula (_), so an until
        // whose goal is true stays apart from it.
        ShapeCase{"Pr[x<=10; 100](<> b)", 8, "112(100, x, 10, b, _)"},
        ShapeCase{"Pr[<=10]([] i < 2)", 7, "111(-1, 1, 10, i < 2, _)"},
        ShapeCase{"Pr[<=10](b U i > 1)", 8, "112(-1, 1, 10, b, i > 1)"},
        ShapeCase{"Pr[<=10](b U true)", 8, "112(-1, 1, 10, b, true)"},
        ShapeCase{"Pr[<=10](<> i < d)", 8, "112(-1, 1, 10, i < d, _)"},
        // Comparison: no run counts, path marks as constants.
        ShapeCase{"Pr[<=10](<> b) >= Pr[#<=20]([] i == 0)", 9, "113(1, 10, 118, b, 0, 20, 117, i == 0)"},
        // Expectations.
        ShapeCase{"E[<=10; 5](max: i)", 10, "114(5, 1, 10, 1, i)"},
        ShapeCase{"E[#<=10](min: x + d)", 10, "114(-1, 0, 10, 0, x + d)"},
        // Simulations run once unless told otherwise.
        ShapeCase{"simulate[<=100]{i, x}", 11, "115(1, 1, 100, i, x)"},
        ShapeCase{"simulate[<=10]{i, 1.5 * d, x, a}", 11, "115(1, 1, 10, i, 1.5 * d, x, a)"},
        ShapeCase{"simulate[<=100; 5]{i} : 2 : b", 12, "116(5, 1, 100, i, b, 2)"},
        ShapeCase{"simulate[#<=100]{i, v} : x > 2", 12, "116(1, 0, 100, i, v, x > 2, 0)"},
        // MITL: state conditions become atoms, formulas are used as they are.
        ShapeCase{"Pr (b U[2,5] i > 0)", 13, "192(194(198(b), 2, 5, 198(i > 0)))"},
        ShapeCase{"Pr (<>[0,10] b)", 13, "192(194(198(1), 0, 10, 198(b)))"},
        ShapeCase{"Pr ([][0,10] b)", 13, "192(193(198(0), 0, 10, 198(b)))"},
        ShapeCase{"Pr (b R[1,3] i > 1)", 13, "192(193(198(b), 1, 3, 198(i > 1)))"},
        ShapeCase{"Pr ((X b) && (i > 1 U[0,1] b))", 13, "192(195(197(198(b)), 194(198(i > 1), 0, 1, 198(b))))"},
        ShapeCase{"Pr ((X b) || i > 2)", 13, "192(196(197(198(b)), 198(i > 2)))"},
        ShapeCase{"Pr (<>[0,5] ([][0,2] b))", 13, "192(194(198(1), 0, 5, 193(198(0), 0, 2, 198(b))))"},
        ShapeCase{"Pr (b U[0,5] d)", 13, "192(194(198(b), 0, 5, 198(d)))"},
        ShapeCase{"Pr b", 13, "192(198(b))"}),
    velmor::test::RowNameBy{&ShapeCase::query});

// The printed text stands apart from the query because the two differ wherever building normalises
// the query or the printer leaves something out.
struct PrintCase
{
    const char* query;
    const char* printed;
};

void PrintTo(const PrintCase& c, std::ostream* os) { *os << c.query; }

class StatisticalQueriesPrinted : public ::testing::TestWithParam<PrintCase>
{
};

// The printer reads the nodes as the builder lays them out: a recorded query
// prints as query text again (hypothesis tests in their stored ">=" form).
TEST_P(StatisticalQueriesPrinted, RecordedQueryPrintsAsQueryText)
{
    Queries q;
    const ZOLT::PropInfo& info = q.record(GetParam().query);
    // str() works from the stored node, not from the query text, so a change in child order made
    // only in the builder or only in the printer shows up here.
    EXPECT_EQ(info.expression.str(), GetParam().printed);
    EXPECT_TRUE(q.errors().empty());
}

// Some rows don't come back as written. The estimate "Pr[x<=10; 100](<> b)" loses its run count,
// while an expectation without one prints the stored -1 and a simulation prints its default 1. A
// filter without a count prints 0 in front of it. MITL formulas print in a notation of their own,
// where "[][0,10] b" shows the release it was turned into: 0R[0;10]b.
INSTANTIATE_TEST_SUITE_P(
    PropertyBuilder, StatisticalQueriesPrinted,
    ::testing::Values(
        PrintCase{"Pr[<=10]([] b) <= 0.25", "Pr[<=10](<> !b) >= 0.75"},
        PrintCase{"Pr[#<=5](<> b) >= 0.9", "Pr[#<=5](<> b) >= 0.9"},
        PrintCase{"Pr[x<=N]([] x < 3) >= 0.5", "Pr[x<=N]([] x < 3) >= 0.5"},
        PrintCase{"Pr[x<=10; 100](<> b)", "Pr[x<=10](<> b)"},
        PrintCase{"Pr[#<=10]([] i < 2)", "Pr[#<=10]([] i < 2)"},
        PrintCase{"Pr[<=10](b U i > 1)", "Pr[<=10](b U i > 1)"},
        PrintCase{"Pr[<=10](b U true)", "Pr[<=10](b U true)"},
        PrintCase{"Pr[<=10](<> b) >= Pr[y<=20]([] i == 0)", "Pr[<=10] (<> b) >= Pr[y<=20] ([] i == 0)"},
        PrintCase{"E[<=10; 5](max: i)", "E[<=10; 5] (max: i)"},
        PrintCase{"E[x<=10](min: x + d)", "E[x<=10; -1] (min: x + d)"},
        PrintCase{"simulate[<=100]{i, x}", "simulate[<=100; 1] {i, x}"},
        PrintCase{"simulate[y<=100; 5]{i} : 2 : b", "simulate[y<=100; 5] {i} : 2 : b"},
        PrintCase{"simulate[#<=100]{i, v} : x > 2", "simulate[#<=100; 1] {i, v} : 0 : x > 2"},
        PrintCase{"Pr (b U[2,5] i > 0)", "MITL: bU[2;5]i > 0"},
        PrintCase{"Pr ([][0,10] b)", "MITL: 0R[0;10]b"},
        PrintCase{"Pr ((X b) && (i > 1 U[0,1] b))", "MITL: X(b)/\\i > 1U[0;1]b"},
        PrintCase{"Pr ((X b) || i > 2)", "MITL: X(b)\\/i > 2"}),
    velmor::test::RowNameBy{&PrintCase::query});

// The until has four children: left atom, 2, 5, right atom. The atoms at 0 and 3 are wrapped
// around the state conditions during building and have no position, while the until itself keeps
// the one from the text.
TEST(PropertyBuilder, MITLAtomsHaveNoPosition)
{
    Queries q;
    // The recorded expression is the outer formula node (192); its child 0 is the until (194).
    const ZOLT::expression_t until = q.record("Pr (b U[2,5] i > 0)").expression[0];
    EXPECT_TRUE(until[0].getPosition().isUnknown());
    EXPECT_TRUE(until[3].getPosition().isUnknown());
    EXPECT_FALSE(until.getPosition().isUnknown());
}

// The errors are listed in the order they are reported, each as the message, then "@", then the
// query text it points at.
struct ErrorCase
{
    const char* query;
    std::vector<std::string> errors;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.query; }

class RejectedStatisticalQueries : public ::testing::TestWithParam<ErrorCase>
{
};

TEST_P(RejectedStatisticalQueries, Report)
{
    Queries q;
    EXPECT_EQ(q.parse(GetParam().query), 0u) << GetParam().query;
    // The whole list is compared, so an extra message, a missing one or a changed order fails the
    // row.
    EXPECT_EQ(q.errors(), GetParam().errors);
}

// Checking goes on after the first bad operand: "Pr[v<=M](<> d)" reports the clock, then the
// limit, then the formula. The operand d is refused as a goal in "Pr[<=10](b U d)", although the
// MITL row "Pr (b U[0,5] d)" above accepts it as an atom. With +, == and < the error points at the
// whole expression, but with imply it points at the operand (X b).
INSTANTIATE_TEST_SUITE_P(
    PropertyBuilder, RejectedStatisticalQueries,
    ::testing::Values(
        ErrorCase{"Pr[<=10; 100](<> b) >= 0.5", {"Explicit number of runs is not supported here @ [<=10;"}},
        ErrorCase{"Pr[v<=10](<> b)", {"$Clock_expected @ v"}},
        ErrorCase{"Pr[<=M](<> b)", {"$Must_be_computable_at_compile_time @ M"}},
        ErrorCase{"Pr[<=10](<> (i = 1))", {"$Property_must_be_side-effect_free @ i = 1"}},
        // Every operand of a probability is checked.
        ErrorCase{"Pr[v<=M](<> d)",
                  {"$Clock_expected @ v", "$Must_be_computable_at_compile_time @ M", "$Boolean_expected @ d"}},
        ErrorCase{"Pr[<=10](b U d)", {"$Boolean_expected @ d"}},
        ErrorCase{"Pr[<=10](<> b) >= Pr[<=M]([] d)",
                  {"$Must_be_computable_at_compile_time @ M", "$Boolean_expected @ d"}},
        ErrorCase{"Pr[<=10; 50](<> b) >= Pr[<=10](<> i > 1)",
                  {"The number of runs is not supported in probability comparison @ "
                   "Pr[<=10; 50](<> b) >= Pr[<=10](<> i > 1)"}},
        ErrorCase{"E[<=10](max: i++)", {"$Property_must_be_side-effect_free @ i++"}},
        ErrorCase{"E[<=10](max: \"s\")", {"$Integer_or_clock_expected @ \"s\""}},
        ErrorCase{"E[<=10](avg: i)", {"min or max expected @ E[<=10](avg: i)"}},
        ErrorCase{"simulate[<=M]{i}", {"$Must_be_computable_at_compile_time @ M"}},
        ErrorCase{"simulate[v<=10]{i}", {"$Clock_expected @ v"}},
        ErrorCase{"simulate[<=10]{\"s\"}", {"$Integer_or_clock_expected @ \"s\""}},
        ErrorCase{"simulate[<=10]{i, v++}", {"$Property_must_be_side-effect_free @ v++"}},
        ErrorCase{"simulate[<=10]{i} : 1.5", {"$Boolean_expected @ 1.5"}},
        ErrorCase{"simulate[<=10]{i} : (v = 2)", {"$Property_must_be_side-effect_free @ v = 2"}},
        // Only && and || combine MITL formulas.
        ErrorCase{"Pr ((X b) + 1)", {"$Type_error @ (X b) + 1"}},
        ErrorCase{"Pr ((X b) == (X i > 1))", {"$Type_error @ (X b) == (X i > 1)"}},
        ErrorCase{"Pr ((X b) < (b U[0,1] b))", {"$Type_error @ (X b) < (b U[0,1] b)"}},
        ErrorCase{"Pr ((X b) imply b)", {"$Type_error @ (X b)"}},
        ErrorCase{"Pr[<=10](<> (X b))", {"$Boolean_expected @ (X b)"}}),
    velmor::test::RowNameBy{&ErrorCase::query});

}  // namespace

TEST(PropertyBuilder, ProcessQuantifiersOnlyInMITL)
{
    // The quantifiers over processes are built elsewhere; here they are made
    // by hand with the type they are built with.
    Queries q;
    ZOLT::symbol_t b;
    // This has to be fatal, since the identifiers below are built on the resolved symbol.
    ASSERT_TRUE(q.builder->resolve("b", b));
    // The quantifier is typed BOOL by hand, so under AG the refusal comes from its being a MITL
    // quantifier and not from a missing boolean type.
    auto quantifier = [&](ZOLT::expression_t body) {
        return ZOLT::expression_t::createTernary(MITL_EXISTS_DYNAMIC, ZOLT::expression_t::createIdentifier(b),
                                                 ZOLT::expression_t::createIdentifier(b), std::move(body), {},
                                                 ZOLT::type_t::createPrimitive(BOOL));
    };
    auto atom = [&] { return ZOLT::expression_t::createUnary(MITL_ATOM, ZOLT::expression_t::createIdentifier(b)); };

    // The expression is pushed on the builder's stack by hand and property() then handles it,
    // which takes the place of parsing a query text. Under a MITL formula the quantifier is
    // accepted and recorded as kind 13.
    q.builder->getExpressions().push_back(ZOLT::expression_t::createUnary(MITL_FORMULA, quantifier(atom())));
    q.builder->property();
    EXPECT_TRUE(q.errors().empty());
    EXPECT_EQ(kindNumber(q.last().type), 13);

    // The same quantifier directly under AG is refused. These nodes come from no query text, so
    // the message ends in "?" where the other errors quote the source.
    q.builder->getExpressions().push_back(
        ZOLT::expression_t::createUnary(AG, quantifier(ZOLT::expression_t::createIdentifier(b))));
    q.builder->property();
    EXPECT_EQ(q.errors(), std::vector<std::string>{"MITL inside forall or exists in non-MITL property @ ?"});
    // Only the first, accepted property is there; the refused one was not added.
    EXPECT_EQ(q.builder->getProperties().size(), 1u);
}
