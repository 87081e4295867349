// Where time stops, a move must be taken, and the verdicts that follow must
// not depend on which process's invariant stops it. Hand-solved games under both strategy stores,
// every extrapolation and every strategy option; then generated networks of
// two processes over one clock, whose invariants stop time together or one
// for the other, against the region solver (region_game_oracle.h) over the
// product of the two, for the games alone and with the opponent's help.

#include "e2e_session.h"
#include "engine_process.h"
#include "game_settings.h"
#include "region_game_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using velmor::test::answer_status;
using velmor::test::checkHandRows;
using velmor::test::everyGameSetting;
using velmor::test::GameSetting;
using velmor::test::gameSettingName;
using velmor::test::HandRow;
using velmor::test::json_quote;
using velmor::test::store_engine;
namespace rg = velmor::test::regions;

namespace {

// ---- hand-solved games in every setting -------------------------------------------------------

const HandRow handRows[] = {
    // Time stops at 1 by W's invariant: M's move is forced whether or not its
    // own location bounds its clock.
    {"game_stop_by_other_ctl_own.xml", "control: A[] bad == 0", "F", nullptr, nullptr, nullptr},
    {"game_stop_by_other_ctl_both.xml", "control: A[] bad == 0", "F", nullptr, nullptr, nullptr},
    {"game_stop_by_other_env_own.xml", "control: A<> goal == 1", "T", nullptr, nullptr, nullptr},
    {"game_stop_by_other_env_both.xml", "control: A<> goal == 1", "T", nullptr, nullptr, nullptr},
};

class ForcedMovesInEverySetting : public testing::TestWithParam<GameSetting> {};

TEST_P(ForcedMovesInEverySetting, GivesOneVerdict) { checkHandRows(GetParam(), handRows); }

INSTANTIATE_TEST_SUITE_P(Settings, ForcedMovesInEverySetting, testing::ValuesIn(everyGameSetting()), gameSettingName);

// ---- generated networks of two processes over one clock ---------------------------------------

/// P as the region solver's games draw it, and a second process Q over the
/// same clock x: one or two locations, mostly under invariants, with a few
/// moves of either player that may reset x.
struct network {
    uint64_t seed = 0;
    rg::game p;
    rg::game q;
};

network generateNetwork(uint64_t seed)
{
    network n;
    n.seed = seed;
    n.p = rg::generate(seed);
    std::mt19937_64 random(seed * 7919 + 1);
    auto below = [&](uint64_t k) { return static_cast<int>(random() % k); };
    auto chance = [&](int percent) { return below(100) < percent; };
    // Now and then every plain location of P under an invariant: moves are
    // forced everywhere, and even with the opponent's help Bad may be unavoidable.
    if (chance(40)) {
        for (int l = 0; l < n.p.locations(); ++l)
            if (l != n.p.goal && l != n.p.bad && n.p.invariant[l] < 0) n.p.invariant[l] = below(rg::kMaxConstant + 1);
    }
    // Now and then A must be left by the controller's move to Bad once its
    // invariant ends, and the opponent may go to B, which must be left for
    // Bad too unless its own moves say otherwise: the first pass of a
    // cooperative game loses A before it has looked at B.
    if (n.p.locations() > 3 && chance(25)) {
        const int k = 1 + below(rg::kMaxConstant);
        rg::game& p = n.p;
        p.invariant[0] = k;
        p.invariant[1] = below(rg::kMaxConstant + 1);
        p.edges.push_back({0, p.bad, {rg::op::ge, k}, true, false});
        p.edges.push_back({0, 1, {rg::op::lt, k}, false, chance(50)});
        p.edges.push_back({1, p.bad, {}, true, false});
    }
    rg::game& q = n.q;
    const int locations = 1 + below(2);
    for (int l = 0; l < locations; ++l) {
        q.names.push_back(l == 0 ? "Q0" : "Q1");
        q.invariant.push_back(chance(65) ? below(rg::kMaxConstant + 1) : -1);
    }
    const int moves = below(3);
    for (int k = 0; k < moves; ++k) {
        rg::edge e;
        e.source = below(locations);
        e.target = below(locations);
        e.guard.relation = static_cast<rg::op>(below(6));  // no open interval
        e.guard.bound = below(rg::kMaxConstant + 1);
        e.controllable = chance(50);
        e.reset = chance(25);
        q.edges.push_back(e);
    }
    return n;
}

std::string templateXml(const rg::game& g, const std::string& name)
{
    std::ostringstream out;
    out << "<template><name>" << name << "</name>\n";
    for (int l = 0; l < g.locations(); ++l) {
        out << "<location id=\"" << name << l << "\"><name>" << g.names[l] << "</name>";
        if (g.invariant[l] >= 0)
            out << "<label kind=\"invariant\">" << rg::xml_escape(rg::constraint_text({rg::op::le, g.invariant[l]}))
                << "</label>";
        out << "</location>\n";
    }
    out << "<init ref=\"" << name << "0\"/>\n";
    for (const rg::edge& e : g.edges) {
        out << "<transition" << (e.controllable ? "" : " controllable=\"false\"") << "><source ref=\"" << name
            << e.source << "\"/><target ref=\"" << name << e.target << "\"/>";
        if (e.guard.relation != rg::op::none)
            out << "<label kind=\"guard\">" << rg::xml_escape(rg::constraint_text(e.guard)) << "</label>";
        if (e.reset) out << "<label kind=\"assignment\">x = 0</label>";
        out << "</transition>\n";
    }
    out << "</template>\n";
    return out.str();
}

std::string networkXml(const network& n)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta>\n<declaration>// seed " + std::to_string(n.seed) +
           "\nclock x;</declaration>\n" + templateXml(n.p, "P") + templateXml(n.q, "Q") +
           "<system>system P, Q;</system>\n</nta>\n";
}

/// The two processes as one for the region solver: a location per pair under
/// both invariants (the tighter bound), each process's moves from every pair.
/// P's Goal (reachability, until) and Bad (safety, until) end the play: they
/// become one location each, whatever Q's. `helped`: every move is the
/// controller's, as the cooperative games count them.
rg::game product(const network& n, rg::objective goal, bool helped)
{
    const rg::game& p = n.p;
    const rg::game& q = n.q;
    const bool goalEnds = goal != rg::objective::avoid_bad;
    const bool badEnds = goal != rg::objective::reach_goal;
    auto ends = [&](int l) { return (goalEnds && l == p.goal) || (badEnds && l == p.bad); };
    rg::game out;
    out.seed = n.seed;
    std::vector<int> index(static_cast<size_t>(p.locations() * q.locations()), -1);
    auto at = [&](int a, int b) -> int& { return index[static_cast<size_t>(a * q.locations() + b)]; };
    for (int a = 0; a < p.locations(); ++a) {
        for (int b = 0; b < q.locations(); ++b) {
            if (ends(a) && b > 0) {
                at(a, b) = at(a, 0);
                continue;
            }
            at(a, b) = out.locations();
            out.names.push_back(p.names[a] + "_" + q.names[b]);
            const int pi = p.invariant[a], qi = ends(a) ? -1 : q.invariant[b];
            out.invariant.push_back(pi < 0 ? qi : qi < 0 ? pi : std::min(pi, qi));
        }
    }
    out.goal = at(goalEnds ? p.goal : p.bad, 0);
    out.bad = at(badEnds ? p.bad : p.goal, 0);
    for (int a = 0; a < p.locations(); ++a) {
        if (ends(a)) continue;
        for (int b = 0; b < q.locations(); ++b) {
            for (rg::edge e : p.edges) {
                if (e.source != a) continue;
                e.source = at(a, b);
                e.target = at(e.target, b);
                e.controllable = e.controllable || helped;
                out.edges.push_back(e);
            }
            for (rg::edge e : q.edges) {
                if (e.source != b) continue;
                e.source = at(a, b);
                e.target = at(a, e.target);
                e.controllable = e.controllable || helped;
                out.edges.push_back(e);
            }
        }
    }
    return out;
}

/// Some state where time stops by one process's invariant while the other,
/// whose own location lets time pass, has a move: the shape the verdicts
/// must not tell apart from the other process bounding the clock itself.
bool stopsTimeForTheOther(const network& n)
{
    auto stops = [](const rg::game& by, int l, const rg::game& other, int m) {
        if (by.invariant[l] < 0 || other.invariant[m] >= 0) return false;
        const int r = 2 * by.invariant[l];
        return std::any_of(other.edges.begin(), other.edges.end(), [&](const rg::edge& e) {
            return e.source == m && rg::holds(e.guard, r) && (e.reset || other.allows(e.target, r));
        });
    };
    for (int a = 0; a < n.p.locations(); ++a)
        for (int b = 0; b < n.q.locations(); ++b)
            if (stops(n.p, a, n.q, b) || stops(n.q, b, n.p, a)) return true;
    return false;
}

struct QueryRow {
    rg::objective goal;
    bool helped;  // a cooperative query
    const char* query;
};

const QueryRow queryRows[] = {
    {rg::objective::reach_goal, false, "control: A<> P.Goal"},
    {rg::objective::avoid_bad, false, "control: A[] !P.Bad"},
    {rg::objective::until_goal, false, "control: A[ !(P.Goal || P.Bad) U P.Goal ]"},
    {rg::objective::reach_goal, true, "E<> control: A<> P.Goal"},
    {rg::objective::avoid_bad, true, "E<> control: A[] !P.Bad"},
    {rg::objective::until_goal, true, "E<> control: A[ !(P.Goal || P.Bad) U P.Goal ]"},
};

TEST(GameForcedMoves, TwoProcessNetworksGiveTheRegionSolversVerdictUnderEveryStrategyOption)
{
    constexpr uint64_t firstSeed = 20261118;
#ifdef VELMOR_SANITIZED
    constexpr int models = 40;
#else
    constexpr int models = 120;
#endif
    struct Engine {
        std::unique_ptr<store_engine> engine;
        int generate;
    };
    std::vector<Engine> engines;
    // Every strategy option, and both stores for the default one.
    for (const auto& [generate, store] : {std::pair{-1, 0}, {0, 0}, {1, 1}, {2, 0}, {2, 1}})
        engines.push_back({std::make_unique<store_engine>(store), generate});
    std::ostringstream failures;
    int shaped = 0, won = 0, verdicts = 0;
    for (uint64_t seed = firstSeed; seed < firstSeed + models; ++seed) {
        const network n = generateNetwork(seed);
        shaped += stopsTimeForTheOther(n) ? 1 : 0;
        const std::string xml = networkXml(n);
        // Every extrapolation now and then but none at all (1), under which
        // the zones of a model that resets a clock grow without end.
        static const int extrapolations[] = {0, 2, 3, 4};
        const int extrapolation = extrapolations[seed % 4];
        const std::string options = "--extrapolation " + std::to_string(extrapolation);
        for (Engine& e : engines) {
            ASSERT_EQ(e.engine->ask("setOptions", json_quote(options + " --generate-strategy " +
                                                             std::to_string(e.generate))),
                      R"({"res":"ok","info":""})");
            const std::string loaded = e.engine->ask("newXMLSystem3", json_quote(xml));
            ASSERT_EQ(loaded.rfind("{\"res\":\"ok\"", 0), 0u) << xml << loaded.substr(0, 300);
        }
        for (const QueryRow& row : queryRows) {
            const bool wins = rg::solve(product(n, row.goal, row.helped), row.goal)[rg::state_of(0, 0)];
            won += wins ? 1 : 0;
            for (Engine& e : engines) {
                // The games alone: without a strategy (on coarse zones) and
                // with one kept in diagrams.
                if (!row.helped && &e != &engines.front() && &e != &engines.back()) continue;
                ++verdicts;
                std::string verdict = answer_status(e.engine->ask("modelCheck", json_quote(row.query)));
                // LU extrapolation answers "maybe" (M) and "maybe not" (N).
                if (extrapolation == 4 && (verdict == "M" || verdict == "N")) verdict = verdict == "M" ? "T" : "F";
                if (verdict != (wins ? "T" : "F"))
                    failures << "seed " << seed << " " << options << " --generate-strategy " << e.generate
                             << " --strategy-store " << e.engine->store() << ": " << row.query << ": engine "
                             << verdict << ", regions " << (wins ? "T" : "F") << "\n"
                             << xml << "\n";
            }
        }
    }
    EXPECT_TRUE(failures.str().empty()) << failures.str();
    // The generated networks are not trivial.
    EXPECT_GT(shaped, models / 5) << "time stopped by one process while the other may move";
    EXPECT_GT(won, models) << "games won";
    EXPECT_LT(won, 5 * models) << "games won";
    std::cout << "[ oracle   ] " << verdicts << " verdicts on " << models << " networks, " << shaped
              << " where one process stops time for the other; " << won << " of " << 6 * models
              << " games won\n";
}

}  // namespace
