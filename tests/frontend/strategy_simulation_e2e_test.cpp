// Simulation under strategies through the engine binary: statistical,
// simulate and E queries and random concrete steps under a game strategy on
// a model where a process rests where it has neither an invariant nor a rate,
// and random steps under a strategy learned under a game strategy.

#include "e2e_session.h"
#include "engine_process.h"
#include "row_name.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>

using velmor::test::answer_status;
using velmor::test::e2e_session;
using velmor::test::edges_of;
using velmor::test::json_quote;
using velmor::test::value_of;

namespace {

const auto field = &velmor::test::string_field;

std::string check(e2e_session& session, const std::string& query)
{
    return session.ask("modelCheck", json_quote(query));
}

// ---- a process that only waits to receive -----------------------------------------

struct ReceiverRow {
    const char* name;
    const char* query;  ///< asked as it is and with " under S"
    const char* free;   ///< the message without the strategy matches it
    const char* under;  ///< the message under the strategy matches it
};
using velmor::test::PrintTo;

class UnderAGameStrategy : public ::testing::TestWithParam<ReceiverRow> {};

// In game_receiver Q has neither an invariant nor a rate: it only waits to
// receive go, and G and D have neither either. Plain simulation runs there;
// under S it must run too, and S only ever moves into G.
TEST_P(UnderAGameStrategy, RunsWhereAProcessOnlyWaitsToReceive)
{
    const ReceiverRow& row = GetParam();
    e2e_session session("game_receiver.xml");
    EXPECT_EQ(session.ask("setOptions", json_quote("--seed 3")), R"({"res":"ok","info":""})");
    ASSERT_EQ(answer_status(check(session, "strategy S = control: A<> P.G")), "T");
    const std::string free = check(session, row.query);
    EXPECT_EQ(field(free, "status"), "T") << free.substr(0, 400);
    EXPECT_TRUE(std::regex_search(field(free, "message"), std::regex(row.free))) << free.substr(0, 400);
    const std::string under = check(session, std::string(row.query) + " under S");
    EXPECT_EQ(field(under, "status"), "T") << under.substr(0, 400);
    EXPECT_TRUE(std::regex_search(field(under, "message"), std::regex(row.under))) << under.substr(0, 400);
}

INSTANTIATE_TEST_SUITE_P(
    StrategySimulationE2E, UnderAGameStrategy,
    ::testing::Values(
        // Without S about half the runs end in D.
        ReceiverRow{"Probability", "Pr[<=10](<> P.G)", R"(^\((\d+)/(?!\1 )\d+ runs\))", R"(^\((\d+)/\1 runs\))"},
        ReceiverRow{"Expectation", "E[<=10; 100](max: won)", R"(^\(100 runs\) E\(max\) = 0\.\d+ ±)",
                    R"(^\(100 runs\) E\(max\) = ≈ 1\\n$)"},
        ReceiverRow{"Simulation", "simulate [<=10] {x}", "^$", "^$"}),
    velmor::test::RowName{});

TEST(StrategySimulationE2E, RandomStochasticStepsUnderAGameStrategyTakeItsMove)
{
    e2e_session session("game_receiver.xml");
    ASSERT_EQ(answer_status(check(session, "strategy S = control: A<> P.G")), "T");
    EXPECT_EQ(session.ask("setStrategy", "\"S\""), R"({"res":"ok","info":""})");
    const std::string state = value_of(session.ask("concreteGetInitial"), "info");
    const std::string random = R"({"state":)" + state + R"(,"semantics":1,"horizon":100})";
    for (int i = 0; i < 10; ++i) {
        const std::string step = session.ask("concreteGetRandom", random);
        // P's send into G with Q's receive, within 1 <= x <= 3.
        EXPECT_EQ(edges_of(value_of(step, "edges")), "0.0+1.0") << step;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(step, m, std::regex(R"("delay":([^,}]+))"))) << step;
        const double delay = std::stod(m[1]);
        EXPECT_GE(delay, 1.0) << step;
        EXPECT_LE(delay, 3.0) << step;
    }
}

// ---- a strategy learned under a game strategy --------------------------------------

/// The "delay" of a concreteGetRandom answer; NaN when there is none.
double delayOf(const std::string& answer)
{
    std::smatch m;
    return std::regex_search(answer, m, std::regex(R"("delay":([^,}]+))")) ? std::stod(m[1]) : std::nan("");
}

class AfterTheEnvironmentMoved : public ::testing::TestWithParam<int> {};

// In learn_late the game strategy W waits in S until x = 1 and then moves
// into G, and would let time pass for ever. The strategy learned under it
// waits while only waiting is allowed and must decide again where the move
// opens. Once E has made its one move at x = 0.5, nothing but that move is
// left to end the wait: the random step must find it, not a deadlock.
TEST_P(AfterTheEnvironmentMoved, TheLearnedStrategyMovesWhereTheGameOpensTheMove)
{
    e2e_session session("learn_late.xml");
    EXPECT_EQ(session.ask("setOptions", json_quote("--seed 5 --learning-method 4 --max-iterations 3 "
                                                   "--total-runs 50 --good-runs 20")),
              R"({"res":"ok","info":""})");
    ASSERT_EQ(answer_status(check(session, "strategy W = control: A<> P.G")), "T");
    ASSERT_EQ(answer_status(check(session, "strategy L = minE(x)[<=10] {} -> {} : <> P.G under W")), "T");
    EXPECT_EQ(session.ask("setStrategy", "\"L\""), R"({"res":"ok","info":""})");
    const std::string initial = value_of(session.ask("concreteGetInitial"), "info");
    const std::string next = session.ask(
        "concreteGetSuccessor", R"({"state":)" + initial +
                                    R"(,"delay":0.5,"edges":[{"parts":[{"procnum":1,"eid":0,"sel_vals":[]}]}],)"
                                    R"("interval":100})");
    // The move is offered where it opens, half a time unit on.
    EXPECT_EQ(edges_of(value_of(next, "transitions")), "0.0") << next;
    const std::string state = value_of(next, "state");
    const std::string random =
        R"({"state":)" + state + R"(,"semantics":)" + std::to_string(GetParam()) + R"(,"horizon":100})";
    for (int i = 0; i < 10; ++i) {
        const std::string step = session.ask("concreteGetRandom", random);
        EXPECT_EQ(edges_of(value_of(step, "edges")), "0.0") << step;
        EXPECT_NEAR(delayOf(step), 0.5, 1e-9) << step;
    }
    // Statistical runs under L reach G whatever E does.
    const std::string sure = check(session, "Pr[<=10](<> P.G) under L");
    EXPECT_TRUE(std::regex_search(field(sure, "message"), std::regex(R"(^\((\d+)/\1 runs\))")))
        << sure.substr(0, 400);
}

INSTANTIATE_TEST_SUITE_P(StrategySimulationE2E, AfterTheEnvironmentMoved, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 0 ? std::string("Uniform") : std::string("Stochastic");
                         });

}  // namespace
