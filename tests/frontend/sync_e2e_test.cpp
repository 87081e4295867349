// Successors of every synchronisation form through the real engine:
// broadcast receivers with clock guards, channel and process priorities, and
// CSP synchronisation.

#include "e2e_session.h"

#include "row_name.h"

#include <gtest/gtest.h>

using velmor::test::e2e_session;
using velmor::test::successor_summary;
using velmor::test::value_of;
using velmor::test::values_of;

namespace {

using velmor::test::PrintTo;

struct SyncRow {
    const char* name;
    const char* model;
    std::vector<std::string> successors;
    std::vector<std::string> sourceZones;  // "dbm" of each record's source
};

class SynchronisationSuccessors : public ::testing::TestWithParam<SyncRow> {};

TEST_P(SynchronisationSuccessors, OfTheInitialState)
{
    const SyncRow& row = GetParam();
    e2e_session session(row.model);
    const std::string initial = value_of(session.ask("getInitialStateSymbolic"), "info");
    const std::string answer = session.ask("getSuccessors", initial);
    ASSERT_EQ(answer.rfind(R"({"res":"ok","info":{"succ":[)", 0), 0u) << answer;
    EXPECT_EQ(successor_summary(answer), row.successors) << answer;
    if (!row.sourceZones.empty()) {
        std::vector<std::string> zones;
        for (const std::string& source : values_of(answer, "src")) zones.push_back(value_of(source, "dbm"));
        EXPECT_EQ(zones, row.sourceZones) << answer;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Models, SynchronisationSuccessors,
    ::testing::Values(
        // The receiver's guard x >= 5 splits the zone: the sender alone below 5
        // first, then sender and receiver from 5 on.
        SyncRow{"BroadcastGuardSplitsTheZone", "broadcast_half.xml",
                {"0.0>[1,0]", "0.0+1.0>[1,1]"},
                // x < 5 and x >= 5, written on the clock #time that equals x.
                {R"([{"i":0,"j":1,"b":0},{"i":1,"j":0,"b":11},{"i":1,"j":2,"b":0},{"i":2,"j":1,"b":0}])",
                 R"([{"i":0,"j":1,"b":-10},{"i":1,"j":2,"b":0},{"i":2,"j":1,"b":0}])"}},
        // Channel b stands over a: only the handshake on b.
        SyncRow{"ChannelPriority", "priority_channels.xml", {"0.1+1.1>[2,2]"}, {}},
        // High (x > 5) stands over Low: High first, then Low cut to x <= 5.
        SyncRow{"TimedPriority", "priority_timed.xml",
                {"1.0>[0,1]", "0.0>[1,0]"},
                // x > 5, then x <= 5.
                {R"([{"i":0,"j":1,"b":-9},{"i":1,"j":2,"b":0},{"i":2,"j":1,"b":0}])",
                 R"([{"i":0,"j":1,"b":0},{"i":1,"j":0,"b":10},{"i":1,"j":2,"b":0},{"i":2,"j":1,"b":0}])"}},
        // CSP: 2, 1 and 2 offers, one edge of each process in every successor.
        SyncRow{"CspOffers", "csp_offers.xml",
                {"0.0+1.0+2.0>[1,1,1]", "0.1+1.0+2.0>[2,1,1]", "0.0+1.0+2.1>[1,1,2]", "0.1+1.0+2.1>[2,1,2]"},
                {}}),
    velmor::test::RowName{});

}  // namespace

namespace {

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

/// The bus with `n` stations.
std::string bus(int n)
{
    return replaced(velmor::test::read_file(velmor::test::model_path("broadcast_bus.xml")), "const int N = 3;",
                    "const int N = " + std::to_string(n) + ";");
}

/// Low < High where Low's edge records in y when it fires; without priorities
/// when `plain`.
std::string timedPriorities(bool plain)
{
    std::string text = velmor::test::read_file(velmor::test::model_path("priority_timed.xml"));
    text = replaced(text, "clock x;", "clock x, y;");
    text = replaced(text, R"(<transition><source ref="l0"/><target ref="l1"/></transition>)",
                    R"(<transition><source ref="l0"/><target ref="l1"/><label kind="assignment">y = 0</label></transition>)");
    return plain ? replaced(text, "system Low &lt; High;", "system Low, High;") : text;
}

struct VerdictRow {
    std::string model;
    std::vector<std::pair<std::string, char>> queries;  // query, status letter
};

std::string status(const std::string& answer)
{
    static const std::regex letter(R"re(^\{"res":"ok","info":\{"status":"(.)")re");
    std::smatch m;
    return std::regex_search(answer, m, letter) ? m[1].str() : answer;
}

TEST(SynchronisationVerdicts, BroadcastBusAndPriorities)
{
    const std::string exclusive = "A[] forall (i : id_t) forall (j : id_t) (Station(i).Transm && Station(j).Transm && "
                                  "Station(i).x > sigma && Station(j).x > sigma) imply i == j";
    std::vector<VerdictRow> rows;
    // One station never collides; two or more do. A station that begins while
    // the bus is busy past sigma is not heard, so two long transmissions overlap.
    rows.push_back({bus(1), {{"E<> Bus.Collision", 'F'}, {exclusive, 'T'}, {"E<> Bus.Active", 'T'}}});
    for (int n : {2, 3, 4})
        rows.push_back({bus(n),
                        {{"E<> Bus.Collision", 'T'},
                         {"E<> Bus.Collision && Bus.y >= sigma", 'F'},
                         {"E<> Station(0).Retry && Station(1).Retry", 'T'},
                         {exclusive, 'F'}}});
    rows.push_back({velmor::test::read_file(velmor::test::model_path("priority_channels.xml")),
                    {{"E<> S.A", 'F'}, {"E<> S.B && R.B", 'T'}}});
    // With the priority Low fires only while x <= 5 as long as High has not
    // fired; without it, later too.
    rows.push_back({timedPriorities(false),
                    {{"E<> Low.L1 && High.L0 && x - y > 5", 'F'},
                     {"E<> Low.L1 && x - y > 5", 'T'},  // after High has fired
                     {"E<> Low.L1 && High.L1", 'T'},
                     {"E<> High.L1 && Low.L0", 'T'}}});
    rows.push_back({timedPriorities(true), {{"E<> Low.L1 && High.L0 && x - y > 5", 'T'}}});

    for (const VerdictRow& row : rows) {
        velmor::test::engine_process engine(VELMOR_ENGINE_PATH);
        engine.read_line();
        engine.request("newXMLSystem3", row.model);
        ASSERT_EQ(engine.read_value().value_or("").rfind("{\"res\":\"ok\"", 0), 0u);
        for (const auto& [query, expected] : row.queries) {
            engine.request("modelCheck", query);
            EXPECT_EQ(status(engine.read_value().value_or("<no answer>")), std::string(1, expected))
                << query << " in " << row.model.substr(row.model.find("<declaration>"), 120);
        }
        engine.request("quit");
        engine.wait_exit();
    }
}

TEST(SynchronisationVerdicts, DeadlockQueriesAreRefusedWithGuardedBroadcastReceivers)
{
    e2e_session session("broadcast_bus.xml");
    const std::string answer = session.ask("modelCheck", "\"A[] not deadlock\"");
    EXPECT_EQ(answer.rfind(R"({"res":"ok","info":{"status":"E","error":{)", 0), 0u) << answer;
    EXPECT_NE(answer.find("$Cannot_handle_deadlock_predicate_for_models_with_priorities_or_guarded_broadcast_receivers"),
              std::string::npos)
        << answer;
}

}  // namespace
