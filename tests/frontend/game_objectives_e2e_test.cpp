// Büchi, time-optimal and cooperative games through the engine binary, on
// small games of our own whose verdicts and times were worked out by hand,
// and interrupted games of each kind.

#include "e2e_session.h"
#include "engine_process.h"
#include "row_name.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

using velmor::test::e2e_session;
using velmor::test::engine_process;
using velmor::test::model_path;
using velmor::test::read_file;
using velmor::test::started_engine;
using velmor::test::answer_status;
using velmor::test::json_quote;

namespace {

std::string field(const std::string& a, const char* key)
{
    std::smatch m;
    if (std::regex_search(a, m, std::regex(std::string("\"") + key + R"x(":"((?:[^"\\]|\\.)*)")x"))) return m[1];
    return "<none: " + a.substr(0, 300) + ">";
}

// ---- verdicts ----------------------------------------------------------------------

struct ObjectiveRow {
    const char* name;
    const char* model;
    const char* query;
    const char* status;
    const char* message;  // the answer's message, escaped as sent
    const char* printed;  // part of the printed strategy; empty: no strategy kept
};

class Objective : public testing::TestWithParam<ObjectiveRow> {};

TEST_P(Objective, AnswersTheHandSolvedVerdict)
{
    const ObjectiveRow& row = GetParam();
    e2e_session session(row.model);
    const std::string a = session.ask("modelCheck", json_quote(std::string("strategy S = ") + row.query));
    ASSERT_EQ(answer_status(a), row.status) << a;
    EXPECT_EQ(field(a, "message"), row.message) << a;
    const std::string printed = session.ask("getStrategyJson", "\"S\"");
    if (*row.printed == '\0') {
        EXPECT_EQ(printed, R"({"res":"err","info":"No such strategy"})");
        return;
    }
    EXPECT_EQ(printed.rfind(R"({"res":"ok","info":"Initial state:\n)", 0), 0u) << printed;
    EXPECT_NE(printed.find(row.printed), std::string::npos) << row.printed << "\n" << printed;
}

INSTANTIATE_TEST_SUITE_P(
    HandSolved, Objective,
    testing::Values(
        // Büchi: the cycle A -> G -> A visits G for ever; every goal met wins at once.
        ObjectiveRow{"BuchiCycle", "game_buchi.xml", "control: A[] (true && A<> P.G)", "T", R"($v_gameInfoPlay\n)",
                     R"(State: ( P.A ) While you are in\t(x<1), wait.\nWhen you are in (1<=x && x<=2), take transition P.A->P.G)"},
        ObjectiveRow{"BuchiCycleAvoidingD", "game_buchi.xml", "control: A[] (!P.D && A<> P.G)", "T",
                     R"($v_gameInfoPlay\n)", R"(take transition P.G->P.A)"},
        // H is met at most once: from it only the opponent moves on, to D.
        ObjectiveRow{"BuchiGoalMetOnce", "game_buchi.xml", "control: A[] (true && A<> P.H)", "F", "", ""},
        // A goal reached by letting time pass: x >= 1 holds before every move.
        ObjectiveRow{"BuchiGoalMetByWaiting", "game_buchi.xml", "control: A[] (true && A<> x >= 1)", "T",
                     R"($v_gameInfoPlay\n)", R"(Strategy to win:\n)"},
        ObjectiveRow{"BuchiGoalInGMetByWaiting", "game_buchi.xml", "control: A[] (true && A<> (P.G && x >= 1))", "T",
                     R"($v_gameInfoPlay\n)", R"(take transition P.G->P.A)"},
        // A goal held for ever: Goal holds at every later moment.
        ObjectiveRow{"BuchiGoalHeldForEver", "game_buchi_held.xml", "control: A[] ( !P.Bad && A<> P.Goal )", "T",
                     R"($v_gameInfoPlay\n)", R"(State: ( P.Goal ) While you are in\ttrue, wait.\n)"},
        ObjectiveRow{"BuchiGoalHeldAtTheEndOfAChain", "game_buchi_held_chain.xml",
                     "control: A[] ( !P.Bad && A<> P.Goal )", "T", R"($v_gameInfoPlay\n)",
                     R"(State: ( P.Goal ) While you are in\ttrue, wait.\n)"},
        // No time passes in G: its goal is met by a loop of the controller's own in no time.
        ObjectiveRow{"BuchiZeroTimeLoopOfTheController", "game_buchi_zero_time.xml", "control: A[] (true && A<> P.G)",
                     "F", "", ""},
        // ... the opponent's loop in H, which it must take, counts.
        ObjectiveRow{"BuchiZeroTimeLoopOfTheOpponent", "game_buchi_zero_time.xml", "control: A[] (true && A<> P.H)",
                     "T", R"($v_gameInfoPlay\n)", R"(take transition P.A->P.H)"},
        // Goals met again and again only by moves of the controller's in
        // bounded time (x is never reset, and bounded); the loop that waits a
        // time unit each round wins.
        ObjectiveRow{"BuchiLoopInBoundedTime", "game_buchi_bounded_time.xml", "control: A[] (true && A<> P.G1)", "F",
                     "", ""},
        ObjectiveRow{"BuchiLoopKeptInBoundedTime", "game_buchi_bounded_time.xml",
                     "control: A[] (x <= 1 && A<> P.G2)", "F", "", ""},
        ObjectiveRow{"BuchiBackAndForthInBoundedTime", "game_buchi_bounded_time.xml",
                     "control: A[] (true && A<> P.G3)", "F", "", ""},
        ObjectiveRow{"BuchiOpponentBringsItBackInBoundedTime", "game_buchi_bounded_time.xml",
                     "control: A[] (true && A<> P.G4)", "F", "", ""},
        ObjectiveRow{"BuchiLoopWaitingAUnit", "game_buchi_bounded_time.xml", "control: A[] (true && A<> P.G5)", "T",
                     R"($v_gameInfoPlay\n)",
                     R"(State: ( P.G5 ) While you are in\t(x<1), wait.\nWhen you are in (x==1), take transition P.G5->P.G5)"},
        // Won, but not by the loop without a reset that keeps time still: the
        // strategy waits and resets x at 2.
        ObjectiveRow{"BuchiWonByWaitingNotByTheLoopInNoTime", "game_buchi_zeno_choice.xml",
                     "control: A[] (true && A<> P.G)", "T", R"($v_gameInfoPlay\n)",
                     R"(State: ( P.G ) While you are in\t(x<2), wait.\nWhen you are in (2<=x && x<=3), take transition P.G->P.G { x >= 2, tau, x := 0 }\n)"},
        // The controller's reset may come at any x beside the opponent's loop
        // in no time: won by resetting at x == 1, a play on which only the
        // opponent loops stays in A.
        ObjectiveRow{"BuchiOpponentLoopBesideAResetAnywhere", "game_buchi_ignorable_move.xml",
                     "control: A[] (true && A<> P.A)", "T", R"($v_gameInfoPlay\n)",
                     R"(When you are in (x==1), take transition P.A->P.A)"},
        // Won only by waiting in A now and then: no choice per state does, and
        // the answer says so.
        ObjectiveRow{"BuchiWonOnlyWithMemoryOfTime", "game_buchi_needs_memory.xml", "control: A[] (true && A<> P.G)",
                     "T",
                     R"($v_gameInfoPlay\nThe kept strategy needs memory of elapsed time: it may take moves that let no time pass.\n)",
                     R"(take transition P.G->P.A)"},
        // A goal that ends in a time-lock is met once only.
        ObjectiveRow{"BuchiGoalEndingInATimeLock", "game_buchi_zero_time.xml", "control: A[] (true && A<> P.T)", "F",
                     "", ""},
        // Staying in A is impossible: its invariant forces a move.
        ObjectiveRow{"BuchiInvariantForcesAMove", "game_buchi.xml", "control: A[] (P.A && A<> P.G)", "F", "", ""},
        // Time-optimal: worst case the opponent moves to B before x = 3, and G opens there at x = 4.
        ObjectiveRow{"OptimalTime", "game_timed.xml", "control_t*: A<> P.G", "T",
                     R"($v_gameOptimalTime 4.\n$v_gameInfoPlay\n)", R"(Strategy to win:\n)"},
        ObjectiveRow{"OptimalTimeWithAnEstimate", "game_timed.xml", "control_t*(0): A<> P.G", "T",
                     R"($v_gameOptimalTime 4.\n$v_gameInfoPlay\n)", R"(Strategy to win:\n)"},
        ObjectiveRow{"OptimalTimeWithinABound", "game_timed.xml", "control_t*(10, 0): A<> P.G", "T",
                     R"($v_gameOptimalTime 4.\n$v_gameInfoPlay\n)", R"(Strategy to win:\n)"},
        ObjectiveRow{"BoundJustMet", "game_timed.xml", "control_t*(4, 0): A<> P.G", "T",
                     R"($v_gameOptimalTime 4.\n$v_gameInfoPlay\n)", R"(Strategy to win:\n)"},
        // The estimate bounds every state of a location's zone: B must be left
        // by the bound less 1, but G opens at x = 4 only, so the bound ends at 5.
        ObjectiveRow{"AnEstimateCutsTheWholeZone", "game_timed.xml", "control_t*(P.G ? 0 : 1): A<> P.G", "T",
                     R"($v_gameOptimalTime 5.\n$v_gameInfoPlay\n)", R"(Strategy to win:\n)"},
        ObjectiveRow{"OptimalTimeUntil", "game_timed.xml", "control_t*(10, 0): A[ x <= 6 U P.G ]", "T",
                     R"($v_gameOptimalTime 4.\n$v_gameInfoPlay\n)", R"(Strategy to win:\n)"},
        // A bound below the optimal time cannot be met.
        ObjectiveRow{"BoundBelowTheOptimalTime", "game_timed.xml", "control_t*(3, 0): A<> P.G", "F", "", ""},
        // An until is met the moment its goal holds, whether or not its left side holds there.
        ObjectiveRow{"UntilMetAtTheStart", "game_until_met.xml", "control: A[ !(v0 == 0) U v0 == 0 ]", "T",
                     R"($v_gameInfoPlay\n)", R"(Strategy to win:\n)"},
        ObjectiveRow{"WeakUntilMetAtTheStart", "game_until_met.xml", "control: A[ !(v0 == 0) W v0 == 0 ]", "T",
                     R"($v_gameInfoPlay\n)", R"(Stragegy to avoid losing and maybe win:\n)"},
        ObjectiveRow{"UntilMetByAMoveOutOfItsLeftSide", "game_until_met.xml", "control: A[ v0 == 0 U v0 == 1 ]", "T",
                     R"($v_gameInfoPlay\n)", R"(take transition P.A->P.A { v0 < 2, tau, v0++ })"},
        ObjectiveRow{"UntilNeverMet", "game_until_met.xml", "control: A[ v0 == 0 U v0 == 2 ]", "F", "", ""},
        // Cooperative: only the opponent moves, to G or to Bad.
        ObjectiveRow{"AloneTheControllerCannotReach", "game_cooperative.xml", "control: A<> P.G", "F", "", ""},
        ObjectiveRow{"ReachedWithTheOpponentsHelp", "game_cooperative.xml", "E<> control: A<> P.G", "T",
                     R"($v_gameInfoPlay\n)", R"(Cooperative strategy:)"},
        ObjectiveRow{"AvoidedWithTheOpponentsHelp", "game_cooperative.xml", "E<> control: A[] !P.Bad", "T",
                     R"($v_gameInfoPlay\n)", R"(Cooperative strategy:)"},
        ObjectiveRow{"GoalNeverMet", "game_cooperative.xml", "E<> control: A<> P.N", "F", "", ""},
        // Won alone: no cooperative part.
        ObjectiveRow{"WonAloneCooperativeQuery", "game_single_move.xml", "E<> control: A<> P.G", "T",
                     R"($v_gameInfoPlay\n)", R"(Strategy to win:\n)"}),
    velmor::test::RowName{});

// ---- Büchi games that need further rounds --------------------------------------------

struct RoundsRow {
    const char* name;
    const char* model;
    const char* query;
    const char* status;
    const char* kept;     // part of the printed strategy; empty: no strategy kept
    const char* dropped;  // a move of an earlier round the kept strategy must not hold
};

class BuchiRounds : public testing::TestWithParam<RoundsRow> {};

TEST_P(BuchiRounds, AnswerAndKeepTheLastRoundsStrategy)
{
    const RoundsRow& row = GetParam();
    e2e_session session(row.model);
    const std::string a = session.ask("modelCheck", json_quote(std::string("strategy S = ") + row.query));
    ASSERT_EQ(answer_status(a), row.status) << a;
    const std::string printed = session.ask("getStrategyJson", "\"S\"");
    if (*row.kept == '\0') {
        EXPECT_EQ(field(a, "message"), "") << a;
        EXPECT_EQ(printed, R"({"res":"err","info":"No such strategy"})");
        return;
    }
    EXPECT_EQ(field(a, "message"), R"($v_gameInfoPlay\n)") << a;
    EXPECT_NE(printed.find(row.kept), std::string::npos) << row.kept << "\n" << printed;
    EXPECT_EQ(printed.find(row.dropped), std::string::npos) << row.dropped << "\n" << printed;
}

INSTANTIATE_TEST_SUITE_P(
    HandSolved, BuchiRounds,
    testing::Values(
        // G1 leads to a dead end and drops out; A -> G2 -> A is met for ever.
        RoundsRow{"SecondRound", "game_buchi_rounds.xml", "control: A[] (true && A<> (P.G1 || P.G2))", "T",
                  "take transition P.A->P.G2", "P.A->P.G1"},
        RoundsRow{"SecondRoundGoalOutsideTheSafeSet", "game_buchi_rounds.xml",
                  "control: A[] (!P.D && A<> (P.G1 || P.G2))", "T", "take transition P.G2->P.A", "P.A->P.G1"},
        // Won in the first round: G2 is left for A within a unit, and met
        // again; A waits a unit before it resets x, so time passes round the loop.
        RoundsRow{"AvoidingTheDeadEndsGoal", "game_buchi_rounds.xml", "control: A[] (!P.G1 && A<> P.G2)", "T",
                  "When you are in (1<=x), take transition P.A->P.G2", "P.A->P.G1"},
        // H drops out: after it only the opponent moves, into the dead end D.
        RoundsRow{"BuchiGameWonAfterASecondRound", "game_buchi.xml", "control: A[] (true && A<> (P.G || P.H))", "T",
                  "take transition P.A->P.G", "P.A->P.H"},
        // Only x <= 1 of the goal A && x < 3 is met again; from 1 < x < 3 A is
        // held until x = 4, where the controller is stuck.
        RoundsRow{"GoalGoodOnlyBelowABound", "game_buchi_clock.xml", "control: A[] (true && A<> (P.A && x < 3))",
                  "T", "When you are in (x<=1), take transition P.A->P.B", "(x<3)"},
        RoundsRow{"GoalNeverMetAgain", "game_buchi_clock.xml", "control: A[] (true && A<> (P.A && x > 1))", "F", "",
                  ""},
        // B3 drops out in the first round, B2 in the second; B1 stays.
        RoundsRow{"ThirdRound", "game_buchi_chain.xml", "control: A[] (true && A<> (P.B1 || P.B2 || P.B3))", "T",
                  "take transition P.A->P.B1", "P.A->P.C"},
        // After the peel every point left is a goal: the controller only
        // has to keep out of the peeled part, resetting x by x = 2.
        RoundsRow{"EveryPointLeftIsAGoal", "game_buchi_stay.xml", "control: A[] (true && A<> P.Idle)", "T",
                  "When you are in (1<=x && x<=2), take transition P.Idle->P.Idle", "(2<x)"},
        // Without B1 the third round leaves no goal: lost.
        RoundsRow{"LostInTheThirdRound", "game_buchi_chain.xml", "control: A[] (!P.B1 && A<> (P.B2 || P.B3))", "F",
                  "", ""}),
    velmor::test::RowName{});

TEST(GameObjectivesE2E, CooperativeVerdictsWithoutAStrategy)
{
    // Without a strategy a goal met with no losing state met settles the game.
    e2e_session session("game_cooperative.xml");
    EXPECT_EQ(session.ask("setOptions", R"("--generate-strategy -1")"), R"({"res":"ok","info":""})");
    EXPECT_EQ(answer_status(session.ask("modelCheck", R"("E<> control: A<> P.G")")), "T");
    EXPECT_EQ(answer_status(session.ask("modelCheck", R"("E<> control: A[] !P.Bad")")), "T");
    EXPECT_EQ(answer_status(session.ask("modelCheck", R"("E<> control: A<> P.N")")), "F");
    EXPECT_EQ(answer_status(session.ask("modelCheck", R"("control: A<> P.G")")), "F");
    EXPECT_EQ(answer_status(session.ask("modelCheck", R"("control_t*: A<> P.G")")), "F");
}

TEST(GameObjectivesE2E, AClockInATimeOptimalArgumentIsRefused)
{
    e2e_session session("game_timed.xml");
    for (const char* query :
         {"control_t*(x <= 3): A<> P.G", "control_t*(10, x > 2): A<> P.G", "control_t*(x >= 1, 0): A[ x <= 6 U P.G ]"}) {
        const std::string a = session.ask("modelCheck", json_quote(query));
        EXPECT_EQ(answer_status(a), "E") << query << ": " << a;
        EXPECT_EQ(field(a, "msg"), "$No_clock_constraints_allowed_in_control_t*_expressions") << query << ": " << a;
    }
    EXPECT_EQ(answer_status(session.ask("modelCheck", R"("control_t*: A<> P.G")")), "T");
}

TEST(GameObjectivesE2E, TheOptimalTimeMessageIsForItsOwnQueryOnly)
{
    e2e_session session("game_timed.xml");
    EXPECT_EQ(field(session.ask("modelCheck", R"("control_t*: A<> P.G")"), "message"),
              R"($v_gameOptimalTime 4.\n$v_gameInfoPlay\n)");
    const std::string a = session.ask("modelCheck", R"("control: A<> P.G")");
    EXPECT_EQ(answer_status(a), "T") << a;
    EXPECT_EQ(field(a, "message"), R"($v_gameInfoPlay\n)") << a;
}

// ---- interrupt ---------------------------------------------------------------------

std::string fischer(int n)
{
    return std::regex_replace(read_file(model_path("fischer.xml")), std::regex("const int N = 4;"),
                              "const int N = " + std::to_string(n) + ";");
}

std::string answer(engine_process& engine)
{
    auto value = engine.read_value();
    return value ? *value : std::string("<no answer>");
}

bool isProgress(const std::string& a) { return a.rfind("{\"res\":\"prog\"", 0) == 0; }

std::string answerContinuing(engine_process& engine)
{
    std::string a = answer(engine);
    while (isProgress(a)) {
        engine.request("continue");
        a = answer(engine);
    }
    return a;
}

struct InterruptRow {
    const char* name;
    const char* query;
};

class Interrupted : public testing::TestWithParam<InterruptRow> {};

TEST_P(Interrupted, AnswersIAndKeepsTheEarlierStrategy)
{
    auto engine = started_engine();
    engine->request("getSystemInfo");
    answer(*engine);
    engine->request("newXMLSystem3", fischer(7));
    ASSERT_EQ(answer(*engine).rfind("{\"res\":\"ok\"", 0), 0u);
    engine->request("modelCheck", "strategy A = control: A<> true");
    ASSERT_EQ(answer_status(answerContinuing(*engine)), "T");

    // Interrupted while the game runs, past its first report.
    engine->request("modelCheck", std::string("strategy B = ") + GetParam().query);
    ASSERT_TRUE(isProgress(answer(*engine)));
    engine->request("continue");
    ASSERT_TRUE(isProgress(answer(*engine)));
    engine->request("interrupt");
    EXPECT_EQ(answer_status(answerContinuing(*engine)), "I");
    engine->request("getStrategies");
    EXPECT_EQ(answer(*engine), R"({"res":"ok","info":["A"]})");
    engine->request("getStrategyJson", "A");
    EXPECT_EQ(answer(*engine).rfind(R"({"res":"ok","info":"Initial state:\n)", 0), 0u);
    // The session goes on.
    engine->request("modelCheck", "E<> P(1).cs");
    EXPECT_EQ(answer_status(answerContinuing(*engine)), "T");
    engine->request("quit");
    EXPECT_EQ(engine->wait_exit(), 0);
}

// Each game explores far more than a report interval's worth of states.
INSTANTIATE_TEST_SUITE_P(
    Games, Interrupted,
    testing::Values(InterruptRow{"Buchi", "control: A[] (true && A<> P(1).cs && P(2).cs)"},
                    InterruptRow{"TimeOptimal", "control_t*: A<> P(1).cs && P(2).cs"},
                    InterruptRow{"Cooperative", "E<> control: A<> P(1).cs && P(2).cs"}),
    velmor::test::RowName{});

}  // namespace
