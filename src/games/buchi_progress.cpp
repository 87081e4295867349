#include "games/buchi_progress.h"

#include "runtime/symbolic_contexts.h"
#include "runtime/symbolic_state.h"
#include "runtime/transition.h"

namespace zuba {

namespace {

using Entry = ZubaStateSet::entry_t;
using Edge_ = ZubaStateSet::edge_t;

void merge(dbm::fed_t& f)
{
    if (f.size() < 2) return;
    f.setMutable();
    dbm::ifed_t::mergeConvex(f.ifedPtr(), f.getDimension(), 0, 0);
}

/// The predecessors of f through the edge, from the loaded source.
dbm::fed_t pred(SymbolicState* s, const Edge_& edge, dbm::fed_t f)
{
    if (f.isEmpty()) return f;
    stepBack(s, edge.transition, f, nullptr);
    merge(f);
    return f;
}

}  // namespace

const dbm::fed_t& BuchiProgress::of(const Entry* entry) const
{
    const auto at = parts.find(entry);
    return at == parts.end() ? none : at->second;
}

void BuchiProgress::compute(ZubaStateSet& set, System& system)
{
    parts.clear();
    work.clear();
    SymbolicState* s = SymbolicState::create(&system);
    try {
        for (uint64_t b = 0; b < set.table.getBucketCount(); ++b) {
            for (Entry* e = static_cast<Entry*>(set.table.bucket(b)); e != nullptr; e = e->nextInChain()) {
                const dbm::fed_t& won = set.win(e);
                if (!e->has(ZubaStateSet::STORED) || won.isEmpty()) continue;
                set.load(e, *s);
                const dbm::cindex_t dim = s->zone.getDimension();
                const bool canDelay = !s->isTimeBlocked() && !s->hasEnabledUrgentTransition();
                dbm::fed_t part(dim);
                if (canDelay) {
                    part = won;
                    part -= won.upperBorder();
                }
                // Where the opponent must move: time cannot pass (as
                // back-propagation reads it) and the controller has no move.
                dbm::fed_t forced(dim), own(dim);
                for (Edge_* out = e->outgoing; out != nullptr; out = out->nextOutgoing) {
                    dbm::fed_t enabled = pred(s, *out, set.zoneOf(out->target));
                    if (enabled.isEmpty()) continue;
                    if (Transition::isControllable(out->transition)) {
                        own |= enabled;
                    } else if (canDelay) {
                        invariants.clear();
                        recordSourceInvariants(s, invariants, out->transition);
                        for (const dbm::clock_constraint_t& c : invariants) {
                            dbm::fed_t piece = enabled;
                            if (piece.constrain(c.j, c.i, 2 - c.bound)) forced |= piece;
                        }
                    } else if (s->isUrgentTransition(out->transition)) {
                        forced |= enabled;
                    }
                }
                forced -= own;
                forced &= won;
                part |= forced;
                parts[e] = part;
                work.push_back(e);
            }
        }
        // Moves of the controller's into parts found, until nothing grows.
        while (!work.empty()) {
            Entry* e = work.back();
            work.pop_back();
            set.load(e, *s);
            dbm::fed_t reached(s->zone.getDimension());
            for (Edge_* out = e->outgoing; out != nullptr; out = out->nextOutgoing) {
                if (!Transition::isControllable(out->transition)) continue;
                const dbm::fed_t& there = of(out->target);
                if (!there.isEmpty()) reached |= pred(s, *out, there);
            }
            reached &= set.win(e);
            dbm::fed_t& mine = parts[e];
            if (reached.isSubsetOf(mine)) continue;
            mine |= reached;
            for (Edge_* in = e->incoming; in != nullptr; in = in->nextIncoming) {
                if (Transition::isControllable(in->transition) && parts.count(in->source) != 0)
                    work.push_back(in->source);
            }
        }
    } catch (...) {
        SymbolicState::recycle(s);
        throw;
    }
    SymbolicState::recycle(s);
}

}  // namespace zuba
