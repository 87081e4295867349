// What learned strategies achieve, measured through the engine binary with a
// fixed seed against values known in closed form: minPr and maxPr optimise
// the goal's probability in opposite directions, every learning method finds
// the cheap route of a minE query, and one seed repeats one answer.

#include "e2e_session.h"
#include "engine_process.h"
#include "row_name.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

using velmor::test::e2e_session;
using velmor::test::json_quote;

namespace {

const auto field = &velmor::test::string_field;

const std::string learningOptions = "--seed 5 --max-iterations 3 --total-runs 50 --good-runs 20";

std::string setOptions(e2e_session& session, const std::string& options)
{
    return session.ask("setOptions", json_quote(options));
}

/// The interval "[lo,hi]" of an estimate's message; false when there is none.
bool interval(const std::string& answer, double& lo, double& hi)
{
    std::smatch m;
    const std::string message = field(answer, "message");
    if (!std::regex_search(message, m, std::regex(R"(in \[([0-9.e+-]+),([0-9.e+-]+)\])"))) return false;
    lo = std::stod(m[1]);
    hi = std::stod(m[2]);
    return true;
}

struct ObjectiveRow {
    const char* name;
    const char* query;   ///< learns S on learn_odds.xml
    const char* route;   ///< the edge a step under S starts with: "0" route A, "4" route B
    double probability;  ///< of reaching Goal under S
};
using velmor::test::PrintTo;

class ProbabilityObjectives : public ::testing::TestWithParam<ObjectiveRow> {};

// Route A reaches Goal with 3/5, route B with 9/10 and sooner: minPr keeps
// to A, maxPr to B.
TEST_P(ProbabilityObjectives, TheLearnedStrategyReachesTheGoalWithTheOptimalProbability)
{
    const ObjectiveRow& row = GetParam();
    e2e_session session("learn_odds.xml");
    ASSERT_EQ(setOptions(session, learningOptions + " --learning-method 4"), R"({"res":"ok","info":""})");
    const std::string learned = session.ask("modelCheck", json_quote(row.query));
    ASSERT_EQ(field(learned, "status"), "T") << learned;
    // The learned choice, step by step: always the one route.
    const std::string state = velmor::test::value_of(session.ask("concreteGetInitial"), "info");
    const std::string random = R"({"state":)" + state + R"(,"semantics":0,"horizon":100})";
    ASSERT_EQ(session.ask("setStrategy", "\"S\""), R"({"res":"ok","info":""})");
    for (int i = 0; i < 20; ++i) {
        const std::string step = session.ask("concreteGetRandom", random);
        std::smatch first;
        ASSERT_TRUE(std::regex_search(step, first, std::regex(R"("eid":(\d+))"))) << step;
        EXPECT_EQ(first[1], row.route) << step;
    }
    const std::string answer = session.ask("modelCheck", json_quote("Pr[<=10](<> P.Goal) under S"));
    double lo = 0, hi = 0;
    ASSERT_TRUE(interval(answer, lo, hi)) << answer;
    EXPECT_LE(lo, row.probability) << answer;
    EXPECT_GE(hi, row.probability) << answer;
}

INSTANTIATE_TEST_SUITE_P(
    LearningObjectivesE2E, ProbabilityObjectives,
    ::testing::Values(ObjectiveRow{"MinimumProbability", "strategy S = minPr[<=10] {} -> {} : <> P.Goal", "0", 0.6},
                      ObjectiveRow{"MinimumProbabilityOnSteps", "strategy S = minPr[#<=3] : <> P.Goal", "0", 0.6},
                      ObjectiveRow{"MaximumProbability", "strategy S = maxPr[<=10] {} -> {} : <> P.Goal", "4", 0.9}),
    velmor::test::RowName{});

struct MethodRow {
    const char* name;
    int method;
    const char* observations;  ///< the lists of the query, or empty for the default set
    int seed;
};

class CheapRoute : public ::testing::TestWithParam<MethodRow> {};

// Route A costs 1, route B 10; an action a learner never sampled must not
// look cheaper than a known one.
TEST_P(CheapRoute, EveryMethodMinimisesTheCostByRouteA)
{
    const MethodRow& row = GetParam();
    e2e_session session("learn_cost.xml");
    const std::string options = "--seed " + std::to_string(row.seed) +
                                " --max-iterations 3 --total-runs 50 --good-runs 20 --learning-method " +
                                std::to_string(row.method);
    ASSERT_EQ(setOptions(session, options), R"({"res":"ok","info":""})");
    const std::string query = std::string("strategy S = minE(c)[<=20] ") + row.observations + ": <> P.G";
    const std::string learned = session.ask("modelCheck", json_quote(query));
    ASSERT_EQ(field(learned, "status"), "T") << learned;
    const std::string answer = session.ask("modelCheck", json_quote("Pr[<=20](<> P.A) under S"));
    EXPECT_TRUE(std::regex_search(field(answer, "message"), std::regex(R"(^\((\d+)/\1 runs\))"))) << answer;
}

INSTANTIATE_TEST_SUITE_P(LearningObjectivesE2E, CheapRoute,
                         ::testing::Values(MethodRow{"Covariance", 0, "{} -> {} ", 5},
                                           MethodRow{"Splitting", 1, "{} -> {} ", 5},
                                           MethodRow{"Regression", 2, "{} -> {} ", 5},
                                           MethodRow{"Naive", 3, "{} -> {} ", 5},
                                           MethodRow{"QLearning", 4, "{} -> {} ", 5},
                                           MethodRow{"ModelLearning", 5, "{} -> {} ", 5},
                                           // Every point value is 0 at the choice: nothing to split on.
                                           MethodRow{"SplittingOnOnePoint", 1, "", 2},
                                           MethodRow{"SplittingOnOnePointAgain", 1, "", 4}),
                         velmor::test::RowName{});

struct RepeatRow {
    const char* name;
    const char* model;
    const char* options;  ///< set after loading, before each run
    const char* query;
};

class OneSeedOneAnswer : public ::testing::TestWithParam<RepeatRow> {};

// The seed is set after the model is loaded, and the query runs once more
// in between without it: every random draw must start over from the seed.
TEST_P(OneSeedOneAnswer, RepeatsTheAnswerAndTheLearnedStrategy)
{
    const RepeatRow& row = GetParam();
    e2e_session session(row.model);
    auto run = [&] {
        std::string out = session.ask("modelCheck", json_quote(row.query));
        if (std::string(row.query).rfind("strategy S", 0) == 0) out += session.ask("getStrategyJson", "\"S\"");
        return out;
    };
    ASSERT_EQ(setOptions(session, row.options), R"({"res":"ok","info":""})");
    const std::string first = run();
    ASSERT_EQ(field(first, "status"), "T") << first;
    run();
    ASSERT_EQ(setOptions(session, row.options), R"({"res":"ok","info":""})");
    EXPECT_EQ(run(), first);
}

INSTANTIATE_TEST_SUITE_P(
    LearningObjectivesE2E, OneSeedOneAnswer,
    ::testing::Values(
        // x, x2, x3, x4 and the global time agree at every choice: each split
        // of the tree picks one of five equally good coordinates.
        RepeatRow{"SplittingLearning", "learn_split.xml",
                  "--seed 5 --learning-method 1 --max-iterations 3 --total-runs 100 --good-runs 100",
                  "strategy S = minE(c)[<=10] : <> P.G"},
        RepeatRow{"QLearning", "learn_race.xml", "--seed 5 --learning-method 4 --max-iterations 2",
                  "strategy S = minE(x)[<=10] : <> P.G"},
        RepeatRow{"ModelRandomFunction", "random_draws.xml", "--seed 9", "E[<=2; 30](max: d)"}),
    velmor::test::RowName{});

}  // namespace
