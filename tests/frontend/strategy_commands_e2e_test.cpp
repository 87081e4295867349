// The strategy commands through the engine binary: listing, printing and
// choosing the strategies of won games, and simulation steered by them.

#include "e2e_session.h"
#include "engine_process.h"

#include <gtest/gtest.h>

#include <string>

using velmor::test::e2e_session;
using velmor::test::started_engine;
using velmor::test::value_of;

namespace {

// Pulls the state out of an answer so that it can be sent back as the argument of a later request.
std::string info(const std::string& answer) { return value_of(answer, "info"); }

/// The "eid" of every transition part in a successor answer, in order.
std::string edgeIds(const std::string& answer)
{
    std::string out;
    // The 6 is the length of the key with its quotes and colon, so the copy runs from just after
    // it to the next comma or brace. `"eid":0,"x":1,"eid":1}` gives "0 1 ": each id is followed by
    // a space, and an answer without ids gives an empty string.
    for (size_t at = answer.find("\"eid\":"); at != std::string::npos; at = answer.find("\"eid\":", at + 1))
        out += answer.substr(at + 6, answer.find_first_of(",}", at) - at - 6) + " ";
    return out;
}

TEST(StrategyCommandsE2E, NamesComeInByteOrderAndOnlyHeldNamesPrint)
{
    e2e_session session("game_choice.xml");
    EXPECT_EQ(session.ask("getStrategies"), R"({"res":"ok","info":[]})");
    EXPECT_EQ(session.ask("getZoneStableStrategies"), R"({"res":"ok","info":[""]})");
    // Declared in neither ascending nor descending order, so the sorted answer cannot come from
    // the order of declaration. "ab" before "b" also rules out sorting by length.
    for (const char* name : {"b", "a", "ab"})
        session.ask("modelCheck", std::string("\"strategy ") + name + " = control: A<> P.G\"");
    EXPECT_EQ(session.ask("getStrategies"), R"({"res":"ok","info":["a","ab","b"]})");
    // The empty name heads this list even with no strategy held, yet asking to print it below is
    // an error.
    EXPECT_EQ(session.ask("getZoneStableStrategies"), R"({"res":"ok","info":["","a","ab","b"]})");
    const std::string printed = session.ask("getStrategyJson", "\"ab\"");
    // rfind from position 0 can match only at the start, so this is a prefix test. In the raw
    // string, \n is a backslash and an n, as the JSON answer carries it.
    EXPECT_EQ(printed.rfind(R"({"res":"ok","info":"Initial state:\n( P.A ))", 0), 0u) << printed;
    EXPECT_NE(printed.find(R"(take transition P.A->P.G)"), std::string::npos) << printed;
    EXPECT_EQ(printed.find(R"(P.A->P.D)"), std::string::npos) << printed;
    // The trailing space in "a " shows that names must match exactly, without trimming.
    for (const char* unknown : {"\"\"", "\"c\"", "\"a \""})
        EXPECT_EQ(session.ask("getStrategyJson", unknown), R"({"res":"err","info":"No such strategy"})") << unknown;
}

TEST(StrategyCommandsE2E, ChoosingWithoutAModel)
{
    auto engine = started_engine();
    // Clearing the choice works before any model is loaded; naming a strategy or listing them does
    // not.
    engine->request("setStrategy", "");
    EXPECT_EQ(engine->read_value().value_or(""), R"({"res":"ok","info":""})");
    engine->request("setZoneStrategy", "S");
    EXPECT_NE(engine->read_value().value_or("").find("Model Checker requested when not initialized"),
              std::string::npos);
    engine->request("getStrategies");
    EXPECT_NE(engine->read_value().value_or("").find("Model Checker requested when not initialized"),
              std::string::npos);
    engine->request("quit");
    engine->wait_exit();
}

TEST(StrategyCommandsE2E, AZoneStrategyOffersOnlyTheWinningMoves)
{
    e2e_session session("game_choice.xml");
    ASSERT_NE(session.ask("modelCheck", "\"strategy W = control: A<> P.G\"").find("\"status\":\"T\""),
              std::string::npos);
    // The same state is sent three times, so only the chosen strategy can change the moves
    // offered.
    const std::string initial = info(session.ask("getInitialStateSymbolic"));
    EXPECT_EQ(edgeIds(session.ask("getSuccessors", initial)), "0 1 ");
    EXPECT_EQ(session.ask("setZoneStrategy", "\"W\""), R"({"res":"ok","info":""})");
    EXPECT_EQ(edgeIds(session.ask("getSuccessors", initial)), "0 ");
    // A name no query declared clears the choice: both moves again.
    EXPECT_EQ(session.ask("setZoneStrategy", "\"nothing\""), R"({"res":"ok","info":""})");
    EXPECT_EQ(edgeIds(session.ask("getSuccessors", initial)), "0 1 ");
}

TEST(StrategyCommandsE2E, AStrategySteersConcreteSteps)
{
    e2e_session session("game_choice.xml");
    session.ask("modelCheck", "\"strategy W = control: A<> P.G\"");
    const std::string state = info(session.ask("concreteGetInitial"));
    const std::string step = R"({"state":)" + state + R"(,"delay":0,"edges":[],"interval":20})";
    // Both moves are offered before the choice, which makes the single one below the strategy's
    // doing.
    EXPECT_EQ(edgeIds(session.ask("concreteGetSuccessor", step)), "0 1 ");
    EXPECT_EQ(session.ask("setStrategy", "\"W\""), R"({"res":"ok","info":""})");
    EXPECT_EQ(edgeIds(session.ask("concreteGetSuccessor", step)), "0 ");
    const std::string random = R"({"state":)" + state + R"(,"semantics":0,"horizon":100})";
    // One draw could hit edge 0 by luck; with two equally likely moves, five in a row would do so
    // once in 32.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(edgeIds(session.ask("concreteGetRandom", random)), "0 ");
}

}  // namespace
