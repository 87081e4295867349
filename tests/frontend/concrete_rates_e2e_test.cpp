// Concrete simulation of clocks with rates of their own: long delays over
// rates that must be integrated, the delay limit of such states, and the
// progress reports and interruption of requests that run long.

#include "e2e_session.h"

#include "row_name.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using velmor::test::e2e_session;
using velmor::test::value_of;

namespace {

using velmor::test::PrintTo;

// tests/models/thermostat.xml: locations Heat (T' = (30 - T) / 2, T <= 25),
// Cool (T' = -T / 10, T >= 15), Hold (T' = (20 - T) / 2, T <= 25),
// Drift (T' = -1, T >= 10) and Boost (T' = 2, T < 25). Clocks: the
// reference clock, the global time, T.
std::string state(int location, double t)
{
    return "{\"locs\":[" + std::to_string(location) + "],\"vars\":[],\"fpvars\":[],\"clocks\":[0,0," +
           std::to_string(t) + "],\"lim\":{\"max\":0,\"strict\":false}}";
}

std::string step(const std::string& from, const std::string& delay, const std::string& interval = "20")
{
    return "{\"state\":" + from + ",\"delay\":" + delay + ",\"edges\":[],\"interval\":" + interval + "}";
}

std::string random(const std::string& from, int semantics, const std::string& horizon)
{
    return "{\"state\":" + from + ",\"semantics\":" + std::to_string(semantics) + ",\"horizon\":" + horizon + "}";
}

/// The answer to a request, read with a short time-out: a long run fails here.
std::string ask_promptly(e2e_session& session, const std::string& command, const std::string& args)
{
    session.engine().send("{\"cmd\":\"" + command + "\",\"args\":" + args + "}\n");
    return session.engine().read_value(std::chrono::seconds(5)).value_or("<no answer within 5 s>");
}

TEST(ConcreteRates, ALongDelayEndsWhereAnInvariantFirstFails)
{
    e2e_session session("thermostat.xml");
    const std::string start = value_of(session.ask("concreteGetInitial"), "info");
    // T reaches 25 after 2 ln 6 (about 3.58): integrating on to 1e308 would never end.
    for (const char* delay : {"1e308", "4"}) {
        const std::string answer = ask_promptly(session, "concreteGetSuccessor", step(start, delay));
        EXPECT_NE(answer.find("Reached state with invalid invariant"), std::string::npos) << delay << ": " << answer;
    }
    // A delay within the invariant answers as it always did.
    const std::string answer = session.ask("concreteGetSuccessor", step(start, "1"));
    EXPECT_EQ(value_of(value_of(answer, "state"), "clocks"),
              "[0.000000000000000000e+00,1.000000000000000000e+00,1.178115032527481176e+01]")
        << answer;
    EXPECT_EQ(value_of(answer, "transitions"),
              R"([{"edges":[{"parts":[{"procnum":0,"eid":0,"sel_vals":[]}]}],)"
              R"("ranges":[{"start":2.256772787959200333e+00,"finish":2.256772787959200333e+00}]}])")
        << answer;
}

struct LimitRow {
    const char* name;
    int location;
    double t;
    const char* lim;
};

TEST(ConcreteRates, TheDelayLimitFollowsTheRatesOfTheLocations)
{
    e2e_session session("thermostat.xml");
    const LimitRow rows[] = {
        // Rates that read T change as time passes: no bound in closed form.
        {"heating towards 30", 0, 0, R"({"max":Infinity,"strict":true})"},
        {"cooling towards 0", 1, 20, R"({"max":Infinity,"strict":true})"},
        // Fixed rates: the time until the bound is met.
        {"falling at 1 onto a lower bound", 3, 18, R"({"max":8.000000000000000000e+00,"strict":false})"},
        {"rising at 2 onto a strict upper bound", 4, 5, R"({"max":1.000000000000000000e+01,"strict":true})"},
    };
    for (const LimitRow& row : rows) {
        const std::string answer = session.ask("concreteGetSuccessor", step(state(row.location, row.t), "0"));
        EXPECT_EQ(value_of(value_of(answer, "state"), "lim"), row.lim) << row.name << ": " << answer;
    }
    EXPECT_EQ(value_of(session.ask("concreteGetInitial"), "lim"), R"({"max":Infinity,"strict":true})");
}

struct LongRequest {
    const char* name;
    const char* command;
    std::string args;
};

class ConcreteLongRequest : public testing::TestWithParam<LongRequest> {};

// In Hold, T approaches 20 and never breaks its invariant: each of these
// requests would run for ages.
TEST_P(ConcreteLongRequest, ReportsProgressAndStopsOnInterrupt)
{
    e2e_session session("thermostat.xml");
    session.ask("getSystemInfo");
    session.engine().send("{\"cmd\":\"" + std::string(GetParam().command) + "\",\"args\":" + GetParam().args + "}\n");
    const std::string line = session.engine().read_value().value_or("<no answer>");
    ASSERT_EQ(line.rfind(R"({"res":"prog","info":{"load":0,"vm":)", 0), 0u) << line;
    session.engine().request("interrupt");
    EXPECT_EQ(session.engine().read_value().value_or("<no answer>"),
              R"({"res":"error","info":{"path":"","begln":0,"begcol":0,"endln":0,"endcol":0,)"
              R"("msg":"Interrupted by the user","ctx":""}})");
    // The engine is in step again.
    EXPECT_EQ(session.ask("concreteGetInitial").rfind(R"({"res":"ok")", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, ConcreteLongRequest,
    testing::Values(LongRequest{"LongDelay", "concreteGetSuccessor", step(state(2, 0), "1e308")},
                    LongRequest{"LongInterval", "concreteGetSuccessor", step(state(2, 0), "0", "1e308")},
                    LongRequest{"UniformRun", "concreteGetRandom", random(state(2, 0), 0, "1e308")},
                    LongRequest{"StochasticRun", "concreteGetRandom", random(state(2, 0), 1, "1e308")}),
    velmor::test::RowName{});

}  // namespace
