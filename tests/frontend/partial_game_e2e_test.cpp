// Partial-observation games through the engine binary: "{ o1, ..., on }
// control:" queries on small games of our own, solved by hand, under every
// set waiting list; their refusals; the strategy name of such a query; and
// an interrupted run.
//
// po_guess.xml: the opponent sends P from Init to L or to R at once; from L
// only "left" and from R only "right" reaches G, the other action leads to
// Bad, and L and R must be left by x = 3. Seeing P.L the controller knows
// which action to play; seeing only P.G it must guess, and the opponent
// makes every guess wrong.
// game_spoiled.xml and game_safety.xml: the timed games of the
// full-observation tests, whose verdicts do not depend on what is observed.
// po_side_safety.xml, po_side_loop.xml, po_timelock.xml, po_race.xml: see
// the models' comments.
// po_stuck.xml: nothing ever moves, so the initial knowledge set has no
// successor at all: a goal is never reached, and nothing bad ever happens.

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
using velmor::test::answer_message;
using velmor::test::json_quote;

namespace {

// ---- verdicts ---------------------------------------------------------------------------

struct VerdictRow {
    const char* name;
    const char* model;
    const char* query;
    const char* status;
};

struct OrderedRow {
    VerdictRow game;
    int priorityOrder;
};

void PrintTo(const OrderedRow& row, std::ostream* out) { *out << row.game.name << row.priorityOrder; }

const VerdictRow games[] = {
    {"ReachSeeingTheBranch", "po_guess.xml", "{ P.L } control: A<> P.G", "T"},
    {"ReachGuessing", "po_guess.xml", "{ P.G } control: A<> P.G", "F"},
    {"SafeSeeingTheBranch", "po_guess.xml", "{ P.L } control: A[] !P.Bad", "T"},
    {"SafeGuessing", "po_guess.xml", "{ P.G } control: A[] !P.Bad", "F"},
    {"UntilSeeingTheBranch", "po_guess.xml", "{ P.L } control: A[ !P.Bad U P.G ]", "T"},
    {"UntilGuessing", "po_guess.xml", "{ P.G } control: A[ !P.Bad U P.G ]", "F"},
    {"WeakUntilSeeingTheBranch", "po_guess.xml", "{ P.L } control: A[ !P.Bad W P.G ]", "T"},
    {"WeakUntilGuessing", "po_guess.xml", "{ P.G } control: A[ !P.Bad W P.G ]", "F"},
    // An observable more than needed changes nothing.
    {"ReachWithTheGoalSeen", "po_guess.xml", "{ P.L, P.G } control: A<> P.G", "T"},
    // Timed games where the observables tell nothing the controller needs:
    // the verdicts of full observation (game_e2e_test.cpp).
    {"TimedMoveOpensTooLate", "game_spoiled.xml", "{ P.G } control: A<> P.G", "F"},
    {"TimedMoveOpensInTime", "game_spoiled.xml", "{ Late.G } control: A<> Late.G", "T"},
    {"TimedEscape", "game_safety.xml", "{ P.Safe } control: A[] !P.Bad", "T"},
    {"TimedStayingLoses", "game_safety.xml", "{ P.Safe } control: A[] P.A", "F"},
    {"NoSuccessorReach", "po_stuck.xml", "{ P.A } control: A<> P.G", "F"},
    {"NoSuccessorSafe", "po_stuck.xml", "{ P.A } control: A[] !P.G", "T"},
    {"NoSuccessorUntil", "po_stuck.xml", "{ P.A } control: A[ P.A U P.G ]", "F"},
    {"NoSuccessorWeakUntil", "po_stuck.xml", "{ P.A } control: A[ P.A W P.G ]", "T"},
    // An action whose successors keep the observation is a choice too: here
    // the safe one once side == 1 is seen.
    {"SafeBySuccessorsThatKeepTheObservation", "po_side_safety.xml", "{ side == 1 } control: A[] !C.Bad", "T"},
    {"SafeSeeingTheGoalToo", "po_side_safety.xml", "{ side == 1, C.G } control: A[] !C.Bad", "T"},
    // A loop that never changes the observation never reaches the goal.
    {"ReachLostInAnUnseenLoop", "po_side_loop.xml", "{ C.G } control: A<> C.G", "F"},
    {"ReachSeeingTheSide", "po_side_loop.xml", "{ C.G, side == 1 } control: A<> C.G", "T"},
    // A time lock loses, whatever the controller sees.
    {"TimeLockFullObservation", "po_timelock.xml", "control: A<> P.G", "F"},
    {"TimeLockSeeingNothing", "po_timelock.xml", "{ } control: A<> P.G", "F"},
    {"TimeLockSeeingNear", "po_timelock.xml", "{ near } control: A<> P.G", "F"},
    // The chosen action is played as soon as it opens: seeing it open changes nothing.
    {"RaceWon", "po_race.xml", "{ P.Start } control: A<> P.Goal", "T"},
    {"RaceWonSeeingTheGuard", "po_race.xml", "{ P.Start, x >= 3 } control: A<> P.Goal", "T"},
};

std::vector<OrderedRow> orderedGames()
{
    std::vector<OrderedRow> rows;
    for (int order = 0; order <= 4; ++order)
        for (const VerdictRow& game : games) rows.push_back({game, order});
    return rows;
}

class PartialVerdict : public testing::TestWithParam<OrderedRow> {};

TEST_P(PartialVerdict, IsTheHandSolvedOneUnderEveryWaitingList)
{
    const OrderedRow& row = GetParam();
    e2e_session session(row.game.model);
    const std::string options = "--priority-order " + std::to_string(row.priorityOrder);
    EXPECT_EQ(session.ask("setOptions", json_quote(options)), R"({"res":"ok","info":""})");
    const std::string a = session.ask("modelCheck", json_quote(row.game.query));
    EXPECT_EQ(answer_status(a), row.game.status) << a;
}

INSTANTIATE_TEST_SUITE_P(HandSolved, PartialVerdict, testing::ValuesIn(orderedGames()),
                         [](const testing::TestParamInfo<OrderedRow>& info) {
                             return std::string(info.param.game.name) + "Order" +
                                    std::to_string(info.param.priorityOrder);
                         });

// ---- refusals ---------------------------------------------------------------------------

std::string observables(int n)
{
    std::string list = "{ ";
    for (int i = 0; i < n; ++i) list += i == 0 ? "P.L" : ", P.L";
    return list + " }";
}

struct RefusalRow {
    const char* name;
    const char* model;
    std::string query;
    const char* message;
    const char* after;  // status of "E<> true" afterwards
};

void PrintTo(const RefusalRow& row, std::ostream* out) { *out << row.name; }

class PartialRefusal : public testing::TestWithParam<RefusalRow> {};

TEST_P(PartialRefusal, IsTheQuerysErrorAndTheSessionGoesOn)
{
    const RefusalRow& row = GetParam();
    e2e_session session(row.model);
    const std::string a = session.ask("modelCheck", json_quote(row.query));
    EXPECT_EQ(answer_status(a), "E") << a;
    EXPECT_EQ(answer_message(a), row.message) << a;
    EXPECT_EQ(answer_status(session.ask("modelCheck", "\"E<> true\"")), row.after);
}

INSTANTIATE_TEST_SUITE_P(
    PartialObservation, PartialRefusal,
    testing::Values(
        RefusalRow{"StrictLowerBound", "po_strict.xml", "{ P.A } control: A<> P.G",
                   "$(PO)ZUBA_properties_cannot_be_checked_for_systems_with_strict_lower_bounds_in_guards", "T"},
        RefusalRow{"Stopwatch", "game_stopwatch.xml", "{ P.A } control: A<> P.G", "ZUBA does not support stop-watches",
                   "M"},
        RefusalRow{"UnnamedControllableEdge", "po_unnamed.xml", "{ P.A } control: A<> P.G",
                   R"(A partial-observation game needs an action name on every controllable edge.\n\nP.A->P.G { x >= 1, tau, 1 }\n)",
                   "T"},
        RefusalRow{"ThirtyOneObservables", "po_guess.xml", observables(31) + " control: A<> P.G",
                   "A partial-observation query has room for 30 observables, not 31", "T"}),
    [](const testing::TestParamInfo<RefusalRow>& info) { return std::string(info.param.name); });

TEST(PartialGameE2E, ThirtyObservablesFillTheClassMaskAndAreSolved)
{
    e2e_session session("po_guess.xml");
    EXPECT_EQ(answer_status(session.ask("modelCheck", json_quote(observables(30) + " control: A<> P.G"))), "T");
}

// ---- strategies --------------------------------------------------------------------------

TEST(PartialGameE2E, ANamedQueryStoresNoStrategyAndNeverAnotherQuerys)
{
    e2e_session session("po_guess.xml");
    EXPECT_EQ(answer_status(session.ask("modelCheck", R"("strategy W = control: A<> P.G")")), "T");
    EXPECT_EQ(answer_status(session.ask("modelCheck", R"("strategy S = { P.L } control: A<> P.G")")), "T");
    EXPECT_EQ(session.ask("getStrategyJson", "\"S\""), R"({"res":"err","info":"No such strategy"})");
    EXPECT_EQ(session.ask("getStrategyJson", "\"W\"").rfind(R"({"res":"ok","info":"Initial state:\n)", 0), 0u);
}

TEST(PartialGameE2E, WithoutStrategyGenerationTheVerdictsStay)
{
    e2e_session session("po_guess.xml");
    EXPECT_EQ(session.ask("setOptions", R"("--generate-strategy -1")"), R"({"res":"ok","info":""})");
    EXPECT_EQ(answer_status(session.ask("modelCheck", R"("{ P.L } control: A<> P.G")")), "T");
    EXPECT_EQ(answer_status(session.ask("modelCheck", R"("{ P.G } control: A<> P.G")")), "F");
}

// ---- interrupt ---------------------------------------------------------------------------

std::string answer(engine_process& engine)
{
    auto value = engine.read_value();
    return value ? *value : std::string("<no answer>");
}

bool isProgress(const std::string& a) { return a.rfind("{\"res\":\"prog\"", 0) == 0; }

TEST(PartialGameE2E, AnInterruptedRunAnswersI)
{
    auto engine = started_engine();
    engine->request("getSystemInfo");  // turns progress reports on
    answer(*engine);
    // Four noise processes: far too many knowledge sets to finish here.
    const std::string model = std::regex_replace(read_file(model_path("po_noise.xml")),
                                                 std::regex("const int P = 3;"), "const int P = 4;");
    engine->request("newXMLSystem3", model);
    ASSERT_EQ(answer(*engine).rfind("{\"res\":\"ok\"", 0), 0u);
    engine->request("modelCheck", "{ c[0] % 2 == 0 } control: A<> Ctrl.Goal");
    std::string a = answer(*engine);
    ASSERT_TRUE(isProgress(a)) << a;
    engine->request("interrupt");
    a = answer(*engine);
    while (isProgress(a)) {
        engine->request("continue");
        a = answer(*engine);
    }
    EXPECT_EQ(answer_status(a), "I") << a;
    // The session goes on.
    engine->request("modelCheck", "E<> Ctrl.Goal");
    a = answer(*engine);
    while (isProgress(a)) {
        engine->request("continue");
        a = answer(*engine);
    }
    EXPECT_EQ(answer_status(a), "T") << a;
    engine->request("quit");
    EXPECT_EQ(engine->wait_exit(), 0);
}

}  // namespace
