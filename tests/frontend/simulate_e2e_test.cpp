// Simulate queries through the engine binary: the simulations plot and the
// accepting-run texts, on models of our own.

#include "e2e_session.h"
#include "engine_process.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

using velmor::test::e2e_session;
using velmor::test::engine_process;
using velmor::test::json_quote;

namespace {

// The seed is set again before each query, so the runs a query draws do not depend on the queries
// asked before it in the session. A refused option is only recorded as a failure; the query is
// still sent.
std::string check(e2e_session& session, const std::string& query)
{
    EXPECT_EQ(session.ask("setOptions", json_quote("--seed 11")), "{\"res\":\"ok\",\"info\":\"\"}");
    return session.ask("modelCheck", json_quote(query));
}

// Returns the first capture group of each match, in text order, so `pattern` needs one group. No
// match gives an empty vector.
std::vector<std::string> all(const std::string& text, const std::string& pattern)
{
    std::vector<std::string> found;
    // The iterator keeps a pointer to the regex, so it must be a named object that outlives the
    // loop.
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
        found.push_back((*it)[1]);
    return found;
}

TEST(SimulateE2E, TwoExpressionsOverThreeRunsGiveSixSeries)
{
    e2e_session session("smc_jumps.xml");
    const std::string a = check(session, "simulate[<=10; 3]{k, x}");
    EXPECT_NE(a.find("\"status\":\"T\""), std::string::npos) << a;
    EXPECT_NE(a.find("\"title\":\"Simulations (3)\",\"xlabel\":\"time\",\"ylabel\":\"value\""), std::string::npos)
        << a;
    // Series are grouped by expression, and only the first of its three runs carries the title:
    // indices 0 to 2 belong to k, 3 to 5 to x.
    EXPECT_EQ(all(a, "\\{\"title\":\"([^\"]*)\",\"type\":\"l\""),
              (std::vector<std::string>{"k", "", "", "x", "", ""}))
        << a;
    const std::vector<std::string> colours = all(a, "\"type\":\"l\",\"color\":\"(0x[0-9a-f]{6})\"");
    // Stops the test here on a wrong count, since the checks below index up to 3.
    ASSERT_EQ(colours.size(), 6u) << a;
    EXPECT_EQ(colours[0], "0xff0000");  // hue 0
    EXPECT_EQ(colours[3], "0x00ffff");  // hue 180
    // The first four characters are "0x" and the red byte, so red stays full and only green and
    // blue may differ from the first run.
    EXPECT_EQ(colours[1].substr(0, 4), "0xff");  // paler reds
    EXPECT_NE(colours[1], colours[0]);
    // Two points at x = 2, with y = 0 and then 1, draw the jump of k as a vertical step.
    EXPECT_NE(a.find("{\"x\":2.000000000000000000e+00,\"y\":0.000000000000000000e+00},{\"x\":2.000000000000000000e+00,\"y\":1.000000000000000000e+00}"), std::string::npos) << a;
    EXPECT_NE(a.find("\"comments\":\"\""), std::string::npos) << a;
}

TEST(SimulateE2E, AcceptingRunsAreCountedAndStopTheQuery)
{
    e2e_session session("smc_coin.xml");
    const std::string a = check(session, "simulate[<=20; 1000]{throws} : 3 : throws >= 3");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(a, m, std::regex("Tried (\\d+) runs in total and found 3 accepting runs\\.")))
        << a;
    // More than 3 runs tried means at least one was rejected; fewer than 1000 means the third
    // accepting run ended the query early.
    EXPECT_GT(std::stoi(m[1]), 3);
    EXPECT_LT(std::stoi(m[1]), 1000);
    // The interval of 3 out of the runs tried, and only the accepting runs plotted.
    EXPECT_NE(a.find("\"title\":\"Simulations (3)\""), std::string::npos) << a;
    EXPECT_NE(a.find("(95% CI)"), std::string::npos) << a;
}

TEST(SimulateE2E, RejectedRunsNeverReachThePlot)
{
    e2e_session session("smc_coin.xml");
    const std::string a = check(session, "simulate[<=5; 4]{throws} : throws > 100");
    EXPECT_NE(a.find("Tried 4 runs in total and found 0 accepting runs."), std::string::npos) << a;
    // With nothing accepted the list still holds one plot, an empty object.
    EXPECT_NE(a.find("\"plots\":[{}]"), std::string::npos) << a;
}

TEST(SimulateE2E, XAxisIsNamedByTheBound)
{
    e2e_session session("smc_coin.xml");
    EXPECT_NE(check(session, "simulate[#<=2; 1]{throws}").find("\"xlabel\":\"steps\""), std::string::npos);
    EXPECT_NE(check(session, "simulate[x<=2; 1]{throws}").find("\"xlabel\":\"x\""), std::string::npos);
}

TEST(SimulateE2E, NoRunsIsAnErrorAnswer)
{
    e2e_session session("smc_jumps.xml");
    const std::string a = check(session, "simulate[<=10; 0]{k}");
    EXPECT_NE(a.find("Invalid query. Amount of simulations must be greater than zero"), std::string::npos) << a;
}

TEST(SimulateE2E, ModelCheckStateSimulatesFromTheClientsState)
{
    e2e_session session("smc_jumps.xml");
    // In B with k = 1: the run starts at 1 and steps to 2 on B's edge.
    const std::string a = session.ask(
        "modelCheckState", R"({"state":{"locs":[1],"dbm":[],"vars":[1,0,1,0]},"query":"simulate[<=10; 1]{k}"})");
    // Including the opening bracket pins this as the first point of its series; the closing
    // bracket in the next check pins y = 2 as a last one.
    EXPECT_NE(a.find("\"points\":[{\"x\":0.000000000000000000e+00,\"y\":1.000000000000000000e+00}"),
              std::string::npos)
        << a;
    EXPECT_NE(a.find("\"y\":2.000000000000000000e+00}]"), std::string::npos) << a;
    // A run from the model's own start would show k = 0, as in the jump from 0 to 1 above.
    EXPECT_EQ(a.find("\"y\":0.000000000000000000e+00"), std::string::npos) << a;
}

// Runs of a million ticks each: the interrupt comes while a run is going on.
TEST(SimulateE2E, InterruptEndsTheQueryAndTheSessionGoesOn)
{
    auto engine = velmor::test::started_engine();
    engine->request("getSystemInfo");  // as an editor does, which asks for progress reports
    engine->read_value();
    engine->request("newXMLSystem3", velmor::test::read_file(velmor::test::model_path("smc_ticker.xml")));
    ASSERT_EQ(engine->read_value().value_or("").rfind("{\"res\":\"ok\"", 0), 0u);
    engine->request("modelCheck", "simulate[<=1000000; 1000]{ticks}");
    std::string a = engine->read_value().value_or("<no answer>");
    // If the query had already answered, the interrupt would test nothing, so the first value must
    // be a progress report.
    ASSERT_EQ(a.rfind("{\"res\":\"prog\"", 0), 0u) << a;
    engine->request("interrupt");
    a = engine->read_value().value_or("<no answer>");
    // More reports may come before the final answer, and each is met with "continue". A missing
    // answer becomes a text without this prefix, which ends the loop.
    while (a.rfind("{\"res\":\"prog\"", 0) == 0) {
        engine->request("continue");
        a = engine->read_value().value_or("<no answer>");
    }
    EXPECT_NE(a.find("\"status\":\"I\""), std::string::npos) << a.substr(0, 300);
    // A short query on the same process shows that the model is still loaded and the interrupt
    // does not carry over.
    engine->request("modelCheck", "simulate[<=3; 1]{ticks}");
    a = engine->read_value().value_or("<no answer>");
    while (a.rfind("{\"res\":\"prog\"", 0) == 0) {
        engine->request("continue");
        a = engine->read_value().value_or("<no answer>");
    }
    EXPECT_NE(a.find("\"title\":\"Simulations (1)\""), std::string::npos) << a.substr(0, 300);
    engine->request("quit");
    EXPECT_EQ(engine->wait_exit(), 0);
}

}  // namespace
