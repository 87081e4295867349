// Verdicts that must not depend on what the client asks to keep of a
// strategy: hand-solved games under both strategy stores, every
// extrapolation and every strategy option, alone and with the opponent's help.

#include "game_settings.h"

#include <gtest/gtest.h>

using velmor::test::checkHandRows;
using velmor::test::everyGameSetting;
using velmor::test::GameSetting;
using velmor::test::gameSettingName;
using velmor::test::HandRow;

namespace {

// ---- hand-solved games in every setting -------------------------------------------------------

const HandRow handRows[] = {
    // The controller's move forced at x = 1 leads to Bad, from A or, with the
    // opponent's help, from B: lost alone and lost with help.
    {"game_coop_forced.xml", "control: A[] !P.Bad", "F", nullptr, nullptr, nullptr},
    {"game_coop_forced.xml", "E<> control: A[] !P.Bad", "F", nullptr, nullptr, nullptr},
    // Going to G and waiting there for ever needs no memory of time, and
    // time passes under the strategy kept.
    {"game_buchi_wait_in_goal.xml", "strategy S = control: A[] (true && A<> P.G)", "T", R"($v_gameInfoPlay\n)",
     "E<> (P.G && t >= 1) under S", "T"},
};

class HandSolvedInEverySetting : public testing::TestWithParam<GameSetting> {};

TEST_P(HandSolvedInEverySetting, GivesOneVerdict) { checkHandRows(GetParam(), handRows); }

INSTANTIATE_TEST_SUITE_P(Settings, HandSolvedInEverySetting, testing::ValuesIn(everyGameSetting()), gameSettingName);

}  // namespace
