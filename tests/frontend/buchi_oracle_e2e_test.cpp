// Büchi games through the engine binary against a plain solver of our own on
// generated games without clocks: one process whose locations are joined by
// controllable and uncontrollable edges, a goal set g and a set p of
// locations that must hold always.
//
// Without clocks or invariants time may always pass, so the opponent can stay
// put and may move at any time: the controller forces the next location into
// a set Y from a location of p when some controllable edge leads into Y and
// every uncontrollable edge does too. A goal is met by a move into it, or held
// by waiting in it for ever (the opponent may still move, into Y); time
// passing, no loop of the controller's own can meet it in no time. The
// controller wins from the states of the least fixpoint X = force(G ∪ X) for
// the greatest G = goals ∩ X(G): the nested fixpoint of Büchi games, computed
// here round by round over the explicit graph.

#include "e2e_session.h"
#include "engine_process.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using velmor::test::engine_process;

namespace {

struct GameEdge {
    int source;
    int target;
    bool controllable;
};

struct Game {
    int locations = 0;
    std::vector<GameEdge> edges;
    std::vector<bool> goal;
    std::vector<bool> always;  // p
    bool withP = false;

    std::string xml() const
    {
        std::ostringstream out;
        out << "<?xml version=\"1.0\" encoding=\"utf-8\"?><nta><declaration></declaration><template><name>P</name>";
        for (int l = 0; l < locations; ++l) out << "<location id=\"l" << l << "\"><name>L" << l << "</name></location>";
        out << "<init ref=\"l0\"/>";
        for (const GameEdge& e : edges) {
            out << "<transition" << (e.controllable ? "" : " controllable=\"false\"") << "><source ref=\"l" << e.source
                << "\"/><target ref=\"l" << e.target << "\"/></transition>";
        }
        out << "</template><system>system P;</system></nta>";
        return out.str();
    }

    static std::string anyOf(const std::vector<bool>& set)
    {
        std::string out;
        for (size_t l = 0; l < set.size(); ++l)
            if (set[l]) out += (out.empty() ? "P.L" : " || P.L") + std::to_string(l);
        return out.empty() ? "false" : "(" + out + ")";
    }

    std::string query() const
    {
        std::string p = "true";
        if (withP) {
            std::vector<bool> outside(always.size());
            for (size_t l = 0; l < always.size(); ++l) outside[l] = !always[l];
            p = "!" + anyOf(outside);
        }
        return "control: A[] (" + p + " && A<> " + anyOf(goal) + ")";
    }

    /// The states from which the controller forces the next location into y,
    /// or waits for ever in a goal of g while every opponent's move leads into y.
    std::vector<bool> force(const std::vector<bool>& y, const std::vector<bool>& g) const
    {
        std::vector<bool> someMove(static_cast<size_t>(locations), false);
        std::vector<bool> escape(static_cast<size_t>(locations), false);
        for (const GameEdge& e : edges) {
            const bool into = y[static_cast<size_t>(e.target)];
            if (e.controllable && into) someMove[static_cast<size_t>(e.source)] = true;
            if (!e.controllable && !into) escape[static_cast<size_t>(e.source)] = true;
        }
        std::vector<bool> out(static_cast<size_t>(locations));
        for (size_t l = 0; l < out.size(); ++l) out[l] = always[l] && (someMove[l] || g[l]) && !escape[l];
        return out;
    }

    /// The states that force a visit to g after at least one move, or hold one.
    std::vector<bool> attractor(const std::vector<bool>& g) const
    {
        std::vector<bool> x(static_cast<size_t>(locations), false);
        while (true) {
            std::vector<bool> y(x.size());
            for (size_t l = 0; l < y.size(); ++l) y[l] = g[l] || x[l];
            std::vector<bool> next = force(y, g);
            if (next == x) return x;
            x = next;
        }
    }

    /// The verdict and the number of attractor rounds it took.
    std::pair<bool, int> solve() const
    {
        std::vector<bool> g(static_cast<size_t>(locations));
        for (size_t l = 0; l < g.size(); ++l) g[l] = goal[l] && always[l];
        int rounds = 0;
        while (true) {
            ++rounds;
            const std::vector<bool> w = attractor(g);
            std::vector<bool> kept(g.size());
            for (size_t l = 0; l < g.size(); ++l) kept[l] = g[l] && w[l];
            if (kept == g) return {w[0], rounds};
            g = kept;
        }
    }
};

Game generate(std::mt19937& rng)
{
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Game game;
    game.locations = uniform(2, 7);
    const size_t n = static_cast<size_t>(game.locations);
    for (int l = 0; l < game.locations; ++l) {
        const int out = uniform(0, 3) + uniform(0, 1);
        for (int k = 0; k < out; ++k) game.edges.push_back({l, uniform(0, game.locations - 1), uniform(0, 3) != 0});
    }
    game.goal.resize(n);
    game.always.assign(n, true);
    for (size_t l = 0; l < n; ++l) game.goal[l] = uniform(0, 1) == 0;
    game.withP = uniform(0, 1) == 0;
    if (game.withP)
        for (size_t l = 1; l < n; ++l) game.always[l] = uniform(0, 4) != 0;
    return game;
}

std::string status(const std::string& answer)
{
    std::smatch s;
    return std::regex_search(answer, s, std::regex(R"x("status":"([A-Z])")x")) ? s[1].str() : "?";
}

}  // namespace

TEST(BuchiOracleE2E, GeneratedGamesGetTheVerdictsOfTheNestedFixpoint)
{
    // The engine is many times slower under the sanitizers.
#ifdef VELMOR_SANITIZED
    constexpr int games = 60;
#else
    constexpr int games = 400;
#endif
    // Each game under one of these option sets: the default search, one
    // queue without a strategy, both federations propagated at once.
    const char* const options[] = {
        "--priority-order 0 --generate-strategy 2 --statespace-consumption 1 --strategy-store 0",
        "--priority-order 1 --generate-strategy -1 --statespace-consumption 1 --strategy-store 0",
        "--priority-order 0 --generate-strategy 2 --statespace-consumption 0 --strategy-store 1"};
    std::mt19937 rng(20261213);
    engine_process engine(VELMOR_ENGINE_PATH);
    engine.read_line();
    int won = 0, lost = 0, wonAfterRounds = 0, lostAfterRounds = 0;
    for (int k = 0; k < games; ++k) {
        const Game game = generate(rng);
        const std::string model = game.xml();
        engine.request("setOptions", options[k % 3]);
        ASSERT_EQ(engine.read_value().value_or(""), R"({"res":"ok","info":""})");
        engine.request("newXMLSystem3", model);
        const std::string loaded = engine.read_value().value_or("");
        ASSERT_EQ(loaded.rfind("{\"res\":\"ok\"", 0), 0u) << loaded.substr(0, 300) << "\n" << model;
        const bool kept = k % 3 != 1;
        engine.request("modelCheck", (kept ? "strategy S = " : "") + game.query());
        const std::string answer = engine.read_value().value_or("<no answer>");
        const auto [verdict, rounds] = game.solve();
        const std::string where = "game " + std::to_string(k) + " (" + std::to_string(rounds) + " rounds), options " +
                                  options[k % 3] + ": " + game.query() + "\n" + model;
        EXPECT_EQ(status(answer), verdict ? "T" : "F") << where << "\n" << answer;
        (verdict ? won : lost) += 1;
        if (rounds > 1) (verdict ? wonAfterRounds : lostAfterRounds) += 1;
        if (!kept || !verdict || status(answer) != "T") continue;
        // The kept strategy, by the engine's own search under it: every play
        // meets a goal again and again, and none leaves p.
        engine.request("modelCheck", "true --> " + Game::anyOf(game.goal) + " under S");
        EXPECT_EQ(status(engine.read_value().value_or("")), "T") << "goals not met again under S, " << where;
        if (game.withP) {
            std::vector<bool> outside(game.always.size());
            for (size_t l = 0; l < outside.size(); ++l) outside[l] = !game.always[l];
            engine.request("modelCheck", "E<> " + Game::anyOf(outside) + " under S");
            EXPECT_EQ(status(engine.read_value().value_or("")), "F") << "p left under S, " << where;
        }
    }
    // The generated games are not trivial: both verdicts, after several rounds too.
    EXPECT_GT(won, games / 10);
    EXPECT_GT(lost, games / 10);
    EXPECT_GT(wonAfterRounds, games / 50);
    EXPECT_GT(lostAfterRounds, games / 50);
    std::cout << "[ games    ] " << games << " generated Büchi games: " << won << " won (" << wonAfterRounds
              << " after further rounds), " << lost << " lost (" << lostAfterRounds << " after further rounds)\n";
}
