// sup, inf and bounds of clocks on generated networks with loops, against an
// oracle of our own over integer clock values. The networks are closed (no
// strict bounds), so the extreme values over all runs are reached by integer
// delays. The oracle explores a finite quotient of the integer runs: each
// clock capped one past its largest constant, and, where a constraint
// compares two clocks, their difference clamped one past the largest
// constant of such a constraint (every clock's cap raised past it by the
// largest constant a clock is set to). Two valuations alike there pass the
// same guards, after every step alike again. The asked clock's values follow
// where its value came from: the start (every clock 0), or a step that set
// it (and the clocks set to the same constant there) to a constant, handed
// on by copies. Over the quotient's states paired with the set of clocks
// holding that value, the asked clock has no limit when a state from which
// the condition is reached with the asked clock among them lies on a cycle
// that takes time and keeps the value (the cycle repeats as often as one
// likes); otherwise its values are the constant set plus the time taken from
// there to where the condition holds. Every search must end: one that
// outgrows a bound fails the test instead of running on.

#include "driver/model_checker.h"
#include "driver/search/reachability_filter.h"
#include "driver/jobs/verification_job.h"
#include "model/builders/property_builder.h"
#include "model/document/document.h"
#include "model/document_entry_points.h"

#include "test_backends.h"
#include "test_job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <queue>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int clocks = 3;  // x, y, z
const char* const names[clocks] = {"x", "y", "z"};
constexpr size_t maxProcesses = 3;

/// clock >= atLeast and clock <= atMost, or with other: clock - other.
struct Constraint {
    int clock = -1;  ///< -1: none
    int other = -1;  ///< -1: a bound of the clock alone
    std::optional<int> atLeast, atMost;
};

struct Edge {
    int from = 0, to = 0;
    Constraint guard;
    std::optional<std::pair<int, int>> copy;  ///< target = source, before the resets
    bool swap = false;                         ///< then source = target: the two copy each other
    std::array<bool, clocks> reset{};
    std::array<int, clocks> value{};  ///< what a reset sets the clock to
};

struct Automaton {
    std::vector<Constraint> invariant;
    std::vector<Edge> edges;
};

struct Network {
    std::vector<Automaton> processes{1};  ///< the first is P, the others Q1, Q2
    int asked = 0;                        ///< the clock the query reads
    std::optional<std::pair<int, int>> goal;  ///< the condition's process and location, if any
    Constraint condition;                 ///< the condition's clock bound, if any
};

/// What a family of networks has besides resets and bounds of one clock.
struct Mix {
    bool copies = false;       ///< y = z on some edges, never into the asked clock
    bool differences = false;  ///< x - y <= c or >= c in some guards
    bool unreachable = false;  ///< a location with an invariant and no way in
    bool longLoops = false;    ///< more locations, so loops of up to a dozen steps
    bool differenceConditions = false;  ///< the condition may compare two clocks
    bool emptyConditions = false;       ///< many conditions that no reachable state meets
    bool differenceInvariants = false;  ///< x - y <= c in some invariants
    bool swaps = false;                 ///< copies that go both ways round loops
    bool intoAsked = false;             ///< copies may write the asked clock too
    bool sets = false;     ///< resets to constants, beside a difference invariant no edge reaches
    bool network = false;  ///< more processes: one sets the asked clock once, then lets time run
};

/// Some constraint of the family's networks compares two clocks.
bool comparesClocks(const Mix& mix)
{
    return mix.differences || mix.differenceInvariants || mix.differenceConditions || mix.sets;
}

Network generate(uint32_t seed, const Mix& mix)
{
    std::mt19937 draw(seed);
    auto below = [&](int n) { return static_cast<int>(draw() % static_cast<uint32_t>(n)); };
    Network net;
    Automaton& main = net.processes[0];
    const int locations = mix.longLoops ? 8 + below(5) : 3 + below(3);
    for (int l = 0; l < locations; ++l) {
        Constraint c;
        if (below(2) == 0) {
            c.clock = below(2);  // x or y
            c.atMost = 1 + below(4);
        }
        if (mix.differenceInvariants && below(3) == 0) {
            c.clock = below(clocks);
            c.other = (c.clock + 1 + below(clocks - 1)) % clocks;
            c.atMost = below(4);
        }
        main.invariant.push_back(c);
    }
    net.asked = below(clocks);
    const int edges = locations + below(4);
    for (int e = 0; e < edges; ++e) {
        Edge edge;
        edge.from = e < locations - 1 ? e : below(locations);
        edge.to = e < locations - 1 ? e + 1 : below(locations);
        if (below(4) != 0) {
            edge.guard.clock = below(clocks);
            if (mix.differences && below(2) == 0) edge.guard.other = (edge.guard.clock + 1 + below(clocks - 1)) % clocks;
            const int lowest = edge.guard.other < 0 ? 0 : -3;
            switch (below(3)) {
            case 0: edge.guard.atLeast = lowest + below(5); break;
            case 1: edge.guard.atMost = lowest + below(5); break;
            default: edge.guard.atLeast = edge.guard.atMost = lowest + below(5); break;
            }
        }
        if (mix.copies && below(3) == 0) {
            const int target = mix.intoAsked ? below(clocks) : (net.asked + 1 + below(clocks - 1)) % clocks;
            int source = below(clocks - 1);
            if (source >= target) ++source;
            edge.copy = {target, source};
            // Never back into the asked clock either, unless it may be written.
            edge.swap = mix.swaps && (mix.intoAsked || source != net.asked) && below(2) == 0;
        }
        // x is reset often, y now and then, z seldom.
        edge.reset = {below(2) == 0, below(4) == 0, below(10) == 0};
        if (mix.sets) {
            for (int c = 0; c < clocks; ++c) {
                if (edge.reset[static_cast<size_t>(c)] && below(2) == 0) edge.value[static_cast<size_t>(c)] = 1 + below(5);
            }
        }
        main.edges.push_back(edge);
    }
    if (mix.unreachable) {
        // A clock that runs beside the asked one and is compared only there.
        Constraint c;
        c.clock = (net.asked + 1 + below(clocks - 1)) % clocks;
        for (Edge& e : main.edges) e.reset[static_cast<size_t>(c.clock)] = false;
        c.atMost = 2 + below(4);
        main.invariant.push_back(c);
        // Its way out leads back in, so the edge's constants count too.
        Edge out;
        out.from = static_cast<int>(main.invariant.size()) - 1;
        out.to = below(locations);
        out.guard.clock = below(clocks);
        out.guard.atLeast = 1 + below(5);
        main.edges.push_back(out);
    }
    if (mix.sets) {
        // A difference invariant on the asked clock where no edge leads.
        Constraint c;
        c.clock = below(2) == 0 ? net.asked : (net.asked + 1 + below(clocks - 1)) % clocks;
        c.other = c.clock == net.asked ? (net.asked + 1 + below(clocks - 1)) % clocks : net.asked;
        c.atMost = below(4);
        main.invariant.push_back(c);
    }
    if (below(3) != 0) net.goal = std::pair{0, below(locations)};
    if (below(2) == 0) {
        net.condition.clock = below(clocks);
        if (below(2) == 0)
            net.condition.atMost = below(6);
        else
            net.condition.atLeast = below(6);
    }
    if (mix.differenceConditions && below(2) == 0) {
        // Against a clock the asked one may be copied from or into, or that
        // a guard compares it with.
        net.condition = Constraint{};
        net.condition.clock = below(clocks);
        net.condition.other = (net.condition.clock + 1 + below(clocks - 1)) % clocks;
        if (below(2) == 0)
            net.condition.atMost = -3 + below(5);
        else
            net.condition.atLeast = -1 + below(5);
    }
    if (mix.emptyConditions && below(2) == 0) {
        // No clock is ever below 0; the location may be one no edge enters.
        net.condition = Constraint{};
        net.condition.clock = below(clocks);
        net.condition.atMost = -1;
        if (mix.unreachable && below(2) == 0) {
            net.condition = Constraint{};
            net.goal = std::pair{0, locations};
        }
    }
    if (mix.network) {
        // Q1 sets the asked clock once, maybe after a wait, then lets time
        // run; now and then it goes on resetting another clock. Q2, if any,
        // resets a clock round a loop under an invariant, and may leave it.
        Automaton setter;
        setter.invariant.resize(2);
        if (below(2) == 0) setter.invariant[0] = Constraint{(net.asked + 1) % clocks, -1, std::nullopt, 2 + below(3)};
        Edge once;
        once.from = 0;
        once.to = 1;
        once.reset[static_cast<size_t>(net.asked)] = true;
        once.value[static_cast<size_t>(net.asked)] = below(2) == 0 ? 0 : 1 + below(4);
        if (below(2) == 0) once.guard = Constraint{below(clocks), -1, 1 + below(3), std::nullopt};
        setter.edges.push_back(once);
        if (below(2) == 0) {
            Edge again;
            again.from = again.to = 1;
            again.reset[static_cast<size_t>((net.asked + 2) % clocks)] = true;
            setter.invariant[1] = Constraint{(net.asked + 2) % clocks, -1, std::nullopt, 1 + below(3)};
            setter.edges.push_back(again);
        }
        net.processes.push_back(setter);
        if (below(2) == 0) {
            Automaton loop;
            loop.invariant = {Constraint{below(clocks), -1, std::nullopt, 1 + below(4)}, Constraint{}};
            Edge round;
            round.from = round.to = 0;
            round.reset[static_cast<size_t>(loop.invariant[0].clock)] = true;
            Edge leave;
            leave.from = 0;
            leave.to = 1;
            leave.guard = Constraint{below(clocks), -1, 1 + below(4), std::nullopt};
            loop.edges = {round, leave};
            if (below(3) == 0) loop.edges.pop_back();
            net.processes.push_back(loop);
        }
        if (below(3) == 0) net.goal = std::pair{1, 1};
    }
    // A third of the networks only time their runs with the asked clock:
    // nothing compares it, but edges may still reset it.
    if (below(3) == 0) {
        auto forget = [&](Constraint& c) {
            if (c.clock == net.asked || c.other == net.asked) c = Constraint{};
        };
        for (size_t p = 0; p < net.processes.size(); ++p) {
            for (Constraint& c : net.processes[p].invariant) forget(c);
            for (Edge& e : net.processes[p].edges) {
                forget(e.guard);
                if (p == 0 && below(3) == 0) e.reset[static_cast<size_t>(net.asked)] = true;
            }
        }
        forget(net.condition);
    }
    return net;
}

std::string constraintText(const Constraint& c)
{
    std::string side = names[c.clock];
    if (c.other >= 0) side += std::string(" - ") + names[c.other];
    std::string text;
    if (c.atLeast) text = side + " >= " + std::to_string(*c.atLeast);
    if (c.atMost) text += (text.empty() ? "" : " && ") + side + " <= " + std::to_string(*c.atMost);
    return text;
}

std::string escaped(const std::string& text)
{
    std::string out;
    for (const char ch : text) {
        if (ch == '<') out += "&lt;";
        else if (ch == '>') out += "&gt;";
        else if (ch == '&') out += "&amp;";
        else out += ch;
    }
    return out;
}

std::string processName(size_t p) { return p == 0 ? "P" : "Q" + std::to_string(p); }

std::string xml(const Network& net)
{
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta><declaration>clock x, y, z;</declaration>\n";
    std::string instances, system;
    for (size_t p = 0; p < net.processes.size(); ++p) {
        const Automaton& a = net.processes[p];
        out << "<template><name>T" << p << "</name>\n";
        for (size_t l = 0; l < a.invariant.size(); ++l) {
            out << "<location id=\"p" << p << "l" << l << "\"><name>L" << l << "</name>";
            if (a.invariant[l].clock >= 0)
                out << "<label kind=\"invariant\">" << escaped(constraintText(a.invariant[l])) << "</label>";
            out << "</location>\n";
        }
        out << "<init ref=\"p" << p << "l0\"/>\n";
        for (const Edge& e : a.edges) {
            out << "<transition><source ref=\"p" << p << "l" << e.from << "\"/><target ref=\"p" << p << "l" << e.to
                << "\"/>";
            if (e.guard.clock >= 0) out << "<label kind=\"guard\">" << escaped(constraintText(e.guard)) << "</label>";
            std::string update;
            if (e.copy) update = std::string(names[e.copy->first]) + " = " + names[e.copy->second];
            if (e.copy && e.swap) update += std::string(", ") + names[e.copy->second] + " = " + names[e.copy->first];
            for (size_t c = 0; c < clocks; ++c) {
                if (e.reset[c])
                    update += (update.empty() ? "" : ", ") + std::string(names[c]) + " = " + std::to_string(e.value[c]);
            }
            if (!update.empty()) out << "<label kind=\"assignment\">" << update << "</label>";
            out << "</transition>\n";
        }
        out << "</template>\n";
        instances += processName(p) + " = T" + std::to_string(p) + "(); ";
        system += (p == 0 ? "" : ", ") + processName(p);
    }
    out << "<system>" << instances << "system " << system << ";</system></nta>\n";
    return out.str();
}

std::string conditionText(const Network& net)
{
    std::string text;
    if (net.goal) text = processName(static_cast<size_t>(net.goal->first)) + ".L" + std::to_string(net.goal->second);
    if (net.condition.clock >= 0) text += (text.empty() ? "" : " && ") + constraintText(net.condition);
    return text;
}

/// The engine over-approximates the network: it compares two clocks and
/// sets one to a constant other than 0. Its answers are then maybe, and it
/// refuses bit-state hashing.
bool overApproximated(const Network& net)
{
    bool compared = net.condition.other >= 0, set = false;
    for (const Automaton& a : net.processes) {
        for (const Constraint& c : a.invariant) compared = compared || c.other >= 0;
        for (const Edge& e : a.edges) {
            compared = compared || e.guard.other >= 0;
            for (size_t c = 0; c < clocks; ++c) set = set || (e.reset[c] && e.value[c] != 0);
        }
    }
    return compared && set;
}

/// The status the variant answers on the network.
ZOLT::status_t statusOf(const Network& net, ZOLT::status_t status)
{
    return overApproximated(net) && status == ZOLT::SATISFIED ? ZOLT::MAYBE_SATISFIED : status;
}

/// The least and largest values of the asked clock over the reachable states
/// that meet the condition; largest empty for no limit.
struct Extremes {
    int least = 0;
    std::optional<int> largest;
};

/// The finite quotient of the integer runs (see the top of the file).
class Quotient {
public:
    explicit Quotient(const Network& net) : net(net)
    {
        int set = 0;  // the largest constant a clock is set to
        auto note = [&](const Constraint& c) {
            if (c.clock < 0) return;
            for (const std::optional<int>& k : {c.atLeast, c.atMost}) {
                if (!k) continue;
                if (c.other < 0) {
                    raise(c.clock, *k);
                } else {
                    compares = true;
                    spread = std::max(spread, std::abs(*k));
                    raise(c.clock, std::abs(*k));
                    raise(c.other, std::abs(*k));
                }
            }
        };
        for (const Automaton& a : net.processes) {
            for (const Constraint& c : a.invariant) note(c);
            for (const Edge& e : a.edges) {
                note(e.guard);
                for (const int v : e.value) set = std::max(set, v);
            }
        }
        note(net.condition);
        // A copied clock's value is compared wherever its copy is; past every
        // constant a clock's distance to any other is past every constant too.
        for (bool changed = true; changed;) {
            changed = false;
            for (const Automaton& a : net.processes) {
                for (const Edge& e : a.edges) {
                    if (!e.copy) continue;
                    for (const auto& [to, from] : {*e.copy, std::pair{e.copy->second, e.copy->first}}) {
                        if ((to == e.copy->first || e.swap) && constant[from] < constant[to]) {
                            constant[from] = constant[to];
                            changed = true;
                        }
                    }
                }
            }
        }
        // A clock set to k beside one past its cap stays past the spread.
        if (compares) {
            for (int& k : constant) k = std::max(k, spread + set);
        }
        explore();
    }

    std::optional<Extremes> extremes(int asked) const;

private:
    struct State {
        std::array<int, maxProcesses> location{};
        std::array<int, clocks> value{};  ///< capped at constant + 1
        std::array<int, clocks> apart{};  ///< x - y, x - z, y - z clamped at spread + 1
        auto operator<=>(const State&) const = default;
    };
    struct Step {
        int to;
        const Edge* edge;  ///< null: one unit of delay
    };

    void raise(int clock, int k) { constant[static_cast<size_t>(clock)] = std::max(constant[static_cast<size_t>(clock)], k); }
    static size_t pair(int i, int j) { return static_cast<size_t>(i + j - 1); }  // (0,1) 0, (0,2) 1, (1,2) 2
    int difference(const State& s, int i, int j) const
    {
        if (i == j) return 0;
        return i < j ? s.apart[pair(i, j)] : -s.apart[pair(j, i)];
    }
    void setDifference(State& s, int i, int j, int d) const
    {
        if (!compares) return;
        d = std::clamp(d, -spread - 1, spread + 1);
        if (i < j) s.apart[pair(i, j)] = d;
        else if (j < i) s.apart[pair(j, i)] = -d;
    }
    bool holds(const Constraint& c, const State& s) const
    {
        if (c.clock < 0) return true;
        const int v = c.other < 0 ? s.value[static_cast<size_t>(c.clock)] : difference(s, c.clock, c.other);
        return (!c.atLeast || v >= *c.atLeast) && (!c.atMost || v <= *c.atMost);
    }
    bool inside(const State& s) const
    {
        for (size_t p = 0; p < net.processes.size(); ++p) {
            if (!holds(net.processes[p].invariant[static_cast<size_t>(s.location[p])], s)) return false;
        }
        return true;
    }
    bool meets(const State& s) const
    {
        return (!net.goal || s.location[static_cast<size_t>(net.goal->first)] == net.goal->second) &&
               holds(net.condition, s);
    }
    int find(const State& s)
    {
        auto [at, added] = index.try_emplace(s, static_cast<int>(states.size()));
        if (added) {
            states.push_back(s);
            steps.emplace_back();
        }
        return at->second;
    }
    void explore();

    const Network& net;
    std::array<int, clocks> constant{};
    bool compares = false;  ///< some constraint compares two clocks
    int spread = 0;         ///< largest constant of such a constraint
    std::map<State, int> index;
    std::vector<State> states;
    std::vector<std::vector<Step>> steps;
};

void Quotient::explore()
{
    State start;
    if (!inside(start)) return;
    find(start);
    for (size_t at = 0; at < states.size(); ++at) {
        const State s = states[at];
        for (size_t p = 0; p < net.processes.size(); ++p) {
            for (const Edge& e : net.processes[p].edges) {
                if (e.from != s.location[p] || !holds(e.guard, s)) continue;
                State t = s;
                t.location[p] = e.to;
                // The copies in the order of the update: a swap reads the copy just made.
                for (int k = 0; e.copy && k < (e.swap ? 2 : 1); ++k) {
                    const auto [target, source] = k == 0 ? *e.copy : std::pair{e.copy->second, e.copy->first};
                    t.value[static_cast<size_t>(target)] =
                        std::min(t.value[static_cast<size_t>(source)], constant[static_cast<size_t>(target)] + 1);
                    for (int j = 0; j < clocks; ++j) {
                        if (j != target) setDifference(t, target, j, difference(t, source, j));
                    }
                }
                for (size_t c = 0; c < clocks; ++c) {
                    if (e.reset[c]) t.value[c] = std::min(e.value[c], constant[c] + 1);
                }
                for (int c = 0; c < clocks; ++c) {
                    if (!e.reset[static_cast<size_t>(c)]) continue;
                    for (int j = 0; j < clocks; ++j) {
                        // Past its constant a clock is past the spread and the constant set as well.
                        const int v = t.value[static_cast<size_t>(j)];
                        if (j != c)
                            setDifference(t, c, j,
                                          v > constant[static_cast<size_t>(j)] ? -spread - 1 : e.value[static_cast<size_t>(c)] - v);
                    }
                }
                if (!inside(t)) continue;
                const int to = find(t);  // may grow the tables
                steps[at].push_back({to, &e});
            }
        }
        State later = s;
        for (int c = 0; c < clocks; ++c) {
            int& v = later.value[static_cast<size_t>(c)];
            v = std::min(constant[static_cast<size_t>(c)] + 1, v + 1);
        }
        if (!inside(later)) continue;
        const int to = find(later);
        steps[at].push_back({to, nullptr});
    }
}

/// The clocks of `held` that hold the same value after the edge's update:
/// copies hand it on in their order, resets end it.
unsigned carry(const Edge& e, unsigned held)
{
    for (int k = 0; e.copy && k < (e.swap ? 2 : 1); ++k) {
        const auto [target, source] = k == 0 ? *e.copy : std::pair{e.copy->second, e.copy->first};
        held = (held & ~(1u << target)) | (((held >> source) & 1u) << target);
    }
    for (int c = 0; c < clocks; ++c) {
        if (e.reset[static_cast<size_t>(c)]) held &= ~(1u << c);
    }
    return held;
}

/// Strongly connected components of the graph over the nodes `kept` keeps,
/// numbered successors first (Tarjan, iterative).
std::vector<int> components(const std::vector<std::vector<std::pair<size_t, bool>>>& next,
                            const std::vector<bool>& kept, int& count)
{
    const size_t n = next.size();
    std::vector<int> component(n, -1), order(n, -1), low(n, 0);
    std::vector<size_t> stack;
    std::vector<bool> onStack(n, false);
    std::vector<std::pair<size_t, size_t>> call;
    int counter = 0;
    count = 0;
    for (size_t root = 0; root < n; ++root) {
        if (!kept[root] || order[root] >= 0) continue;
        call.push_back({root, 0});
        while (!call.empty()) {
            auto& [u, at] = call.back();
            if (at == 0 && order[u] < 0) {
                order[u] = low[u] = counter++;
                stack.push_back(u);
                onStack[u] = true;
            }
            if (at < next[u].size()) {
                const size_t w = next[u][at++].first;
                if (!kept[w]) continue;
                if (order[w] < 0) {
                    call.push_back({w, 0});
                } else if (onStack[w]) {
                    low[u] = std::min(low[u], order[w]);
                }
                continue;
            }
            const size_t v = u;
            if (low[v] == order[v]) {
                for (size_t w = n; w != v;) {
                    w = stack.back();
                    stack.pop_back();
                    onStack[w] = false;
                    component[w] = count;
                }
                ++count;
            }
            call.pop_back();
            if (!call.empty()) low[call.back().first] = std::min(low[call.back().first], low[v]);
        }
    }
    return component;
}

std::optional<Extremes> Quotient::extremes(int asked) const
{
    // Nodes: a state and the clocks that hold the value followed (a bit each).
    constexpr size_t masks = size_t{1} << clocks;
    const size_t n = states.size() * masks;
    auto node = [](size_t s, unsigned held) { return s * masks + held; };
    std::vector<std::vector<std::pair<size_t, bool>>> next(n), back(n);
    std::map<size_t, std::pair<int, int>> entries;  // node: least and largest value it starts with
    auto enter = [&](size_t at, int v) {
        auto [it, added] = entries.try_emplace(at, v, v);
        it->second = {std::min(it->second.first, v), std::max(it->second.second, v)};
    };
    if (!states.empty()) enter(node(0, masks - 1), 0);
    for (size_t s = 0; s < states.size(); ++s) {
        for (const Step& step : steps[s]) {
            const auto to = static_cast<size_t>(step.to);
            for (unsigned held = 1; held < masks; ++held) {
                const unsigned kept = step.edge ? carry(*step.edge, held) : held;
                if (kept == 0) continue;
                next[node(s, held)].push_back({node(to, kept), step.edge == nullptr});
                back[node(to, kept)].push_back({node(s, held), step.edge == nullptr});
            }
            // Clocks set to one constant start a value together.
            for (size_t c = 0; step.edge && c < clocks; ++c) {
                if (!step.edge->reset[c]) continue;
                unsigned together = 0;
                for (size_t d = 0; d < clocks; ++d) {
                    if (step.edge->reset[d] && step.edge->value[d] == step.edge->value[c]) together |= 1u << d;
                }
                enter(node(to, together), step.edge->value[c]);
            }
        }
    }
    // Kept: reached from an entry, and reaching a state that meets the
    // condition with the asked clock holding the value.
    auto spread = [&](std::vector<bool>& seen, const std::vector<std::vector<std::pair<size_t, bool>>>& edges) {
        std::deque<size_t> queue;
        for (size_t v = 0; v < n; ++v) {
            if (seen[v]) queue.push_back(v);
        }
        while (!queue.empty()) {
            const size_t v = queue.front();
            queue.pop_front();
            for (const auto& [w, delay] : edges[v]) {
                if (!seen[w]) {
                    seen[w] = true;
                    queue.push_back(w);
                }
            }
        }
    };
    std::vector<bool> reached(n, false), reaches(n, false), target(n, false);
    for (const auto& [at, values] : entries) reached[at] = true;
    spread(reached, next);
    bool any = false;
    for (size_t v = 0; v < n; ++v) {
        target[v] = reached[v] && meets(states[v / masks]) && ((v % masks) >> asked & 1u) != 0;
        reaches[v] = target[v];
        any = any || target[v];
    }
    if (!any) return std::nullopt;
    spread(reaches, back);
    std::vector<bool> kept(n);
    for (size_t v = 0; v < n; ++v) kept[v] = reached[v] && reaches[v];
    int count = 0;
    const std::vector<int> component = components(next, kept, count);
    // The least: the cheapest way from an entry to a target.
    std::vector<int> dist(n, -1);
    using Item = std::pair<int, size_t>;
    std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
    for (const auto& [at, values] : entries) {
        if (kept[at]) queue.push({values.first, at});
    }
    Extremes found{-1, std::nullopt};
    while (!queue.empty()) {
        const auto [d, v] = queue.top();
        queue.pop();
        if (dist[v] >= 0) continue;
        dist[v] = d;
        if (target[v] && (found.least < 0 || d < found.least)) found.least = d;
        for (const auto& [w, delay] : next[v]) {
            if (kept[w] && dist[w] < 0) queue.push({d + (delay ? 1 : 0), w});
        }
    }
    // A delay within a component repeats as often as one likes.
    for (size_t v = 0; v < n; ++v) {
        for (const auto& [w, delay] : next[v]) {
            if (kept[v] && kept[w] && delay && component[v] == component[w]) return found;
        }
    }
    // The largest: components from the entries on (Tarjan numbers them from the last).
    std::vector<std::vector<size_t>> members(static_cast<size_t>(count));
    for (size_t v = 0; v < n; ++v) {
        if (kept[v]) members[static_cast<size_t>(component[v])].push_back(v);
    }
    std::vector<int> longest(static_cast<size_t>(count), -1);
    for (const auto& [at, values] : entries) {
        if (kept[at]) longest[static_cast<size_t>(component[at])] = std::max(longest[static_cast<size_t>(component[at])], values.second);
    }
    found.largest = -1;
    for (int c = count - 1; c >= 0; --c) {
        const int top = longest[static_cast<size_t>(c)];
        if (top < 0) continue;
        for (const size_t v : members[static_cast<size_t>(c)]) {
            if (target[v]) found.largest = std::max(*found.largest, top);
            for (const auto& [w, delay] : next[v]) {
                if (!kept[w] || component[w] == c) continue;
                int& later = longest[static_cast<size_t>(component[w])];
                later = std::max(later, top + (delay ? 1 : 0));
            }
        }
    }
    return found;
}

/// A job that fails the search once it explored more states than a bound.
class BoundedJob : public velmor::test::TestJob {
public:
    using TestJob::TestJob;
    void progress() override
    {
        if (++steps > 20000) throw std::runtime_error("the search outgrew its bound");
    }
};

constexpr int32_t rawInfinity = 0x7FFFFFFE;

/// The records of the expressions of a sup, inf or bounds query.
std::vector<BoundResult> checkAll(const std::string& model, const std::string& query,
                                  const VerificationOptions& options = {}, ZOLT::status_t status = ZOLT::SATISFIED)
{
    ZOLT::Document document;
    EXPECT_EQ(ZOLT::parse_xml_buffer(model.c_str(), document, true, {}), 0) << model;
    auto checker = std::make_shared<ModelChecker>(document, options, velmor::test::symbolicBackends());
    checker->initialise();
    auto builder = checker->makePropertyBuilder();
    builder->parse(query.c_str());
    if (builder->getProperties().empty()) throw std::invalid_argument("the query does not parse: " + query);
    auto job = std::make_shared<BoundedJob>(std::move(builder->getProperties().back()));
    checker->run(job);
    EXPECT_EQ(job->status, status);
    return checker->bounds();
}

/// The record of the one expression of a query; nothing when the condition
/// was never met.
std::optional<BoundResult> check(const std::string& model, const std::string& query, const VerificationOptions& options,
                                 ZOLT::status_t status)
{
    const BoundResult record = checkAll(model, query, options, status).at(0);
    if (!record.known || record.intervals.empty()) return std::nullopt;
    return record;
}

/// The searches the stage must work with: the automatic extrapolation (local
/// for these queries), the one for difference constraints, a fastest trace,
/// which keeps the time clock's lower bounds as well, none at all, the local
/// one chosen by hand, the one of lower and upper bounds (its answers are
/// maybe, the values still exact), and depth-first order. Some refuse
/// difference constraints with an error of their own.
struct Variant {
    std::string name;
    VerificationOptions options;
    bool differences = true;
    ZOLT::status_t status = ZOLT::SATISFIED;
};

std::vector<Variant> variants()
{
    std::vector<Variant> all(7);
    all[0].name = "automatic";
    all[1].name = "difference extrapolation";
    all[1].options.extrapolation = Extrapolation::difference;
    all[2].name = "fastest trace";
    all[2].options.traceKind = TraceKind::optimal;
    all[2].options.traceOptimality = TraceOptimality::fastest;
    all[2].differences = false;
    all[3].name = "no extrapolation";
    all[3].options.extrapolation = Extrapolation::none;
    all[4].name = "local extrapolation";
    all[4].options.extrapolation = Extrapolation::local;
    all[4].differences = false;
    all[5].name = "lower and upper bounds";
    all[5].options.extrapolation = Extrapolation::lowerUpper;
    all[5].differences = false;
    all[5].status = ZOLT::MAYBE_SATISFIED;
    all[6].name = "depth first";
    all[6].options.searchOrder = SearchOrder::depthFirst;
    return all;
}

/// The first three searches check every network; the others take turns.
bool runs(size_t variant, uint32_t seed) { return variant < 3 || (variant - 3) == seed % 4; }

struct Family {
    const char* name;
    Mix mix;
    uint32_t networks;
};

std::string familyName(const testing::TestParamInfo<Family>& info) { return info.param.name; }
void PrintTo(const Family& family, std::ostream* out) { *out << family.name; }

class ClockGrowth : public testing::TestWithParam<Family> {
protected:
    static uint32_t networks()
    {
#ifdef VELMOR_SANITIZED
        // A sanitized run is many times slower.
        return std::max<uint32_t>(10, GetParam().networks / 5);
#else
        return GetParam().networks;
#endif
    }
};

/// What the oracle says of the asked clock of a network.
enum class Answer { unbounded, bounded, never };

/// sup, inf and bounds of the asked clock against the oracle, on the network
/// of the seed, under the searches that take its constraints.
Answer checkOneClock(uint32_t seed, const Mix& mix, const std::vector<Variant>& all = variants(),
                     bool every = false)
{
    const Network net = generate(seed * 2654435761u + 17, mix);
    const std::string model = xml(net);
    const std::string condition = conditionText(net);
    const std::string braces = condition.empty() ? "" : "{" + condition + "}";
    const std::string clock = names[net.asked];
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + braces + " " + clock + "\n" + model);
    const std::optional<Extremes> expected = Quotient(net).extremes(net.asked);
    for (size_t v = 0; v < all.size(); ++v) {
        const Variant& variant = all[v];
        if (!(every || runs(v, seed)) || (comparesClocks(mix) && !variant.differences)) continue;
        if (overApproximated(net) && variant.options.stateRepresentation == StateRepresentation::bitStateHashing) continue;
        SCOPED_TRACE(variant.name);
        std::optional<BoundResult> sup, inf, bounds;
        const ZOLT::status_t status = statusOf(net, variant.status);
        EXPECT_NO_THROW(sup = check(model, "sup" + braces + ": " + clock, variant.options, status));
        EXPECT_NO_THROW(inf = check(model, "inf" + braces + ": " + clock, variant.options, status));
        EXPECT_NO_THROW(bounds = check(model, "bounds" + braces + ": " + clock, variant.options, status));
        if (!expected) {
            EXPECT_FALSE(sup);
            EXPECT_FALSE(inf);
            EXPECT_FALSE(bounds);
            continue;
        }
        EXPECT_TRUE(sup && inf && bounds);
        if (!sup || !inf || !bounds) continue;
        const int32_t top = expected->largest ? 2 * *expected->largest + 1 : rawInfinity;
        EXPECT_EQ(sup->intervals.front().first, top) << "sup";
        EXPECT_EQ(bounds->intervals.back().second, top) << "bounds, upper end";
        EXPECT_EQ(inf->intervals.back().second, 2 * expected->least + 1) << "inf";
        EXPECT_EQ(bounds->intervals.front().first, 2 * expected->least + 1) << "bounds, lower end";
    }
    if (!expected) return Answer::never;
    return expected->largest ? Answer::bounded : Answer::unbounded;
}

TEST_P(ClockGrowth, BoundsOfAClockMatchTheOracle)
{
    int unbounded = 0, bounded = 0, never = 0;
    for (uint32_t seed = 1; seed <= networks() && !HasFailure(); ++seed) {
        switch (checkOneClock(seed, GetParam().mix)) {
        case Answer::unbounded: ++unbounded; break;
        case Answer::bounded: ++bounded; break;
        case Answer::never: ++never; break;
        }
    }
#ifndef VELMOR_SANITIZED
    // The generator must give every kind of answer.
    EXPECT_GE(unbounded, static_cast<int>(networks() / 10));
    EXPECT_GE(bounded, static_cast<int>(networks() / 10));
    EXPECT_GE(never, static_cast<int>(networks() / (GetParam().mix.emptyConditions ? 5 : 40)));
#endif
}

/// Every state representation, order and extrapolation the options offer;
/// the orders by cost with a shortest trace, which they need. Bit-state
/// hashing and convex hulls keep exact zones for a bound query over clocks;
/// the local extrapolations refuse difference constraints (their own error),
/// and the one of lower and upper bounds answers maybe, its values exact.
std::vector<Variant> everyForm()
{
    std::vector<Variant> all;
    static const char* const storedNames[] = {"DBM", "compact DBM", "bit-state hashing", "convex hull"};
    static const char* const orderNames[] = {"breadth first", "depth first", "random depth first", "by cost",
                                             "random by cost"};
    static const char* const extrapolationNames[] = {"automatic", "none", "difference", "local", "lower and upper"};
    for (int stored = 0; stored < 4; ++stored) {
        for (int order = 0; order < 5; ++order) {
            for (int extrapolation = 0; extrapolation < 5; ++extrapolation) {
                Variant form{std::string(storedNames[stored]) + ", " + orderNames[order] + ", " +
                                 extrapolationNames[extrapolation] + " extrapolation",
                             {}};
                form.options.stateRepresentation = static_cast<StateRepresentation>(stored);
                form.options.searchOrder = static_cast<SearchOrder>(order);
                form.options.extrapolation = static_cast<Extrapolation>(extrapolation);
                if (form.options.searchOrder == SearchOrder::optimalFirst ||
                    form.options.searchOrder == SearchOrder::randomOptimalDepthFirst) {
                    form.options.traceKind = TraceKind::optimal;
                    form.options.traceOptimality = TraceOptimality::shortest;
                }
                form.differences = extrapolation != 3 && extrapolation != 4;
                if (extrapolation == 4) form.status = ZOLT::MAYBE_SATISFIED;
                all.push_back(form);
            }
        }
    }
    return all;
}

TEST_P(ClockGrowth, BoundsOfAClockMatchTheOracleInEveryForm)
{
    // Each network in five forms (two in a sanitized run), taking turns over
    // the networks of every family; every query ends within the job's bound.
#ifdef VELMOR_SANITIZED
    constexpr uint32_t perNetwork = 2;
#else
    constexpr uint32_t perNetwork = 5;
#endif
    const std::vector<Variant> all = everyForm();
    for (uint32_t seed = 1; seed <= networks() && !HasFailure(); ++seed) {
        std::vector<Variant> some;
        for (uint32_t k = 0; k < perNetwork; ++k) some.push_back(all[(seed * 3 + k * 37 + GetParam().networks) % all.size()]);
        checkOneClock(seed, GetParam().mix, some, true);
    }
}

TEST(ClockGrowthSeeds, ABoundQueryUnderAnOrderByCostWithoutExtrapolation)
{
    // The depth a shortest trace counts kept the loops open: a bound query
    // gives no trace and searches without the cost.
    std::vector<Variant> all = everyForm();
    std::vector<Variant> some;
    for (const Variant& form : all) {
        if (form.options.extrapolation == Extrapolation::none &&
            (form.options.searchOrder == SearchOrder::optimalFirst ||
             form.options.searchOrder == SearchOrder::randomOptimalDepthFirst))
            some.push_back(form);
    }
    checkOneClock(9, Mix{}, some, true);
}

/// Each clock's bounds in one sup, inf and bounds query of all three
/// clocks, against the oracle, on the network of the seed.
void checkSeveralClocks(uint32_t seed, const Mix& mix)
{
    const std::vector<Variant> all = variants();
    const Network net = generate(seed * 40503u + 5, mix);
    const Quotient quotient(net);
    const std::string model = xml(net);
    const std::string condition = conditionText(net);
    const std::string braces = condition.empty() ? "" : "{" + condition + "}";
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + braces + ": x, y, z\n" + model);
    for (size_t v = 0; v < all.size(); ++v) {
        const Variant& variant = all[v];
        if (!runs(v, seed) || (comparesClocks(mix) && !variant.differences)) continue;
        SCOPED_TRACE(variant.name);
        std::vector<BoundResult> bounds, sup, inf;
        const ZOLT::status_t status = statusOf(net, variant.status);
        ASSERT_NO_THROW(bounds = checkAll(model, "bounds" + braces + ": x, y, z", variant.options, status));
        ASSERT_NO_THROW(sup = checkAll(model, "sup" + braces + ": x, y, z", variant.options, status));
        ASSERT_NO_THROW(inf = checkAll(model, "inf" + braces + ": x, y, z", variant.options, status));
        ASSERT_EQ(bounds.size(), 3u);
        for (int c = 0; c < clocks; ++c) {
            SCOPED_TRACE(names[c]);
            const std::optional<Extremes> expected = quotient.extremes(c);
            const auto k = static_cast<size_t>(c);
            ASSERT_EQ(expected.has_value(), bounds[k].known && !bounds[k].intervals.empty());
            if (!expected) continue;
            const int32_t top = expected->largest ? 2 * *expected->largest + 1 : rawInfinity;
            EXPECT_EQ(bounds[k].intervals.back().second, top);
            EXPECT_EQ(bounds[k].intervals.front().first, 2 * expected->least + 1);
            EXPECT_EQ(sup[k].intervals.front().first, top) << "sup";
            EXPECT_EQ(inf[k].intervals.back().second, 2 * expected->least + 1) << "inf";
        }
    }
}

TEST_P(ClockGrowth, BoundsOfSeveralClocksAtOnceMatchTheOracleClockByClock)
{
    // The clocks of one query grow apart or together, and each is reset on
    // loops of its own: a loop closes for the clocks that grew on it. A sup
    // or inf of several clocks runs until every value is settled.
    for (uint32_t seed = 1; seed <= std::max<uint32_t>(10, networks() * 2 / 5) && !HasFatalFailure(); ++seed)
        checkSeveralClocks(seed, GetParam().mix);
}

TEST(ClockGrowthSeeds, AClockCopiedRoundALoopBesideADifferenceInvariant)
{
    // Depth first, y grows round a self-loop that copies x into z; an
    // invariant elsewhere compares z with x. Neither of those moves with y,
    // so the loop closes although z's bounds change on the way.
    checkOneClock(211, Mix{true, true, false, false, true, false, true});
}

TEST(ClockGrowthSeeds, ADriftingClockBesideADifferenceConstraint)
{
    // Round a self-loop one clock grows while another, unbounded since an
    // earlier loop closed, drifts with it; a difference constraint reads
    // both. The loop closes only if both move up together.
    checkSeveralClocks(143, Mix{true, true, true, true});
}

/// Networks of several processes on which bound queries searched on: clock
/// copies beside difference constraints in invariants, guards and the
/// condition, and conditions that no reachable state meets.
struct Shape {
    const char* name;
    const char* model;
    const char* query;
    std::optional<int32_t> value;  ///< raw bound of sup or inf; none: no state
};

const Shape shapes[] = {
    {"a clock copied beside difference invariants", R"(<nta><declaration>clock x0, x1, x2, x3;</declaration>
<template><name>P1</name><location id="a0"><name>L0</name></location><location id="a1"><name>L1</name></location><init ref="a0"/>
<transition><source ref="a0"/><target ref="a1"/></transition>
<transition><source ref="a1"/><target ref="a1"/><label kind="assignment">x2 = 0</label></transition></template>
<template><name>P2</name><location id="b0"><name>L0</name><label kind="invariant">x2 &lt;= 1</label></location><location id="b1"><name>L1</name><label kind="invariant">x2 - x1 &lt; 2</label><urgent/></location><init ref="b0"/>
<transition><source ref="b1"/><target ref="b0"/><label kind="guard">x3 - x1 &gt;= 0</label><label kind="assignment">x0 = 0</label></transition>
<transition><source ref="b0"/><target ref="b1"/></transition></template>
<template><name>P3</name><location id="c0"><name>L0</name><label kind="invariant">x1 - x0 &lt; 2</label></location><init ref="c0"/>
<transition><source ref="c0"/><target ref="c0"/><label kind="assignment">x3 = x2</label></transition></template>
<system>system P1, P2, P3;</system></nta>)", "sup: x2", 2 * 1 + 1},
    {"a copied difference in an unmet condition", R"(<nta><declaration>clock x0, x1, x2, x3;</declaration>
<template><name>P1</name><location id="a0"><name>L0</name></location><location id="a1"><name>L1</name></location><init ref="a0"/>
<transition><source ref="a0"/><target ref="a1"/><label kind="guard">x2 &lt; 4</label><label kind="assignment">x2 = 0</label></transition>
<transition><source ref="a1"/><target ref="a0"/><label kind="assignment">x3 = x0</label></transition></template>
<system>system P1;</system></nta>)", "inf{P1.L1 && x3 - x0 > 2}: x0", std::nullopt},
    {"a copy into the asked clock beside a difference guard", R"(<nta><declaration>clock x0, x1, x2;</declaration>
<template><name>P1</name><location id="a0"><name>L0</name></location><location id="a1"><name>L1</name></location><init ref="a0"/>
<transition><source ref="a0"/><target ref="a1"/></transition>
<transition><source ref="a1"/><target ref="a1"/><label kind="assignment">x0 = 0</label></transition></template>
<template><name>P2</name><location id="b0"><name>L0</name><label kind="invariant">x0 &lt; 2</label></location><location id="b1"><name>L1</name></location><init ref="b0"/>
<transition><source ref="b0"/><target ref="b1"/><label kind="guard">x1 - x2 &lt; 3</label></transition>
<transition><source ref="b0"/><target ref="b0"/><label kind="assignment">x2 = x0</label></transition></template>
<system>system P1, P2;</system></nta>)", "sup{x2 < 5}: x2", 2 * 5},
    {"a condition no clock meets", R"(<nta><declaration>clock x0, x1, x2;</declaration><template><name>P1</name><location id="p0l0"><name>L0</name></location><location id="p0l1"><name>L1</name></location><location id="p0l2"><name>L2</name></location><location id="p0l3"><name>L3</name></location><init ref="p0l0"/><transition><source ref="p0l0"/><target ref="p0l2"/></transition><transition><source ref="p0l2"/><target ref="p0l3"/></transition><transition><source ref="p0l3"/><target ref="p0l3"/><label kind="assignment">x0 = 0</label></transition></template><template><name>P2</name><location id="p1l0"><name>L0</name></location><location id="p1l1"><name>L1</name><label kind="invariant">x0 &lt;= 1</label></location><location id="p1l2"><name>L2</name></location><init ref="p1l0"/><transition><source ref="p1l0"/><target ref="p1l1"/><label kind="guard">x2 &lt;= 2</label><label kind="assignment">x2 = 0</label></transition><transition><source ref="p1l0"/><target ref="p1l1"/><label kind="guard">x1 - x2 &lt; 1</label></transition></template><system>system P1, P2;</system></nta>)", "inf{x2 < 0}: x1", std::nullopt},
};

TEST(ClockGrowthShapes, EndWithTheirValuesUnderEverySearch)
{
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(std::string(shape.name) + ": " + shape.query);
        const bool sup = std::string(shape.query).starts_with("sup");
        // Bit-state hashing and convex hulls as well: the query keeps exact
        // zones under both, and its answers are exact.
        std::vector<Variant> all = variants();
        for (const StateRepresentation stored : {StateRepresentation::bitStateHashing, StateRepresentation::convexHull}) {
            all.push_back(all[0]);
            all.back().name = stored == StateRepresentation::convexHull ? "convex hull" : "bit-state hashing";
            all.back().options.stateRepresentation = stored;
        }
        // A bound query gives no trace, so a shortest trace asked for must not
        // make it count the depth: its loops would never close.
        for (const SearchOrder order : {SearchOrder::breadthFirst, SearchOrder::depthFirst}) {
            all.push_back(all[0]);
            all.back().name = "shortest trace";
            all.back().options.searchOrder = order;
            all.back().options.traceKind = TraceKind::optimal;
            all.back().options.traceOptimality = TraceOptimality::shortest;
        }
        for (const Variant& variant : all) {
            if (!variant.differences) continue;
            SCOPED_TRACE(variant.name);
            std::optional<BoundResult> record;
            EXPECT_NO_THROW(record = check(shape.model, shape.query, variant.options, variant.status));
            EXPECT_EQ(record.has_value(), shape.value.has_value());
            if (!record || !shape.value) continue;
            EXPECT_EQ(sup ? record->intervals.front().first : record->intervals.back().second, *shape.value);
        }
    }
}


/// A checker whose search element the test reads.
class OpenChecker : public ModelChecker {
public:
    using ModelChecker::ModelChecker;
    const ReachabilityFilter* search() const { return searchElement(); }
};

/// The states the search of a bound query explored and stored.
std::pair<uint64_t, uint64_t> work(const std::string& model, const std::string& query, const VerificationOptions& options)
{
    ZOLT::Document document;
    EXPECT_EQ(ZOLT::parse_xml_buffer(model.c_str(), document, true, {}), 0) << model;
    auto checker = std::make_shared<OpenChecker>(document, options, velmor::test::symbolicBackends());
    checker->initialise();
    auto builder = checker->makePropertyBuilder();
    builder->parse(query.c_str());
    auto job = std::make_shared<BoundedJob>(std::move(builder->getProperties().back()));
    checker->run(job);
    const ReachabilityFilter* element = checker->search();
    return {element == nullptr ? 0 : element->exploredStates(), checker->storedStates()};
}

TEST(ClockGrowthWork, ExploresAFewTimesWhatItStoresInEveryOrder)
{
    // Round a loop that makes a clock grow every zone is new until the loop
    // closes; watched from the first clock that outgrows its constants, the
    // loop closes within a few rounds, and depth first the narrow zones of a
    // part seen before wait for the wider ones instead of each leading its
    // own copy of the subtree.
    constexpr uint64_t factor = 4, slack = 32;
    std::vector<std::pair<std::string, std::string>> cases;
    for (const Shape& shape : shapes) cases.emplace_back(shape.model, shape.query);
    for (uint32_t seed = 1; seed <= 30; ++seed) {
        const Network net = generate(seed * 2654435761u + 17, Mix{true, true, false, true, true});
        cases.emplace_back(xml(net), std::string("bounds: ") + names[net.asked]);
    }
    for (const auto& [model, query] : cases) {
        for (const SearchOrder order : {SearchOrder::breadthFirst, SearchOrder::depthFirst, SearchOrder::randomDepthFirst}) {
            VerificationOptions options;
            options.searchOrder = order;
            const auto [explored, stored] = work(model, query, options);
            EXPECT_LE(explored, factor * stored + slack) << query << ", order " << static_cast<int>(order) << "\n" << model;
        }
    }
}

TEST(ClockGrowthWork, StoresAFewTimesWhatThePlainSearchDoes)
{
    // Each round of thresholds is the search of the model with a few more
    // constants, and a clock that grows round a loop shows it on the way to
    // the first state above them: all rounds together store a small factor
    // of what A[] true stores, where an exact search of a growing clock
    // would widen its zones round after round.
    constexpr uint64_t factor = 8, slack = 64;
    const Mix mixes[] = {Mix{true, false, false, false, false, false, false, true, true},
                         Mix{false, false, false, false, false, false, false, false, false, true},
                         Mix{false, false, false, false, false, false, false, false, false, false, true}};
    for (const Mix& mix : mixes) {
        for (uint32_t seed = 1; seed <= 20; ++seed) {
            const Network net = generate(seed * 2654435761u + 17, mix);
            const std::string model = xml(net);
            const uint64_t plain = work(model, "A[] true", {}).second;
            for (const char* kind : {"sup: ", "bounds: "}) {
                const std::string query = kind + std::string(names[net.asked]);
                EXPECT_LE(work(model, query, {}).second, factor * plain + slack) << query << "\n" << model;
            }
        }
    }
}

// One suite per family, so that the families run side by side: name, networks, mix.
#define FAMILY(name, networks, ...) \
    INSTANTIATE_TEST_SUITE_P(name, ClockGrowth, testing::Values(Family{#name, {__VA_ARGS__}, networks}), familyName)
FAMILY(Plain, 150);
FAMILY(ClockCopies, 30, true, false, false);
FAMILY(DifferenceConstraints, 80, false, true, false);
FAMILY(UnreachableInvariant, 20, false, false, true);
FAMILY(LongLoops, 60, false, false, false, true);
FAMILY(Everything, 40, true, true, true, true);
FAMILY(CopiesAndDifferencesInTheCondition, 80, true, true, false, false, true);
FAMILY(ConditionsNeverMet, 50, true, true, true, true, true, true);
FAMILY(DifferenceInvariants, 80, true, true, false, false, true, false, true);
FAMILY(CopiesBothWaysRoundLoops, 60, true, true, false, true, false, false, false, true);
FAMILY(CopiesIntoTheAskedClock, 30, true, false, false, false, false, false, false, true, true);
FAMILY(ConstantsSetBesideUnreachedDifferences, 40, false, false, false, false, false, false, false, false, false, true);
FAMILY(ConstantsSetCopiedAndCompared, 30, true, true, false, true, false, false, false, true, true, true);
FAMILY(NetworksWithAClockSetOnce, 30, false, false, false, false, false, false, false, false, false, false, true);
FAMILY(NetworksWithEverything, 30, true, true, true, false, false, false, true, true, true, true, true);
#undef FAMILY

}  // namespace
