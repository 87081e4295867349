#include "games/time_divergence.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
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

struct Move {
    uint32_t from = 0;
    uint32_t to = 0;
    bool controllable = false;
    std::vector<bool> resets;  // per clock: set to 0 by the move
    std::vector<bool> asksOne; // per clock: its guards ask it to be at least 1
};

/// Strongly connected components of the moves that pass `keep`, by Tarjan's
/// algorithm without recursion: component[node].
template <class Keep>
std::vector<uint32_t> components(uint32_t nodes, const std::vector<Move>& moves,
                                 const std::vector<std::vector<uint32_t>>& out, Keep keep)
{
    constexpr uint32_t unseen = UINT32_MAX;
    std::vector<uint32_t> index(nodes, unseen), low(nodes, 0), component(nodes, unseen);
    std::vector<bool> onStack(nodes, false);
    std::vector<uint32_t> stack;
    std::vector<std::pair<uint32_t, size_t>> calls;  // node, next outgoing move to look at
    uint32_t counter = 0, found = 0;
    for (uint32_t root = 0; root < nodes; ++root) {
        if (index[root] != unseen) continue;
        calls.push_back({root, 0});
        index[root] = low[root] = counter++;
        stack.push_back(root);
        onStack[root] = true;
        while (!calls.empty()) {
            auto& [v, next] = calls.back();
            if (next < out[v].size()) {
                const Move& m = moves[out[v][next++]];
                if (!keep(m)) continue;
                const uint32_t w = m.to;
                if (index[w] == unseen) {
                    index[w] = low[w] = counter++;
                    stack.push_back(w);
                    onStack[w] = true;
                    calls.push_back({w, 0});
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

}  // namespace

bool controllerCyclesTakeTime(ZubaStateSet& set, System& system)
{
    std::unordered_map<const Entry*, uint32_t> number;
    std::vector<Entry*> entries;
    for (uint64_t b = 0; b < set.table.getBucketCount(); ++b) {
        for (Entry* e = static_cast<Entry*>(set.table.bucket(b)); e != nullptr; e = e->nextInChain()) {
            if (!e->has(ZubaStateSet::STORED)) continue;
            number.emplace(e, static_cast<uint32_t>(entries.size()));
            entries.push_back(e);
        }
    }
    const auto nodes = static_cast<uint32_t>(entries.size());
    const size_t clocks = system.clocks.size();
    std::vector<Move> moves;
    std::vector<std::vector<uint32_t>> out(nodes);
    StepRecord record;
    SymbolicState* s = SymbolicState::create(&system);
    try {
        for (uint32_t k = 0; k < nodes; ++k) {
            Entry* e = entries[k];
            bool loaded = false;
            for (ZubaStateSet::edge_t* edge = e->outgoing; edge != nullptr; edge = edge->nextOutgoing) {
                const auto target = number.find(edge->target);
                if (target == number.end()) continue;
                Move m;
                m.from = k;
                m.to = target->second;
                m.controllable = Transition::isControllable(edge->transition);
                m.resets.assign(clocks, false);
                m.asksOne.assign(clocks, false);
                if (!loaded) {
                    set.load(e, *s);
                    loaded = true;
                }
                try {
                    recordStep(s, edge->transition, nullptr, record);
                    for (const auto& [x, v] : record.writes) {
                        if (x > 0 && static_cast<size_t>(x) < clocks) m.resets[static_cast<size_t>(x)] = v == 0;
                    }
                    for (const dbm::clock_constraint_t& c : record.constraints) {
                        // 0 - x bounded by -1 or below: x is at least 1.
                        if (c.i == 0 && c.j > 0 && c.j < clocks && dbm::dbm_bound_constant(c.bound) <= -1)
                            m.asksOne[c.j] = true;
                    }
                } catch (...) {
                    // Read as a move that resets nothing and asks for nothing.
                }
                out[k].push_back(static_cast<uint32_t>(moves.size()));
                moves.push_back(std::move(m));
            }
        }
    } catch (...) {
        SymbolicState::recycle(s);
        throw;
    }
    SymbolicState::recycle(s);

    std::vector<bool> timed(moves.size(), false);
    for (size_t x = 1; x < clocks; ++x) {
        if (std::none_of(moves.begin(), moves.end(), [x](const Move& m) { return m.asksOne[x]; })) continue;
        const std::vector<uint32_t> component =
            components(nodes, moves, out, [x](const Move& m) { return !m.resets[x]; });
        for (size_t k = 0; k < moves.size(); ++k) {
            const Move& m = moves[k];
            if (m.asksOne[x] && (m.resets[x] || component[m.from] != component[m.to])) timed[k] = true;
        }
    }
    std::vector<bool> kept(moves.size());
    for (size_t k = 0; k < moves.size(); ++k) kept[k] = !timed[k];
    const std::vector<uint32_t> component = components(
        nodes, moves, out, [&](const Move& m) { return kept[static_cast<size_t>(&m - moves.data())]; });
    for (size_t k = 0; k < moves.size(); ++k) {
        const Move& m = moves[k];
        if (kept[k] && m.controllable && component[m.from] == component[m.to]) return false;
    }
    return true;
}

}  // namespace zuba
