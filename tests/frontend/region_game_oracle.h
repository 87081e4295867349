#pragma once
// Small one-clock timed games made from a seed, an independent solver for them
// over clock regions, and a reader for the strategies the engine prints, so a
// test can check every play a printed strategy allows against the exact
// winning states.
//
// Regions of the clock x with the largest constant M are numbered
//   0: x == 0, 1: 0 < x < 1, 2: x == 1, ..., 2M: x == M, 2M + 1: x > M.
// A point region 2k is x == k, an open one 2k + 1 lies between k and k + 1.
//
// The game rules the solver follows are the engine's:
// - an edge is enabled in a region when its guard holds there and the target's
//   invariant holds after the update;
// - time passes from a region to the next one only while the source invariant
//   allows it; x > M lets time pass for ever;
// - the environment may move whenever one of its edges is enabled, also at the
//   very instant the controller moves (a tie goes to the environment);
// - where time cannot pass (the border of an invariant), the controller has to
//   take one of its enabled edges when it has any; the environment has to move
//   only when the controller has none; nothing enabled is a time-lock;
// - a reachability play that never reaches the goal (time-lock, staying for
//   ever, an endless loop) is lost; a safety play is won as long as it never
//   enters the bad location, time-locks included; an until play is a
//   reachability play that must not enter the bad location first;
// - a Büchi play must keep out of the bad location and meet the goal again and
//   again: by a move into a goal state, by letting time pass into one from a
//   state outside the goals, or by staying in one while time passes for ever
//   (held); and the controller must not meet it only by a loop of its own
//   moves that takes no time: between two meetings time passes or the
//   opponent moves (see solve_buchi).
//
// A strategy lets time pass only where it waits, and takes a move where its
// region is entered (the opponent may move first): a play goes from region r
// to r + 1 only where the strategy waits in r, and stops in r + 1 unless it
// waits there too.

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace velmor::test::regions {

constexpr int kMaxConstant = 4;
constexpr int kRegions = 2 * kMaxConstant + 2;
constexpr int kLastRegion = kRegions - 1;

using region_set = std::bitset<kRegions>;

// within: bound < x < bound + 1, an open interval between two points (bound < M).
enum class op { none, ge, le, eq, gt, lt, within };

struct constraint {
    op relation = op::none;
    int bound = 0;
};

/// Whether `c` holds on every point of region `r` (a region never straddles an integer bound <= M).
inline bool holds(constraint c, int r)
{
    if (c.relation == op::none) return true;
    if (c.relation == op::within) return r == 2 * c.bound + 1;
    if (r == kLastRegion) return c.relation == op::ge || c.relation == op::gt;
    const bool point = r % 2 == 0;
    const int k = r / 2;  // the point, or the lower end of the open interval
    if (point) {
        switch (c.relation) {
        case op::ge: return k >= c.bound;
        case op::le: return k <= c.bound;
        case op::eq: return k == c.bound;
        case op::gt: return k > c.bound;
        case op::lt: return k < c.bound;
        case op::none:
        case op::within: return true;
        }
    }
    switch (c.relation) {
    case op::ge:
    case op::gt: return k >= c.bound;
    case op::le:
    case op::lt: return k + 1 <= c.bound;
    case op::eq: return false;
    case op::none:
    case op::within: return true;
    }
    return true;
}

inline std::string region_text(int r)
{
    if (r == kLastRegion) return "x>" + std::to_string(kMaxConstant);
    if (r % 2 == 0) return "x==" + std::to_string(r / 2);
    return std::to_string(r / 2) + "<x<" + std::to_string(r / 2 + 1);
}

inline std::string regions_text(const region_set& set)
{
    std::string out;
    for (int r = 0; r < kRegions; ++r)
        if (set[r]) out += (out.empty() ? "" : ", ") + region_text(r);
    return "{" + out + "}";
}

struct edge {
    int source = 0;
    int target = 0;
    constraint guard;
    bool controllable = true;
    bool reset = false;
};

enum class objective { reach_goal, avoid_bad, until_goal, buchi_goal, buchi_not_bad };

/// A Büchi objective: buchi_goal's goals are below; buchi_not_bad's are every
/// point out of Bad (the goals hold wherever the play may go on).
inline bool is_buchi(objective o) { return o == objective::buchi_goal || o == objective::buchi_not_bad; }

/// The Büchi goal holds in Goal, and in A (location 0) while x > this.
constexpr int kBuchiClockGoal = 2;

/// One process P over one clock x. Location 0 is initial; `goal` and `bad` are
/// locations too (reachability, safety, until and Büchi objectives on the same model).
struct game {
    uint64_t seed = 0;
    std::vector<std::string> names;
    std::vector<int> invariant;  // -1: none, else x <= bound
    std::vector<edge> edges;
    int goal = 0;
    int bad = 0;

    int locations() const { return static_cast<int>(names.size()); }
    bool allows(int location, int r) const
    {
        return invariant[location] < 0 || holds({op::le, invariant[location]}, r);
    }
    bool enabled(const edge& e, int r) const
    {
        return allows(e.source, r) && holds(e.guard, r) && allows(e.target, e.reset ? 0 : r);
    }
    /// Time can leave region `r` of `location` (for x > M it stays there for ever).
    bool can_delay(int location, int r) const { return r == kLastRegion || allows(location, r + 1); }
    int index_of(const std::string& name) const
    {
        for (int l = 0; l < locations(); ++l)
            if (names[l] == name) return l;
        return -1;
    }
    /// The objective's goal holds in region r of location l (inside its invariant).
    bool goal_at(objective o, int l, int r) const
    {
        if (!allows(l, r)) return false;
        if (o == objective::buchi_goal) return l == goal || (l == 0 && holds({op::gt, kBuchiClockGoal}, r));
        if (o == objective::buchi_not_bad) return l != bad;
        return l == goal;
    }
    /// The objective forbids the location.
    bool bad_at(objective o, int l) const { return o != objective::reach_goal && l == bad; }
};

/// Names the `plain` locations A, B, C (up to three) and then Goal and Bad,
/// and makes the last two the game's goal and bad locations.
inline void name_locations(game& g, int plain)
{
    static const char* const plainNames[] = {"A", "B", "C"};
    for (int l = 0; l < plain; ++l) g.names.push_back(plainNames[l]);
    g.goal = plain;
    g.bad = plain + 1;
    g.names.push_back("Goal");
    g.names.push_back("Bad");
}

/// A game drawn from `seed`: the initial location A, up to two more plain
/// locations, Goal and Bad; guards (a bound, a point or the open interval
/// between two), invariants and resets at random. At most
/// one edge joins two locations in one direction, so "P.A->P.B" names an edge.
inline game generate(uint64_t seed)
{
    std::mt19937_64 random(seed);
    auto below = [&](uint64_t n) { return static_cast<int>(random() % n); };
    auto chance = [&](int percent) { return below(100) < percent; };
    game g;
    g.seed = seed;
    const int plain = 1 + below(3);
    name_locations(g, plain);
    for (int l = 0; l < g.locations(); ++l)
        g.invariant.push_back(l < plain && chance(40) ? below(kMaxConstant + 1) : -1);
    for (int source = 0; source < g.locations(); ++source) {
        const bool sink = source >= plain;
        const int count = sink ? (chance(25) ? 1 : 0) : 1 + below(4);
        std::vector<bool> used(g.locations(), false);
        const size_t first = g.edges.size();
        for (int k = 0; k < count; ++k) {
            const int target = below(g.locations());
            if (used[target]) continue;
            used[target] = true;
            edge e;
            e.source = source;
            e.target = target;
            e.guard.relation = static_cast<op>(below(7));
            e.guard.bound = below(e.guard.relation == op::within ? kMaxConstant : kMaxConstant + 1);
            e.controllable = chance(55);
            e.reset = chance(30);
            g.edges.push_back(e);
        }
        // Now and then an open interval and the point that ends it, where a
        // strategy may move in one and do something else at the other.
        if (g.edges.size() >= first + 2 && chance(30)) {
            const int k = below(kMaxConstant);
            g.edges[first].guard = {op::within, k};
            g.edges[first + 1].guard = {op::eq, k + below(2)};
        }
    }
    // Now and then two decisions of one location side by side: the move to
    // Goal at a point, and beyond it a loop of the controller's that resets
    // x; the opponent brings the play there from A with x anywhere past 1.
    if (plain >= 2 && chance(25)) {
        const int l = 1 + below(plain - 1), k = 1 + below(kMaxConstant);
        auto edgeOf = [&](int source, int target) -> edge& {
            for (edge& e : g.edges)
                if (e.source == source && e.target == target) return e;
            g.edges.push_back(edge{source, target, {}, true, false});
            return g.edges.back();
        };
        edgeOf(l, g.goal) = edge{l, g.goal, {op::eq, k}, true, false};
        edgeOf(l, l) = edge{l, l, {op::ge, 1}, true, true};
        edgeOf(0, l) = edge{0, l, {op::ge, 1}, false, false};
    }
    return g;
}

inline std::string xml_escape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else out += c;
    }
    return out;
}

inline std::string constraint_text(constraint c)
{
    if (c.relation == op::within)
        return "x > " + std::to_string(c.bound) + " && x < " + std::to_string(c.bound + 1);
    static const char* const ops[] = {"", ">=", "<=", "==", ">", "<"};
    return "x " + std::string(ops[static_cast<int>(c.relation)]) + " " + std::to_string(c.bound);
}

/// The model as the engine reads it; `reversed` lists the edges last first.
inline std::string to_xml(const game& g, bool reversed = false)
{
    std::ostringstream out;
    // t is never used by the model: queries read it to see time pass.
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta>\n\t<declaration>// seed " << g.seed
        << "\nclock x, t;</declaration>\n\t<template>\n\t\t<name>P</name>\n";
    for (int l = 0; l < g.locations(); ++l) {
        out << "\t\t<location id=\"l" << l << "\"><name>" << g.names[l] << "</name>";
        if (g.invariant[l] >= 0)
            out << "<label kind=\"invariant\">" << xml_escape(constraint_text({op::le, g.invariant[l]})) << "</label>";
        out << "</location>\n";
    }
    out << "\t\t<init ref=\"l0\"/>\n";
    std::vector<edge> listed = g.edges;
    if (reversed) std::reverse(listed.begin(), listed.end());
    for (const edge& e : listed) {
        out << "\t\t<transition" << (e.controllable ? "" : " controllable=\"false\"") << "><source ref=\"l" << e.source
            << "\"/><target ref=\"l" << e.target << "\"/>";
        if (e.guard.relation != op::none)
            out << "<label kind=\"guard\">" << xml_escape(constraint_text(e.guard)) << "</label>";
        if (e.reset) out << "<label kind=\"assignment\">x = 0</label>";
        out << "</transition>\n";
    }
    out << "\t</template>\n\t<system>system P;</system>\n</nta>\n";
    return out.str();
}

inline int state_of(int location, int r) { return location * kRegions + r; }

/// A printed strategy as region sets: per location the wait regions and, per
/// edge (index into game::edges), the regions where the strategy takes it.
struct strategy {
    std::vector<region_set> wait;
    std::vector<region_set> move;  // per edge
    std::vector<bool> listed;      // per location: a "State:" block was printed

    region_set allowed(const game& g, int location) const
    {
        region_set all = wait[location];
        for (size_t k = 0; k < g.edges.size(); ++k)
            if (g.edges[k].source == location) all |= move[k];
        return all;
    }
};

/// Whether the controller forces its next step into `good` from region r of
/// location l, by the rules of the header; good(next, byTime) judges an arrival
/// (byTime: by letting time pass). In the last region time passes for ever:
/// `forever` says whether that wins; `timeLock` whether a state where nothing
/// can happen does. `moves` narrows the controller's choices to a strategy's
/// (nullptr: every move and every delay).
template <class Good>
bool forces(const game& g, int l, int r, const strategy* moves, Good good, bool forever, bool timeLock)
{
    bool envSafe = true, envAny = false, ctlAny = false, ctlGood = false;
    for (size_t k = 0; k < g.edges.size(); ++k) {
        const edge& e = g.edges[k];
        if (e.source != l || !g.enabled(e, r)) continue;
        const int next = state_of(e.target, e.reset ? 0 : r);
        if (!e.controllable) {
            envAny = true;
            envSafe = envSafe && good(next, false);
        } else {
            ctlAny = true;
            if (!moves || moves->move[k][r]) ctlGood = ctlGood || good(next, false);
        }
    }
    if (!envSafe) return false;
    if (ctlGood) return true;
    const bool waits = !moves || moves->wait[l][r];
    if (r == kLastRegion) return waits && forever;
    if (g.can_delay(l, r))
        return waits && (!moves || moves->allowed(g, l)[r + 1]) && good(state_of(l, r + 1), true);
    if (ctlAny) return false;  // the controller must move, and loses
    return envAny || timeLock;  // a forced opponent, or a time-lock
}

/// The controller's winning states (indexed by state_of) of `g` for a
/// reachability, safety or until objective: the usual attractor, towards Goal
/// (never through Bad for until) and, for safety, the complement of the
/// environment's attractor towards Bad. `moves` narrows the controller's
/// choices to a strategy's (nullptr: every move).
inline std::vector<bool> solve(const game& g, objective goal, const strategy* moves = nullptr)
{
    const int states = g.locations() * kRegions;
    // Reachability grows the winning set; safety grows the losing one.
    const bool reach = goal != objective::avoid_bad;
    std::vector<bool> grown(states, false);
    for (int r = 0; r < kRegions; ++r) {
        const int target = reach ? g.goal : g.bad;
        if (g.allows(target, r)) grown[state_of(target, r)] = true;
    }
    auto good = [&](int s, bool) { return reach ? bool(grown[s]) : !grown[s]; };
    for (bool changed = true; changed;) {
        changed = false;
        for (int l = 0; l < g.locations(); ++l) {
            if (goal == objective::until_goal && l == g.bad) continue;
            for (int r = 0; r < kRegions; ++r) {
                const int s = state_of(l, r);
                if (grown[s] || !g.allows(l, r)) continue;
                if (forces(g, l, r, moves, good, !reach, !reach) == reach) {
                    grown[s] = true;
                    changed = true;
                }
            }
        }
    }
    std::vector<bool> win(states);
    for (int s = 0; s < states; ++s) win[s] = good(s, false) && g.allows(s / kRegions, s % kRegions);
    return win;
}

struct buchi_solution {
    std::vector<bool> win;    // the states that force meeting the goals again and again
    std::vector<bool> goals;  // the goal states met again and again
    int rounds = 0;
};

/// The Büchi game of `g` (keep out of Bad, meet the goal again and again),
/// round by round. Round k computes A1, the states that force meeting the
/// goals G in at least one step (a move into G, time passing into G from
/// outside it, or staying in G while time passes for ever), and A0 within it,
/// the states that force a step of their own worth time first: time passing,
/// a move of the opponent, or a move into A0. The goals that follow shrink to
/// G ∩ A0; once they stay, A1 is the answer. With `fixedGoals` one round is
/// played towards those goals and its A1 is the answer; `moves` narrows the
/// controller's choices to a strategy's.
inline buchi_solution solve_buchi(const game& g, const strategy* moves = nullptr,
                                  const std::vector<bool>* fixedGoals = nullptr, objective o = objective::buchi_goal)
{
    const int states = g.locations() * kRegions;
    buchi_solution out;
    std::vector<bool> goals(states, false);
    for (int l = 0; l < g.locations(); ++l)
        for (int r = 0; r < kRegions; ++r)
            goals[state_of(l, r)] = !g.bad_at(o, l) && g.goal_at(o, l, r);
    if (fixedGoals != nullptr) goals = *fixedGoals;
    while (true) {
        ++out.rounds;
        std::vector<bool> a1(states, false);
        for (bool changed = true; changed;) {
            changed = false;
            for (int l = 0; l < g.locations(); ++l) {
                if (l == g.bad) continue;
                for (int r = 0; r < kRegions; ++r) {
                    const int s = state_of(l, r);
                    if (a1[s] || !g.allows(l, r)) continue;
                    auto good = [&](int next, bool byTime) { return a1[next] || (goals[next] && !(byTime && goals[s])); };
                    if (forces(g, l, r, moves, good, goals[s], false)) {
                        a1[s] = true;
                        changed = true;
                    }
                }
            }
        }
        if (fixedGoals != nullptr) {
            out.win = a1;
            out.goals = goals;
            return out;
        }
        std::vector<bool> a0(states, false);
        for (bool changed = true; changed;) {
            changed = false;
            for (int s = 0; s < states; ++s) {
                if (a0[s] || !a1[s]) continue;
                const int l = s / kRegions, r = s % kRegions;
                bool worth = r % 2 == 1 || (g.can_delay(l, r) && a1[state_of(l, r + 1)]);  // time passes
                bool ctlAny = false, envAny = false;
                for (const edge& e : g.edges) {
                    if (e.source != l || !g.enabled(e, r)) continue;
                    (e.controllable ? ctlAny : envAny) = true;
                    if (e.controllable && a0[state_of(e.target, e.reset ? 0 : r)]) worth = true;
                }
                if (!g.can_delay(l, r) && r != kLastRegion && !ctlAny && envAny) worth = true;  // the opponent must move
                if (worth) {
                    a0[s] = true;
                    changed = true;
                }
            }
        }
        std::vector<bool> kept(states);
        for (int s = 0; s < states; ++s) kept[s] = goals[s] && a0[s];
        if (kept == goals) {
            out.win = a1;
            out.goals = goals;
            return out;
        }
        goals = kept;
    }
}

// ---- Büchi wins that need time to pass ------------------------------------------------------
//
// The rule: a play on which the controller moves infinitely often counts for
// it only if time diverges on it; a play on which, from some point, only the
// opponent moves is judged by its moves (the goal met again and again, Bad
// never entered); a play that ends in a time-lock is lost. Decided on the
// region game of x and a tick clock t that ticks (t := 0) each time it
// reaches 1, with a bit m: a tick since the goal was last counted. Every step
// of a play that arrives in a goal state (a move into one, time passing into
// or within one) meets the goal; each step gets a priority:
//   4: it meets the goal with m set (m is cleared): a whole time unit has
//      passed since the goal was last counted;
//   3: a move of the controller's that is not that;
//   2: it meets the goal otherwise;
//   1: anything else.
// The controller wins a play when the largest priority met infinitely often
// is even: 4 (the goal again and again while time diverges) or 2 (the goal
// again and again, and the controller moves finitely often). A parity game
// on an explicit graph (controller chooses, opponent answers, each step a node
// of its priority), solved by Zielonka's recursion.

/// Where t stands beside the x-region r: in a point region or beyond M,
/// 0: t == 0, 1: 0 < t < 1; in an open region below M, 0: t == 0, and with
/// 0 < t < 1 the fractional part of x 1: below t, 2: equal to t, 3: above t.
struct tick_state {
    int location = 0;
    int r = 0;
    int t = 0;
    bool m = false;
};

inline int tick_places(int r) { return r % 2 == 1 && r != kLastRegion ? 4 : 2; }

/// The region time passes into next, and whether t ticks on the way.
inline std::pair<std::pair<int, int>, bool> tick_delay(int r, int t)
{
    if (r == kLastRegion) return {{r, t == 0 ? 1 : 0}, t == 1};
    // From a point: beyond M t is just positive; below it, x's fractional
    // part starts equal to t (both were 0) or below it.
    if (r % 2 == 0) return {{r + 1, r + 1 == kLastRegion || t != 0 ? 1 : 2}, false};
    switch (t) {
    case 0: return {{r, 3}, false};
    case 1: return {{r, 0}, true};                 // t reaches 1 first
    case 2: return {{r + 1, 0}, true};             // both reach an integer
    default: return {{r + 1, 1}, false};           // x reaches its integer first
    }
}

class parity_game {
public:
    int add(int priority, bool controller)
    {
        priorities.push_back(priority);
        owners.push_back(controller);
        next.emplace_back();
        return static_cast<int>(priorities.size()) - 1;
    }
    void link(int from, int to) { next[from].push_back(to); }
    /// The nodes the controller (even priorities) wins from.
    std::vector<bool> controllerWins() const
    {
        std::vector<bool> all(priorities.size(), true);
        return solve(all).first;
    }

    /// Whether a path from `from` through nodes of `in` reaches a cycle
    /// within `in` through a node of priority `p`.
    bool reachesCycleThrough(int from, const std::vector<bool>& in, int p) const
    {
        auto reach = [&](const std::vector<int>& starts) {
            std::vector<bool> seen(priorities.size(), false);
            std::vector<int> todo;
            for (int v : starts)
                if (in[v] && !seen[v]) seen[v] = true, todo.push_back(v);
            while (!todo.empty()) {
                const int v = todo.back();
                todo.pop_back();
                for (int w : next[v])
                    if (in[w] && !seen[w]) seen[w] = true, todo.push_back(w);
            }
            return seen;
        };
        const std::vector<bool> seen = reach({from});
        for (size_t v = 0; v < seen.size(); ++v)
            if (seen[v] && priorities[v] == p && reach(next[v])[v]) return true;
        return false;
    }

private:
    using nodes = std::vector<bool>;
    /// The nodes of `in` from which player `even` (true: the controller) forces `target`.
    nodes attract(const nodes& in, const nodes& target, bool even) const
    {
        nodes out = target;
        for (bool changed = true; changed;) {
            changed = false;
            for (size_t v = 0; v < in.size(); ++v) {
                if (!in[v] || out[v]) continue;
                bool any = false, all = true;
                for (int w : next[v]) {
                    if (!in[w]) continue;
                    any = any || out[w];
                    all = all && out[w];
                }
                if (owners[v] == even ? any : all) {
                    out[v] = true;
                    changed = true;
                }
            }
        }
        return out;
    }
    std::pair<nodes, nodes> solve(const nodes& in) const
    {
        const size_t n = in.size();
        int top = -1;
        for (size_t v = 0; v < n; ++v)
            if (in[v]) top = std::max(top, priorities[v]);
        if (top < 0) return {nodes(n, false), nodes(n, false)};
        const bool even = top % 2 == 0;
        nodes best(n, false);
        for (size_t v = 0; v < n; ++v) best[v] = in[v] && priorities[v] == top;
        const nodes a = attract(in, best, even);
        nodes rest(n, false);
        for (size_t v = 0; v < n; ++v) rest[v] = in[v] && !a[v];
        auto [w0, w1] = solve(rest);
        const nodes& theirs = even ? w1 : w0;
        if (std::none_of(theirs.begin(), theirs.end(), [](bool b) { return b; })) {
            nodes mine = in, none(n, false);
            return even ? std::pair{mine, none} : std::pair{none, mine};
        }
        const nodes b = attract(in, theirs, !even);
        for (size_t v = 0; v < n; ++v) rest[v] = in[v] && !b[v];
        auto [v0, v1] = solve(rest);
        nodes& lost = even ? v1 : v0;
        for (size_t v = 0; v < n; ++v) lost[v] = lost[v] || b[v];
        return {v0, v1};
    }

    std::vector<int> priorities;
    std::vector<bool> owners;  // true: the controller's
    std::vector<std::vector<int>> next;
};

/// The Büchi game of `g` (keep out of Bad, meet the goal again and again) by
/// the rule above: per location and x-region, whether the controller wins
/// from there with t == 0 and no tick counted (indexed by state_of).
/// `moves` narrows the controller's choices to a strategy's (nullptr: all).
/// `timePasses`, when given, receives whether some play from the initial
/// state that the controller wins lets time diverge (a winning strategy,
/// with memory of t and m, may allow one on which a fresh clock grows
/// without bound): a path within the winning nodes to a cycle through a
/// goal counted after a tick.
inline std::vector<bool> solve_buchi_divergent(const game& g, const strategy* moves = nullptr,
                                               bool* timePasses = nullptr, objective o = objective::buchi_goal)
{
    parity_game pg;
    const int lose = pg.add(1, true);
    pg.link(lose, lose);
    // Controller nodes per (location, region, t place, m).
    auto index = [&](int l, int r, int t, bool m) { return ((l * kRegions + r) * 4 + t) * 2 + (m ? 1 : 0); };
    std::vector<int> node(static_cast<size_t>(g.locations() * kRegions * 4 * 2), -1);
    for (int l = 0; l < g.locations(); ++l)
        for (int r = 0; r < kRegions; ++r)
            for (int t = 0; t < tick_places(r); ++t)
                for (bool m : {false, true})
                    if (g.allows(l, r) && l != g.bad) node[static_cast<size_t>(index(l, r, t, m))] = pg.add(0, true);
    // A step into (l, r, t) after a tick or not, by a move of the controller's or not.
    auto step = [&](int l, int r, int t, bool m, bool ticked, bool controllerMoved) {
        if (l == g.bad) return lose;
        m = m || ticked;
        const bool goal = g.goal_at(o, l, r);
        int priority = controllerMoved ? 3 : 1;
        if (goal && m) {
            priority = 4;
            m = false;
        } else if (goal) {
            priority = std::max(priority, 2);
        }
        const int p = pg.add(priority, true);
        pg.link(p, node[static_cast<size_t>(index(l, r, t, m))]);
        return p;
    };
    for (int l = 0; l < g.locations(); ++l) {
        for (int r = 0; r < kRegions; ++r) {
            for (int t = 0; t < tick_places(r); ++t) {
                for (bool m : {false, true}) {
                    const int here = node[static_cast<size_t>(index(l, r, t, m))];
                    if (here < 0) continue;
                    // The opponent's answers, whatever the controller does.
                    std::vector<int> opponent;
                    std::vector<std::pair<int, bool>> actions;  // (step node, is a move of the controller's)
                    for (size_t k = 0; k < g.edges.size(); ++k) {
                        const edge& e = g.edges[k];
                        if (e.source != l || !g.enabled(e, r)) continue;
                        const int tr = e.reset ? 0 : r;
                        // A reset moves x to a point region, where t is 0 or not.
                        const int tt = e.reset ? (t == 0 ? 0 : 1) : t;
                        if (!e.controllable) {
                            opponent.push_back(step(e.target, tr, tt, m, false, false));
                        } else if (moves == nullptr || moves->move[k][r]) {
                            actions.push_back({step(e.target, tr, tt, m, false, true), true});
                        } else {
                            actions.push_back({-1, true});  // the strategy does not take it
                        }
                    }
                    const bool ctlAny = !actions.empty();
                    actions.erase(std::remove_if(actions.begin(), actions.end(), [](auto& a) { return a.first < 0; }),
                                  actions.end());
                    const auto [later, ticked] = tick_delay(r, t);
                    if (g.allows(l, later.first) && (moves == nullptr || (moves->wait[l][r] &&
                                                                          (later.first == r || moves->allowed(g, l)[later.first]))))
                        actions.push_back({step(l, later.first, later.second, m, ticked, false), false});
                    const bool canDelay = g.allows(l, later.first);
                    if (actions.empty()) {
                        // Nothing the controller may do: the opponent must move
                        // where time cannot pass and the controller has no move.
                        if (!canDelay && !ctlAny && !opponent.empty()) {
                            const int yield = pg.add(0, false);
                            pg.link(here, yield);
                            for (int o : opponent) pg.link(yield, o);
                        } else {
                            pg.link(here, lose);
                        }
                        continue;
                    }
                    for (const auto& [act, controllerMove] : actions) {
                        const int answer = pg.add(0, false);
                        pg.link(here, answer);
                        pg.link(answer, act);
                        for (int o : opponent) pg.link(answer, o);
                    }
                }
            }
        }
    }
    const std::vector<bool> wins = pg.controllerWins();
    if (timePasses != nullptr) {
        const int start = node[static_cast<size_t>(index(0, 0, 0, false))];
        *timePasses = start >= 0 && wins[static_cast<size_t>(start)] && pg.reachesCycleThrough(start, wins, 4);
    }
    std::vector<bool> out(static_cast<size_t>(g.locations() * kRegions), false);
    for (int l = 0; l < g.locations(); ++l)
        for (int r = 0; r < kRegions; ++r) {
            const int n = node[static_cast<size_t>(index(l, r, 0, false))];
            out[static_cast<size_t>(state_of(l, r))] = n >= 0 && wins[static_cast<size_t>(n)];
        }
    return out;
}

/// The text of a JSON string value (the part between the quotes) unescaped.
inline std::string json_unescape(const std::string& text)
{
    std::string out;
    for (size_t k = 0; k < text.size(); ++k) {
        if (text[k] != '\\' || k + 1 == text.size()) {
            out += text[k];
            continue;
        }
        const char c = text[++k];
        switch (c) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'u':
            out += static_cast<char>(std::stoi(text.substr(k + 1, 4), nullptr, 16));
            k += 4;
            break;
        default: out += c;
        }
    }
    return out;
}

/// The regions of a printed one-clock zone ("true", "(1<=x && x<2)", disjuncts
/// joined by " || "); nullopt for a text this reader does not know.
inline std::optional<region_set> parse_zone(const std::string& text)
{
    region_set out;
    if (text == "true") return out.set();
    if (text == "false") return out;
    size_t from = 0;
    while (true) {
        const size_t to = text.find(" || ", from);
        std::string part = text.substr(from, to == std::string::npos ? std::string::npos : to - from);
        if (part.size() < 2 || part.front() != '(' || part.back() != ')') return std::nullopt;
        part = part.substr(1, part.size() - 2);
        region_set conj = region_set().set();
        size_t a = 0;
        while (true) {
            const size_t b = part.find(" && ", a);
            const std::string atom = part.substr(a, b == std::string::npos ? std::string::npos : b - a);
            constraint c;
            size_t pos = 0;
            try {
                if (atom.rfind("x", 0) == 0) {
                    static const std::pair<const char*, op> forms[] = {
                        {"x<=", op::le}, {"x>=", op::ge}, {"x==", op::eq}, {"x<", op::lt}, {"x>", op::gt}};
                    bool found = false;
                    for (const auto& [head, relation] : forms) {
                        if (atom.rfind(head, 0) != 0) continue;
                        const std::string number = atom.substr(std::string(head).size());
                        c = {relation, std::stoi(number, &pos)};
                        if (pos != number.size()) return std::nullopt;
                        found = true;
                        break;
                    }
                    if (!found) return std::nullopt;
                } else {
                    const int value = std::stoi(atom, &pos);
                    const std::string rest = atom.substr(pos);
                    if (rest == "<=x") c = {op::ge, value};
                    else if (rest == "<x") c = {op::gt, value};
                    else return std::nullopt;
                }
            } catch (const std::exception&) {
                return std::nullopt;
            }
            if (c.bound < 0 || c.bound > kMaxConstant) return std::nullopt;
            region_set atomSet;
            for (int r = 0; r < kRegions; ++r) atomSet[r] = holds(c, r);
            conj &= atomSet;
            if (b == std::string::npos) break;
            a = b + 4;
        }
        out |= conj;
        if (to == std::string::npos) break;
        from = to + 4;
    }
    return out;
}

/// Reads the printed strategy of `g` (already unescaped). On failure, the
/// result is nullopt and `error` says which line was not understood.
inline std::optional<strategy> parse_strategy(const game& g, const std::string& printed, std::string& error)
{
    strategy s;
    s.wait.assign(g.locations(), {});
    s.move.assign(g.edges.size(), {});
    s.listed.assign(g.locations(), false);
    int location = -1;
    std::istringstream lines(printed);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("State: ( P.", 0) == 0) {
            const size_t close = line.find(" ) ");
            if (close == std::string::npos) {
                error = "state line: " + line;
                return std::nullopt;
            }
            location = g.index_of(line.substr(11, close - 11));
            if (location < 0) {
                error = "unknown location: " + line;
                return std::nullopt;
            }
            s.listed[location] = true;
            line = line.substr(close + 3);
        }
        static const std::string when = "When you are in ", take = ", take transition ";
        static const std::string wait = "While you are in", waitEnd = ", wait.";
        if (line.rfind(when, 0) == 0) {
            const size_t at = line.find(take);
            if (location < 0 || at == std::string::npos) {
                error = "move line: " + line;
                return std::nullopt;
            }
            const auto zone = parse_zone(line.substr(when.size(), at - when.size()));
            const std::string transition = line.substr(at + take.size(), line.find(" {") - at - take.size());
            int found = -1;
            for (size_t k = 0; k < g.edges.size(); ++k)
                if ("P." + g.names[g.edges[k].source] + "->P." + g.names[g.edges[k].target] == transition)
                    found = static_cast<int>(k);
            if (!zone || found < 0 || g.edges[found].source != location) {
                error = "move line: " + line;
                return std::nullopt;
            }
            s.move[found] |= *zone;
        } else if (line.rfind(wait, 0) == 0) {
            if (location < 0 || line.size() < wait.size() + waitEnd.size() + 1 ||
                line.compare(line.size() - waitEnd.size(), waitEnd.size(), waitEnd) != 0) {
                error = "wait line: " + line;
                return std::nullopt;
            }
            const auto zone =
                parse_zone(line.substr(wait.size() + 1, line.size() - waitEnd.size() - wait.size() - 1));
            if (!zone) {
                error = "wait line: " + line;
                return std::nullopt;
            }
            s.wait[location] |= *zone;
        } else if (location >= 0 && !line.empty()) {
            error = "unexpected line: " + line;
            return std::nullopt;
        }
    }
    return s;
}

/// A condition of the query language that holds exactly in the states of `g`
/// that are not in `win` (states outside the invariants left out); empty when
/// there are none.
inline std::string losing_condition(const game& g, const std::vector<bool>& win)
{
    std::string out;
    for (int l = 0; l < g.locations(); ++l) {
        std::string where;
        int lost = 0, states = 0;
        for (int r = 0; r < kRegions; ++r) {
            if (!g.allows(l, r)) continue;
            ++states;
            if (win[state_of(l, r)]) continue;
            ++lost;
            const int k = r / 2;
            std::string text = r == kLastRegion ? "x > " + std::to_string(kMaxConstant)
                               : r % 2 == 0     ? "x == " + std::to_string(k)
                                                : "(x > " + std::to_string(k) + " && x < " + std::to_string(k + 1) + ")";
            where += (where.empty() ? "" : " || ") + text;
        }
        if (lost == 0) continue;
        const std::string at = "P." + g.names[l];
        out += (out.empty() ? "" : " || ") + (lost == states ? at : "(" + at + " && (" + where + "))");
    }
    return out;
}

/// What the strategy check found wrong, one kind per way a strategy can fail.
enum class flaw {
    none,
    move_not_enabled,   // a move region where the edge is not enabled
    move_at_losing,     // a move region that holds a losing state, or leads to one
    wait_at_losing,     // a wait region that holds a losing state
    reaches_losing,     // a play the strategy allows enters a losing state
    no_move,            // a play reaches a state the strategy says nothing about
    keeps_away,         // a play the strategy allows never reaches the goal
    goal_not_forced,    // the strategy's moves alone do not force the goal
    time_stands_still,  // Büchi: its moves meet the goal again only with time converging
};

inline const char* flaw_name(flaw f)
{
    switch (f) {
    case flaw::none: return "none";
    case flaw::move_not_enabled: return "move where the edge is not enabled";
    case flaw::move_at_losing: return "move region holds or leads to a losing state";
    case flaw::wait_at_losing: return "wait region holds a losing state";
    case flaw::reaches_losing: return "an allowed play enters a losing state";
    case flaw::no_move: return "an allowed play reaches a state without a move";
    case flaw::keeps_away: return "an allowed play keeps away from the goal for ever";
    case flaw::goal_not_forced: return "the strategy's moves do not force the goal";
    case flaw::time_stands_still: return "the strategy meets the goal again only in bounded time";
    }
    return "?";
}

struct finding {
    flaw kind = flaw::none;
    std::string where;
};

/// Checks strategy `s` of a game won from the initial state against the exact
/// winning states `win` (for Büchi, of solve_buchi, whose final goals are
/// `goals`): every region it names is winning and every move in it is enabled
/// and leads to a winning state; every play it allows from the initial state
/// stays in winning states and always has a move. For reachability and until,
/// no play it allows keeps away from the goal (no loop, no waiting for ever)
/// and its moves alone force the goal; for Büchi, its moves alone force a goal
/// again from the initial state and from every goal state a play meets, and
/// win the game that asks time to diverge where the controller keeps moving.
inline finding check_strategy(const game& g, objective goal, const strategy& s, const std::vector<bool>& win,
                              const std::vector<bool>& goals = {})
{
    finding out;
    const bool reach = goal == objective::reach_goal || goal == objective::until_goal;
    auto fail = [&](flaw kind, const std::string& where) {
        if (out.kind == flaw::none) out = {kind, where};
    };
    auto name = [&](int l, int r) { return "(" + g.names[l] + ", " + region_text(r) + ")"; };
    for (int l = 0; l < g.locations(); ++l)
        for (int r = 0; r < kRegions; ++r)
            if (s.wait[l][r] && g.allows(l, r) && !win[state_of(l, r)]) fail(flaw::wait_at_losing, name(l, r));
    for (size_t k = 0; k < g.edges.size(); ++k) {
        const edge& e = g.edges[k];
        for (int r = 0; r < kRegions; ++r) {
            if (!s.move[k][r]) continue;
            const std::string where = name(e.source, r) + " by " + g.names[e.source] + "->" + g.names[e.target];
            if (!g.enabled(e, r)) fail(flaw::move_not_enabled, where);
            else if (!win[state_of(e.source, r)] || !win[state_of(e.target, e.reset ? 0 : r)])
                fail(flaw::move_at_losing, where);
        }
    }
    // Every play from the initial state: depth-first over the states the
    // strategy lets the play reach, with a colouring to see loops.
    const int states = g.locations() * kRegions;
    std::vector<int> colour(states, 0);  // 0 unseen, 1 on the path, 2 done
    std::vector<std::pair<int, std::vector<int>>> stack;
    auto successors = [&](int st) {
        const int l = st / kRegions, r = st % kRegions;
        std::vector<int> next;
        bool acts = false;  // the strategy gives the controller something to do
        for (size_t k = 0; k < g.edges.size(); ++k) {
            const edge& e = g.edges[k];
            if (e.source != l || !g.enabled(e, r)) continue;
            if (e.controllable && !s.move[k][r]) continue;
            next.push_back(state_of(e.target, e.reset ? 0 : r));
            acts = acts || e.controllable;
        }
        if (r != kLastRegion && s.wait[l][r] && s.allowed(g, l)[r + 1] && g.can_delay(l, r)) {
            next.push_back(state_of(l, r + 1));
            acts = true;
        }
        if (r == kLastRegion && s.wait[l][r]) {
            acts = true;
            if (reach) fail(flaw::keeps_away, name(l, r) + " waits for ever");
        }
        // Where time cannot pass the environment moves or the play is time-locked:
        // the winning test judges that.
        if (!acts && g.can_delay(l, r)) fail(flaw::no_move, name(l, r));
        return next;
    };
    std::vector<bool> met(states, false);  // states some allowed play reaches
    auto enter = [&](int st) {
        colour[st] = 1;
        met[st] = true;
        const int l = st / kRegions, r = st % kRegions;
        if (!win[st]) fail(flaw::reaches_losing, name(l, r));
        if (reach && l == g.goal) stack.push_back({st, {}});
        else stack.push_back({st, successors(st)});
    };
    enter(state_of(0, 0));
    while (!stack.empty()) {
        auto& [st, next] = stack.back();
        if (next.empty()) {
            colour[st] = 2;
            stack.pop_back();
            continue;
        }
        const int n = next.back();
        next.pop_back();
        if (colour[n] == 1 && reach) fail(flaw::keeps_away, "a loop through " + name(n / kRegions, n % kRegions));
        else if (colour[n] == 0) enter(n);
    }
    if (reach && !solve(g, goal, &s)[state_of(0, 0)]) fail(flaw::goal_not_forced, name(0, 0));
    if (is_buchi(goal)) {
        const std::vector<bool> again = solve_buchi(g, &s, &goals, goal).win;
        for (int st = 0; st < states; ++st)
            if (met[st] && (st == state_of(0, 0) || goals[st]) && !again[st])
                fail(flaw::goal_not_forced, name(st / kRegions, st % kRegions));        // Where the controller keeps moving, time must diverge too: the
        // divergence game, the controller's choices narrowed to the strategy's.
        if (!solve_buchi_divergent(g, &s, nullptr, goal)[state_of(0, 0)]) fail(flaw::time_stands_still, name(0, 0));
    }
    return out;
}

}  // namespace velmor::test::regions
