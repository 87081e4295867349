// Game queries through the game-capable builder: kind codes and strategy
// fields, the model features the solvers cannot take, named strategies, and
// what a rejected query leaves behind (nothing).

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "model/parsing/abstract_builder.h"
#include "property_fixture.h"

#include "row_name.h"

using property_test::Queries;
using namespace ZOLT::Constants;

namespace {

// Runs game, learning and strategy queries through the game-capable builder and checks the
// records, the diagnostics and the links between records. Accepted and rejected texts are tables;
// the tests after them build up state in one Queries object, where declared strategies and model
// flags last from one query to the next. Later queries refer to earlier records by strategy name,
// and the tests compare those links by address. Forms without query text are pushed on the
// builder's expression stack and finished with property(), which either records them, reports an
// error or throws.
struct GameCase
{
    const char* query;
    int32_t type;
    // In this table 1 goes with the control, E<> control and control_t* forms, 0 with control
    // under a list of observations, and 2 with minE, maxE, minPr and loadStrategy.
    int32_t strategyKind;
    // Plain control, E<> control and control_t* without arguments are stripped down to the
    // objective, while arguments and observation lists stay in the text.
    const char* expression;  ///< the expression the record keeps
};

void PrintTo(const GameCase& c, std::ostream* os) { *os << c.query; }

class GameKinds : public ::testing::TestWithParam<GameCase>
{
};

TEST_P(GameKinds, RecordKindStrategyAndExpression)
{
    Queries q;
    const ZOLT::PropInfo& info = q.record(GetParam().query);
    EXPECT_EQ(kindNumber(info.type), GetParam().type);
    EXPECT_EQ(info.strategyKind, GetParam().strategyKind);
    EXPECT_EQ(info.expression.str(), GetParam().expression);
    EXPECT_TRUE(q.errors().empty());
}

// Where the wrapper is stripped, only the kind tells queries apart: "control: A<> P.B" and "E<>
// control: A<> P.B" both keep "A<> P.B" but are 14 and 20. minPr is stored as minE with price 1
// and therefore shares kind 36 with it.
INSTANTIATE_TEST_SUITE_P(
    PropertyBuilder, GameKinds,
    ::testing::Values(
        GameCase{"control: A<> P.B", 14, 1, "A<> P.B"},
        GameCase{"control: A[ b U P.B ]", 15, 1, "A[b U P.B] "},
        GameCase{"control: A[] b", 16, 1, "A[] b"},
        GameCase{"control: A[ b W P.B ]", 17, 1, "A[b W P.B] "},
        GameCase{"control: A[] (b && A<> P.B)", 19, 1, "A[] ((b) and A<> P.B) "},
        GameCase{"E<> control: A<> P.B", 20, 1, "A<> P.B"},
        GameCase{"E<> control: A[ b U P.B ]", 21, 1, "A[b U P.B] "},
        GameCase{"E<> control: A[] b", 22, 1, "A[] b"},
        GameCase{"E<> control: A[ b W P.B ]", 23, 1, "A[b W P.B] "},
        GameCase{"control_t*(N, 2): A<> P.B", 24, 1, "control_t*(N,2): A<> P.B"},
        GameCase{"control_t*(N, 2): A[ b U P.B ]", 25, 1, "control_t*(N,2): A[b U P.B] "},
        GameCase{"control_t*(N): A<> P.B", 26, 1, "control_t*(N): A<> P.B"},
        GameCase{"control_t*(N): A[ b U P.B ]", 27, 1, "control_t*(N): A[b U P.B] "},
        GameCase{"control_t*: A<> P.B", 28, 1, "A<> P.B"},
        GameCase{"control_t*: A[ b U P.B ]", 29, 1, "A[b U P.B] "},
        GameCase{"{i} control: A<> P.B", 30, 0, "{ i} control: A<> P.B"},
        GameCase{"{i, x >= 2} control: A[ b U P.B ]", 31, 0, "{ i, x >= 2} control: A[b U P.B] "},
        GameCase{"{i} control: A[] b", 32, 0, "{ i} control: A[] b"},
        GameCase{"{} control: A[ b W P.B ]", 33, 0, "{ } control: A[b W P.B] "},
        GameCase{"minE(i)[<=100] : <> P.B", 36, 2, "minE(i)[<=100] : <> P.B"},
        GameCase{"maxE(i + v)[#<=10] {i} -> {x} : <> P.B", 37, 2, "maxE(i + v)[#<=10] {i} -> {x} : <> P.B"},
        GameCase{"minPr[<=10] : <> P.B", 36, 2, "minE(1)[<=10] : <> P.B"},
        GameCase{"loadStrategy {i} -> {x} (\"f.json\")", 38, 2, "loadStrategy{i} -> {x}(\"f.json\")"},
        GameCase{"loadStrategy (\"f.json\")", 38, 2, "loadStrategy(\"f.json\")"}),
    velmor::test::RowNameBy{&GameCase::query});

struct ErrorCase
{
    const char* query;
    // Compared as a whole and in order, so a row with two bad observations must list both.
    std::vector<std::string> errors;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.query; }

class RejectedGameQueries : public ::testing::TestWithParam<ErrorCase>
{
};

TEST_P(RejectedGameQueries, ReportAndRecordNothing)
{
    Queries q;
    // Declares S, so the rows that name S get past the lookup and fail for another reason, while T
    // stays undeclared. It is also the one record that must remain at the end.
    q.record("strategy S = control: A<> P.B");
    EXPECT_EQ(q.parse(GetParam().query), 0u) << GetParam().query;
    EXPECT_EQ(q.errors(), GetParam().errors);
    EXPECT_EQ(q.builder->getProperties().size(), 1u);
}

// Observed clock bounds may be x >= c or x < c. Writing the constant first does not help: "5 < x"
// is x > 5, a strict lower bound, and is refused. "x == 5" fails as well, since it includes the
// weak upper bound x <= 5.
INSTANTIATE_TEST_SUITE_P(
    PropertyBuilder, RejectedGameQueries,
    ::testing::Values(
        ErrorCase{"control: E<> P.B", {"$Invalid_control_synthesis_property_type @ control: E<> P.B"}},
        ErrorCase{"E<> control: E[] b", {"$Invalid_control_synthesis_property_type @ E<> control: E[] b"}},
        ErrorCase{"{i} control: E<> b", {"$Invalid_control_synthesis_property_type @ {i} control: E<> b"}},
        ErrorCase{"control_t*: A[] b",
                  {"$Invalid_type_of_time_optimal_control_synthesis_property @ control_t*: A[] b"}},
        ErrorCase{"control: A<> d", {"$Type_error @ A<> d"}},
        ErrorCase{"minE(i)[<=10] : [] P.B", {"$Wrong_path_quantifier @ minE(i)[<=10] : [] P.B"}},
        ErrorCase{"minE(i++)[<=10] : <> P.B", {"$Property_must_be_side-effect_free @ i++"}},
        ErrorCase{"minE(i)[v<=10] : <> P.B", {"$Clock_expected @ v"}},
        ErrorCase{"minE(i)[<=M] : <> P.B", {"$Must_be_computable_at_compile_time @ M"}},
        ErrorCase{"loadStrategy (i)", {"$loadStrategy_and_saveStrategy_expect_a_string @ loadStrategy (i)"}},
        ErrorCase{"saveStrategy(i, S)", {"$loadStrategy_and_saveStrategy_expect_a_string @ saveStrategy(i"}},
        ErrorCase{"saveStrategy(\"f\", T)", {"$strategy_not_declared: T @ T"}},
        ErrorCase{"E<> b under T", {"$strategy_not_declared: T @ T"}},
        // What a partial-observation controller may observe.
        ErrorCase{"{x > 5} control: A<> P.B", {"$Clock_lower_bound_must_be_weak_and_upper_bound_strict @ x > 5"}},
        ErrorCase{"{5 < x, x <= 3} control: A<> P.B",
                  {"$Clock_lower_bound_must_be_weak_and_upper_bound_strict @ 5 < x",
                   "$Clock_lower_bound_must_be_weak_and_upper_bound_strict @ x <= 3"}},
        ErrorCase{"{x == 5} control: A<> P.B", {"$Clock_lower_bound_must_be_weak_and_upper_bound_strict @ x == 5"}},
        ErrorCase{"{x - y < 3, x == y} control: A<> P.B",
                  {"$Clock_differences_are_not_supported @ x - y < 3",
                   "$Clock_differences_are_not_supported @ x == y"}},
        ErrorCase{"{d} control: A<> P.B", {"$Type_error @ {d} control: A<> P.B"}}),
    velmor::test::RowNameBy{&ErrorCase::query});

}  // namespace

TEST(PropertyBuilder, WeakLowerAndStrictUpperClockBoundsAreObservable)
{
    Queries q;
    // Both allowed bounds appear in both spellings: "5 > x" reads as x < 5 and "2 <= x" as x >= 2.
    // The boolean b shows that an observation need not concern a clock.
    EXPECT_EQ(kindNumber(q.record("{x >= 5, 5 > x, x < 2, 2 <= x, b} control: A<> P.B").type), 30);
}

TEST(PropertyBuilder, BuchiObjectivesBuiltDirectly)
{
    // A[] A<> g and a conjunction with A<> first have no text of their own.
    Queries q;
    ZOLT::symbol_t b;
    ASSERT_TRUE(q.builder->resolve("b", b));
    auto id = [&] { return ZOLT::expression_t::createIdentifier(b); };
    // Wraps the body as control: A[] body, pushes it and lets property() take it from the stack,
    // as the parser would. The pointer names the newest record.
    auto control = [&](ZOLT::expression_t body) {
        q.builder->getExpressions().push_back(ZOLT::expression_t::createUnary(
            CONTROL, ZOLT::expression_t::createUnary(AG, std::move(body))));
        q.builder->property();
        return &q.last();
    };
    const ZOLT::PropInfo* nested = control(ZOLT::expression_t::createUnary(AF, id()));
    EXPECT_EQ(kindNumber(nested->type), 18);
    // The outer A[] is dropped from the record, so the kind, 18, is what still tells this
    // objective from a plain A<> b.
    EXPECT_EQ(nested->expression.str(), "A<> b");
    const ZOLT::PropInfo* swapped =
        control(ZOLT::expression_t::createBinary(AND, ZOLT::expression_t::createUnary(AF, id()), id()));
    // The order of the conjunction matters. With A<> second, as in the table's "A[] (b && A<>
    // P.B)", the kind is 19; with A<> first it is 16, the kind of an ordinary A[] objective.
    EXPECT_EQ(kindNumber(swapped->type), 16);
    EXPECT_EQ(swapped->expression.str(), "A[] (A<> b) && b");
    EXPECT_TRUE(q.errors().empty());
}

TEST(PropertyBuilder, OnlyTheGameBuilderTypesTheGameFamily)
{
    // The same game node, built directly: the plain builder refuses it and
    // keeps no record; the game builder types it.
    for (const bool game : {false, true}) {
        Queries q(property_test::basicModel, game);
        ZOLT::symbol_t b;
        ASSERT_TRUE(q.builder->resolve("b", b));
        // Calling property() on a ready-made node leaves out the grammar, so the two runs differ
        // in the builder's own typing alone.
        q.builder->getExpressions().push_back(ZOLT::expression_t::createUnary(
            CONTROL, ZOLT::expression_t::createUnary(AF, ZOLT::expression_t::createIdentifier(b))));
        if (!game) {
            try {
                q.builder->property();
                ADD_FAILURE() << "the plain builder typed a game query";
            } catch (const ZOLT::TypeException& e) {
                // The refusal is an exception and not an entry in the document's errors, so a
                // caller has to catch it.
                EXPECT_STREQ(e.what(), "$Invalid_property_type");
            }
            EXPECT_TRUE(q.builder->getProperties().empty());
        } else {
            q.builder->property();
            EXPECT_EQ(q.last().type, QueryKind::ControlEventually);
        }
    }
}

TEST(PropertyBuilder, ModelFeaturesGameSolversCannotTake)
{
    Queries q;
    // The flag is set by hand in place of a model with such an invariant. Parsing does not reset
    // it, so it applies to each later query on this object.
    q.doc.hasStrictInvariants = true;
    EXPECT_EQ(q.parse("control: A<> P.B"), 0u);
    EXPECT_EQ(q.errors(),
              std::vector<std::string>{"$ZUBA_properties_cannot_be_checked_for_systems_with_strict_invariants @ "
                                       "control: A<> P.B"});
    // Loading a strategy is refused under strict invariants too, even though the query has no
    // objective of its own.
    EXPECT_EQ(q.parse("loadStrategy (\"f\")"), 0u);
    // Learning only needs broadcast channels.
    EXPECT_EQ(kindNumber(q.record("minE(i)[<=10] : <> P.B").type), 36);
    // Strict lower bounds are reported before strict invariants.
    q.doc.controllableGuardFlag = true;
    EXPECT_EQ(q.parse("{i} control: A<> P.B"), 0u);
    // Both flags are set at this point, yet one message is expected: the first check that fails
    // ends the checking.
    EXPECT_EQ(q.errors(), std::vector<std::string>{"$(PO)ZUBA_properties_cannot_be_checked_for_systems_with_strict_"
                                                   "lower_bounds_in_guards @ {i} control: A<> P.B"});

    Queries unicast{"chan c; int i; process P() { state A, B; init A; } system P;"};
    // A strict invariant does not stop a learning query, so the channel is the sole reason for the
    // refusal that follows.
    unicast.doc.hasStrictInvariants = true;
    EXPECT_EQ(unicast.parse("maxE(i)[<=10] : <> P.B"), 0u);
    EXPECT_EQ(unicast.errors(), std::vector<std::string>{"All channels must be broadcast @ maxE(i)[<=10] :"});
}

TEST(PropertyBuilder, NamedStrategies)
{
    Queries q;
    // The reference is kept while more records are added, and its address is compared below. That
    // works only if the builder's container does not move its elements as it grows.
    ZOLT::PropInfo& s = q.record("strategy S = control: A<> P.B");
    EXPECT_EQ(s.declaration, "S");
    ZOLT::PropInfo& t = q.record("strategy T = minE(i)[<=10] : <> P.B");

    // Under, imitate and save name earlier records; the last query takes both subjections.
    EXPECT_EQ(q.record("E<> b under S").subjections, std::vector<ZOLT::PropInfo*>{&s});
    const ZOLT::PropInfo& learn = q.record("maxE(i)[<=10] : <> P.B under S imitate T");
    // The under clause fills subjections and the imitate clause fills imitation; the two must not
    // be mixed up.
    EXPECT_EQ(learn.subjections, std::vector<ZOLT::PropInfo*>{&s});
    EXPECT_EQ(learn.imitation, &t);
    const ZOLT::PropInfo& save = q.record("saveStrategy(\"out.txt\", T)");
    EXPECT_EQ(kindNumber(save.type), 39);
    // The strategy to be saved is linked through subjections, the same field that under uses.
    EXPECT_EQ(save.subjections, std::vector<ZOLT::PropInfo*>{&t});
    EXPECT_EQ(save.expression.str(), "saveStrategy(\"out.txt\", T)");
    // A comparison has an under clause on each side, and the list keeps them left to right: S,
    // then T.
    EXPECT_EQ(q.record("Pr[<=10](<> b) under S >= Pr[<=10]([] b) under T").subjections,
              (std::vector<ZOLT::PropInfo*>{&s, &t}));
    // Nothing carries over to the next query.
    const ZOLT::PropInfo& plain = q.record("E<> b");
    // The previous query named two strategies, so names still pending in the builder would show up
    // here.
    EXPECT_TRUE(plain.subjections.empty());
    EXPECT_EQ(plain.imitation, nullptr);

    // A second declaration warns and takes the name.
    ZOLT::PropInfo& s2 = q.record("strategy S = control: A[] b");
    EXPECT_EQ(q.warnings(), std::vector<std::string>{"$Duplicate_definition_of S @ strategy S ="});
    // The name now leads to the new record; the earlier one still exists but can no longer be
    // reached as S.
    EXPECT_EQ(q.record("E<> b under S").subjections, std::vector<ZOLT::PropInfo*>{&s2});

    // Forgotten with the records.
    q.builder->clearProperties();
    EXPECT_EQ(q.parse("E<> b under S"), 0u);
    // S had been declared twice by now, and clearing must not bring the older binding back.
    EXPECT_EQ(q.errors(), std::vector<std::string>{"$strategy_not_declared: S @ S"});
}

TEST(PropertyBuilder, RejectedQueriesLeaveNothingBehind)
{
    Queries q;
    ZOLT::PropInfo& s = q.record("strategy S = control: A<> P.B");
    q.record("strategy T = minE(i)[<=10] : <> P.B");

    // The strategies named by a query that fails its typing, its support
    // checks or its parse do not pass to the next query.
    for (const char* rejected : {"A[] d under S", "control: E<> b under S", "Pr[<=10](<> b) under S >= Pr[",
                                 "minE(i)[<=10] : <> d under S imitate T"}) {
        // The texts fail at different stages: a body of the wrong type, an objective that control
        // does not take, a text that breaks off after "Pr[", and a learning query that has both
        // clauses set when its goal fails.
        EXPECT_EQ(q.parse(rejected), 0u) << rejected;
        EXPECT_FALSE(q.errors().empty()) << rejected;
        // A learning query follows because it can carry subjections as well as an imitation, so a
        // leftover of either sort would be seen.
        const ZOLT::PropInfo& next = q.record("minE(i)[<=10] : <> b");
        EXPECT_TRUE(next.subjections.empty()) << rejected;
        EXPECT_EQ(next.imitation, nullptr) << rejected;
    }

    // A declaration whose query was rejected binds no other record.
    const size_t count = q.builder->getProperties().size();
    // The name U is read before its query is refused. It must not end up on the latest record that
    // did succeed.
    EXPECT_EQ(q.parse("strategy U = control: E<> P.B"), 0u);
    EXPECT_EQ(q.builder->getProperties().size(), count);
    EXPECT_EQ(q.parse("E<> b under U"), 0u);
    EXPECT_EQ(q.errors(), std::vector<std::string>{"$strategy_not_declared: U @ U"});
    // The same rule for a query that fails by its type and not by its control objective.
    EXPECT_EQ(q.parse("strategy V = A[] d"), 0u);
    EXPECT_EQ(q.parse("E<> b under V"), 0u);
    EXPECT_EQ(q.errors(), std::vector<std::string>{"$strategy_not_declared: V @ V"});

    // Redeclaring a name by a rejected query forgets the old binding.
    EXPECT_EQ(q.parse("strategy S = control: E<> b"), 0u);
    // The duplicate is noticed at the declaration itself, so the warning appears even though the
    // query after it is refused.
    EXPECT_EQ(q.warnings(), std::vector<std::string>{"$Duplicate_definition_of S @ strategy S ="});
    EXPECT_EQ(q.parse("E<> b under S"), 0u);
    EXPECT_EQ(q.errors(), std::vector<std::string>{"$strategy_not_declared: S @ S"});
    // Only the lookup by name is gone. The old record stays in the list and keeps its declaration
    // text.
    EXPECT_EQ(s.declaration, "S");
}

TEST(PropertyBuilder, OptimizeIsAccepted)
{
    Queries q;
    // Checks acceptance alone: the call must not throw here, while the plain builder does.
    EXPECT_NO_THROW(q.builder->expr_optimize());
    Queries plain{property_test::basicModel, false};
    EXPECT_THROW(plain.builder->expr_optimize(), ZOLT::NotSupportedException);
}

TEST(PropertyBuilder, BoundedControlBuiltDirectly)
{
    // control[<=T]: has no text in the query language; the learning checker
    // reads it as built here.
    Queries q;
    ZOLT::symbol_t b, v;
    ASSERT_TRUE(q.builder->resolve("b", b));
    ASSERT_TRUE(q.builder->resolve("v", v));
    // Pushes bound kind, the fixed bound 10 and the goal as one node. The errors are cleared first
    // because property() is called directly, without the clearing that Queries::parse does.
    auto bounded = [&](ZOLT::expression_t boundKind, ZOLT::expression_t goal) {
        q.doc.errors.clear();
        q.builder->getExpressions().push_back(ZOLT::expression_t::createTernary(
            CONTROL_BOUNDED, std::move(boundKind), ZOLT::expression_t::createConstant(10), std::move(goal)));
        q.builder->property();
    };
    auto af = [&] { return ZOLT::expression_t::createUnary(AF, ZOLT::expression_t::createIdentifier(b)); };

    // With a constant as bound kind the query is accepted. An A<> goal gives 35 and the until goal
    // below gives 34, so the goal decides between the two codes.
    bounded(ZOLT::expression_t::createConstant(1), af());
    EXPECT_EQ(kindNumber(q.last().type), 35);
    EXPECT_EQ(q.last().strategyKind, 2);
    bounded(ZOLT::expression_t::createConstant(0),
            ZOLT::expression_t::createBinary(A_UNTIL, ZOLT::expression_t::createIdentifier(b),
                                             ZOLT::expression_t::createIdentifier(b)));
    EXPECT_EQ(kindNumber(q.last().type), 34);
    // Taken after the accepted queries, so that the three refused ones below can be shown to add
    // nothing.
    const size_t count = q.builder->getProperties().size();

    // v is an integer variable, neither a constant nor a clock. This is reported as an error,
    // whereas the wrong goal in the next case throws.
    bounded(ZOLT::expression_t::createIdentifier(v), af());
    EXPECT_EQ(q.errors(), std::vector<std::string>{"$Clock_expected @ ?"});
    EXPECT_THROW(bounded(ZOLT::expression_t::createConstant(1),
                         ZOLT::expression_t::createUnary(EF, ZOLT::expression_t::createIdentifier(b))),
                 ZOLT::TypeException);
    // The goal and bound kind below are those accepted first in this test, so this flag alone
    // causes the exception.
    q.doc.hasNonBroadcastChannel = true;
    EXPECT_THROW(bounded(ZOLT::expression_t::createConstant(1), af()), ZOLT::TypeException);
    EXPECT_EQ(q.builder->getProperties().size(), count);
}
