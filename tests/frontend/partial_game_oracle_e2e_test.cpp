// Partial-observation games generated at random, solved by the engine and by
// an independent solver written here: a subset construction over knowledge
// sets of the untimed game.
//
// The games: two or three processes of two or three locations, one or two
// integers in [0, 2], edges with a guard and an update on the integers, each
// owned by the controller (an action a, b or c) or by the opponent. A second
// form adds a clock x that only forces progress: every location has the
// invariant x <= 1 and every edge resets x.
//
// The rule both solvers follow: the controller sees the observables and the
// objective, picks an action for its knowledge set and plays it whenever it
// is enabled, until the observation changes; the opponent moves whenever it
// likes, also at the same instant. Where the chosen action is not enabled
// the play may stay for ever (time passes, or with the clock the time lock
// at x = 1 when the opponent has no move: otherwise the invariant forces it
// to move). Time diverging inside one observation loses a reachability game
// and is safe; a time lock loses both. Edges without an action name are named SKIP, and SKIP is a
// choice too: under it the controller never moves. A play that stays in one observation for ever, by such a stay or
// by a cycle of moves, loses a reachability game.
//
// Besides agreeing with the oracle, the engine must never turn T into F when
// an observable is added, and full observation must never win a game that
// the plain (full-information) game loses.

#include "e2e_session.h"
#include "engine_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using velmor::test::answer_status;
using velmor::test::engine_process;
using velmor::test::json_quote;
using velmor::test::started_engine;

namespace {

/// The action of the edges without a name.
constexpr int skip = 3;

struct GenEdge {
    int process, source, target;
    int guardVar = -1, guardValue = 0;
    bool guardEqual = true;
    int updateVar = -1, updateValue = 0;
    int action = -1;  // -1: the opponent's
};

/// A predicate over a state: process p in location l, or variable v == c.
struct Atom {
    bool location;
    int index, value;
};

struct Game {
    int processes = 2, locations = 2, variables = 1;
    bool clock = false;
    std::vector<GenEdge> edges;
    std::vector<int> actions;  // the action numbers used
    std::vector<Atom> observables;
    Atom extra{};              // one more observable
    Atom goal{};
};

using State = std::vector<int>;  // locations, then variables

bool holds(const Game& g, const Atom& a, const State& s)
{
    return a.location ? s[static_cast<size_t>(a.index)] == a.value
                      : s[static_cast<size_t>(g.processes + a.index)] == a.value;
}

bool enabled(const Game& g, const GenEdge& e, const State& s)
{
    if (s[static_cast<size_t>(e.process)] != e.source) return false;
    if (e.guardVar < 0) return true;
    const bool equal = s[static_cast<size_t>(g.processes + e.guardVar)] == e.guardValue;
    return equal == e.guardEqual;
}

State apply(const Game& g, const GenEdge& e, State s)
{
    s[static_cast<size_t>(e.process)] = e.target;
    if (e.updateVar >= 0) s[static_cast<size_t>(g.processes + e.updateVar)] = e.updateValue;
    return s;
}

// ---- the oracle -------------------------------------------------------------------------

class Oracle {
public:
    Oracle(const Game& g, const std::vector<Atom>& observables, bool reach)
        : g(g), observables(observables), reach(reach)
    {
    }

    bool solve()
    {
        State init(static_cast<size_t>(g.processes + g.variables), 0);
        const int root = knowledge({init});
        for (size_t k = 0; k < sets.size(); ++k) expand(static_cast<int>(k));
        // Least fixpoint of the controller's wins (reach) or the opponent's (safety).
        std::vector<char> decided(sets.size(), 0);
        for (size_t k = 0; k < sets.size(); ++k) decided[k] = goalOf(sets[k]) ? 1 : 0;
        for (bool changed = true; changed;) {
            changed = false;
            for (size_t k = 0; k < sets.size(); ++k) {
                if (decided[k] != 0) continue;
                bool now = reach ? false : true;
                for (const Choice& c : choices[k]) {
                    if (reach) {
                        bool all = !c.stays;
                        for (int t : c.next) all = all && decided[static_cast<size_t>(t)] != 0;
                        now = now || all;
                    } else {
                        bool some = c.locks;
                        for (int t : c.next) some = some || decided[static_cast<size_t>(t)] != 0;
                        now = now && some;
                    }
                }
                if (now) {
                    decided[k] = 1;
                    changed = true;
                }
            }
        }
        return reach ? decided[static_cast<size_t>(root)] != 0 : decided[static_cast<size_t>(root)] == 0;
    }

private:
    struct Choice {
        bool stays = false;  // some play stays in the observation for ever
        bool locks = false;  // some play ends in a time lock
        std::vector<int> next;
    };

    uint32_t observation(const State& s) const
    {
        uint32_t bits = holds(g, g.goal, s) ? 1u : 0u;
        for (size_t i = 0; i < observables.size(); ++i)
            if (holds(g, observables[i], s)) bits |= 2u << i;
        return bits;
    }
    bool goalOf(const std::vector<State>& set) const { return holds(g, g.goal, set.front()); }

    int knowledge(std::vector<State> set)
    {
        std::sort(set.begin(), set.end());
        set.erase(std::unique(set.begin(), set.end()), set.end());
        auto [it, made] = ids.emplace(set, static_cast<int>(sets.size()));
        if (made) {
            sets.push_back(set);
            choices.emplace_back();
        }
        return it->second;
    }

    void expand(int k)
    {
        if (goalOf(sets[static_cast<size_t>(k)])) return;  // decided by its observation
        const std::vector<State> members = sets[static_cast<size_t>(k)];
        const uint32_t o = observation(members.front());
        for (int action : g.actions) {
            Choice choice;
            std::map<State, std::vector<State>> moves;  // closure state -> same-class successors
            std::map<uint32_t, std::vector<State>> exits;
            std::vector<State> todo = members;
            std::set<State> seen(members.begin(), members.end());
            while (!todo.empty()) {
                const State s = todo.back();
                todo.pop_back();
                std::vector<State>& out = moves[s];
                bool controllerMoves = false, opponentMoves = false;
                for (const GenEdge& e : g.edges) {
                    if (!enabled(g, e, s)) continue;
                    if (e.action >= 0 && e.action != action) continue;
                    (e.action >= 0 ? controllerMoves : opponentMoves) = true;
                    const State t = apply(g, e, s);
                    const uint32_t ot = observation(t);
                    if (ot != o) {
                        exits[ot].push_back(t);
                        continue;
                    }
                    out.push_back(t);
                    if (seen.insert(t).second) todo.push_back(t);
                }
                if (!controllerMoves && (!g.clock || !opponentMoves)) {
                    choice.stays = true;
                    choice.locks = choice.locks || g.clock;
                }
            }
            if (!choice.stays) choice.stays = hasCycle(moves);
            for (auto& [ot, states] : exits) choice.next.push_back(knowledge(states));
            choices[static_cast<size_t>(k)].push_back(std::move(choice));
        }
    }

    static bool hasCycle(const std::map<State, std::vector<State>>& moves)
    {
        std::map<State, int> colour;  // 1 on the path, 2 done
        for (const auto& [root, out] : moves) {
            if (colour[root] != 0) continue;
            std::vector<std::pair<State, size_t>> path{{root, 0}};
            colour[root] = 1;
            while (!path.empty()) {
                auto& [s, next] = path.back();
                const std::vector<State>& succ = moves.at(s);
                if (next == succ.size()) {
                    colour[s] = 2;
                    path.pop_back();
                    continue;
                }
                const State t = succ[next++];
                if (colour[t] == 1) return true;
                if (colour[t] == 0) {
                    colour[t] = 1;
                    path.push_back({t, 0});
                }
            }
        }
        return false;
    }

    const Game& g;
    std::vector<Atom> observables;
    bool reach;
    std::map<std::vector<State>, int> ids;
    std::vector<std::vector<State>> sets;
    std::vector<std::vector<Choice>> choices;
};

// ---- generation and the model text ------------------------------------------------------

Atom randomAtom(std::mt19937& rng, const Game& g)
{
    Atom a;
    a.location = std::uniform_int_distribution<int>(0, 1)(rng) == 0;
    a.index = std::uniform_int_distribution<int>(0, (a.location ? g.processes : g.variables) - 1)(rng);
    a.value = std::uniform_int_distribution<int>(0, (a.location ? g.locations : 3) - 1)(rng);
    return a;
}

Game generate(std::mt19937& rng, bool clock)
{
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Game g;
    g.clock = clock;
    g.processes = pick(2, 3);
    g.locations = pick(2, 3);
    g.variables = pick(1, 2);
    const int actionCount = pick(2, 3);
    std::set<int> used;
    const int edgeCount = pick(4, 7);
    for (int i = 0; i < edgeCount; ++i) {
        GenEdge e;
        e.process = pick(0, g.processes - 1);
        e.source = pick(0, g.locations - 1);
        e.target = pick(0, g.locations - 1);
        if (pick(0, 2) != 0) {
            e.guardVar = pick(0, g.variables - 1);
            e.guardValue = pick(0, 2);
            e.guardEqual = pick(0, 2) != 0;
        }
        if (pick(0, 2) != 0) {
            e.updateVar = pick(0, g.variables - 1);
            e.updateValue = pick(0, 2);
        }
        if (i == 0 || pick(0, 1) == 0) {
            e.action = pick(0, actionCount - 1);
            used.insert(e.action);
        }
        g.edges.push_back(e);
    }
    // An edge without an action name is named SKIP: the opponent's edges
    // give the controller that one more choice, under which it never moves.
    for (const GenEdge& e : g.edges)
        if (e.action < 0) used.insert(skip);
    g.actions.assign(used.begin(), used.end());
    const int observed = pick(0, 2);
    for (int i = 0; i < observed; ++i) g.observables.push_back(randomAtom(rng, g));
    g.extra = randomAtom(rng, g);
    g.goal = randomAtom(rng, g);
    return g;
}

std::string atomText(const Atom& a)
{
    return a.location ? "P" + std::to_string(a.index) + ".L" + std::to_string(a.value)
                      : "v" + std::to_string(a.index) + " == " + std::to_string(a.value);
}

std::string modelText(const Game& g)
{
    std::ostringstream m;
    m << "<?xml version=\"1.0\" encoding=\"utf-8\"?><nta><declaration>";
    for (int v = 0; v < g.variables; ++v) m << "int[0,2] v" << v << ";";
    if (g.clock) m << "clock x;";
    m << "</declaration>";
    static const char* names[] = {"a", "b", "c"};
    for (int p = 0; p < g.processes; ++p) {
        m << "<template><name>P" << p << "</name>";
        for (int l = 0; l < g.locations; ++l) {
            m << "<location id=\"p" << p << "l" << l << "\"><name>L" << l << "</name>";
            if (g.clock) m << "<label kind=\"invariant\">x &lt;= 1</label>";
            m << "</location>";
        }
        m << "<init ref=\"p" << p << "l0\"/>";
        for (const GenEdge& e : g.edges) {
            if (e.process != p) continue;
            m << "<transition";
            if (e.action >= 0) m << " action=\"" << names[e.action] << "\"";
            else m << " controllable=\"false\"";
            m << "><source ref=\"p" << p << "l" << e.source << "\"/><target ref=\"p" << p << "l" << e.target << "\"/>";
            if (e.guardVar >= 0)
                m << "<label kind=\"guard\">v" << e.guardVar << (e.guardEqual ? " == " : " != ") << e.guardValue
                  << "</label>";
            std::string update;
            if (e.updateVar >= 0) update = "v" + std::to_string(e.updateVar) + " = " + std::to_string(e.updateValue);
            if (g.clock) update += std::string(update.empty() ? "" : ", ") + "x = 0";
            if (!update.empty()) m << "<label kind=\"assignment\">" << update << "</label>";
            m << "</transition>";
        }
        m << "</template>";
    }
    m << "<system>system ";
    for (int p = 0; p < g.processes; ++p) m << (p == 0 ? "" : ", ") << "P" << p;
    m << ";</system></nta>";
    return m.str();
}

std::string query(const std::vector<Atom>& observables, const Atom& goal, bool reach)
{
    std::string q = "{ ";
    for (size_t i = 0; i < observables.size(); ++i) q += (i == 0 ? "" : ", ") + atomText(observables[i]);
    q += " } control: ";
    return q + (reach ? "A<> " + atomText(goal) : "A[] !(" + atomText(goal) + ")");
}

std::string answer(engine_process& engine)
{
    auto value = engine.read_value();
    return value ? *value : std::string("<no answer>");
}

std::string ask(engine_process& engine, const std::string& cmd, const std::string& args)
{
    engine.request(cmd, args);
    return answer(engine);
}

class GeneratedPartialGames : public testing::TestWithParam<bool> {};

TEST_P(GeneratedPartialGames, AgreeWithTheKnowledgeSetOracle)
{
    const bool clock = GetParam();
    std::mt19937 rng(clock ? 4711u : 1234u);
    auto engine = started_engine();
    int compared = 0, won = 0;
    const int games = 100;
    for (int n = 0; n < games; ++n) {
        const Game g = generate(rng, clock);
        const std::string model = modelText(g);
        ASSERT_EQ(ask(*engine, "newXMLSystem3", model).rfind("{\"res\":\"ok\"", 0), 0u) << model;
        const std::string options = "--priority-order " + std::to_string(n % 5);
        ASSERT_EQ(ask(*engine, "setOptions", options), R"({"res":"ok","info":""})");
        std::vector<Atom> more = g.observables;
        more.push_back(g.extra);
        for (bool reach : {true, false}) {
            const std::string q = query(g.observables, g.goal, reach);
            const std::string expected = Oracle(g, g.observables, reach).solve() ? "T" : "F";
            const std::string got = answer_status(ask(*engine, "modelCheck", q));
            ASSERT_EQ(got, expected) << "game " << n << ": " << q << "\n" << model;
            ++compared;
            won += got == "T" ? 1 : 0;
            // Seeing more never loses a game won with less.
            const std::string q2 = query(more, g.goal, reach);
            const std::string got2 = answer_status(ask(*engine, "modelCheck", q2));
            ASSERT_EQ(got2, Oracle(g, more, reach).solve() ? "T" : "F") << "game " << n << ": " << q2 << "\n" << model;
            ++compared;
            if (got == "T") {
                EXPECT_EQ(got2, "T") << "game " << n << ": " << q2 << "\n" << model;
            }
        }
    }
    // Both verdicts occur, or the comparison proves little.
    EXPECT_GT(won, compared / 10);
    EXPECT_LT(won, compared - compared / 10);
    std::cout << "[ oracle   ] " << compared << " verdicts of " << games << " games agreed, " << won << " T\n";
}

INSTANTIATE_TEST_SUITE_P(PartialObservation, GeneratedPartialGames, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "WithProgressClock" : "Untimed");
                         });

TEST(GeneratedPartialGames, FullObservationNeverBeatsThePlainGame)
{
    std::mt19937 rng(99u);
    auto engine = started_engine();
    for (int n = 0; n < 60; ++n) {
        const Game g = generate(rng, false);
        const std::string model = modelText(g);
        ASSERT_EQ(ask(*engine, "newXMLSystem3", model).rfind("{\"res\":\"ok\"", 0), 0u) << model;
        std::vector<Atom> all;
        for (int p = 0; p < g.processes; ++p)
            for (int l = 0; l < g.locations; ++l) all.push_back({true, p, l});
        for (int v = 0; v < g.variables; ++v)
            for (int c = 0; c < 3; ++c) all.push_back({false, v, c});
        for (bool reach : {true, false}) {
            const std::string seen = answer_status(ask(*engine, "modelCheck", query(all, g.goal, reach)));
            const std::string plain = "control: " + std::string(reach ? "A<> " + atomText(g.goal)
                                                                        : "A[] !(" + atomText(g.goal) + ")");
            const std::string full = answer_status(ask(*engine, "modelCheck", plain));
            ASSERT_TRUE(seen == "T" || seen == "F") << seen;
            if (seen == "T") {
                EXPECT_EQ(full, "T") << "game " << n << ": " << plain << "\n" << model;
            }
        }
    }
}

}  // namespace
