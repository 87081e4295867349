// The property analysis decodes each statistical query into its family's
// record: the run bound of every side, the path kind and the run count; and
// each game query into its conditions, its time-optimal bound and estimate,
// its observations or its strategy file.
#include "smc_model.h"

#include "games/game_checker.h"
#include "row_name.h"
#include "runtime/errors.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/variable.h"
#include "statistical/run_monitors.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace {

using smc_test::SmcModel;
using Kind = RunBound::Kind;
using velmor::test::PrintTo;

/// One decoded bound: its kind, its limit and the clock as written ("" for none).
struct Bound {
    Kind kind;
    int32_t limit;
    const char* clock;
};

struct RecordRow {
    const char* name;
    const char* query;
    Bound bound;   ///< the record's bound (a comparison's first side)
    Bound second;  ///< a comparison's second side; unused otherwise
    bool flag;        ///< the (first) path is a box; an expectation's is "min:"
    int32_t runLimit;  ///< probability (-1: none given) and expectation
};

// A bound has a clock just when its kind is Clock; for time and step bounds the pointer must be
// null and the written source empty. An empty source is compared as "" without calling str() on
// it. The side only labels a failure.
void expectBound(const RunBound& decoded, const Bound& expected, const std::string& side)
{
    EXPECT_EQ(decoded.kind, expected.kind) << side;
    EXPECT_EQ(decoded.limit, expected.limit) << side;
    EXPECT_EQ(decoded.clock != nullptr, expected.kind == Kind::Clock) << side;
    EXPECT_EQ(decoded.clockSource.empty() ? std::string() : decoded.clockSource.str(), expected.clock) << side;
}

class QueryRecords : public testing::TestWithParam<RecordRow> {};

// The bound is checked the same way for all rows through runBound(), which gives the first side of
// a comparison; then the branch of the record's own family checks the rest. A simulation has no
// further check, so the flag and runLimit of its row are fillers.
TEST_P(QueryRecords, HoldTheDecodedParameters)
{
    const RecordRow& row = GetParam();
    SmcModel m("smc_race.xml");
    auto job = m.job(row.query);
    ASSERT_NE(job->runBound(), nullptr);
    expectBound(*job->runBound(), row.bound, "first");
    if (const auto* p = std::get_if<ProbabilityQuery>(&job->record)) {
        EXPECT_EQ(p->box, row.flag);
        EXPECT_EQ(p->runLimit, row.runLimit);
        EXPECT_EQ(p->goal, job->expression(0));
    } else if (const auto* c = std::get_if<ComparisonQuery>(&job->record)) {
        EXPECT_EQ(c->first.box, row.flag);
        // The comparison rows pair a diamond with a box, so one flag gives both path kinds; a row
        // with two paths of the same kind would need a second flag.
        EXPECT_EQ(c->second.box, !row.flag);
        expectBound(c->second.bound, row.second, "second");
        EXPECT_EQ(c->first.goal, job->expression(0));
        EXPECT_EQ(c->second.goal, job->expression(1));
    } else if (const auto* e = std::get_if<ExpectationQuery>(&job->record)) {
        EXPECT_EQ(e->runLimit, row.runLimit);
        EXPECT_EQ(e->maximise, !row.flag);
    } else {
        EXPECT_TRUE(std::holds_alternative<SimulationQuery>(job->record)) << row.query;
    }
}

// Fills the second bound of rows that have one side. It equals a real bound of 0 steps, but the
// second bound is read for comparisons alone.
constexpr Bound none{Kind::Steps, 0, ""};

// A bound of 0 steps is accepted, as StepsOfNone shows, while a time bound of 0 is refused in the
// test below. Comparison rows carry a runLimit of -1 that is not checked.
INSTANTIATE_TEST_SUITE_P(
    Families, QueryRecords,
    testing::Values(
        RecordRow{"TimeEstimate", "Pr[<=7](<> winner == 1)", {Kind::Time, 7, ""}, none, false, -1},
        RecordRow{"StepBoxTest", "Pr[#<=4]([] winner != 2) >= 0.3", {Kind::Steps, 4, ""}, none, true, -1},
        RecordRow{"ClockWithRuns", "Pr[t<=5; 20](<> winner == 1)", {Kind::Clock, 5, "t"}, none, false, 20},
        RecordRow{"StepsOfNone", "Pr[#<=0](<> winner == 1)", {Kind::Steps, 0, ""}, none, false, -1},
        RecordRow{"MaximumOnSteps", "E[#<=3; 9](max: winner)", {Kind::Steps, 3, ""}, none, false, 9},
        RecordRow{"MinimumOnAClock", "E[t<=6; 2](min: winner)", {Kind::Clock, 6, "t"}, none, true, 2},
        RecordRow{"SimulationOnAClock", "simulate[t<=8; 2]{winner}", {Kind::Clock, 8, "t"}, none, false, -1},
        // Each side keeps its own bound, whichever of them is on a clock.
        RecordRow{"ComparisonClockFirst", "Pr[t<=5](<> winner == 1) >= Pr[#<=3]([] winner == 0)",
                  {Kind::Clock, 5, "t"}, {Kind::Steps, 3, ""}, false, -1},
        RecordRow{"ComparisonClockSecond", "Pr[#<=3]([] winner == 0) >= Pr[t<=5](<> winner == 1)",
                  {Kind::Steps, 3, ""}, {Kind::Clock, 5, "t"}, true, -1},
        RecordRow{"ComparisonOfTwoClocks", "Pr[t<=2](<> winner == 1) >= Pr[t<=9]([] winner == 0)",
                  {Kind::Clock, 2, "t"}, {Kind::Clock, 9, "t"}, false, -1}),
    velmor::test::RowName{});

// A time bound of 0 and a negative step bound are refused. The last query has a good first side,
// so the second side has to be checked too. The queries share one model, so a refused one must
// leave it able to take the next.
TEST(QueryRecords, BoundsNoRunCanMeetAreRefused)
{
    SmcModel m("smc_race.xml");
    for (const char* query : {"Pr[<=0](<> winner == 1)", "Pr[#<=-1](<> winner == 1)", "E[<=0; 3](max: winner)",
                              "Pr[<=5](<> winner == 1) >= Pr[#<=-2](<> winner == 2)"}) {
        EXPECT_THROW(m.job(query), CannotEvaluateExpression) << query;
    }
}

// ---- games ------------------------------------------------------------------------

std::unique_ptr<zuba::PartialObservationRun> unsolved(const zuba::PartialObservationInput&)
{
    throw std::logic_error("these tests analyse partial-observation queries, they do not solve them");
}

// Adapts makeGameChecker to the two-argument form handed to the table of back-ends, by fixing the
// partial-observation solver to unsolved, which throws when called.
std::unique_ptr<GameBackend> games(GameContext& context, const QueryBackends& backends)
{
    return zuba::makeGameChecker(context, backends, unsolved);
}

/// A model compiled by a checker with the game back-end, whose property
/// builder reads game queries.
struct GameModel {
    // Declared before checker, so it is destroyed after it.
    ZOLT::Document document;
    std::shared_ptr<ModelChecker> checker;

    // The checker is initialised and prepared here, so that job() can build and prepare queries
    // straight away. The table of back-ends is static: it is built with the first model and shared
    // by the later ones.
    explicit GameModel(const std::string& file)
    {
        static const QueryBackends table = velmor::test::backends(
            makeStatisticalChecker, velmor::test::noLearning, velmor::test::noImport, velmor::test::noScenario, games);
        EXPECT_EQ(ZOLT::parse_xml_buffer(smc_test::modelText(file).c_str(), document, true, {}), 0) << file;
        checker = std::make_shared<ModelChecker>(document, VerificationOptions(), table);
        checker->initialise();
        checker->prepare(false);
    }

    std::shared_ptr<velmor::test::TestJob> job(const std::string& query)
    {
        auto builder = checker->makePropertyBuilder();
        builder->parse(query.c_str());
        // The message after << is evaluated only when the check fails, so front() is not called on
        // the empty error list of a good query.
        EXPECT_TRUE(document.errors.empty()) << query << ": " << document.errors.front().msg;
        EXPECT_FALSE(builder->getProperties().empty()) << query;
        auto made = std::make_shared<velmor::test::TestJob>(std::move(builder->getProperties().back()));
        checker->prepareQuery(made);
        return made;
    }
};

/// The names joined by ", ".
std::string joined(const std::vector<NamedExpression>& named)
{
    std::string text;
    for (const NamedExpression& n : named) text += (text.empty() ? "" : ", ") + n.name;
    return text;
}

/// Where a condition holds among the states P.A with x = 0, P.A with x = 5,
/// P.G and P.Bad (n = 2 in all): one '1' or '0' per state, in that order.
class Probes {
public:
    // Builds the states by hand, with no transition taken, so the variables keep their initial
    // values. The search for x has no end test, so the model must have a clock of that name. A
    // location name without a match leaves the state where it started.
    explicit Probes(System& system)
    {
        const auto& locations = system.processes.at(0)->locations;
        uint32_t x = 0;
        while (system.getClock(x)->getName() != "x") ++x;
        auto at = [&](const char* name, double clock) {
            auto state = ConcreteState::makeInitial(&system);
            for (Location* l : locations)
                if (l->getName() == name) state->setLocation(0, l);
            (*state->valuation())[x] = clock;
            states.push_back(std::move(state));
        };
        // The order of these calls is the order of the digits in GameRow's losing and goal, so
        // adding or moving a state changes the strings of all the rows.
        at("A", 0);
        at("A", 5);
        at("G", 0);
        at("Bad", 0);
    }

    // "none" marks a missing condition, which is not the same as one that is false in all four
    // states. The Reach row expects "0000" for losing, so its record must hold a false condition
    // and not a null one.
    std::string holds(const std::shared_ptr<Expression>& condition) const
    {
        if (!condition) return "none";
        std::string text;
        for (const auto& state : states) text += goalHolds(*condition, *state) ? '1' : '0';
        return text;
    }

    /// The value in P.A with x = 0; -1 for none.
    int64_t value(const std::shared_ptr<Expression>& e) const
    {
        if (!e) return -1;
        ConcreteEvalContext context(states.front().get());
        return e->evaluate(context);
    }

private:
    std::vector<std::unique_ptr<ConcreteState>> states;
};

struct GameRow {
    const char* name;
    const char* query;
    const char* losing;  ///< where it holds (Probes)
    const char* goal;
    int64_t bound;     ///< time-optimal, its value; -1 for the other games
    int64_t estimate;
    const char* observations;  ///< partial observation, their names; null for full observation
};

class GameRecords : public testing::TestWithParam<GameRow> {};

// A null observations field selects the branch for full observation. recordOf throws when the job
// has no such record, so a query decoded into another family fails there.
TEST_P(GameRecords, HoldTheConditionsWhereTheirNamesSay)
{
    const GameRow& row = GetParam();
    GameModel m("game_records.xml");
    auto job = m.job(row.query);
    const Probes probes(*m.checker->getSystem());
    EXPECT_EQ(job->runBound(), nullptr);
    if (row.observations == nullptr) {
        const GameQuery& game = job->recordOf<GameQuery>();
        EXPECT_EQ(probes.holds(game.losing), row.losing);
        EXPECT_EQ(probes.holds(game.goal), row.goal);
        EXPECT_EQ(probes.value(game.bound), row.bound);
        EXPECT_EQ(probes.value(game.estimate), row.estimate);
        return;
    }
    const PartialObservationQuery& query = job->recordOf<PartialObservationQuery>();
    EXPECT_EQ(joined(query.observations), row.observations);
    EXPECT_EQ(probes.holds(query.losing.expression), row.losing);
    EXPECT_EQ(probes.holds(query.goal.expression), row.goal);
    // The two objectives take the mask bits after the observations.
    EXPECT_EQ(query.ofBit(query.losingBit()).expression, query.losing.expression);
    EXPECT_EQ(query.ofBit(query.goalBit()).expression, query.goal.expression);
}

// What the bound evaluates to when a control_t* query gives none.
constexpr int64_t noLimit = 0xfffffff;

// In Until, x <= 4 fails just in P.A with x = 5, so losing is "0100"; in Avoid, P.Bad gives "0001"
// and, with nothing to reach, goal is "0000". The cooperative rows expect the same digits as their
// plain forms. A single argument to control_t* is the estimate, not the bound: n gives 2 and the
// bound stays at noLimit. With no argument the estimate is 0.
INSTANTIATE_TEST_SUITE_P(
    Families, GameRecords,
    testing::Values(
        GameRow{"Reach", "control: A<> P.G", "0000", "0010", -1, -1, nullptr},
        GameRow{"Avoid", "control: A[] !P.Bad", "0001", "0000", -1, -1, nullptr},
        GameRow{"Until", "control: A[ x <= 4 U P.G ]", "0100", "0010", -1, -1, nullptr},
        GameRow{"WeakUntil", "control: A[ x <= 4 W P.G ]", "0100", "0010", -1, -1, nullptr},
        GameRow{"Buchi", "control: A[] (true && A<> P.G)", "0000", "0010", -1, -1, nullptr},
        GameRow{"BuchiAvoiding", "control: A[] (!P.Bad && A<> P.G)", "0001", "0010", -1, -1, nullptr},
        GameRow{"CooperativeUntil", "E<> control: A[ x <= 4 U P.G ]", "0100", "0010", -1, -1, nullptr},
        GameRow{"CooperativeAvoid", "E<> control: A[] !P.Bad", "0001", "0000", -1, -1, nullptr},
        // n is 2: the bound n + 3 and the estimate n tell which is which.
        GameRow{"TimedBoundAndEstimate", "control_t*(n + 3, n): A<> P.G", "0000", "0010", 5, 2, nullptr},
        GameRow{"TimedEstimateOnly", "control_t*(n): A[ x <= 4 U P.G ]", "0100", "0010", noLimit, 2, nullptr},
        GameRow{"TimedWithoutArguments", "control_t*: A<> P.G", "0000", "0010", noLimit, 0, nullptr},
        GameRow{"ObservedReach", "{ P.A, x >= 2 } control: A<> P.G", "0000", "0010", -1, -1, "P.A, x >= 2"},
        GameRow{"ObservedAvoid", "{ P.A } control: A[] !P.Bad", "0001", "0000", -1, -1, "P.A"},
        GameRow{"ObservedUntil", "{ n == 2 } control: A[ x < 4 U P.G ]", "0100", "0010", -1, -1, "n == 2"}),
    velmor::test::RowName{});

struct FileRow {
    const char* name;
    const char* query;
    const char* file;
    // Tells whether the query wrote the lists at all, which the joined names cannot show: they are
    // "" for empty lists as well as for absent ones.
    bool featureLists;
    const char* states;  ///< the discrete features' names
    const char* points;  ///< the continuous features' names
};

class StrategyFileRecords : public testing::TestWithParam<FileRow> {};

TEST_P(StrategyFileRecords, HoldTheFileAndTheFeatures)
{
    const FileRow& row = GetParam();
    GameModel m("game_records.xml");
    const StrategyFileQuery& query = m.job(row.query)->recordOf<StrategyFileQuery>();
    EXPECT_EQ(query.file, row.file);
    EXPECT_EQ(query.featureLists, row.featureLists);
    EXPECT_EQ(joined(query.states), row.states);
    EXPECT_EQ(joined(query.points), row.points);
}

// The braces before the arrow give the discrete features and those after it the continuous ones.
// Save first defines S so that its second query can name it; its record has a file but no lists.
INSTANTIATE_TEST_SUITE_P(
    Queries, StrategyFileRecords,
    testing::Values(FileRow{"LoadWithFeatures", "loadStrategy {n, P.location} -> {x} (\"in.json\")", "in.json", true,
                            "n, P.location", "x"},
                    FileRow{"LoadWithoutFeatures", "loadStrategy (\"in.json\")", "in.json", false, "", ""},
                    // The job is the last query of the text.
                    FileRow{"Save", "strategy S = control: A<> P.G\nsaveStrategy(\"out.json\", S)", "out.json",
                            false, "", ""}),
    velmor::test::RowName{});

// A plain reachability query has no statistical record. runBound() then gives null, whereas
// recordOf() throws, so a caller may probe with the first but must know the family before using
// the second.
TEST(QueryRecords, AJobWithoutItsRecordIsABug)
{
    SmcModel m("smc_race.xml");
    auto job = m.job("E<> winner == 1");
    EXPECT_EQ(job->runBound(), nullptr);
    EXPECT_THROW(job->recordOf<ProbabilityQuery>(), Bug);
}

}  // namespace
