// Büchi games whose controller has loops that take no time: the strategy kept
// must let time pass, and the answer may say that it needs memory of elapsed
// time only where no choice per state does. Generated one-clock games with
// few guards and many moves of the controller's, against the region solver
// (region_game_oracle.h): its game that asks time to diverge gives the
// verdict, a strategy kept without the message must win that game by its own
// choices, and a game answered with the message is searched, choice by
// choice over the clock regions, for a strategy that wins it all the same.

#include "e2e_session.h"
#include "engine_process.h"
#include "region_game_oracle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using velmor::test::answer_status;
using velmor::test::json_quote;
using velmor::test::store_engine;
namespace rg = velmor::test::regions;

namespace {

/// A game where the controller can go round and round in no time: two or
/// three plain locations, mostly without guards or resets, most moves the
/// controller's, Goal often with a way on.
rg::game generateZeroTimeLoops(uint64_t seed)
{
    std::mt19937_64 random(seed);
    auto below = [&](uint64_t n) { return static_cast<int>(random() % n); };
    auto chance = [&](int percent) { return below(100) < percent; };
    rg::game g;
    g.seed = seed;
    const int plain = 2 + below(2);
    rg::name_locations(g, plain);
    for (int l = 0; l < g.locations(); ++l)
        g.invariant.push_back(l < plain && chance(30) ? below(3) : l == g.goal && chance(20) ? 1 : -1);
    for (int source = 0; source <= plain; ++source) {
        const int count = source == g.goal ? (chance(60) ? 1 + below(2) : 0) : 1 + below(3);
        std::vector<bool> used(g.locations(), false);
        for (int k = 0; k < count; ++k) {
            const int target = below(g.locations());
            if (used[target]) continue;
            used[target] = true;
            rg::edge e;
            e.source = source;
            e.target = target;
            if (chance(30)) {
                e.guard.relation = static_cast<rg::op>(1 + below(5));
                e.guard.bound = below(3);
            }
            e.controllable = chance(75);
            e.reset = chance(25);
            g.edges.push_back(e);
        }
    }
    return g;
}

/// What a choice per state may do in region r of location l: wait (-1, where
/// time can pass) or take an enabled edge of the controller's (its index).
std::vector<int> choices(const rg::game& g, int l, int r)
{
    std::vector<int> out;
    if (r == rg::kLastRegion || g.can_delay(l, r)) out.push_back(-1);
    for (size_t k = 0; k < g.edges.size(); ++k) {
        const rg::edge& e = g.edges[k];
        if (e.source == l && e.controllable && g.enabled(e, r)) out.push_back(static_cast<int>(k));
    }
    return out;
}

/// Whether some strategy that makes one choice per location and clock region
/// wins the game that asks time to diverge (solve_buchi_divergent) from the
/// initial state; nullopt when there are more than `limit` to try. Only the
/// states of the game that ignores time (solve_buchi) that a play from the
/// initial state may reach within them are given a choice, and only choices
/// that stay in them: no winning strategy leaves them.
std::optional<bool> memorylessStrategyWins(const rg::game& g, uint64_t limit)
{
    const std::vector<bool> win = rg::solve_buchi(g).win;
    auto stays = [&](int l, int r, int c) {
        return c < 0 ? r == rg::kLastRegion || win[rg::state_of(l, r + 1)]
                     : win[rg::state_of(g.edges[c].target, g.edges[c].reset ? 0 : r)];
    };
    // The states within them reached by any choices and any moves of the opponent's.
    std::vector<bool> reached(win.size(), false);
    std::vector<int> todo;
    auto reach = [&](int st) {
        if (!win[st] || reached[st]) return;
        reached[st] = true;
        todo.push_back(st);
    };
    reach(rg::state_of(0, 0));
    while (!todo.empty()) {
        const int st = todo.back();
        todo.pop_back();
        const int l = st / rg::kRegions, r = st % rg::kRegions;
        for (int c : choices(g, l, r))
            if (stays(l, r, c)) reach(c < 0 ? rg::state_of(l, r == rg::kLastRegion ? r : r + 1) :
                                              rg::state_of(g.edges[c].target, g.edges[c].reset ? 0 : r));
        for (const rg::edge& e : g.edges)
            if (e.source == l && !e.controllable && g.enabled(e, r)) reach(rg::state_of(e.target, e.reset ? 0 : r));
    }
    struct Decision {
        int l, r;
        std::vector<int> options;
    };
    std::vector<Decision> decisions;
    uint64_t count = 1;
    for (int l = 0; l < g.locations(); ++l) {
        for (int r = 0; r < rg::kRegions; ++r) {
            if (!reached[rg::state_of(l, r)]) continue;
            Decision d{l, r, {}};
            for (int c : choices(g, l, r))
                if (stays(l, r, c)) d.options.push_back(c);
            if (d.options.empty()) continue;
            count *= d.options.size();
            if (count > limit) return std::nullopt;
            decisions.push_back(std::move(d));
        }
    }
    std::vector<size_t> pick(decisions.size(), 0);
    while (true) {
        rg::strategy s;
        s.wait.assign(g.locations(), {});
        s.move.assign(g.edges.size(), {});
        s.listed.assign(g.locations(), true);
        for (size_t k = 0; k < decisions.size(); ++k) {
            const Decision& d = decisions[k];
            const int c = d.options[pick[k]];
            (c < 0 ? s.wait[d.l] : s.move[c])[d.r] = true;
        }
        if (rg::solve_buchi_divergent(g, &s)[rg::state_of(0, 0)]) return true;
        size_t k = 0;
        while (k < decisions.size() && ++pick[k] == decisions[k].options.size()) pick[k++] = 0;
        if (k == decisions.size()) return false;
    }
}

std::string printedStrategy(const std::string& answer)
{
    std::smatch m;
    static const std::regex form(R"x(^\{"res":"ok","info":"((?:[^"\\]|\\.)*)"\}$)x");
    return std::regex_search(answer, m, form) ? rg::json_unescape(m[1]) : std::string();
}

TEST(GameBuchiMemory, TheMessageComesOnlyWhereNoChoicePerStateLetsTimePass)
{
    constexpr uint64_t firstSeed = 20261118;
#ifdef VELMOR_SANITIZED
    constexpr int models = 60;
#else
    constexpr int models = 400;
#endif
    const char* const query = "strategy S = control: A[] (!P.Bad && A<> (P.Goal || (P.A && x > 2)))";
    const char* const memory = "needs memory of elapsed time";
    std::unique_ptr<store_engine> engines[] = {std::make_unique<store_engine>(0), std::make_unique<store_engine>(1)};
    std::ostringstream failures;
    int won = 0, withMessage = 0, searched = 0, zenoLoops = 0;
    for (uint64_t seed = firstSeed; seed < firstSeed + models; ++seed) {
        const rg::game g = generateZeroTimeLoops(seed);
        const bool wins = rg::solve_buchi_divergent(g)[rg::state_of(0, 0)];
        const bool winsIgnoringTime = rg::solve_buchi(g).win[rg::state_of(0, 0)];
        zenoLoops += winsIgnoringTime && !wins ? 1 : 0;
        won += wins ? 1 : 0;
        std::optional<bool> memoryless;  // searched once, when a run answers with the message
        for (auto& engine : engines) {
            const std::string loaded = engine->ask("newXMLSystem3", json_quote(rg::to_xml(g)));
            ASSERT_EQ(loaded.rfind("{\"res\":\"ok\"", 0), 0u) << rg::to_xml(g) << loaded.substr(0, 300);
            const std::string a = engine->ask("modelCheck", json_quote(query));
            const std::string where = "seed " + std::to_string(seed) + ", store " + std::to_string(engine->store());
            if (answer_status(a) != (wins ? "T" : "F")) {
                failures << where << ": engine " << answer_status(a) << ", regions " << (wins ? "T" : "F") << "\n"
                         << rg::to_xml(g) << "\n";
                continue;
            }
            if (!wins) continue;
            const bool message = a.find(memory) != std::string::npos;
            withMessage += message ? 1 : 0;
            if (message) {
                if (!memoryless) memoryless = memorylessStrategyWins(g, 1u << 14);
                searched += memoryless ? 1 : 0;
                if (memoryless.value_or(false))
                    failures << where << ": the message, but a choice per state wins\n" << rg::to_xml(g) << "\n";
                continue;
            }
            // Without the message, the strategy kept wins by its own choices.
            const std::string text = printedStrategy(engine->ask("getStrategyJson", "\"S\""));
            std::string error;
            const std::optional<rg::strategy> s = rg::parse_strategy(g, text, error);
            if (!s) {
                failures << where << ": strategy text not understood (" << error << ")\n" << text << "\n";
                continue;
            }
            if (!rg::solve_buchi_divergent(g, &*s)[rg::state_of(0, 0)])
                failures << where << ": no message, but the strategy kept lets no time pass\n"
                         << rg::to_xml(g) << text << "\n";
        }
    }
    EXPECT_TRUE(failures.str().empty()) << failures.str();
    // The generated games are not trivial.
    EXPECT_GT(won, models / 5);
    EXPECT_GT(zenoLoops, 0) << "games won only by loops in no time";
    std::cout << "[ oracle   ] " << models << " Büchi games, " << won << " won (" << zenoLoops
              << " won only by loops in no time when time is ignored); " << withMessage
              << " answers with the message, " << searched << " of them searched for a choice per state\n";
}

}  // namespace
