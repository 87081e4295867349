// Games run on zones that forget the lower bounds no upper bound reads, and
// start again on maximal bounds when those zones make their winning parts
// fragment. Their verdicts must be the exact ones: on the generated one-clock
// games against the region solver (region_game_oracle.h), and on generated
// games of several clocks, read mostly through lower-bound guards, with
// invariants, shared counters and opponent moves, against the same game
// solved on location-based maximal bounds. A won reachability game's kept
// strategy reaches the goal under every extrapolation of the search under it.

#include "e2e_session.h"
#include "engine_process.h"
#include "region_game_oracle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using velmor::test::answer_status;
using velmor::test::json_quote;
using velmor::test::store_engine;
namespace rg = velmor::test::regions;

namespace {

/// The options with the strategy store's (setOptions starts from the defaults).
std::string withStore(int store, const std::string& options)
{
    return options + " --strategy-store " + std::to_string(store);
}

/// An engine for one strategy store with the given options.
std::unique_ptr<store_engine> engineWith(int store, const std::string& options)
{
    auto engine = std::make_unique<store_engine>(store);
    EXPECT_EQ(engine->ask("setOptions", json_quote(withStore(store, options))), R"({"res":"ok","info":""})");
    return engine;
}

/// An engine whose games keep no strategy: coarse zones.
std::unique_ptr<store_engine> coarseEngine(int store) { return engineWith(store, "--generate-strategy -1"); }

/// An engine whose games run on location-based maximal bounds throughout.
std::unique_ptr<store_engine> exactEngine(int store)
{
    return engineWith(store, "--generate-strategy -1 --extrapolation 3");
}

std::string load(store_engine& engine, const std::string& xml)
{
    return engine.ask("newXMLSystem3", json_quote(xml)).substr(0, 300);
}

// ---- one clock: the region solver ------------------------------------------------------------

TEST(CoarseZones, OneClockGamesGiveTheRegionSolversVerdict)
{
    struct Row {
        rg::objective goal;
        const char* query;
    };
    const Row rows[] = {{rg::objective::reach_goal, "control: A<> P.Goal"},
                        {rg::objective::avoid_bad, "control: A[] !P.Bad"},
                        {rg::objective::until_goal, "control: A[ !(P.Goal || P.Bad) U P.Goal ]"}};
#ifdef VELMOR_SANITIZED
    constexpr int models = 60;
#else
    constexpr int models = 300;
#endif
    auto engine = coarseEngine(0);
    std::ostringstream failures;
    int won = 0;
    for (uint64_t seed = 20261213; seed < 20261213 + models; ++seed) {
        const rg::game g = rg::generate(seed);
        const std::string loaded = load(*engine, rg::to_xml(g));
        ASSERT_EQ(loaded.rfind("{\"res\":\"ok\"", 0), 0u) << loaded;
        for (const Row& row : rows) {
            const bool wins = rg::solve(g, row.goal)[rg::state_of(0, 0)];
            won += wins ? 1 : 0;
            const std::string verdict = answer_status(engine->ask("modelCheck", json_quote(row.query)));
            if (verdict != (wins ? "T" : "F"))
                failures << "seed " << seed << " " << row.query << ": engine " << verdict << ", regions "
                         << (wins ? "T" : "F") << "\n"
                         << rg::to_xml(g) << "\n";
        }
    }
    EXPECT_TRUE(failures.str().empty()) << failures.str();
    EXPECT_GT(won, models / 3);
}

// ---- several clocks: the same game on maximal bounds -----------------------------------------

/// Two or three processes, each with its own clock and up to three locations,
/// some under an invariant; guards are mostly lower bounds (so coarse zones
/// forget a clock's lower bounds and its differences to the others), some
/// upper bounds, some read a shared counter n; some opponent moves set
/// `bad`, some controller moves set `goal`. An edge resets its clock with
/// the given chance (in percent).
std::string generateClocks(uint64_t seed, int resetPercent = 50)
{
    std::mt19937_64 random(seed);
    auto below = [&](uint64_t n) { return static_cast<int>(random() % n); };
    auto chance = [&](int percent) { return below(100) < percent; };
    const int processes = 2 + below(2);
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>// seed " << seed
        << "\nint[0,2] n; int[0,1] bad, goal;</declaration>\n";
    for (int p = 0; p < processes; ++p) {
        const int locations = 2 + below(2);
        out << "<template><name>P" << p << "</name><declaration>clock x;</declaration>\n";
        for (int l = 0; l < locations; ++l) {
            out << "<location id=\"p" << p << "l" << l << "\"><name>L" << l << "</name>";
            if (chance(40)) out << "<label kind=\"invariant\">x &lt;= " << 1 + below(3) << "</label>";
            out << "</location>\n";
        }
        out << "<init ref=\"p" << p << "l0\"/>\n";
        const int edges = 2 + below(3);
        for (int e = 0; e < edges; ++e) {
            const bool controllable = chance(50);
            out << "<transition" << (controllable ? "" : " controllable=\"false\"") << "><source ref=\"p" << p << "l"
                << below(locations) << "\"/><target ref=\"p" << p << "l" << below(locations) << "\"/>";
            std::string guard;
            const int shape = below(10);
            const int c = below(4);
            if (shape < 5) guard = "x &gt;= " + std::to_string(c);
            else if (shape < 7) guard = "x &gt; " + std::to_string(c);
            else if (shape < 8) guard = "x &lt;= " + std::to_string(c + 1);
            if (chance(30)) guard += std::string(guard.empty() ? "" : " &amp;&amp; ") + "n == " + std::to_string(below(3));
            if (!guard.empty()) out << "<label kind=\"guard\">" << guard << "</label>";
            std::string update;
            if (chance(resetPercent)) update = "x = 0";
            if (chance(30)) update += std::string(update.empty() ? "" : ", ") + "n = (n + 1) % 3";
            if (!controllable && chance(25)) update += std::string(update.empty() ? "" : ", ") + "bad = 1";
            if (controllable && chance(25)) update += std::string(update.empty() ? "" : ", ") + "goal = 1";
            if (!update.empty()) out << "<label kind=\"assignment\">" << update << "</label>";
            out << "</transition>\n";
        }
        out << "</template>\n";
    }
    out << "<system>system";
    for (int p = 0; p < processes; ++p) out << (p == 0 ? " P" : ", P") << p;
    out << ";</system></nta>\n";
    return out.str();
}

TEST(CoarseZones, GamesOfSeveralClocksGiveTheVerdictOfMaximalBounds)
{
    const char* const queries[] = {"control: A[] bad == 0", "control: A<> goal == 1",
                                   "control: A[ bad == 0 U goal == 1 ]", "control: A[] A<> P0.L1",
                                   "control: A[] (bad == 0 && A<> P1.L0)"};
#ifdef VELMOR_SANITIZED
    constexpr int models = 40;
#else
    constexpr int models = 250;
#endif
    std::ostringstream failures;
    int won = 0, lost = 0;
    for (int store : {0, 1}) {
        auto coarse = coarseEngine(store);
        auto exact = exactEngine(store);
        for (uint64_t seed = 7100; seed < 7100 + models; ++seed) {
            const std::string xml = generateClocks(seed);
            const std::string loaded = load(*coarse, xml);
            ASSERT_EQ(loaded.rfind("{\"res\":\"ok\"", 0), 0u) << loaded << "\n" << xml;
            ASSERT_EQ(load(*exact, xml).rfind("{\"res\":\"ok\"", 0), 0u) << xml;
            for (const char* query : queries) {
                const std::string want = answer_status(exact->ask("modelCheck", json_quote(query)));
                const std::string got = answer_status(coarse->ask("modelCheck", json_quote(query)));
                won += want == "T" ? 1 : 0;
                lost += want == "F" ? 1 : 0;
                if (got != want)
                    failures << "store " << store << ", seed " << seed << ", " << query << ": " << got
                             << " on coarse zones, " << want << " on maximal bounds\n"
                             << xml << "\n";
            }
        }
    }
    EXPECT_TRUE(failures.str().empty()) << failures.str().substr(0, 6000);
    // Not trivial: both verdicts come often.
    EXPECT_GT(won, models / 2);
    EXPECT_GT(lost, models / 2);
}

// Each won reachability game's kept strategy leads every play to the goal in
// the search under it, whatever the extrapolation it was won and is checked
// with: that search keeps every constant the strategy's regions read. (The LU
// option answers only "maybe" here, and without extrapolation a game whose
// clocks grow for ever does not end.)
TEST(CoarseZones, KeptReachabilityStrategiesReachTheGoalUnderEveryExtrapolation)
{
    const char* const games[] = {"control: A<> goal == 1", "control: A[ bad == 0 U goal == 1 ]"};
#ifdef VELMOR_SANITIZED
    constexpr int models = 25;
#else
    constexpr int models = 120;
#endif
    std::ostringstream failures;
    int won = 0;
    for (int store : {0, 1}) {
        for (int extrapolation : {0, 2, 3}) {
            const std::string option = "--extrapolation " + std::to_string(extrapolation);
            auto keeping = engineWith(store, option);
            for (uint64_t seed = 7100; seed < 7100 + models; ++seed) {
                // Half the games seldom reset a clock: the clocks then stay
                // tied together, and the strategy's regions read the ties.
                const std::string xml = generateClocks(seed, seed % 2 == 0 ? 50 : 10);
                const std::string loaded = load(*keeping, xml);
                ASSERT_EQ(loaded.rfind("{\"res\":\"ok\"", 0), 0u) << option << ": " << loaded << "\n" << xml;
                for (const char* game : games) {
                    const std::string kept = std::string("strategy S = ") + game;
                    if (answer_status(keeping->ask("modelCheck", json_quote(kept))) != "T") continue;
                    ++won;
                    for (const auto& [query, want] :
                         {std::pair{"A<> goal == 1 under S", "T"}, std::pair{"E[] goal == 0 under S", "F"}}) {
                        const std::string got = answer_status(keeping->ask("modelCheck", json_quote(query)));
                        if (got != want)
                            failures << "store " << store << ", seed " << seed << ", " << game << ", " << option
                                     << ": " << query << " is " << got << "\n"
                                     << xml << "\n";
                    }
                }
            }
        }
    }
    EXPECT_TRUE(failures.str().empty()) << failures.str().substr(0, 6000);
    // Not trivial: games are won in every run's share of seeds.
    EXPECT_GT(won, models / 2);
}

// Pending alarms whose order the controller's one repair at a time must
// respect: coarse zones forget that order and fragment, and the game is
// solved again on maximal bounds, with the same verdicts.
TEST(CoarseZones, AlarmsThatFragmentCoarseZonesAreSolvedOnMaximalBounds)
{
    const char* const queries[] = {"control: A<> fixed == N", "control: A[] forall (i : id_t) !Plant(i).Broken"};
    for (int store : {0, 1}) {
        auto coarse = coarseEngine(store);
        const std::string xml = velmor::test::read_file(velmor::test::model_path("game_alarms.xml"));
        ASSERT_EQ(load(*coarse, xml).rfind("{\"res\":\"ok\"", 0), 0u);
        for (const char* query : queries)
            EXPECT_EQ(answer_status(coarse->ask("modelCheck", json_quote(query))), "T") << store << " " << query;
    }
}

}  // namespace

namespace {

// A graph kept from a game on coarse zones is not where a kept strategy is
// won: the game after it starts afresh and keeps what a fresh session keeps.
TEST(CoarseZones, AStrategyIsNeverWonOnAGraphKeptFromCoarseZones)
{
    const std::string query = "control: A<> P.G";
    auto strategyAfter = [&](const char* first) {
        velmor::test::e2e_session session("game_loop.xml");
        EXPECT_EQ(session.ask("setOptions", json_quote("--reuse-statespace --generate-strategy -1")),
                  R"({"res":"ok","info":""})");
        if (*first != '\0') {
            EXPECT_EQ(answer_status(session.ask("modelCheck", json_quote(first))), "T");
        }
        EXPECT_EQ(answer_status(session.ask("modelCheck", json_quote("strategy S = " + query))), "T");
        return session.ask("getStrategyJson", "\"S\"");
    };
    const std::string fresh = strategyAfter("");
    EXPECT_NE(fresh.find("(1<=x && 1<=y && x<=2 && y-x<1)"), std::string::npos) << fresh;
    EXPECT_EQ(strategyAfter(query.c_str()), fresh);
}

}  // namespace
