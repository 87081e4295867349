// Strategy learning through the engine binary, from a fixed seed, on a
// stochastic game whose only channel is a broadcast: the learning queries,
// their feedback, the learned document, and simulation under a learned
// strategy.

#include "e2e_session.h"
#include "engine_process.h"
#include "row_name.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>

using velmor::test::e2e_session;
using velmor::test::json_quote;
using velmor::test::value_of;

namespace {

const char* const learningOptions = "--seed 5 --learning-method 4 --max-iterations 3 --total-runs 50 --good-runs 20";

const auto field = &velmor::test::string_field;

std::string learn(e2e_session& session, const std::string& query, const std::string& options = learningOptions)
{
    EXPECT_EQ(session.ask("setOptions", json_quote(options)), R"({"res":"ok","info":""})");
    return session.ask("modelCheck", json_quote(query));
}

/// The "eid" of every transition part in an answer, in order.
std::string edgeIds(const std::string& answer)
{
    std::string out;
    for (size_t at = answer.find("\"eid\":"); at != std::string::npos; at = answer.find("\"eid\":", at + 1))
        out += answer.substr(at + 6, answer.find_first_of(",}", at) - at - 6) + " ";
    return out;
}

/// The learned value of an action (by its number) in a printed strategy; the
/// entries follow the learner's stored order, not the action numbers'.
double learnedValue(const std::string& printed, const char* action)
{
    std::smatch m;
    const std::regex entry(std::string(R"(\\t\\")") + action + R"(\\" : ([0-9.e+-]+))");
    return std::regex_search(printed, m, entry) ? std::stod(m[1]) : std::nan("");
}

struct QueryRow {
    const char* name;
    const char* query;
    const char* options;
    const char* status;
    std::string message;  ///< a regular expression the whole message matches
};
using velmor::test::PrintTo;

class LearningQueries : public ::testing::TestWithParam<QueryRow> {};

TEST_P(LearningQueries, AnswerWithTheirStatistics)
{
    const QueryRow& row = GetParam();
    e2e_session session("learn_race.xml");
    const std::string answer = learn(session, row.query, row.options);
    EXPECT_EQ(field(answer, "status"), row.status) << answer;
    EXPECT_TRUE(std::regex_match(field(answer, "message"), std::regex(row.message))) << answer;
    // The same seed learns the same.
    EXPECT_EQ(learn(session, row.query, row.options), answer);
}

const std::string statistics = R"(\\nLearning statistics for best strategy: \\n\\tNumber of resets: \d+\\n)"
                               R"(\\tNumber of iterations in last reset: \d+\\n\\tNumber of iterations in total: \d+\\n\\n)";

INSTANTIATE_TEST_SUITE_P(
    LearningE2E, LearningQueries,
    ::testing::Values(
        QueryRow{"MinimumWithObservations", "strategy S = minE(x)[<=10] {P.location} -> {x} : <> P.G", learningOptions,
                 "T", R"(\((\d+) runs\))" + statistics},
        QueryRow{"MaximumOnSteps", "strategy S = maxE(trips)[#<=5] {} -> {} : <> P.G", learningOptions, "T",
                 R"(\(\d+ runs\))" + statistics},
        QueryRow{"MinimumOfTheProbability", "strategy S = minPr[<=10] {} -> {} : <> P.G", learningOptions, "T",
                 R"(\(\d+ runs\))" + statistics},
        QueryRow{"AGoalOutOfReachAnswersFalse", "strategy S = minE(x)[<=10] {} -> {} : <> P.G && x > 100",
                 learningOptions, "F", R"(\(\d+ runs\))" + statistics}),
    velmor::test::RowName{});

TEST(LearningE2E, ANegativeStepBoundIsRefused)
{
    e2e_session session("learn_race.xml");
    const std::string answer = learn(session, "strategy S = minE(x)[#<=-1] {} -> {} : <> P.G");
    EXPECT_EQ(field(answer, "status"), "E") << answer;
    EXPECT_NE(answer.find("\"msg\":\"Step bounds cannot have negative numbers\""), std::string::npos) << answer;
}

TEST(LearningE2E, TheLearnedDocumentNamesTheModel)
{
    e2e_session session("learn_race.xml");
    learn(session, "strategy S = minE(x)[<=10] {} -> {} : <> P.G");
    const std::string printed = session.ask("getStrategyJson", "\"S\"");
    const std::string head = R"({"res":"ok","info":"{\"version\":1.0,\"type\":\"state->regressor\",)"
                             R"(\"representation\":\"map\",\"actions\":{\n\t\t\"0\":\"P.S->P.A { 1, tau, x := 0 }\",)"
                             R"(\n\t\t\"1\":\"P.S->P.B { 1, tau, x := 0 }\",\n\t\t\"2\":\"WAIT\"\n\t},)";
    EXPECT_EQ(printed.rfind(head, 0), 0u) << printed;
    // Route A is learned to be the quicker one: its value is the smaller.
    const double routeA = learnedValue(printed, "0");
    const double routeB = learnedValue(printed, "1");
    ASSERT_FALSE(std::isnan(routeA) || std::isnan(routeB)) << printed;
    EXPECT_LT(routeA, routeB) << printed;
    EXPECT_EQ(printed.substr(printed.size() - 10), R"(\n\t}\n}"})");
}

TEST(LearningE2E, SimulationUnderALearnedStrategyTakesOnlyItsMoves)
{
    e2e_session session("learn_race.xml");
    learn(session, "strategy S = minE(x)[<=10] {} -> {} : <> P.G");
    const std::string state = value_of(session.ask("concreteGetInitial"), "info");
    const std::string random = R"({"state":)" + state + R"(,"semantics":0,"horizon":100})";
    std::string free;
    for (int i = 0; i < 30; ++i) free += edgeIds(session.ask("concreteGetRandom", random));
    EXPECT_NE(free.find("1 "), std::string::npos) << "both routes are open without a strategy";
    EXPECT_EQ(session.ask("setStrategy", "\"S\""), R"({"res":"ok","info":""})");
    for (int i = 0; i < 20; ++i) EXPECT_EQ(edgeIds(session.ask("concreteGetRandom", random)), "0 ");
}

TEST(LearningE2E, StatisticalCheckingUnderALearnedStrategy)
{
    e2e_session session("learn_race.xml");
    learn(session, "strategy S = minE(x)[<=10] {} -> {} : <> P.G");
    const std::string free = session.ask("modelCheck", json_quote("Pr[<=10](<> P.B)"));
    EXPECT_EQ(field(free, "status"), "T") << free;
    EXPECT_EQ(field(free, "message").find("(0/"), std::string::npos) << "route B is open without a strategy";
    const std::string under = session.ask("modelCheck", json_quote("Pr[<=10](<> P.B) under S"));
    EXPECT_NE(field(under, "message").find("(0/"), std::string::npos) << under;
}

TEST(LearningE2E, ImitatingButNotLearningUnderALearnedStrategy)
{
    e2e_session session("learn_race.xml");
    learn(session, "strategy S = minE(x)[<=10] {} -> {} : <> P.G");
    // A learned strategy cannot say when to wait: learning cannot happen under it.
    EXPECT_NE(learn(session, "strategy V = minE(x)[<=10] {} -> {} : <> P.G under S")
                  .find("cannot be used in the `under` syntax"),
              std::string::npos);
    const std::string imitating = learn(session, "strategy I = minE(x)[<=10] {} -> {} : <> P.G imitate S");
    EXPECT_EQ(field(imitating, "status"), "T") << imitating;
    EXPECT_NE(session.ask("getStrategyJson", "\"I\"").find("WAIT"), std::string::npos);
}

TEST(LearningE2E, RunAndIterationCountsBelowTheirListedRangeAreRefused)
{
    // No iterations, or no evaluation runs, lie outside the range the option
    // description lists: refused before any learning, and nothing is learned.
    e2e_session session("learn_race.xml");
    for (const char* options : {"--seed 5 --max-iterations 0", "--seed 5 --eval-runs 0 --max-imitation 1"}) {
        const std::string refused = session.ask("setOptions", json_quote(options));
        EXPECT_EQ(refused.rfind(R"({"#error":"Invalid value 0 used for )", 0), 0u) << options << ": " << refused;
    }
    EXPECT_EQ(session.ask("getStrategyJson", "\"S\""), R"({"res":"err","info":"No such strategy"})");
}

TEST(LearningE2E, UnsupportedMethodsAreRefusedAndTheModelStays)
{
    e2e_session session("learn_race.xml");
    const std::string answer = learn(session, "strategy S = minE(x)[<=10] {} -> {} : <> P.G",
                                     "--seed 5 --learning-method -1 --max-iterations 1");
    EXPECT_NE(answer.find("External learning methods are currently only supported on linux"), std::string::npos)
        << answer;
    EXPECT_EQ(field(learn(session, "strategy S = minE(x)[<=10] {} -> {} : <> P.G"), "status"), "T");
}

TEST(LearningE2E, LearningUnderAGameStrategyTakesOnlyItsMoves)
{
    // Only route B wins whatever the environment does; runs that
    // reach G are quicker along route A, but the game strategy never offers it.
    e2e_session session("learn_game.xml");
    // Setting options forgets the strategies: set them before the game query.
    EXPECT_EQ(session.ask("setOptions", json_quote(learningOptions)), R"({"res":"ok","info":""})");
    EXPECT_EQ(field(session.ask("modelCheck", json_quote("strategy G = control: A<> P.G")), "status"), "T");
    const std::string answer =
        session.ask("modelCheck", json_quote("strategy S = minE(x)[<=10] {} -> {} : <> P.G under G"));
    EXPECT_EQ(field(answer, "status"), "T") << answer;
    const std::string quick = session.ask("modelCheck", json_quote("Pr[<=10](<> P.A) under S"));
    EXPECT_NE(field(quick, "message").find("(0/"), std::string::npos) << quick;
    const std::string sure = session.ask("modelCheck", json_quote("Pr[<=10](<> P.G) under S"));
    EXPECT_TRUE(std::regex_search(field(sure, "message"), std::regex(R"(^\((\d+)/\1 runs\))"))) << sure;
}

struct GameGoalRow {
    const char* name;
    const char* game;  ///< the game query the strategy is learned under
};

class SimulationUnderAStrategyLearnedUnderAGame : public ::testing::TestWithParam<GameGoalRow> {};

TEST_P(SimulationUnderAStrategyLearnedUnderAGame, TakesTheGamesRouteAtOnce)
{
    // The game strategy takes route B in S and never waits there, so the
    // learned strategy takes route B at once: waiting is never offered. A
    // game goal reached on the way in the last learning run frees nothing
    // later.
    e2e_session session("learn_game.xml");
    EXPECT_EQ(session.ask("setOptions", json_quote(learningOptions)), R"({"res":"ok","info":""})");
    EXPECT_EQ(field(session.ask("modelCheck", json_quote(GetParam().game)), "status"), "T");
    const std::string learned =
        session.ask("modelCheck", json_quote("strategy S = minE(x)[<=10] {} -> {} : <> P.G under G"));
    EXPECT_EQ(field(learned, "status"), "T") << learned;
    // Waiting (action 2) is never offered, so it has no learned cost.
    const std::string printed = session.ask("getStrategyJson", "\"S\"");
    EXPECT_TRUE(std::isnan(learnedValue(printed, "2"))) << printed;
    EXPECT_EQ(session.ask("setStrategy", "\"S\""), R"({"res":"ok","info":""})");
    const std::string state = value_of(session.ask("concreteGetInitial"), "info");
    const std::string next = session.ask("concreteGetSuccessor", R"({"state":)" + state +
                                                                     R"(,"delay":0,"edges":[],"interval":100})");
    EXPECT_EQ(edgeIds(next), "1 ") << next;
    EXPECT_NE(next.find(R"("ranges":[{"start":0.000000000000000000e+00,"finish":0.000000000000000000e+00}])"),
              std::string::npos)
        << next;
    const std::string random = R"({"state":)" + state + R"(,"semantics":0,"horizon":100})";
    for (int i = 0; i < 10; ++i) {
        const std::string step = session.ask("concreteGetRandom", random);
        EXPECT_EQ(edgeIds(step), "1 ") << step;
        EXPECT_NE(step.find(R"("delay":0.000000000000000000e+00)"), std::string::npos) << step;
    }
}

INSTANTIATE_TEST_SUITE_P(LearningE2E, SimulationUnderAStrategyLearnedUnderAGame,
                         ::testing::Values(GameGoalRow{"GoalAtTheEnd", "strategy G = control: A<> P.G"},
                                           GameGoalRow{"GoalOnTheWay", "strategy G = control: A<> trips[1] == 1"}),
                         velmor::test::RowName{});

TEST(LearningE2E, DefaultObservationsIncludeEveryArrayCell)
{
    e2e_session session("learn_game.xml");
    learn(session, "strategy S = minE(x)[<=10] : <> P.G");
    const std::string printed = session.ask("getStrategyJson", "\"S\"");
    EXPECT_NE(printed.find(R"(\"statevars\":[\n\t\t\"P.location\",\n\t\t\"trips[0]\",\n\t\t\"trips[1]\"\n\t])"),
              std::string::npos)
        << printed;
}

}  // namespace
