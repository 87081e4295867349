// Games that keep no strategy run on zones that forget the lower bounds no
// upper bound reads, and start again on maximal bounds when those zones make
// their winning parts fragment. Their verdicts must be the exact ones: on the
// generated one-clock games against the region solver (region_game_oracle.h),
// and on generated games of several clocks, read mostly through lower-bound
// guards, with invariants, shared counters and opponent moves, against the
// same game solved while it keeps a strategy (maximal bounds throughout).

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

/// An engine for one strategy store whose games keep no strategy (coarse zones) or keep one.
std::unique_ptr<store_engine> engineFor(int store, bool keepStrategy)
{
    auto engine = std::make_unique<store_engine>(store);
    const std::string option = keepStrategy ? "--generate-strategy 0" : "--generate-strategy -1";
    EXPECT_EQ(engine->ask("setOptions", json_quote(option)), R"({"res":"ok","info":""})");
    return engine;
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
    auto engine = engineFor(0, false);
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
/// `bad`, some controller moves set `goal`.
std::string generateClocks(uint64_t seed)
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
            if (chance(50)) update = "x = 0";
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
                                   "control: A[ bad == 0 U goal == 1 ]"};
#ifdef VELMOR_SANITIZED
    constexpr int models = 40;
#else
    constexpr int models = 250;
#endif
    std::ostringstream failures;
    int won = 0, lost = 0;
    for (int store : {0, 1}) {
        auto coarse = engineFor(store, false);
        auto exact = engineFor(store, true);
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

// Pending alarms whose order the controller's one repair at a time must
// respect: coarse zones forget that order and fragment, and the game is
// solved again on maximal bounds, with the same verdicts.
TEST(CoarseZones, AlarmsThatFragmentCoarseZonesAreSolvedOnMaximalBounds)
{
    const char* const queries[] = {"control: A<> fixed == N", "control: A[] forall (i : id_t) !Plant(i).Broken"};
    for (int store : {0, 1}) {
        auto coarse = engineFor(store, false);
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
