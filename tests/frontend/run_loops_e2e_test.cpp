// Statistical and randomized loops through the engine binary: runs that take
// no step still report progress and stop on "interrupt", and run counts
// whose data cannot fit are refused before any run.

#include "e2e_session.h"
#include "engine_process.h"
#include "row_name.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using velmor::test::answer_status;
using velmor::test::e2e_session;
using velmor::test::json_quote;

namespace {

bool isProgress(const std::string& a) { return a.rfind("{\"res\":\"prog\"", 0) == 0; }

struct SilentLoopRow {
    const char* name;
    const char* options;
    const char* query;
};

class SilentLoop : public testing::TestWithParam<SilentLoopRow> {};

// tests/models/loops_still.xml: nothing ever happens, so every run or walk
// ends at once, and none of these queries would end by itself for ages.
TEST_P(SilentLoop, ReportsProgressAndStopsOnInterrupt)
{
    const SilentLoopRow& row = GetParam();
    e2e_session session("loops_still.xml");
    session.ask("getSystemInfo");  // the client follows progress
    ASSERT_EQ(session.ask("setOptions", json_quote(row.options)), "{\"res\":\"ok\",\"info\":\"\"}");
    auto& engine = session.engine();
    engine.request("modelCheck", row.query);
    // The report the job starts with, then one from the loop itself.
    const std::string first = engine.read_value().value_or("<no answer>");
    ASSERT_TRUE(isProgress(first)) << first;
    engine.request("continue");
    const std::string second = engine.read_value(std::chrono::seconds(5)).value_or("<no report within 5 s>");
    ASSERT_TRUE(isProgress(second)) << second;
    engine.request("interrupt");
    std::string a = engine.read_value().value_or("<no answer>");
    while (isProgress(a)) {
        engine.request("continue");
        a = engine.read_value().value_or("<no answer>");
    }
    EXPECT_EQ(answer_status(a), "I") << a;
    EXPECT_EQ(session.ask("getVersion").rfind("{\"res\":\"ok\"", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Queries, SilentLoop,
    testing::Values(SilentLoopRow{"StepBoundZero", "--epsilon 1e-99", "Pr[#<=0](<> n == 1)"},
                    SilentLoopRow{"GoalAtTheStart", "--epsilon 1e-99", "Pr[<=10](<> n == 0)"},
                    SilentLoopRow{"ExpectationWithoutSteps", "", "E[#<=0; 100000000](max: n)"},
                    SilentLoopRow{"WalksEndingAtOnce", "--exploration 1 --rtimeout 600", "E<> n == 1"}),
    velmor::test::RowName{});

struct RunCountRow {
    const char* name;
    const char* query;
    const char* error;
};

class UnfitRunCount : public testing::TestWithParam<RunCountRow> {};

TEST_P(UnfitRunCount, IsRefusedBeforeAnyRun)
{
    const RunCountRow& row = GetParam();
    e2e_session session("loops_still.xml");
    session.engine().request("modelCheck", row.query);
    const std::string a = session.engine().read_value(std::chrono::seconds(5)).value_or("<no answer within 5 s>");
    EXPECT_EQ(a, row.error);
    // The session goes on with queries that fit.
    EXPECT_EQ(session.ask("modelCheck", json_quote("simulate[<=1; 3]{n, x}")).rfind("{\"res\":\"ok\"", 0), 0u);
}

// Every kept run of a simulation holds a point list per expression: tens of
// bytes each, far beyond any host's memory for 2^31 runs.
INSTANTIATE_TEST_SUITE_P(
    Queries, UnfitRunCount,
    testing::Values(RunCountRow{"Simulation", "simulate[<=1; 2147483647]{n, x, n + 1}",
                                "{\"#error\":\"Too many runs: the data of 2147483647 runs cannot fit in the memory "
                                "the engine may use\"}"},
                    RunCountRow{"AcceptingRuns", "simulate[<=1; 2147483647]{n, x, n + 1} : 2147483647 : n == 0",
                                "{\"#error\":\"Too many runs: the data of 2147483647 runs cannot fit in the memory "
                                "the engine may use\"}"}),
    velmor::test::RowName{});

}  // namespace
