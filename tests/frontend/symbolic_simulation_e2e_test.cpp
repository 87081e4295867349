// Symbolic simulation through the real engine: the order of successors,
// committed and urgent states, broadcast combinations, the deadlock record,
// states read back from the client and the indices it may get wrong.

#include "e2e_session.h"

#include "row_name.h"

#include <gtest/gtest.h>

using velmor::test::e2e_session;
using velmor::test::successor_summary;
using velmor::test::value_at;
using velmor::test::value_of;
using velmor::test::values_of;

namespace {

using velmor::test::PrintTo;

std::string info_of(const std::string& answer)
{
    const auto info = values_of(answer, "info");
    return info.empty() ? answer : info.front();
}

struct StepRow {
    const char* name;
    const char* model;
    const char* state;  // nullptr: the initial state
    std::vector<std::string> successors;
    bool delayed;  // the source of the first record lets time pass
};

class SymbolicSuccessors : public ::testing::TestWithParam<StepRow> {};

TEST_P(SymbolicSuccessors, ComeInPipelineOrderFromTheRightSource)
{
    const StepRow& row = GetParam();
    e2e_session session(row.model);
    const std::string initial = info_of(session.ask("getInitialStateSymbolic"));
    const std::string state = row.state != nullptr ? row.state : initial;
    const std::string answer = session.ask("getSuccessors", state);
    ASSERT_EQ(answer.rfind(R"({"res":"ok","info":{"succ":[)", 0), 0u) << answer;
    EXPECT_EQ(successor_summary(answer), row.successors) << answer;
    const auto sources = values_of(answer, "src");
    ASSERT_FALSE(sources.empty());
    EXPECT_EQ(values_of(sources.front(), "dbm") != values_of(state, "dbm"), row.delayed) << answer;
}

INSTANTIATE_TEST_SUITE_P(
    Models, SymbolicSuccessors,
    ::testing::Values(
        // Moves alone in process order, then the handshake.
        StepRow{"HandshakeFromTheInitialState",
                "sim_handshake.xml", nullptr, {"0.1>[2,0]", "1.1>[0,1]", "0.0+1.0>[1,1]"}, true},
        // Nothing left to do: the deadlock record.
        StepRow{"HandshakeDeadlocked",
                "sim_handshake.xml", R"({"locs":[1,1],"dbm":[{"i":0,"j":1,"b":0},{"i":0,"j":2,"b":0}],"vars":[0]})",
                {"->null"}, false},
        // Only the committed process moves, and time stands still.
        StepRow{"CommittedMovesFirst", "sim_committed.xml", nullptr, {"1.0>[0,1]"}, false},
        StepRow{"UrgentHandshake", "sim_urgent.xml", nullptr, {"0.0+1.0>[1,1]"}, false},
        // 3 x 2 receiving edges, the first receiver varying fastest.
        StepRow{"BroadcastToEveryReceiverEdge", "sim_broadcast.xml", nullptr,
                {"0.0+1.0+2.0>[1,1,1]", "0.0+1.1+2.0>[1,1,1]", "0.0+1.2+2.0>[1,1,1]", "0.0+1.0+2.1>[1,1,1]",
                 "0.0+1.1+2.1>[1,1,1]", "0.0+1.2+2.1>[1,1,1]"},
                true}),
    velmor::test::RowName{});

TEST(SymbolicSimulation, TargetsSentBackAreTheSourcesOfTheirSuccessors)
{
    e2e_session session("sim_handshake.xml");
    const std::string initial = info_of(session.ask("getInitialStateSymbolic"));
    EXPECT_EQ(value_of(initial, "locs"), "[0,0]");
    EXPECT_EQ(value_of(initial, "vars"), "[0]");
    const std::string answer = session.ask("getSuccessors", initial);
    const auto targets = values_of(answer, "dest");
    ASSERT_EQ(targets.size(), 3u) << answer;
    EXPECT_EQ(value_of(targets[0], "vars"), "[1]");
    EXPECT_EQ(value_of(targets[1], "vars"), "[2]");
    for (const std::string& target : targets) {
        // Read back, a target keeps its locations and variables.
        const std::string next = session.ask("getSuccessors", target);
        const std::string source = value_of(next, "src");
        EXPECT_EQ(value_of(source, "locs"), value_of(target, "locs")) << next;
        EXPECT_EQ(value_of(source, "vars"), value_of(target, "vars")) << next;
    }
    // The handshake's target is delayed already and deadlocks: the record's
    // source is exactly the state sent back, zone included.
    const std::string last = session.ask("getSuccessors", targets[2]);
    EXPECT_EQ(velmor::test::successor_summary(last), std::vector<std::string>{"->null"}) << last;
    EXPECT_EQ(value_of(last, "src"), targets[2]) << last;
}

TEST(SymbolicSimulation, TooManyBroadcastCombinationsAreAnErrorNotAWrongCount)
{
    e2e_session session("sim_broadcast_overflow.xml");
    const std::string initial = info_of(session.ask("getInitialStateSymbolic"));
    const std::string answer = session.ask("getSuccessors", initial);
    EXPECT_EQ(answer.rfind(R"({"res":"error",)", 0), 0u) << answer.substr(0, 300);
    EXPECT_NE(answer.find(R"("msg":"$Combinatorial_explosion_caused_overflow")"), std::string::npos)
        << answer.substr(0, 300);
    EXPECT_EQ(session.ask("getInitialStateSymbolic"), "{\"res\":\"ok\",\"info\":" + initial + "}");
}

TEST(SymbolicSimulation, AStateOutsideItsInvariantIsAnErrorPlacedOnTheInvariant)
{
    e2e_session session("sim_handshake.xml");
    // x >= 6 in Q.A, whose invariant is x <= 5.
    const std::string answer = session.ask("getSuccessors", R"({"locs":[0,0],"dbm":[{"i":0,"j":2,"b":-12}],"vars":[0]})");
    EXPECT_EQ(answer.rfind(R"({"res":"error","info":{"path":"/nta/template[2]/location[1]/label[1]",)", 0), 0u)
        << answer;
    EXPECT_NE(answer.find(R"("msg":"Invalid invariant for this state","ctx":"1 && x <= 5")"), std::string::npos)
        << answer;
}

TEST(SymbolicSimulation, BadClientStatesAreRefusedAndTheEngineStaysInStep)
{
    const std::string inconsistent = R"({"#error":"$State_inconsistent_with_current_system"})";
    const std::pair<const char*, std::string> rows[] = {
        {R"({"locs":[3,0],"dbm":[],"vars":[0]})", inconsistent},                   // P has 3 locations
        {R"({"locs":[0,-1],"dbm":[],"vars":[0]})", inconsistent},                  // negative location
        {R"({"locs":[0,0,0],"dbm":[],"vars":[0]})", inconsistent},                 // one process too many
        {R"({"locs":[0,0],"dbm":[{"i":3,"j":0,"b":0}],"vars":[0]})", inconsistent},  // clock 3 of 3
        {R"({"locs":[0,0],"dbm":[{"i":0,"j":3,"b":0}],"vars":[0]})", inconsistent},
        {R"({"locs":[0,0],"dbm":[{"i":2,"j":0,"b":2},{"i":0,"j":2,"b":-4}],"vars":[0]})", inconsistent},  // empty
        {R"({"dbm":[],"locs":[0],"vars":[]})",
         R"({"#error":"Field name \"locs\" expected, \"dbm\" found."})"},
    };
    e2e_session session("sim_handshake.xml");
    for (const auto& [state, expected] : rows) {
        EXPECT_EQ(session.ask("getSuccessors", state), expected) << state;
    }
    const std::string good = session.ask("getSuccessors", R"({"locs":[2,0],"dbm":[],"vars":[7]})");
    EXPECT_EQ(velmor::test::successor_summary(good), std::vector<std::string>{"1.1>[2,1]"}) << good;
}

}  // namespace
