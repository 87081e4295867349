// Long checks through the engine binary: progress lines and the client's
// replies to them, and test mode.

#include "e2e_session.h"
#include "engine_process.h"
#include "row_name.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <vector>

using velmor::test::engine_process;
using velmor::test::started_engine;
using velmor::test::model_path;
using velmor::test::read_file;
using velmor::test::answer_status;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

namespace {

std::string answer(engine_process& engine, milliseconds timeout = engine_process::default_timeout)
{
    auto value = engine.read_value(timeout);
    return value ? *value : std::string("<no answer>");
}

bool isProgress(const std::string& a) { return a.rfind("{\"res\":\"prog\"", 0) == 0; }

/// Answers every progress line with "continue"; the first other answer.
std::string answerContinuing(engine_process& engine)
{
    std::string a = answer(engine);
    while (isProgress(a)) {
        engine.request("continue");
        a = answer(engine);
    }
    return a;
}

std::string fischer(int n)
{
    return std::regex_replace(read_file(model_path("fischer.xml")), std::regex("const int N = 4;"),
                              "const int N = " + std::to_string(n) + ";");
}

std::unique_ptr<engine_process> loaded(int n, bool reporting)
{
    auto engine = started_engine();
    // As an editor does: progress is asked for before the model comes.
    if (reporting) {
        engine->request("getSystemInfo");
        answer(*engine);
    }
    engine->request("newXMLSystem3", fischer(n));
    const std::string a = answer(*engine);
    EXPECT_EQ(a.rfind("{\"res\":\"ok\"", 0), 0u) << a.substr(0, 300);
    return engine;
}

// ---- interrupt -------------------------------------------------------------------

struct InterruptRow {
    const char* name;
    int processes;
    const char* query;
    int reportsBefore;  // progress lines answered "continue" before the interrupt
};

class Interrupt : public testing::TestWithParam<InterruptRow> {};

TEST_P(Interrupt, StopsWithinOneReportAndAnswersStatusI)
{
    const InterruptRow& row = GetParam();
    auto engine = loaded(row.processes, true);
    engine->request("modelCheck", row.query);
    for (int i = 0; i < row.reportsBefore; ++i) {
        ASSERT_TRUE(isProgress(answer(*engine)));
        engine->request("continue");
    }
    ASSERT_TRUE(isProgress(answer(*engine)));
    const auto asked = steady_clock::now();
    engine->request("interrupt");
    const std::string a = answerContinuing(*engine);
    EXPECT_LT(steady_clock::now() - asked, milliseconds(1500)) << a;
    EXPECT_EQ(answer_status(a), "I") << a;
    // The session serves the next request as usual.
    engine->request("modelCheck", "E<> P(1).cs");
    EXPECT_EQ(answer_status(answerContinuing(*engine)), "T");
}

// Each check runs far longer than a few seconds. The liveness checks with a
// large constant go deep along P(2)'s cycle, one state per step of it,
// before P(1)'s own cycle answers.
INSTANTIATE_TEST_SUITE_P(
    QueriesAndMoments, Interrupt,
    testing::Values(InterruptRow{"SafetyAtFirstReport", 7, "A[] not deadlock", 0},
                    InterruptRow{"SafetyLater", 7, "A[] not deadlock", 1},
                    InterruptRow{"BoundsAtFirstReport", 7, "sup: id", 0},
                    InterruptRow{"BoundsLater", 7, "sup: id", 1},
                    InterruptRow{"LivenessAtFirstReport", 2, "A<> P(1).x >= 1000000", 0},
                    InterruptRow{"LivenessLater", 2, "A<> P(1).x >= 1000000", 1},
                    InterruptRow{"LeadsToAtFirstReport", 2, "P(1).req --> P(1).x >= 1000000", 0},
                    InterruptRow{"LeadsToLater", 2, "P(1).req --> P(1).x >= 1000000", 1}),
    velmor::test::RowName{});

// ---- load figures ------------------------------------------------------------------

struct LoadRow {
    const char* name;
    const char* options;
    const char* workers;  // VELMOR_WORKERS; empty: as many as the machine gives
    int processes;
    int searchingFrom;  // the first report that may show the load
    const char* declarations = "";  // added to the model's
};

class LoadFigures : public testing::TestWithParam<LoadRow> {};

int loadOf(const std::string& progress)
{
    std::smatch m;
    if (std::regex_search(progress, m, std::regex(R"("load":(-?\d+))"))) return std::stoi(m[1]);
    ADD_FAILURE() << "no load in " << progress;
    return -1;
}

// The report before the search and the first one in it show 0 (the figure
// is looked up then); from the next one on, the states the search has waiting.
// On several workers the figure is looked up again when they take over from
// the one thread that searched first, which may have reported meanwhile.
TEST_P(LoadFigures, ShowTheStatesWaitingInTheSearch)
{
    const LoadRow& row = GetParam();
    std::vector<std::string> env;
    if (*row.workers != '\0') env.push_back(std::string("VELMOR_WORKERS=") + row.workers);
    auto engine = started_engine(env);
    engine->request("getSystemInfo");
    answer(*engine);
    const std::string model = std::regex_replace(fischer(row.processes), std::regex("(const int N = \\d+;)"),
                                                 std::string("$1 ") + row.declarations);
    engine->request("newXMLSystem3", model);
    ASSERT_EQ(answer(*engine).rfind("{\"res\":\"ok\"", 0), 0u);
    engine->request("setOptions", row.options);
    ASSERT_EQ(answer(*engine), R"({"res":"ok","info":""})");
    engine->request("modelCheck", "A[] not deadlock");
    // Until two reports in a row show a load, from the row's first on (a slow
    // build may report while the one thread still searches, and then once
    // more 0 when the workers take over).
    constexpr size_t mostReports = 12;
    std::vector<int> loads;
    for (;;) {
        const std::string a = answer(*engine);
        ASSERT_TRUE(isProgress(a)) << a;
        loads.push_back(loadOf(a));
        const size_t k = loads.size() - 1;
        const bool shown = k > static_cast<size_t>(row.searchingFrom) && loads[k] > 0 && loads[k - 1] > 0;
        if (shown || loads.size() == mostReports) {
            engine->request("interrupt");
            break;
        }
        engine->request("continue");
    }
    EXPECT_EQ(answer_status(answerContinuing(*engine)), "I");
    EXPECT_EQ(loads[0], 0);
    EXPECT_EQ(loads[1], 0);
    EXPECT_GT(loads.back(), 0) << testing::PrintToString(loads);
    EXPECT_GT(loads[loads.size() - 2], 0) << testing::PrintToString(loads);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, LoadFigures,
    testing::Values(LoadRow{"Exact", "", "1", 7, 2}, LoadRow{"BitStateHashing", "--state-representation 2", "1", 7, 2},
                    // States in one shared table, level by level.
                    LoadRow{"DefaultWorkers", "", "", 8, 4},
                    // States owned by workers, each with its list.
                    LoadRow{"TwoWorkersDepthFirst", "--search-order 1", "2", 8, 4},
                    // A meta variable keeps states with their owners, level by level too.
                    LoadRow{"TwoWorkersOwningStates", "", "2", 8, 4, "meta int spare;"}),
    velmor::test::RowName{});

// ---- bad replies -------------------------------------------------------------------

struct BadReplyRow {
    const char* name;
    const char* reply;
    const char* firstAnswer;
};

class BadReply : public testing::TestWithParam<BadReplyRow> {};

TEST_P(BadReply, IsAnsweredAsAnErrorAndTheSessionGoesOn)
{
    const BadReplyRow& row = GetParam();
    auto engine = loaded(7, true);
    engine->request("modelCheck", "A[] not deadlock");
    ASSERT_TRUE(isProgress(answer(*engine)));
    engine->request("continue");
    ASSERT_TRUE(isProgress(answer(*engine)));  // in the middle of the search
    engine->send(row.reply);
    const std::string a = answer(*engine);
    EXPECT_EQ(a.rfind(row.firstAnswer, 0), 0u) << a;
    // What is left of the reply is answered piece by piece; then requests as usual.
    engine->request("getVersion");
    std::string b = answer(*engine);
    while (b.rfind("{\"#error\"", 0) == 0) b = answer(*engine);
    EXPECT_EQ(b.rfind("{\"res\":\"ok\"", 0), 0u) << b;
    engine->request("modelCheck", "E<> P(1).cs");
    EXPECT_EQ(answer_status(answerContinuing(*engine)), "T");
    engine->request("quit");
    EXPECT_EQ(engine->wait_exit(), 0);  // and, under the sanitizers, no state is lost
}

INSTANTIATE_TEST_SUITE_P(
    Replies, BadReply,
    testing::Values(BadReplyRow{"UnknownWord", "{\"cmd\":\"quit\",\"args\":\"\"}", "{\"#error\":\"quit\"}"},
                    BadReplyRow{"MissingArgs", "{\"cmd\":\"continue\"}", "{\"#error\":"}),
    velmor::test::RowName{});

// ---- test mode ---------------------------------------------------------------------

struct TestModeRow {
    const char* name;
    const char* query;
    const char* verdict;  // the line before the answer; empty: none
};

class TestMode : public testing::TestWithParam<TestModeRow> {};

TEST_P(TestMode, ComparesTheResultWithTheExpectation)
{
    const TestModeRow& row = GetParam();
    auto engine = loaded(2, false);
    engine->request("setOptions", "--test-alpha 0.05");
    answer(*engine);
    engine->request("modelCheck", row.query);
    if (*row.verdict != '\0') {
        EXPECT_EQ(engine->read_line().value_or("<none>"), row.verdict);
    }
    const std::string a = answer(*engine);
    EXPECT_EQ(a.rfind("{\"res\":\"ok\"", 0), 0u) << a;
}

INSTANTIATE_TEST_SUITE_P(
    Expectations, TestMode,
    testing::Values(TestModeRow{"Met", "E<> P(1).cs\n/* EXPECT:T */", " -- Test passed."},
                    TestModeRow{"Missed", "E<> P(1).cs && P(2).cs\n/* EXPECT:SAT */",
                                " -- Test failed: expected \"satisfied\", got \"unsatisfied\"."},
                    TestModeRow{"MaybeMetByExact", "A[] id <= 2\n/* EXPECT:MT */", " -- Test passed."},
                    TestModeRow{"MaybeFalseMissed", "A[] id <= 2\n/* EXPECT:MF */",
                                " -- Test failed: expected \"maybe unsatisfied\", got \"satisfied\"."},
                    TestModeRow{"ErrorExpected", "Pr[<=10](<> P(1).cs)\n/* EXPECT:E */", " -- Test passed."},
                    TestModeRow{"NumberForAStatus", "E<> P(1).cs\n/* EXPECT:0.5 */",
                                " -- Test inconclusive: result is quantitative, but expectation is not."},
                    TestModeRow{"NoExpectation", "E<> P(1).cs", ""}),
    velmor::test::RowName{});

}  // namespace
