// "sat:" scenario queries through the engine binary: a chart observed on a
// request-response model, its counter-example replayed, and a refused chart
// that leaves the model as it was.

#include "e2e_session.h"
#include "row_name.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

using velmor::test::e2e_session;
using velmor::test::value_at;
using velmor::test::value_of;

namespace {

std::string status(const std::string& answer)
{
    std::smatch m;
    if (std::regex_search(answer, m, std::regex(R"x("status":"([A-Z])")x"))) return m[1];
    return "<none: " + answer.substr(0, 300) + ">";
}

std::string check(e2e_session& s, const std::string& query)
{
    std::string quoted = "\"";
    for (char c : query) quoted += c == '"' ? std::string("\\\"") : std::string(1, c);
    return s.ask("modelCheck", quoted + "\"");
}

/// The "trans" and "state" of every step of the answer's trace.
std::vector<std::pair<std::string, std::string>> steps(const std::string& answer)
{
    std::vector<std::pair<std::string, std::string>> out;
    const size_t at = answer.find("\"trace\":[");
    if (at == std::string::npos) return out;
    const std::string trace = value_at(answer, at + 8);
    for (size_t p = trace.find("{\"trans\":"); p != std::string::npos; p = trace.find("{\"trans\":", p + 1)) {
        const std::string trans = value_at(trace, p + 9);
        const size_t s = trace.find("\"state\":", p) + 8;
        out.emplace_back(trans, value_at(trace, s));
    }
    return out;
}

}  // namespace

TEST(ScenarioE2E, AResponderThatAlwaysAnswersSatisfiesTheChart)
{
    e2e_session s{"chart_answer.xml"};
    EXPECT_EQ(status(check(s, "sat: Answer")), "T");
    // The composition stays: a later ordinary query sees the observer.
    EXPECT_EQ(status(check(s, "E<> obsTA.lmax")), "T");
    EXPECT_EQ(status(check(s, "A[] not obsTA.Err")), "T");
    // A second scenario query is checked on its own observer, named as in a
    // session that asked nothing before; the first one's is gone.
    EXPECT_EQ(status(check(s, "sat: Answer")), "T");
    EXPECT_EQ(status(check(s, "E<> obsTA.lmax")), "T");
    EXPECT_EQ(status(check(s, "E<> obsTA_o.lmin")), "E");
}

struct SessionRow {
    const char* name;
    const char* model;
    std::vector<std::pair<const char*, const char*>> queries;  // query, status
};

using velmor::test::PrintTo;

struct ScenarioSession : testing::TestWithParam<SessionRow> {};

TEST_P(ScenarioSession, AnswersEachQueryAsAFreshSessionWould)
{
    e2e_session s{GetParam().model};
    for (const auto& [query, expected] : GetParam().queries) {
        const std::string answer = check(s, query);
        EXPECT_EQ(status(answer), expected) << query << ": " << answer.substr(0, 300);
    }
}

// chart_workers.xml: the chart lines name members of the process set W, which
// the composition turns into the processes W1 and W2. Answer holds there and
// Misdirected does not; an earlier observer that failed must not block the
// runs a later one judges.
const SessionRow sessionRows[] = {
    {"same_chart_on_a_process_set_twice", "chart_workers.xml", {{"sat: Answer", "T"}, {"sat: Answer", "T"}}},
    {"failing_chart_twice", "chart_workers.xml", {{"sat: Misdirected", "F"}, {"sat: Misdirected", "F"}}},
    {"holding_chart_after_a_failing_one",
     "chart_workers.xml",
     {{"sat: Misdirected", "F"}, {"sat: Answer", "T"}, {"sat: Misdirected", "F"}, {"sat: Answer", "T"}}},
    {"plain_processes_twice", "chart_answer.xml", {{"sat: Answer", "T"}, {"sat: Answer", "T"}}},
    // The locations that split a sending edge are the composed processes'
    // own: a member set's W1, and S and A, which had their templates alone.
    {"split_locations_of_a_set_member",
     "chart_workers.xml",
     {{"sat: Answer", "T"},
      {"E<> W1.o_id0", "T"},
      {"A[] W1.o_id0 imply S.Busy", "T"},
      {"E<> W1.o_id0 && W2.o_id0", "F"},
      {"E<> S.o_id0 && W2.Idle", "T"},
      {"E<> W1.o_id1", "E"}}},
    {"split_locations_after_a_repeated_query",
     "chart_workers.xml",
     {{"sat: Answer", "T"}, {"sat: Misdirected", "F"}, {"E<> W2.o_id0", "T"}, {"E<> obsTA.Err", "T"}}},
    {"split_locations_of_plain_processes",
     "chart_answer.xml",
     {{"sat: Answer", "T"}, {"E<> A.o_id0", "T"}, {"A[] B.o_id0 imply A.Idle", "T"}}},
};

INSTANTIATE_TEST_SUITE_P(Rows, ScenarioSession, testing::ValuesIn(sessionRows), velmor::test::RowName{});

TEST(ScenarioE2E, AScenarioQueryFromAGivenStateIsRefused)
{
    e2e_session s{"chart_answer.xml"};
    const std::string refused =
        s.ask("modelCheckState", R"({"state":{"locs":[0,0,0],"dbm":[],"vars":[]},"query":"sat: Answer"})");
    EXPECT_NE(refused.find("$Scenario_queries_cannot_start_from_a_given_state"), std::string::npos) << refused;
    EXPECT_EQ(status(check(s, "sat: Answer")), "T");
}

TEST(ScenarioE2E, AResponderThatMaySkipFailsWithATraceGetSuccessorsReplays)
{
    e2e_session s{"chart_skip.xml"};
    s.ask("setOptions", "\"--diagnostic 0\"");
    const std::string answer = check(s, "sat: Answer");
    ASSERT_EQ(status(answer), "F") << answer;
    const auto trace = steps(answer);
    ASSERT_GE(trace.size(), 3u) << answer;
    for (size_t i = 0; i + 1 < trace.size(); ++i) {
        const std::string successors = s.ask("getSuccessors", trace[i].second);
        EXPECT_NE(successors.find("\"trans\":" + trace[i + 1].first), std::string::npos)
            << "step " << i << ": " << successors;
    }
}

TEST(ScenarioE2E, ARefusedChartLeavesTheModelAsItWas)
{
    e2e_session s{"chart_answer.xml"};
    const std::string before = check(s, "E<> src == 0");
    // Noted's sender sends from a branchpoint edge: refused.
    const std::string refused = check(s, "sat: Noted");
    EXPECT_NE(refused.find("branchpoint"), std::string::npos) << refused;
    // Nothing of the refused composition is left: the same answers as before.
    EXPECT_EQ(check(s, "E<> src == 0"), before);
    EXPECT_EQ(status(check(s, "sat: Answer")), "T");
}
