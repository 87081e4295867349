// Reachability by random walks (--exploration 1) through the engine binary,
// on a chain whose goal lies at a depth we built in, from a fixed seed.

#include "e2e_session.h"
#include "engine_process.h"
#include "row_name.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

using velmor::test::e2e_session;
using velmor::test::json_quote;

namespace {

// Drives the engine through a session on rand_chain.xml and compares fields of its JSON answers
// with exact texts. Each test opens its own session and goes through checkRandomized, which sets
// the options first and then asks the query, so the walk settings are in force when the model is
// checked. The field pointer shortens pulling one string out of an answer.
const auto field = &velmor::test::string_field;

std::string checkRandomized(e2e_session& session, const std::string& options, const std::string& query)
{
    // The fixed part must keep its trailing space, since the caller's options are appended
    // directly: "-t0" gives "... --rtimeout 1 -t0". A mismatch here is not fatal, so the query is
    // still sent and its answer reported too.
    EXPECT_EQ(session.ask("setOptions", json_quote("--exploration 1 --seed 11 --rtimeout 1 " + options)),
              "{\"res\":\"ok\",\"info\":\"\"}");
    return session.ask("modelCheck", json_quote(query));
}

struct HeuristicRow {
    const char* name;
    const char* options;
};
using velmor::test::PrintTo;

class RandomizedHeuristic : public testing::TestWithParam<HeuristicRow> {};

// The expected texts are the same for every row, so changing the heuristic must not change the
// outcome: L7 is reached at depth 7 of the 16 allowed.
TEST_P(RandomizedHeuristic, FindsTheGoalAtTheDepthOfTheChain)
{
    e2e_session session("rand_chain.xml");
    const std::string a = checkRandomized(session, GetParam().options, "E<> Chain.L7");
    EXPECT_EQ(field(a, "status"), "T") << a;
    // The first walk, depth bound 16, first delay mix.
    EXPECT_EQ(field(a, "message"),
              "Found with probability distribution: LB/UB: 40/60 and curr. depth/max depth: 7/16")
        << a;
    EXPECT_EQ(field(a, "result"), "LB/UB: 40/60 (depth: 7)") << a;
    EXPECT_NE(a.find("\"stat\":true"), std::string::npos) << a;
}

INSTANTIATE_TEST_SUITE_P(Rows, RandomizedHeuristic,
                         testing::ValuesIn(std::vector<HeuristicRow>{
                             {"random_enabled", "--rand-heur 0"},
                             {"least_coverage", "--rand-heur 1"},
                             {"least_coverage_kept", "--rand-heur 2"},
                             {"tokenized", "--rand-heur 3"},
                             {"semantic", "--rand-heur 4"},
                         }),
                         velmor::test::RowName{});

TEST(RandomizedE2E, SomeTraceIsTheWalkThatFoundTheGoal)
{
    e2e_session session("rand_chain.xml");
    const std::string a = checkRandomized(session, "-t0", "E<> Chain.L7");
    EXPECT_EQ(field(a, "status"), "T") << a;
    EXPECT_NE(a.find("\"velmortraceversion\""), std::string::npos) << a;
}

TEST(RandomizedE2E, AGoalOfTheInitialStateIsASuccessAtDepthZero)
{
    e2e_session session("rand_chain.xml");
    const std::string a = checkRandomized(session, "", "E<> Chain.L0");
    EXPECT_EQ(field(a, "status"), "T") << a;
    EXPECT_EQ(field(a, "result"), "LB/UB: 40/60 (depth: 0)") << a;
}

// No walk can satisfy n < 0, so the answer comes only when the limit set by --rtimeout runs out.
// The second query reuses the session, which sets the options again.
TEST(RandomizedE2E, AnUnreachableGoalTimesOut)
{
    e2e_session session("rand_chain.xml");
    const std::string a = checkRandomized(session, "", "E<> n < 0");
    EXPECT_EQ(field(a, "message"), "Timeout reached before any results were produced") << a;
    EXPECT_EQ(field(a, "result"), "Timed out") << a;
    EXPECT_NE(field(a, "status"), "T") << a;
    // A[] of an invariant that holds: no walk finds a counter-example.
    const std::string b = checkRandomized(session, "", "A[] n >= 0");
    // Walks that find no counter-example prove nothing, so the answer expected is M and not T,
    // although the invariant holds.
    EXPECT_EQ(field(b, "status"), "M") << b;
}

TEST(RandomizedE2E, OnlyReachabilityAndSafetyAreChecked)
{
    e2e_session session("rand_chain.xml");
    const std::string a = checkRandomized(session, "", "E[] n >= 0");
    EXPECT_EQ(field(a, "status"), "E") << a;
    // A rejected query carries its text under "msg", not under "message" as the answers above do.
    EXPECT_EQ(field(a, "msg"), "Randomized exploration is supported only for A[] and E<> queries.") << a;
}

}  // namespace
