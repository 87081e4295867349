// Symbolic queries through the property builders: kind codes, recorded
// expressions, numbering, options and expectations, the model features a
// query kind needs, and the queries that are rejected.

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "model/parsing/abstract_builder.h"
#include "property_fixture.h"

#include "row_name.h"

using property_test::Queries;

namespace {

// Feeds query texts to a property builder through the Queries fixture and compares the records and
// document errors that come out. Rows that share one procedure run as value-parameterized tests,
// while behaviour that depends on several calls in sequence has a test of its own. Queries::parse
// empties the error list before each text, so an expected list speaks of the latest query alone,
// whereas records and model flags stay until something resets them. Tests that call the builder
// directly bypass that emptying and must clear the errors themselves.
struct KindCase
{
    const char* query;
    int32_t type;
    // The formula as str() prints it back, which can differ from the query: "sup: i, x" returns
    // with the default condition filled in, as "sup{true}: i, x".
    const char* expression;
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.query; }

class SymbolicKinds : public ::testing::TestWithParam<KindCase>
{
};

TEST_P(SymbolicKinds, RecordsKindAndFormula)
{
    // The plain builder and the game-capable one record these alike.
    for (bool game : {false, true}) {
        // Each builder gets its own document and starts without records. record() throws unless
        // exactly one record was added, so a refused query fails here and not in the expectations
        // below.
        Queries q{property_test::basicModel, game};
        const ZOLT::PropInfo& info = q.record(GetParam().query);
        EXPECT_EQ(kindNumber(info.type), GetParam().type) << GetParam().query;
        EXPECT_EQ(info.expression.str(), GetParam().expression);
        // A symbolic query without a declaration, under or imitate clause must leave the strategy
        // fields at their neutral values, also when the game-capable builder made the record.
        EXPECT_EQ(info.strategyKind, 0);
        EXPECT_TRUE(info.subjections.empty());
        EXPECT_EQ(info.imitation, nullptr);
        EXPECT_EQ(info.declaration, "");
        EXPECT_EQ(info.expect, nullptr);
        EXPECT_TRUE(q.errors().empty());
    }
}

// The kind follows the outermost operator, not the body: "E<> P.B" and "E<> deadlock" are both 1.
// The deadlock predicate passes here under E<> and A[]; the rejection table holds the A<> and -->
// forms that do not.
INSTANTIATE_TEST_SUITE_P(
    PropertyBuilder, SymbolicKinds,
    ::testing::Values(KindCase{"A[] i < 3", 0, "A[] i < 3"}, KindCase{"E<> P.B", 1, "E<> P.B"},
                      KindCase{"E[] b", 2, "E[] b"}, KindCase{"A<> x > 2 && b", 3, "A<> x > 2 && b"},
                      KindCase{"b --> i == 1", 4, "b --> i == 1"},
                      KindCase{"E<> deadlock", 1, "E<> deadlock"},
                      KindCase{"A[] !deadlock || x < 3", 0, "A[] !deadlock || x < 3"},
                      KindCase{"sup: i, x", 40, "sup{true}: i, x"}, KindCase{"inf{b}: v", 41, "inf{b}: v"},
                      KindCase{"bounds{x > 1}: a[0] + M", 42, "bounds{x > 1}: a[0] + M"}),
    velmor::test::RowNameBy{&KindCase::query});

struct RejectCase
{
    const char* query;
    // The complete list in order, so an additional diagnostic fails the row just as a missing one
    // does.
    std::vector<std::string> errors;
};

void PrintTo(const RejectCase& c, std::ostream* os) { *os << c.query; }

class RejectedQueries : public ::testing::TestWithParam<RejectCase>
{
};

TEST_P(RejectedQueries, ReportsAndRecordsNothing)
{
    Queries q;
    // One good query goes first, so that the size of 1 checked at the end shows that the rejected
    // text neither added a record nor removed the earlier one.
    EXPECT_EQ(q.parse("E<> b"), 1u);
    EXPECT_EQ(q.parse(GetParam().query), 0u) << GetParam().query;
    EXPECT_EQ(q.errors(), GetParam().errors);
    EXPECT_EQ(q.builder->getProperties().size(), 1u);
}

// The text after the @ is part of the contract: "A[] d" is blamed as a whole, while "sup{1.5}: i"
// is blamed at 1.5 only. "E<> i < d" is a well-formed boolean and is still refused, because d is a
// double in a symbolic query.
INSTANTIATE_TEST_SUITE_P(
    PropertyBuilder, RejectedQueries,
    ::testing::Values(
        RejectCase{"A<> deadlock", {"$Cannot_handle_this_deadlock_predicate @ A<> deadlock"}},
        RejectCase{"deadlock --> b", {"$Cannot_handle_this_deadlock_predicate @ deadlock --> b"}},
        RejectCase{"A[] d", {"$Type_error @ A[] d"}},
        RejectCase{"b --> d", {"$Type_error @ b --> d"}},
        RejectCase{"A[] (X b)", {"$Nesting_of_path_quantifiers_is_not_allowed @ (X b)"}},
        RejectCase{"A[ b U i > 1 ]", {"$Invalid_property_type @ A[ b U i > 1 ]"}},
        RejectCase{"E<> (i = 2)", {"$Property_must_be_side-effect_free @ E<> (i = 2)"}},
        RejectCase{"E<> i < d",
                   {"Symbolic verification and synthesis exclude usage of doubles and hybrid clocks in "
                    "properties. @ E<> i < d"}},
        RejectCase{"sup: d", {"$Type_error @ d"}},
        RejectCase{"sup{1.5}: i", {"$Boolean_expected @ 1.5"}},
        RejectCase{"sup: i++", {"$Expression_must_be_side-effect_free @ i++"}},
        RejectCase{"E<> nosuch", {"$Unknown_identifier: nosuch @ nosuch"}}),
    velmor::test::RowNameBy{&RejectCase::query});

}  // namespace

TEST(PropertyBuilder, NumbersQueriesAndKeepsTheirLines)
{
    Queries q;
    ASSERT_EQ(q.parse("E<> b\nA[] i < 3\n\nE[] b"), 3u);
    std::vector<std::pair<int32_t, int32_t>> numbers;
    for (const auto& info : q.builder->getProperties())
        numbers.emplace_back(info.number, info.line);
    EXPECT_EQ(numbers, (std::vector<std::pair<int32_t, int32_t>>{{0, 1}, {1, 2}, {2, 4}}));

    q.builder->clearProperties();
    // Clearing the records also restarts the numbering; otherwise this query would be number 3.
    EXPECT_EQ(q.record("E<> b").number, 0);
}

TEST(PropertyBuilder, OptionsGoToTheQueryJustParsed)
{
    Queries q;
    q.record("E<> b");
    const std::vector<ZOLT::option_t> options{{"--search-order", "1"}, {"--diagnostic", "0"}};
    EXPECT_EQ(q.builder->parseWithOptions("A[] i < 3", "query.q", options), 0);
    ASSERT_EQ(q.builder->getProperties().size(), 2u);
    // The options must not spread to records that were there before the call.
    EXPECT_TRUE(q.builder->getProperties().front().options.empty());
    ASSERT_EQ(q.last().options.size(), 2u);
    EXPECT_EQ(q.last().options[0].name, "--search-order");
    EXPECT_EQ(q.last().options[1].value, "0");

    // A text that records nothing changes no options.
    q.builder->parseWithOptions("A[] d", "", {{"x", "y"}});
    // The last record is still "A[] i < 3" with its two options; had the rejected text been
    // applied to it, the single pair x, y would show up.
    EXPECT_EQ(q.last().options.size(), 2u);
}

TEST(PropertyBuilder, ParseFileStartsAFreshList)
{
    Queries q;
    q.record("E<> b");
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fputs("A[] i < 3\nE[] b\n", file);
    // The stream stands behind the text just written, so without rewinding parseFile would start
    // at the end and find no query.
    std::rewind(file);
    EXPECT_EQ(q.builder->parseFile(file), 0);
    std::fclose(file);
    // Two records and not three: the query recorded before the call is gone, and the numbering
    // begins at 0 again.
    ASSERT_EQ(q.builder->getProperties().size(), 2u);
    EXPECT_EQ(kindNumber(q.builder->getProperties().front().type), 0);
    EXPECT_EQ(q.builder->getProperties().front().number, 0);
}

TEST(PropertyBuilder, ExpectationComments)
{
    struct Case
    {
        const char* text;
        ZOLT::status_t status;  ///< when `value` is negative
        // Negative means that the row expects a status and not a number.
        double value;
        // Time is in milliseconds and memory in kilobytes: "1.5s" gives 1500 and "2048B" gives 2.
        uint64_t time, mem;
    };
    const Case cases[] = {
        {"sat", ZOLT::SATISFIED, -1, 0, 0},
        {"mt", ZOLT::MAYBE_SATISFIED, -1, 0, 0},
        {"MUNSAT", ZOLT::MAYBE_UNSATISFIED, -1, 0, 0},
        {"false", ZOLT::UNSATISFIED, -1, 0, 0},
        {"Err", ZOLT::ERROR, -1, 0, 0},
        {"0.25", ZOLT::WAITING, 0.25, 0, 0},
        {"10kb", ZOLT::WAITING, -1, 0, 10},
        {"1.5s", ZOLT::WAITING, -1, 1500, 0},
        {"2048B", ZOLT::WAITING, -1, 0, 2},
        {"2 GB", ZOLT::WAITING, -1, 0, 2 * 1024 * 1024},
        {"1h", ZOLT::WAITING, -1, 3600 * 1000, 0},
        // A status keeps the limits written after it, not those before.
        {"T,10s,3MB", ZOLT::SATISFIED, -1, 10000, 3072},
        {"10s,T", ZOLT::SATISFIED, -1, 0, 0},
        // Unreadable tokens are skipped.
        {"T,10 parsecs,5ms", ZOLT::SATISFIED, -1, 5, 0},
        {" T", ZOLT::WAITING, -1, 0, 0},
        {"-5 MB", ZOLT::WAITING, -1, 0, 0},
    };
    for (const auto& c : cases) {
        // The expectation attaches to the last record, so each row needs a fresh one that holds
        // nothing from the row before.
        Queries q;
        q.record("E<> b");
        q.builder->handle_expect(c.text);
        const ZOLT::PropInfo& info = q.last();
        // A row with neither value, status nor limit, such as " T" with its leading space, expects
        // no expectation object at all. A limit alone is enough to create one: "10kb" yields a
        // WAITING status with mem 10.
        const bool any = c.value >= 0 || c.status != ZOLT::WAITING || c.time != 0 || c.mem != 0;
        ASSERT_EQ(info.expect != nullptr, any) << c.text;
        if (!any)
            continue;
        if (c.value >= 0) {
            // Index 1 is the double and index 0 the status. The assertion comes before std::get,
            // which would throw on the wrong alternative.
            ASSERT_EQ(info.expect->value.index(), 1u) << c.text;
            EXPECT_EQ(std::get<double>(info.expect->value), c.value);
        } else {
            ASSERT_EQ(info.expect->value.index(), 0u) << c.text;
            EXPECT_EQ(std::get<ZOLT::status_t>(info.expect->value), c.status) << c.text;
        }
        EXPECT_EQ(info.expect->time, c.time) << c.text;
        EXPECT_EQ(info.expect->mem, c.mem) << c.text;
    }
}

TEST(PropertyBuilder, ExpectationsNeedAQuery)
{
    Queries q;
    // With no record to attach to, the expectation is dropped and must not create a record.
    q.builder->handle_expect("T");
    EXPECT_TRUE(q.builder->getProperties().empty());
    // The comment after a query's line belongs to that query.
    q.parse("E<> b\n/* EXPECT:MF,4s */\nA[] i < 3");
    ASSERT_EQ(q.builder->getProperties().size(), 2u);
    const ZOLT::PropInfo& first = q.builder->getProperties().front();
    ASSERT_NE(first.expect, nullptr);
    EXPECT_EQ(std::get<ZOLT::status_t>(first.expect->value), ZOLT::MAYBE_UNSATISFIED);
    EXPECT_EQ(first.expect->time, 4000u);
    // The comment stands directly above this query, yet it went to the one before it.
    EXPECT_EQ(q.last().expect, nullptr);
}

TEST(PropertyBuilder, ModelFeaturesThatRuleOutKinds)
{
    {
        // Priorities: symbolic queries pass, statistical ones do not, and no
        // query may use the deadlock predicate.
        Queries q;
        // Parsing empties the errors and warnings but not the model flags, so this holds for the
        // rest of the block.
        q.doc.hasPriorities = true;  // what a priority declaration leaves
        EXPECT_EQ(kindNumber(q.record("E<> b").type), 1);
        EXPECT_EQ(q.parse("Pr[<=10](<> b)"), 0u);
        EXPECT_EQ(q.errors(), std::vector<std::string>{"Priorities are not supported @ Pr[<=10](<> b)"});
        EXPECT_EQ(q.parse("E<> deadlock"), 0u);
        EXPECT_EQ(q.errors(), std::vector<std::string>{
                                  "$Cannot_handle_deadlock_predicate_for_models_with_priorities_or_guarded_"
                                  "broadcast_receivers @ E<> deadlock"});
        // MITL needs only the CSP check, which CSP synchronisation with priorities fails.
        EXPECT_EQ(kindNumber(q.record("Pr (b U[0,5] P.B)").type), 13);
        // The same MITL text was accepted just above; only the synchronisation style has changed,
        // which isolates the check that refuses it.
        q.doc.syncStyle = ZOLT::sync_style_t::CSP;
        EXPECT_EQ(q.parse("Pr (b U[0,5] P.B)"), 0u);
        EXPECT_EQ(q.errors(), std::vector<std::string>{"CSP synchronization is not implemented with priorities. @ "
                                                       "Pr (b U[0,5] P.B)"});
        EXPECT_EQ(q.parse("A[] b"), 0u);
    }
    {
        // A channel that is not broadcast rules out statistical queries only.
        Queries q{"chan c; int i; process P() { state A; init A; } system P;"};
        EXPECT_EQ(kindNumber(q.record("A[] i < 2").type), 0);
        EXPECT_EQ(q.parse("simulate[<=10]{i}"), 0u);
        EXPECT_EQ(q.errors(), std::vector<std::string>{"All channels must be broadcast @ simulate[<=10]{i}"});
        EXPECT_EQ(kindNumber(q.record("Pr (i > 1 U[0,5] i > 2)").type), 13);
    }
    {
        // Doubles are fine in statistical queries.
        Queries q;
        // The same comparison under a plain E<> is in the rejection table.
        EXPECT_EQ(kindNumber(q.record("Pr[<=10](<> i < d)").type), 8);
    }
}

TEST(PropertyBuilder, ScenarioNamesAreQueryErrors)
{
    Queries q;
    // A bad name must end up in the document's error list and not escape as an exception. An
    // unknown name and a known one that is no scenario, like the variable i, get different
    // messages.
    EXPECT_NO_THROW(q.parse("sat: Nothing"));
    EXPECT_EQ(q.errors(), std::vector<std::string>{"$No_such_scenario: Nothing @ sat: Nothing"});
    EXPECT_NO_THROW(q.parse("sat: i"));
    EXPECT_EQ(q.errors(), std::vector<std::string>{"$Not_a_LSC_template: i @ sat: i"});
    EXPECT_TRUE(q.builder->getProperties().empty());
}

TEST(PropertyBuilder, QueriesDeclareNothing)
{
    // The plain builder is needed here, since the game-capable one accepts an under clause.
    Queries q{property_test::basicModel, false};
    EXPECT_THROW(q.builder->addVariable({}, "n", {}, {}), ZOLT::NotSupportedException);
    EXPECT_THROW(q.builder->addFunction({}, "f", {}), ZOLT::NotSupportedException);
    // Strategies belong to the game-capable builder.
    EXPECT_THROW(q.parse("E<> b under S"), ZOLT::NotSupportedException);
}

TEST(PropertyBuilder, ProcessReferencesAndSMCQueries)
{
    Queries q;
    EXPECT_TRUE(q.builder->allowProcessReferences());
    q.record("Pr[<=5](<> b)");
    // Given an expression, the call judges that one; without an argument it looks at the operand
    // stack, which is empty once a query has been recorded.
    EXPECT_TRUE(q.builder->isSMCQuery(&q.last().expression));
    q.record("E<> b");
    EXPECT_FALSE(q.builder->isSMCQuery(&q.last().expression));
    EXPECT_FALSE(q.builder->isSMCQuery());  // nothing on the stack
}

TEST(PropertyBuilder, ExpressionsThatAreNoQuery)
{
    // Shapes the grammar does not produce, handed to the builder directly.
    Queries q;
    ZOLT::symbol_t d;
    ASSERT_TRUE(q.builder->resolve("d", d));
    // Pushing onto the expression stack and calling property() stands in for the parser. No text
    // belongs to such an expression, so its error position shows as "?".
    q.builder->getExpressions().push_back(ZOLT::expression_t::createIdentifier(d));
    q.builder->property();
    EXPECT_EQ(q.errors(), std::vector<std::string>{"$Property_must_be_a_valid_formula @ ?"});

    // No parse happens between the two halves, so the first error has to be removed by hand.
    q.doc.errors.clear();
    ZOLT::symbol_t i;
    ASSERT_TRUE(q.builder->resolve("i", i));
    q.builder->getExpressions().push_back(ZOLT::expression_t::createBinary(
        ZOLT::Constants::PLUS, ZOLT::expression_t::createIdentifier(i), ZOLT::expression_t::createConstant(1)));
    // Unlike the bare double, which is reported as an error, the integer sum i + 1 ends in an
    // exception because no query kind matches it.
    try {
        q.builder->property();
        ADD_FAILURE() << "no exception";
    } catch (const ZOLT::TypeException& e) {
        EXPECT_STREQ(e.what(), "$Invalid_property_type");
    }
    EXPECT_TRUE(q.builder->getProperties().empty());
}

TEST(PropertyBuilder, AnAbandonedTextLeavesNoScopeOrOperands)
{
    // The parse stops inside the quantifier, whose variable shadows i.
    Queries q;
    q.parse("E<> forall (i : int[0,2]) (a[i] > ");
    EXPECT_FALSE(q.errors().empty());
    const ZOLT::PropInfo& info = q.record("E<> i == 0");
    ZOLT::symbol_t global;
    ASSERT_TRUE(q.doc.globals.frame.resolve("i", global));
    // The first index steps from E<> to the comparison, the second to its left operand. That i
    // must be the global variable; a scope left open by the broken text would resolve it to the
    // quantifier's i.
    EXPECT_TRUE(info.expression[0][0].getSymbol() == global);
    // An empty stack shows that the unfinished comparison left no operand behind either.
    EXPECT_FALSE(q.builder->isSMCQuery());
}
