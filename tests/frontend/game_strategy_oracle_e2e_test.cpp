// Strategies of generated one-clock games, under both strategy stores, against
// a region solver of our own (region_game_oracle.h): the verdict must be the
// solver's, every region a printed strategy names must be winning, every play
// it allows must stay in winning states, and the engine's own queries under the
// strategy must agree. A failing game is printed with its seed, model and
// strategy so it can be replayed by hand.

#include "e2e_session.h"
#include "engine_process.h"
#include "region_game_oracle.h"
#include "row_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using velmor::test::answer_status;
using velmor::test::engine_process;
using velmor::test::json_quote;
using velmor::test::store_engine;
namespace rg = velmor::test::regions;

namespace {

// ---- the solver on games solved by hand -----------------------------------------------------

struct HandRow {
    const char* name;
    std::vector<int> invariant;  // per location A, Goal, Bad, Safe; -1 none
    std::vector<rg::edge> edges;
    rg::objective goal;
    const char* winningInA;      // the winning regions of the initial location
};

rg::game handGame(const HandRow& row)
{
    rg::game g;
    g.names = {"A", "Goal", "Bad", "Safe"};
    g.invariant = row.invariant;
    g.edges = row.edges;
    g.goal = 1;
    g.bad = 2;
    return g;
}

constexpr int A = 0, Goal = 1, Bad = 2, Safe = 3;
constexpr bool ctl = true, env = false;

rg::edge move(int from, int to, rg::op relation, int bound, bool controllable, bool reset = false)
{
    return {from, to, {relation, bound}, controllable, reset};
}

class RegionSolver : public testing::TestWithParam<HandRow> {};

TEST_P(RegionSolver, FindsTheWinningRegionsOfTheInitialLocation)
{
    const HandRow& row = GetParam();
    const rg::game g = handGame(row);
    const std::vector<bool> win = rg::solve(g, row.goal);
    rg::region_set inA;
    for (int r = 0; r < rg::kRegions; ++r) inA[r] = win[rg::state_of(A, r)];
    EXPECT_EQ(rg::regions_text(inA), row.winningInA);
}

using rg::op;
using rg::objective;

INSTANTIATE_TEST_SUITE_P(
    HandSolved, RegionSolver,
    testing::Values(
        // A tie at x == 1 goes to the environment.
        HandRow{"TieGoesToTheEnvironment", {-1, -1, -1, -1},
                {move(A, Bad, op::ge, 1, env), move(A, Goal, op::le, 1, ctl)}, objective::reach_goal,
                "{x==0, 0<x<1}"},
        HandRow{"EscapeBeforeTheTie", {-1, -1, -1, -1},
                {move(A, Bad, op::ge, 1, env), move(A, Goal, op::le, 1, ctl)}, objective::avoid_bad,
                "{x==0, 0<x<1}"},
        HandRow{"WaitThenMove", {-1, -1, -1, -1}, {move(A, Goal, op::gt, 2, ctl)}, objective::reach_goal,
                "{x==0, 0<x<1, x==1, 1<x<2, x==2, 2<x<3, x==3, 3<x<4, x==4, x>4}"},
        HandRow{"TooLateToMove", {-1, -1, -1, -1}, {move(A, Goal, op::lt, 2, ctl)}, objective::reach_goal,
                "{x==0, 0<x<1, x==1, 1<x<2}"},
        // An endless opponent loop keeps the goal away.
        HandRow{"ZenoOpponent", {-1, -1, -1, -1}, {move(A, Goal, op::ge, 2, ctl), move(A, A, op::none, 0, env)},
                objective::reach_goal, "{}"},
        HandRow{"ControllerLoopIsHarmless", {-1, -1, -1, -1},
                {move(A, Goal, op::ge, 2, ctl), move(A, A, op::ge, 1, ctl, true)}, objective::reach_goal,
                "{x==0, 0<x<1, x==1, 1<x<2, x==2, 2<x<3, x==3, 3<x<4, x==4, x>4}"},
        // At the border of x <= 1 the opponent has to move when the controller cannot.
        HandRow{"OpponentForcedAtTheBorder", {1, -1, -1, -1}, {move(A, Goal, op::ge, 1, env)},
                objective::reach_goal, "{x==0, 0<x<1, x==1}"},
        HandRow{"OpponentChoosesAtTheBorder", {1, -1, -1, -1},
                {move(A, Goal, op::ge, 1, env), move(A, Bad, op::ge, 1, env)}, objective::reach_goal, "{}"},
        // ... but a controller with a move of its own has to take it.
        HandRow{"ControllerMustMoveAtTheBorder", {1, -1, -1, -1},
                {move(A, Goal, op::ge, 1, env), move(A, Bad, op::ge, 1, ctl)}, objective::reach_goal, "{}"},
        HandRow{"ForcedIntoBad", {1, -1, -1, -1}, {move(A, Safe, op::ge, 1, env), move(A, Bad, op::ge, 1, ctl)},
                objective::avoid_bad, "{}"},
        HandRow{"ChoosesSafeAtTheBorder", {1, -1, -1, -1},
                {move(A, Bad, op::ge, 1, ctl), move(A, Safe, op::ge, 1, ctl)}, objective::avoid_bad,
                "{x==0, 0<x<1, x==1}"},
        HandRow{"TimeLockIsSafe", {1, -1, -1, -1}, {move(A, Bad, op::ge, 2, ctl)}, objective::avoid_bad,
                "{x==0, 0<x<1, x==1}"},
        HandRow{"TimeLockNeverReaches", {1, -1, -1, -1}, {move(A, Goal, op::ge, 2, ctl)}, objective::reach_goal,
                "{}"},
        // The target's invariant disables a move: reset it or arrive in time.
        HandRow{"TargetInvariantDisables", {-1, -1, -1, 2}, {move(A, Safe, op::ge, 1, ctl), move(A, Bad, op::ge, 3, env)},
                objective::avoid_bad, "{x==0, 0<x<1, x==1, 1<x<2, x==2}"}),
    velmor::test::RowName{});

// ---- generated games through the engine -------------------------------------------------------

struct failure {
    std::string kind;
    std::string detail;
    uint64_t seed;
    int store;
    char objective;  // R reachability, S safety
    std::string query;
    std::string strategy;
};

/// The text of a "getStrategyJson" answer, unescaped; empty when there is none.
std::string printedStrategy(const std::string& answer)
{
    std::smatch m;
    static const std::regex form(R"x(^\{"res":"ok","info":"((?:[^"\\]|\\.)*)"\}$)x");
    return std::regex_search(answer, m, form) ? rg::json_unescape(m[1]) : std::string();
}

char letter(rg::objective goal) { return goal == rg::objective::reach_goal ? 'R' : 'S'; }

struct objectiveRow {
    rg::objective goal;
    const char* query;
};

const objectiveRow objectives[] = {
    {rg::objective::reach_goal, "control: A<> P.Goal"},
    {rg::objective::avoid_bad, "control: A[] !P.Bad"},
};

struct tally {
    int played = 0;
    int won = 0;
    int loops = 0;  // won reachability games whose strategy lets a play loop
};

/// Plays one objective of game `g` on one engine; appends what went wrong.
/// `parsed` receives the strategy read (for comparing the stores).
void playOne(store_engine& engine, const rg::game& g, const objectiveRow& row, std::vector<failure>& out,
             std::optional<rg::strategy>& parsed, tally& count)
{
    const std::string query = std::string("strategy S = ") + row.query;
    auto report = [&](const std::string& kind, const std::string& detail, const std::string& text) {
        out.push_back({kind, detail, g.seed, engine.store(), letter(row.goal), row.query, text});
    };
    const std::string answer = engine.ask("modelCheck", json_quote(query));
    const std::string verdict = answer_status(answer);
    const std::vector<bool> win = rg::solve(g, row.goal);
    const bool oracleWins = win[rg::state_of(0, 0)];
    if (verdict != "T" && verdict != "F") {
        report("engine error", answer.substr(0, 400), "");
        return;
    }
    if ((verdict == "T") != oracleWins) {
        report("verdict differs from the region solver", "engine " + verdict, "");
        return;
    }
    if (!oracleWins) return;
    ++count.won;
    const std::string text = printedStrategy(engine.ask("getStrategyJson", "\"S\""));
    std::string error;
    parsed = rg::parse_strategy(g, text, error);
    if (text.empty() || !parsed) {
        report("strategy text not understood", error, text);
        return;
    }
    const rg::finding found = rg::check_strategy(g, row.goal, *parsed, win);
    if (found.kind != rg::flaw::none) {
        report(rg::flaw_name(found.kind), found.where, text);
        return;  // the engine's answers under a wrong strategy tell nothing more
    }
    // The engine's own search under the strategy: no play it allows reaches a
    // losing state (for reachability only while the goal can never be left,
    // since the search goes on past the goal), and, unless the strategy may
    // loop, every play reaches the goal.
    auto under = [&](const std::string& kind, const std::string& property, const char* want) {
        const std::string verdict = answer_status(engine.ask("modelCheck", json_quote(property + " under S")));
        if (verdict != want) report(kind, property + " under S: " + verdict, text);
    };
    const std::string losing = rg::losing_condition(g, win);
    const bool pastGoal = row.goal == rg::objective::reach_goal &&
                          std::any_of(g.edges.begin(), g.edges.end(), [&](const rg::edge& e) { return e.source == g.goal; });
    if (!losing.empty() && !pastGoal) under("E<> (losing states) under S is not F", "E<> " + losing, "F");
    if (row.goal != rg::objective::reach_goal) return;
    if (found.loops) ++count.loops;
    else under("A<> P.Goal under S is not T", "A<> P.Goal", "T");
}

TEST(GameStrategyOracle, GeneratedGamesUnderBothStoresKeepEveryAllowedPlayWinning)
{
    constexpr uint64_t firstSeed = 20261213;
    // Fewer under the sanitizers, whose engine is many times slower.
#ifdef VELMOR_SANITIZED
    constexpr int models = 60;
#else
    constexpr int models = 300;
#endif
    store_engine federations(0), diagrams(1);
    std::vector<failure> failures;
    tally count;
    for (uint64_t seed = firstSeed; seed < firstSeed + models; ++seed) {
        const rg::game g = rg::generate(seed);
        const std::string model = json_quote(rg::to_xml(g));
        for (store_engine* engine : {&federations, &diagrams}) {
            const std::string loaded = engine->ask("newXMLSystem3", model);
            ASSERT_EQ(loaded.rfind("{\"res\":\"ok\"", 0), 0u) << rg::to_xml(g) << loaded.substr(0, 400);
        }
        for (const objectiveRow& row : objectives) {
            std::optional<rg::strategy> byStore[2];
            for (store_engine* engine : {&federations, &diagrams}) {
                playOne(*engine, g, row, failures, byStore[engine->store()], count);
                ++count.played;
            }
            if (byStore[0] && byStore[1] &&
                (byStore[0]->wait != byStore[1]->wait || byStore[0]->move != byStore[1]->move))
                failures.push_back({"the stores' strategies differ", "", seed, 1, letter(row.goal), row.query, ""});
        }
    }
    // Every failure in one line, grouped by kind, and the first of each kind in full.
    std::map<std::string, std::vector<const failure*>> byKind;
    for (const failure& f : failures) byKind[f.kind].push_back(&f);
    std::ostringstream shown;
    for (const auto& [kind, list] : byKind) {
        shown << "  " << list.size() << " x " << kind << ":";
        for (const failure* f : list) shown << " " << f->seed << "/" << f->store << f->objective;
        shown << "\n";
    }
    for (const auto& [kind, list] : byKind) {
        const failure& f = *list.front();
        shown << "\n---- " << kind << " (" << f.detail << ")\nseed " << f.seed << ", strategy store " << f.store << ", "
              << f.query << "\n"
              << rg::to_xml(rg::generate(f.seed)) << f.strategy << "\n";
    }
    EXPECT_TRUE(failures.empty()) << count.played << " games (" << count.won << " won) on " << models
                                  << " models; failures as seed/store, R reachability, S safety:\n"
                                  << shown.str();
    std::cout << "[ oracle   ] " << count.played << " games (" << count.won << " won, " << count.loops
              << " reachability strategies allowing a loop) on " << models << " models\n";
}

}  // namespace
