// Successors of every synchronisation form through the real engine:
// broadcast receivers with clock guards, channel and process priorities, and
// CSP synchronisation.

#include "e2e_session.h"

#include <gtest/gtest.h>

using velmor::test::e2e_session;
using velmor::test::successor_summary;
using velmor::test::value_of;
using velmor::test::values_of;

namespace {

struct SyncRow {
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
        SyncRow{"broadcast_half.xml",
                {"0.0>[1,0]", "0.0+1.0>[1,1]"},
                // x < 5 and x >= 5, written on the clock #time that equals x.
                {R"([{"i":0,"j":1,"b":0},{"i":1,"j":0,"b":11},{"i":1,"j":2,"b":0},{"i":2,"j":1,"b":0}])",
                 R"([{"i":0,"j":1,"b":-10},{"i":1,"j":2,"b":0},{"i":2,"j":1,"b":0}])"}},
        // Channel b stands over a: only the handshake on b.
        SyncRow{"priority_channels.xml", {"0.1+1.1>[2,2]"}, {}},
        // High (x > 5) stands over Low: High first, then Low cut to x <= 5.
        SyncRow{"priority_timed.xml",
                {"1.0>[0,1]", "0.0>[1,0]"},
                // x > 5, then x <= 5.
                {R"([{"i":0,"j":1,"b":-9},{"i":1,"j":2,"b":0},{"i":2,"j":1,"b":0}])",
                 R"([{"i":0,"j":1,"b":0},{"i":1,"j":0,"b":10},{"i":1,"j":2,"b":0},{"i":2,"j":1,"b":0}])"}},
        // CSP: 2, 1 and 2 offers, one edge of each process in every successor.
        SyncRow{"csp_offers.xml",
                {"0.0+1.0+2.0>[1,1,1]", "0.1+1.0+2.0>[2,1,1]", "0.0+1.0+2.1>[1,1,2]", "0.1+1.0+2.1>[2,1,2]"},
                {}}));

}  // namespace
