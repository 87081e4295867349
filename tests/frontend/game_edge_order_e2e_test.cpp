// Strategies of timed games through the engine binary: the same game gives the
// same strategy whatever the order of its edges in the file, and a strategy
// never moves at, or lets time pass into, a point where the opponent may
// still win the race. Both strategy stores, with some and with all winning
// moves kept.

#include "e2e_session.h"
#include "engine_process.h"
#include "row_name.h"

#include <gtest/gtest.h>

#include <string>

using velmor::test::answer_status;
using velmor::test::e2e_session;
using velmor::test::json_quote;

namespace {

using velmor::test::PrintTo;

struct OptionsRow {
    const char* name;
    const char* options;
};

struct Played {
    std::string verdict;
    std::string strategy;  // the getStrategyJson answer
    std::string badUnderS;
};

Played play(const char* model, const char* options, const char* goal, const char* bad)
{
    e2e_session session(model);
    EXPECT_EQ(session.ask("setOptions", json_quote(options)), R"({"res":"ok","info":""})");
    Played out;
    out.verdict = answer_status(session.ask("modelCheck", json_quote(std::string("strategy S = control: A<> ") + goal)));
    out.strategy = session.ask("getStrategyJson", "\"S\"");
    out.badUnderS = answer_status(session.ask("modelCheck", json_quote(std::string("E<> ") + bad + " under S")));
    return out;
}

class StrategyOfARace : public testing::TestWithParam<OptionsRow> {};

// At x = 1 both may move and the opponent may be first: the controller must
// move while x < 1, whichever of the two edges the file lists first.
TEST_P(StrategyOfARace, DoesNotDependOnTheEdgeOrderAndMovesBeforeTheTie)
{
    const OptionsRow& row = GetParam();
    const Played first = play("game_race_env_first.xml", row.options, "P.Goal", "P.Bad");
    const Played last = play("game_race_env_last.xml", row.options, "P.Goal", "P.Bad");
    EXPECT_EQ(first.verdict, "T");
    EXPECT_EQ(last.verdict, "T");
    EXPECT_EQ(first.strategy, last.strategy);
    const char* move = R"(State: ( P.Start ) When you are in (x<1), take transition P.Start->P.Goal { x <= 1, tau, 1 }\n)";
    EXPECT_NE(first.strategy.find(move), std::string::npos) << first.strategy;
    EXPECT_NE(last.strategy.find(move), std::string::npos) << last.strategy;
    EXPECT_EQ(first.badUnderS, "F");
    EXPECT_EQ(last.badUnderS, "F");
}

// Start is entered twice: by the opponent with x = y = 0, where the race is
// lost at x = y = 1, and by the controller with y - x = 5, where the
// opponent's edge is closed. The moves found in the second zone must not let
// the strategy wait until x = y = 1 in the first.
TEST_P(StrategyOfARace, TakesNoMoveFromAnotherZoneOfTheSameLocations)
{
    const Played played = play("game_race_two_ways.xml", GetParam().options, "P.Goal", "P.Bad");
    EXPECT_EQ(played.verdict, "T");
    EXPECT_EQ(played.badUnderS, "F") << played.strategy;
}

INSTANTIATE_TEST_SUITE_P(
    Stores, StrategyOfARace,
    testing::Values(OptionsRow{"FederationsAllWinning", "--strategy-store 0"},
                    OptionsRow{"FederationsSomeWinning", "--strategy-store 0 --generate-strategy 0"},
                    OptionsRow{"DiagramsAllWinning", "--strategy-store 1"},
                    OptionsRow{"DiagramsSomeWinning", "--strategy-store 1 --generate-strategy 0"}),
    velmor::test::RowName{});

}  // namespace
