#include "games/time_divergence.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "games/state_set.h"
#include "runtime/symbolic_contexts.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "runtime/transition.h"
#include "zones/bound.h"

namespace zuba {

namespace {

using Entry = ZubaStateSet::entry_t;

/// A move of the graph; the clocks it resets to 0 and those its guards ask to
/// be at least 1 are ranges of two shared lists.
struct Move {
    const ZubaStateSet::edge_t* edge = nullptr;
    uint32_t from = 0;
    uint32_t to = 0;
    bool controllable = false;
    uint32_t resets = 0, resetsEnd = 0;
    uint32_t asks = 0, asksEnd = 0;
};

/// The moves of every entry, entry by entry (those of entry k from first[k] on).
struct Graph {
    std::vector<Move> moves;
    std::vector<uint32_t> first;  // one more than the entries
    std::vector<uint32_t> resetClocks;
    std::vector<uint32_t> askedClocks;

    bool resets(const Move& m, uint32_t x) const
    {
        return std::find(resetClocks.begin() + m.resets, resetClocks.begin() + m.resetsEnd, x) !=
               resetClocks.begin() + m.resetsEnd;
    }
    bool asks(const Move& m, uint32_t x) const
    {
        return std::find(askedClocks.begin() + m.asks, askedClocks.begin() + m.asksEnd, x) !=
               askedClocks.begin() + m.asksEnd;
    }
};

/// Appends the clocks the recorded step resets to 0 for good and those its
/// guards ask to be at least 1.
void readClocks(const StepRecord& record, uint32_t clocks, std::vector<uint32_t>& resets, std::vector<uint32_t>& asks)
{
    // The last write of a clock is the one that stays.
    for (size_t w = record.writes.size(); w-- > 0;) {
        const auto [x, v] = record.writes[w];
        if (x <= 0 || static_cast<uint32_t>(x) >= clocks) continue;
        bool later = false;
        for (size_t u = w + 1; u < record.writes.size(); ++u) later = later || record.writes[u].first == x;
        if (!later && v == 0) resets.push_back(static_cast<uint32_t>(x));
    }
    for (const dbm::clock_constraint_t& c : record.constraints) {
        // 0 - x bounded by -1 or below: x is at least 1.
        if (c.i == 0 && c.j > 0 && c.j < clocks && dbm::dbm_bound_constant(c.bound) <= -1) asks.push_back(c.j);
    }
}

/// Whether every move of the controller's asks some clock to be at least 1
/// and resets it: each is timed then, whatever cycles it lies on, and no
/// cycle need be looked for. Reads only the controller's moves.
bool everyControllerMoveTimesItself(ZubaStateSet& set, System& system)
{
    const auto clocks = static_cast<uint32_t>(system.clocks.size());
    std::vector<uint32_t> resets, asks;
    SymbolicState* s = SymbolicState::create(&system);
    bool timed = true;
    try {
        for (uint64_t b = 0; b < set.table.getBucketCount() && timed; ++b) {
            for (Entry* e = static_cast<Entry*>(set.table.bucket(b)); e != nullptr && timed; e = e->nextInChain()) {
                if (!e->has(ZubaStateSet::STORED)) continue;
                bool loaded = false;
                for (const ZubaStateSet::edge_t* edge = e->outgoing; edge != nullptr && timed;
                     edge = edge->nextOutgoing) {
                    if (!Transition::isControllable(edge->transition) || !edge->target->has(ZubaStateSet::STORED))
                        continue;
                    resets.clear();
                    asks.clear();
                    try {
                        readClocks(set.stepOf(*edge, *s, loaded), clocks, resets, asks);
                    } catch (...) {
                        timed = false;  // read as resetting and asking nothing
                        break;
                    }
                    timed = std::any_of(asks.begin(), asks.end(), [&resets](uint32_t x) {
                        return std::find(resets.begin(), resets.end(), x) != resets.end();
                    });
                }
            }
        }
    } catch (...) {
        SymbolicState::recycle(s);
        throw;
    }
    SymbolicState::recycle(s);
    return timed;
}

/// Strongly connected components of the moves that pass `keep`, by Tarjan's
/// algorithm without recursion: component[node].
template <class Keep>
std::vector<uint32_t> components(const Graph& g, Keep keep)
{
    const auto nodes = static_cast<uint32_t>(g.first.size() - 1);
    constexpr uint32_t unseen = UINT32_MAX;
    std::vector<uint32_t> index(nodes, unseen), low(nodes, 0), component(nodes, unseen);
    std::vector<bool> onStack(nodes, false);
    std::vector<uint32_t> stack;
    std::vector<std::pair<uint32_t, uint32_t>> calls;  // node, next move to look at
    uint32_t counter = 0, found = 0;
    for (uint32_t root = 0; root < nodes; ++root) {
        if (index[root] != unseen) continue;
        calls.push_back({root, g.first[root]});
        index[root] = low[root] = counter++;
        stack.push_back(root);
        onStack[root] = true;
        while (!calls.empty()) {
            auto& [v, next] = calls.back();
            if (next < g.first[v + 1]) {
                const uint32_t k = next++;
                if (!keep(k)) continue;
                const uint32_t w = g.moves[k].to;
                if (index[w] == unseen) {
                    index[w] = low[w] = counter++;
                    stack.push_back(w);
                    onStack[w] = true;
                    calls.push_back({w, g.first[w]});
                } else if (onStack[w]) {
                    low[v] = std::min(low[v], index[w]);
                }
                continue;
            }
            if (low[v] == index[v]) {
                uint32_t w;
                do {
                    w = stack.back();
                    stack.pop_back();
                    onStack[w] = false;
                    component[w] = found;
                } while (w != v);
                ++found;
            }
            const uint32_t done = v;
            calls.pop_back();
            if (!calls.empty()) low[calls.back().first] = std::min(low[calls.back().first], low[done]);
        }
    }
    return component;
}

/// The game graph with each move's resets and the clocks it asks to be at
/// least 1. With `chosen`, the graph of a strategy: a move of the
/// controller's is in it where the strategy takes it from some valuation of
/// the source's zone, and asks a clock to be at least 1 also where every
/// such valuation has it so; the opponent's moves are all in it.
Graph readGraph(ZubaStateSet& set, System& system, std::vector<Entry*>& entries, const ChosenMoves* chosen = nullptr)
{
    // Entries are numbered in table order: an entry's number is its bucket's
    // first number plus the stored entries before it in the chain, found
    // without a map over the whole graph.
    std::vector<uint32_t> bucketStart(set.table.getBucketCount());
    size_t edges = 0;
    for (uint64_t b = 0; b < set.table.getBucketCount(); ++b) {
        bucketStart[b] = static_cast<uint32_t>(entries.size());
        for (Entry* e = static_cast<Entry*>(set.table.bucket(b)); e != nullptr; e = e->nextInChain()) {
            if (!e->has(ZubaStateSet::STORED)) continue;
            entries.push_back(e);
            edges += e->outgoingCount;
        }
    }
    constexpr uint32_t absent = UINT32_MAX;
    const auto numberOf = [&](const Entry* target) {
        const size_t b = set.table.bucketIndex(target->hash);
        uint32_t n = bucketStart[b];
        for (const Entry* e = static_cast<const Entry*>(set.table.bucket(b)); e != nullptr; e = e->nextInChain()) {
            if (e == target) return e->has(ZubaStateSet::STORED) ? n : absent;
            if (e->has(ZubaStateSet::STORED)) ++n;
        }
        return absent;
    };
    const auto nodes = static_cast<uint32_t>(entries.size());
    const auto clocks = static_cast<uint32_t>(system.clocks.size());
    Graph g;
    g.first.reserve(nodes + 1);
    g.moves.reserve(edges);
    StepRecord record;
    SymbolicState* s = SymbolicState::create(&system);
    try {
        for (uint32_t k = 0; k < nodes; ++k) {
            g.first.push_back(static_cast<uint32_t>(g.moves.size()));
            Entry* e = entries[k];
            bool loaded = false;
            for (ZubaStateSet::edge_t* edge = e->outgoing; edge != nullptr; edge = edge->nextOutgoing) {
                const uint32_t target = numberOf(edge->target);
                if (target == absent) continue;
                Move m;
                m.edge = edge;
                m.from = k;
                m.to = target;
                m.controllable = Transition::isControllable(edge->transition);
                m.resets = m.resetsEnd = static_cast<uint32_t>(g.resetClocks.size());
                m.asks = m.asksEnd = static_cast<uint32_t>(g.askedClocks.size());
                if (!loaded) {
                    set.load(e, *s);
                    loaded = true;
                }
                if (chosen != nullptr && m.controllable) {
                    const dbm::fed_t* region = chosen->of(*e, edge->transition);
                    if (region == nullptr) continue;
                    dbm::fed_t taken = *region;
                    taken &= s->zone;
                    if (taken.isEmpty()) continue;
                    for (uint32_t x = 1; x < clocks; ++x) {
                        dbm::fed_t below = taken;
                        if (!below.constrain(x, 0, dbm::dbm_bound_strict(dbm::dbm_bound_le(1))))
                            g.askedClocks.push_back(x);
                    }
                }
                const auto askedByRegion = static_cast<uint32_t>(g.askedClocks.size());
                try {
                    recordStep(s, edge->transition, nullptr, record);
                    readClocks(record, clocks, g.resetClocks, g.askedClocks);
                } catch (...) {
                    // Read as a move that resets nothing and asks for nothing
                    // beyond what its chosen region asks.
                    g.resetClocks.resize(m.resets);
                    g.askedClocks.resize(askedByRegion);
                }
                m.resetsEnd = static_cast<uint32_t>(g.resetClocks.size());
                m.asksEnd = static_cast<uint32_t>(g.askedClocks.size());
                g.moves.push_back(m);
            }
        }
        g.first.push_back(static_cast<uint32_t>(g.moves.size()));
    } catch (...) {
        SymbolicState::recycle(s);
        throw;
    }
    SymbolicState::recycle(s);
    return g;
}

/// Per move, whether it asks some clock x >= 1 while every cycle through it resets x.
std::vector<bool> timedMoves(const Graph& g, uint32_t clocks)
{
    std::vector<bool> timed(g.moves.size(), false);
    std::vector<bool> asked(clocks, false);
    for (uint32_t x : g.askedClocks) asked[x] = true;
    for (uint32_t x = 1; x < clocks; ++x) {
        if (!asked[x]) continue;
        const std::vector<uint32_t> component = components(g, [&](uint32_t k) { return !g.resets(g.moves[k], x); });
        for (size_t k = 0; k < g.moves.size(); ++k) {
            const Move& m = g.moves[k];
            if (g.asks(m, x) && (g.resets(m, x) || component[m.from] != component[m.to])) timed[k] = true;
        }
    }
    return timed;
}

}  // namespace

std::vector<const ZubaStateSet::edge_t*> untimedControllerMoves(ZubaStateSet& set, System& system)
{
    std::vector<Entry*> entries;
    const Graph g = readGraph(set, system, entries);
    const std::vector<bool> timed = timedMoves(g, static_cast<uint32_t>(system.clocks.size()));
    const std::vector<uint32_t> component = components(g, [&](uint32_t k) { return !timed[k]; });
    std::vector<const ZubaStateSet::edge_t*> untimed;
    for (size_t k = 0; k < g.moves.size(); ++k) {
        const Move& m = g.moves[k];
        if (!timed[k] && m.controllable && component[m.from] == component[m.to]) untimed.push_back(m.edge);
    }
    return untimed;
}

BarredMoves movesBreakingUntimedCycles(ZubaStateSet& set, System& system, const ChosenMoves* chosen,
                                       GoalMoves first)
{
    std::vector<Entry*> entries;
    const Graph g = readGraph(set, system, entries, chosen);
    std::vector<bool> timed = timedMoves(g, static_cast<uint32_t>(system.clocks.size()));
    std::vector<bool> barred(g.moves.size(), false);
    BarredMoves out;
    // Round by round, the controller's moves still on cycles that may take no
    // time: first those that reset a clock wait for it to reach 1 (timed
    // then); next those that leave (or enter) a goal entry go; last all that
    // are left.
    for (int step = 0; step < 3;) {
        const std::vector<uint32_t> component = components(g, [&](uint32_t k) { return !timed[k] && !barred[k]; });
        bool changed = false;
        for (size_t k = 0; k < g.moves.size(); ++k) {
            const Move& m = g.moves[k];
            if (timed[k] || barred[k] || !m.controllable || component[m.from] != component[m.to]) continue;
            if (step == 0) {
                if (m.resets == m.resetsEnd) continue;
                timed[k] = true;
                out.timedBy.emplace(m.edge, g.resetClocks[m.resets]);
            } else {
                const Entry* goalSide = entries[first == GoalMoves::leaving ? m.from : m.to];
                if (step == 1 && !goalSide->has(ZubaStateSet::WIN_GOAL)) continue;
                barred[k] = true;
                out.edges.insert(m.edge);
            }
            changed = true;
        }
        if (!changed) ++step;
        else if (step == 2) break;
    }
    return out;
}

bool controllerCyclesTakeTime(ZubaStateSet& set, System& system)
{
    return everyControllerMoveTimesItself(set, system) || untimedControllerMoves(set, system).empty();
}

}  // namespace zuba
