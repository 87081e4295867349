// Queries under a won game strategy through the engine binary, under both
// strategy stores: on small games solved by hand, every query kind follows the
// strategy's moves from the whole delayed zone and lets time pass only where
// the strategy waits, up to where a move's region is entered; on generated
// one-clock games the diagram store gives the verdicts of the federation store.

#include "e2e_session.h"
#include "engine_process.h"
#include "row_name.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using velmor::test::answer_status;
using velmor::test::e2e_session;
using velmor::test::engine_process;
using velmor::test::json_quote;
using velmor::test::started_engine;

namespace {

std::string storeOption(int store) { return json_quote("--strategy-store " + std::to_string(store)); }

/// Under the options, keeps S from the won objective and checks "<query> under S":
/// that answer's status, or what went wrong before it.
std::string statusUnder(const char* model, const std::string& options, const char* objective, const char* query)
{
    e2e_session session(model);
    const std::string set = session.ask("setOptions", json_quote(options));
    if (set != R"({"res":"ok","info":""})") return "setOptions: " + set;
    const std::string won = session.ask("modelCheck", json_quote(std::string("strategy S = ") + objective));
    if (answer_status(won) != "T") return "objective: " + won;
    const std::string a = session.ask("modelCheck", json_quote(std::string(query) + " under S"));
    return answer_status(a);
}

// ---- hand-solved games -------------------------------------------------------------

struct UnderRow {
    const char* name;
    const char* model;
    const char* query;  // checked as "<query> under S"
    const char* status;
    const char* objective = "control: A<> P.Goal";  // S's
};
using velmor::test::PrintTo;

class UnderStrategy : public testing::TestWithParam<UnderRow> {};

TEST_P(UnderStrategy, FollowsTheStrategyInBothStores)
{
    const UnderRow& row = GetParam();
    for (int store : {0, 1}) {
        SCOPED_TRACE("--strategy-store " + std::to_string(store));
        EXPECT_EQ(statusUnder(row.model, "--strategy-store " + std::to_string(store), row.objective, row.query),
                  row.status);
    }
}

// game_race: the strategy waits while x < 2 and moves to Goal while 2 <= x < 5;
// the opponent's move to Bad opens at 5, where time is cut.
// game_wait_then_move: waits while x <= 2, moves while 2 < x <= 4.
// game_losing_window: moves to Goal while x <= 1 or from 4 on, waits while
// 3 < x < 4; from x = 0 time never passes the window (1, 3].
// game_reset_loop: the move to Goal at x >= 2 is kept, the reset at x == 2
// is not (it leads back to states won no earlier).
// game_reset_race: waits while x < 1 and moves to Goal at x = 1, where its
// region begins, before the opponent's reset opens.
// game_point_wait: waits at x == 0 only and moves to Goal in the open region
// after it; the loop at x == 1 is never reached.
// game_take_at_once: A[ x <= 1 U P.Goal ] moves to Goal at once, and no
// constant of the model bounds x: the liveness checks must not wait either.
// game_two_decisions: A[] A<> P.L0 waits in L1 below 2, moves to L0 at 2 and
// resets beyond; a zone of L1 from x == 2 on spans two decisions.
// game_buchi_zeno_choice: A[] A<> P.G waits below 2 and resets x from 2 on,
// never by the loop without a reset that keeps time still.
const char* const takeAtOnce = "control: A[ x <= 1 U P.Goal ]";
const char* const backToG = "control: A[] (true && A<> P.G)";
const char* const backToL0 = "control: A[] (true && A<> P.L0)";
// Büchi strategies that must let time pass: game_buchi_reset_under_invariant
// waits for x == 1 before its reset; game_buchi_goal_cycle waits in L3 for
// ever; game_buchi_ignorable_move waits for x == 1 beside the opponent's loop.
const char* const backToA = "control: A[] (true && A<> P.A)";
const UnderRow underRows[] = {
    {"point_wait_always_goal", "game_point_wait.xml", "A<> P.Goal", "T"},
    {"point_wait_never_past_one", "game_point_wait.xml", "E<> (P.L0 && x >= 1)", "F"},
    {"point_wait_leads_to_goal", "game_point_wait.xml", "P.L0 --> P.Goal", "T"},
    {"at_once_never_waits", "game_take_at_once.xml", "E<> (P.L0 && x > 0)", "F", takeAtOnce},
    {"at_once_always_goal", "game_take_at_once.xml", "A<> P.Goal", "T", takeAtOnce},
    {"at_once_no_run_avoids_goal", "game_take_at_once.xml", "E[] !P.Goal", "F", takeAtOnce},
    {"at_once_leads_to_goal", "game_take_at_once.xml", "P.L0 --> P.Goal", "T", takeAtOnce},
    {"zeno_choice_time_passes", "game_buchi_zeno_choice.xml", "E<> (P.G && x >= 2)", "T", backToG},
    {"zeno_choice_reset_from_two", "game_buchi_zeno_choice.xml", "A<> (P.G && x >= 2)", "T", backToG},
    {"zeno_choice_never_past_two", "game_buchi_zeno_choice.xml", "E<> (P.G && x > 2)", "F", backToG},
    {"zeno_choice_back_at_two", "game_buchi_zeno_choice.xml", "P.G --> (P.G && x >= 2)", "T", backToG},
    {"reset_under_invariant_waits", "game_buchi_reset_under_invariant.xml", "E<> x > 0", "T", backToA},
    {"reset_under_invariant_waits_a_unit", "game_buchi_reset_under_invariant.xml", "E<> x >= 1", "T", backToA},
    {"reset_under_invariant_always_a_unit", "game_buchi_reset_under_invariant.xml", "P.A --> x >= 1", "T", backToA},
    {"goal_cycle_time_passes", "game_buchi_goal_cycle.xml", "E<> (P.L3 && t >= 1)", "T",
     "control: A[] (true && A<> P.L3)"},
    {"ignorable_move_time_passes", "game_buchi_ignorable_move.xml", "E<> t >= 10", "T", backToA},
    {"ignorable_move_waits_a_unit", "game_buchi_ignorable_move.xml", "E<> x >= 1", "T", backToA},
    {"two_decisions_from_both", "game_two_decisions.xml", "(P.L1 && x >= 2) --> P.L0", "T", backToL0},
    {"two_decisions_from_the_move", "game_two_decisions.xml", "(P.L1 && x == 2) --> P.L0", "T", backToL0},
    {"two_decisions_from_the_reset", "game_two_decisions.xml", "(P.L1 && x > 2) --> P.L0", "T", backToL0},
    {"two_decisions_from_the_location", "game_two_decisions.xml", "P.L1 --> P.L0", "T", backToL0},
    {"two_decisions_always_back", "game_two_decisions.xml", "A<> P.L0", "T", backToL0},
    {"reset_loop_always_goal", "game_reset_loop.xml", "A<> P.Goal", "T"},
    {"reset_loop_no_run_avoids_goal", "game_reset_loop.xml", "E[] !P.Goal", "F"},
    {"reset_loop_moves_at_two", "game_reset_loop.xml", "E<> P.L0 && x > 2", "F"},
    {"reset_race_always_goal", "game_reset_race.xml", "A<> P.Goal", "T"},
    {"reset_race_no_run_avoids_goal", "game_reset_race.xml", "E[] !P.Goal", "F"},
    {"reset_race_moves_at_one", "game_reset_race.xml", "E<> P.L0 && x > 1", "F"},
    {"race_goal_reachable", "game_race.xml", "E<> P.Goal", "T"},
    {"race_bad_unreachable", "game_race.xml", "E<> P.Bad", "F"},
    {"race_time_cut_where_bad_opens", "game_race.xml", "E<> P.Start && x >= 5", "F"},
    {"race_never_bad", "game_race.xml", "A[] !P.Bad", "T"},
    {"race_always_goal", "game_race.xml", "A<> P.Goal", "T"},
    {"race_no_run_avoids_goal", "game_race.xml", "E[] !P.Goal", "F"},
    {"race_some_run_forever", "game_race.xml", "E[] true", "T"},
    {"race_not_every_run_ends", "game_race.xml", "A<> false", "F"},
    {"race_start_leads_to_goal", "game_race.xml", "P.Start --> P.Goal", "T"},
    {"race_nothing_leads_to_bad", "game_race.xml", "true --> P.Bad", "F"},
    {"wait_then_move_goal_reachable", "game_wait_then_move.xml", "E<> P.Goal", "T"},
    {"wait_then_move_waits_past_two", "game_wait_then_move.xml", "E<> P.Start && x > 2", "T"},
    {"wait_then_move_goal_after_two", "game_wait_then_move.xml", "A[] P.Goal imply x > 2", "T"},
    {"wait_then_move_always_goal", "game_wait_then_move.xml", "A<> P.Goal", "T"},
    {"wait_then_move_start_not_forever", "game_wait_then_move.xml", "E[] P.Start", "F"},
    {"wait_then_move_some_run_forever", "game_wait_then_move.xml", "E[] true", "T"},
    {"wait_then_move_start_leads_to_goal", "game_wait_then_move.xml", "P.Start --> P.Goal", "T"},
    {"window_goal_reachable", "game_losing_window.xml", "E<> P.Goal", "T"},
    {"window_bad_unreachable", "game_losing_window.xml", "E<> P.Bad", "F"},
    {"window_never_jumped", "game_losing_window.xml", "E<> P.Start && x > 1", "F"},
    {"window_start_only_before_it", "game_losing_window.xml", "A[] P.Start imply x <= 1", "T"},
    {"window_always_goal", "game_losing_window.xml", "A<> P.Goal", "T"},
    {"window_start_not_forever", "game_losing_window.xml", "E[] P.Start", "F"},
    {"window_some_run_forever", "game_losing_window.xml", "E[] true", "T"},
    {"window_not_every_run_ends", "game_losing_window.xml", "A<> false", "F"},
    {"window_start_leads_to_goal", "game_losing_window.xml", "P.Start --> P.Goal", "T"},
};
INSTANTIATE_TEST_SUITE_P(HandSolved, UnderStrategy, testing::ValuesIn(underRows), velmor::test::RowName{});

// Strategies whose regions tie two clocks together, won and checked under
// every exact extrapolation (the LU option answers only "maybe" here).
// game_tied_clocks_wait: x == y throughout; S waits in L1 while x == y < 2,
// moves to L3 at 2 and waits there, where the opponent's move to Bad needs
// y < 2. x's only constant is 1 (L0's invariant), yet S's regions read x
// up to 2: a search that forgot x's bounds past 1 lost x == y and found
// plays stuck where no run goes.
// game_tied_clocks_diagram: the safety strategy's regions hold x - z == 2
// and y == z; turning its diagrams back into zones never ended.
struct TiedRow {
    const char* name;
    const char* model;
    const char* objective;  // S's
    const char* query;      // checked as "<query> under S"
    const char* status;
};

class UnderStrategyEveryExtrapolation : public testing::TestWithParam<TiedRow> {};

TEST_P(UnderStrategyEveryExtrapolation, AnswersInBothStores)
{
    const TiedRow& row = GetParam();
    for (int store : {0, 1}) {
        for (int extrapolation = 0; extrapolation <= 3; ++extrapolation) {
            const std::string options =
                "--strategy-store " + std::to_string(store) + " --extrapolation " + std::to_string(extrapolation);
            SCOPED_TRACE(options);
            EXPECT_EQ(statusUnder(row.model, options, row.objective, row.query), row.status);
        }
    }
}

const char* const tiedGoal = "control: A<> (P.L3 && y > 4)";
const TiedRow tiedRows[] = {
    {"wait_always_goal", "game_tied_clocks_wait.xml", tiedGoal, "A<> (P.L3 && y > 4)", "T"},
    {"wait_no_run_avoids_goal", "game_tied_clocks_wait.xml", tiedGoal, "E[] !(P.L3 && y > 4)", "F"},
    {"wait_moves_at_two", "game_tied_clocks_wait.xml", tiedGoal, "A[] (P.L3 imply y >= 2)", "T"},
    {"diagram_never_bad", "game_tied_clocks_diagram.xml", "control: A[] !P.Bad", "A[] !P.Bad", "T"},
    {"diagram_bad_unreachable", "game_tied_clocks_diagram.xml", "control: A[] !P.Bad", "E<> P.Bad", "F"},
};
INSTANTIATE_TEST_SUITE_P(TiedClocks, UnderStrategyEveryExtrapolation, testing::ValuesIn(tiedRows),
                         velmor::test::RowName{});

/// Games of one process with two clocks that are never reset, so that they
/// stay tied together: x is read only by invariants x <= 1, y by invariants
/// and guards up to 5, and the strategy's regions carry the tie past x's
/// constant. Goal is reached from where y is large, Bad by the opponent.
std::string tiedClocksGame(uint32_t seed)
{
    std::mt19937 random(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    const int locations = pick(2, 4);
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>clock x, y;</declaration>"
                      "<template><name>P</name>";
    for (int l = 0; l < locations; ++l) {
        xml += "<location id=\"l" + std::to_string(l) + "\"><name>L" + std::to_string(l) + "</name>";
        const int invariant = pick(0, 3);
        if (invariant == 0) xml += "<label kind=\"invariant\">x &lt;= 1</label>";
        if (invariant == 1) xml += "<label kind=\"invariant\">y &lt;= " + std::to_string(pick(1, 3)) + "</label>";
        xml += "</location>";
    }
    xml += "<location id=\"g\"><name>Goal</name></location><location id=\"b\"><name>Bad</name></location>"
           "<init ref=\"l0\"/>";
    for (int l = 0; l < locations; ++l) {
        for (int k = pick(1, 3); k > 0; --k) {
            const int to = pick(0, 9);
            const std::string target = to < 6 ? "l" + std::to_string(pick(0, locations - 1)) : to < 8 ? "g" : "b";
            const bool controllable = target == "b" ? false : target == "g" || pick(0, 2) > 0;
            xml += std::string("<transition") + (controllable ? "" : " controllable=\"false\"") + "><source ref=\"l" +
                   std::to_string(l) + "\"/><target ref=\"" + target + "\"/>";
            const std::string c = std::to_string(target == "g" ? pick(2, 5) : pick(0, 3));
            const std::string g = target == "g" ? "y &gt; " + c
                                  : target == "b" ? "y &lt; " + c
                                  : pick(0, 2) == 0 ? ""
                                                    : std::string("y") + (pick(0, 1) == 0 ? " &gt;= " : " &lt;= ") + c;
            if (!g.empty()) xml += "<label kind=\"guard\">" + g + "</label>";
            xml += "</transition>";
        }
    }
    return xml + "</template><system>system P;</system></nta>";
}

TEST(UnderStrategyGenerated, TiedClocksReachTheGoalUnderEveryExtrapolation)
{
#ifdef VELMOR_SANITIZED
    constexpr int games = 40;
#else
    constexpr int games = 150;
#endif
    int won = 0;
    std::string failures;
    for (int store : {0, 1}) {
        for (int extrapolation : {0, 2, 3}) {
            const std::string options =
                "--strategy-store " + std::to_string(store) + " --extrapolation " + std::to_string(extrapolation);
            auto engine = started_engine();
            auto ask = [&engine](const std::string& cmd, const std::string& args) {
                engine->send("{\"cmd\":\"" + cmd + "\",\"args\":" + args + "}\n");
                return engine->read_value().value_or("<no answer>");
            };
            ASSERT_EQ(ask("setOptions", json_quote(options)), R"({"res":"ok","info":""})");
            for (uint32_t seed = 5200; seed < 5200 + games; ++seed) {
                const std::string game = tiedClocksGame(seed);
                ASSERT_EQ(ask("newXMLSystem3", json_quote(game)).rfind("{\"res\":\"ok\"", 0), 0u) << game;
                if (answer_status(ask("modelCheck", json_quote("strategy S = control: A<> P.Goal"))) != "T") continue;
                ++won;
                for (const auto& [query, want] : {std::pair{"A<> P.Goal under S", "T"},
                                                  std::pair{"E[] !P.Goal under S", "F"}}) {
                    const std::string got = answer_status(ask("modelCheck", json_quote(query)));
                    if (got != want && failures.size() < 6000)
                        failures += options + ", seed " + std::to_string(seed) + ": " + query + " is " + got + "\n" +
                                    game + "\n";
                }
            }
            engine->request("quit");
            engine->wait_exit();
        }
    }
    EXPECT_TRUE(failures.empty()) << failures;
    // Not trivial: many games (in six runs) are won.
    EXPECT_GT(won, games / 2);
}

// ---- generated games ---------------------------------------------------------------

/// Small one-clock games: locations L0..Ln-1 of one process, plus Goal and
/// Bad where time passes for ever; random guards, invariants, resets and
/// owners of the edges.
class GameGenerator {
public:
    explicit GameGenerator(uint32_t seed) : random(seed) {}

    std::string next()
    {
        const int locations = pick(2, 3);
        std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>clock x;</declaration>"
                          "<template><name>P</name>";
        for (int l = 0; l < locations; ++l) {
            xml += "<location id=\"l" + std::to_string(l) + "\"><name>L" + std::to_string(l) + "</name>";
            if (pick(0, 2) == 0) xml += "<label kind=\"invariant\">x &lt;= " + std::to_string(pick(2, 6)) + "</label>";
            xml += "</location>";
        }
        xml += "<location id=\"g\"><name>Goal</name></location><location id=\"b\"><name>Bad</name></location>"
               "<init ref=\"l0\"/>";
        for (int l = 0; l < locations; ++l) {
            for (int k = pick(1, 3); k > 0; --k) {
                const int to = pick(0, 9);
                const bool toLocation = to < 5;
                const std::string target = toLocation ? "l" + std::to_string(pick(0, locations - 1))
                                           : to < 9   ? std::string("g")
                                                      : std::string("b");
                const bool controllable = target == "b" ? pick(0, 4) == 0 : pick(0, 1) == 0;
                xml += std::string("<transition") + (controllable ? "" : " controllable=\"false\"") +
                       "><source ref=\"l" + std::to_string(l) + "\"/><target ref=\"" + target + "\"/>";
                const std::string g = guard();
                if (!g.empty()) xml += "<label kind=\"guard\">" + g + "</label>";
                if (toLocation && pick(0, 2) == 0) xml += "<label kind=\"assignment\">x = 0</label>";
                xml += "</transition>";
            }
        }
        return xml + "</template><system>system P;</system></nta>";
    }

private:
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); }

    std::string guard()
    {
        const int a = pick(0, 4);
        const std::string b = std::to_string(a + pick(1, 3));
        switch (pick(0, 5)) {
        case 0: return "";
        case 1: return "x &gt;= " + std::to_string(a);
        case 2: return "x &gt; " + std::to_string(a);
        case 3: return "x &lt;= " + b;
        case 4: return "x &lt; " + b;
        default: return std::to_string(a) + " &lt;= x &amp;&amp; x &lt;= " + b;
        }
    }

    std::mt19937 random;
};

/// The games' verdicts and the statuses of the queries under each won
/// strategy, solved and checked with the given store; `won` counts the won games.
std::vector<std::string> verdicts(engine_process& engine, int store, int& won)
{
    static const char* const objectives[] = {"control: A<> P.Goal", "control: A[] !P.Bad"};
    static const char* const queries[] = {"E<> P.Goal",         "E<> P.L0 && x > 3", "A[] !P.Bad",
                                          "A[] P.L1 imply x < 4", "A<> P.Goal",       "E[] true",
                                          "E[] !P.Goal"};
    auto ask = [&engine](const std::string& cmd, const std::string& args) {
        engine.send("{\"cmd\":\"" + cmd + "\",\"args\":" + args + "}\n");
        return engine.read_value().value_or("<no answer>");
    };
    std::vector<std::string> out;
    EXPECT_EQ(ask("setOptions", storeOption(store)), R"({"res":"ok","info":""})");
    for (const char* objective : objectives) {
        const std::string verdict =
            answer_status(ask("modelCheck", json_quote("strategy S = " + std::string(objective))));
        out.push_back(verdict);
        if (verdict != "T") continue;
        ++won;
        for (const char* query : queries)
            out.push_back(answer_status(ask("modelCheck", json_quote(std::string(query) + " under S"))));
    }
    return out;
}

// Fewer under the sanitizers, whose engine is many times slower.
#ifdef VELMOR_SANITIZED
constexpr int generatedGames = 70;
#else
constexpr int generatedGames = 200;
#endif

TEST(UnderStrategyGenerated, DiagramStoreGivesTheFederationStoreVerdicts)
{
    constexpr int games = generatedGames;
    GameGenerator generator(20261213);
    auto engine = started_engine();
    int won = 0;
    for (int k = 0; k < games; ++k) {
        const std::string game = generator.next();
        engine->request("newXMLSystem3", game);
        ASSERT_EQ(engine->read_value().value_or("<no answer>").rfind("{\"res\":\"ok\"", 0), 0u) << game;
        int wonToo = 0;
        const std::vector<std::string> federations = verdicts(*engine, 0, won);
        const std::vector<std::string> diagrams = verdicts(*engine, 1, wonToo);
        ASSERT_EQ(diagrams, federations) << "game " << k << ":\n" << game;
    }
    // The comparison means little unless many of the games (two each) are won.
    EXPECT_GE(won, games / 2);
    engine->request("quit");
    engine->wait_exit();
}

}  // namespace
