/*
 * Computes, for the winning federations a round left in the state set, the points from which a
 * step worth time is forced. Each entry's winning part is split into found and rest, which stay
 * disjoint; points only ever move from rest to found. compute settles the goal entries, queues
 * those whose goal points are not all found, and works the queue off: demand spreads the search
 * forward to the targets of controller moves, grew wakes the sources again when a target's found
 * part has grown. The loop ends when the queue is empty, and of then reads the results.
 */
#include "games/buchi_progress.h"

#include "games/time_stops.h"
#include "runtime/symbolic_contexts.h"
#include "runtime/symbolic_state.h"
#include "runtime/transition.h"
#include "zones/bound.h"

namespace zuba {

namespace {

using Entry = ZubaStateSet::entry_t;
using Edge_ = ZubaStateSet::edge_t;

/// The predecessors of f through the edge, from the loaded source.
dbm::fed_t pred(SymbolicState* s, const Edge_& edge, dbm::fed_t f)
{
    // Target parts are often still empty: no step back is computed for them.
    if (f.isEmpty()) return f;
    stepBack(s, edge.transition, f, nullptr);
    return f;
}

}  // namespace

const dbm::fed_t& BuchiProgress::of(const Entry* entry) const
{
    const auto at = parts.find(entry);
    return at == parts.end() ? none : at->second.found;
}

// An entry already in parts is returned as it stands, so no Part may be created by other means
// before its first call here: it would pass for settled with both federations empty.
BuchiProgress::Part& BuchiProgress::settle(ZubaStateSet& set, Entry* e, SymbolicState& s)
{
    const auto known = parts.find(e);
    if (known != parts.end()) return known->second;
    Part& part = parts[e];
    const dbm::fed_t& won = set.win(e);
    part.found = won;
    // Nothing won: found and rest both stay empty, so demand never queues the entry.
    if (won.isEmpty()) return part;
    set.load(e, s);
    part.canDelay = !s.isTimeBlocked() && !s.hasEnabledUrgentTransition();
    // Most of a winning part lets time pass on: only the rest, where it
    // cannot, needs the moves looked at.
    part.rest = part.canDelay ? won.upperBorder() : won;
    // With won as x <= 5 and time allowed to pass, rest is the border x == 5 and found becomes x <
    // 5.
    part.found -= part.rest;
    return part;
}

bool BuchiProgress::addForced(ZubaStateSet& set, Entry* e, Part& part, SymbolicState& s)
{
    // Where the opponent must move: time cannot pass (as back-propagation
    // reads it) and the controller has no move.
    dbm::fed_t forced(s.zone.getDimension());
    invariants.clear();
    // Where time can pass in general, only points at a time stop force the opponent, so without
    // any recorded stop there is nothing to add.
    if (part.canDelay) {
        recordTimeStops(s, invariants);
        if (invariants.empty()) return false;
    }
    for (Edge_* out = e->outgoing; out != nullptr; out = out->nextOutgoing) {
        if (Transition::isControllable(out->transition)) continue;
        // Where time is blocked, only moves the state counts as urgent force the opponent.
        if (!part.canDelay && !s.isUrgentTransition(out->transition)) continue;
        dbm::fed_t enabled = pred(&s, *out, set.zoneOf(out->target));
        enabled &= part.rest;
        if (enabled.isEmpty()) continue;
        forced |= part.canDelay ? atTimeStop(enabled, invariants) : enabled;
    }
    for (Edge_* out = e->outgoing; out != nullptr && !forced.isEmpty(); out = out->nextOutgoing) {
        if (Transition::isControllable(out->transition)) forced -= pred(&s, *out, set.zoneOf(out->target));
    }
    if (forced.isEmpty()) return false;
    part.found |= forced;
    part.rest -= forced;
    return true;
}

void BuchiProgress::demand(Entry* e, Part& part)
{
    if (part.expanded || part.rest.isEmpty()) return;
    part.expanded = true;
    work.push_back(e);
}

void BuchiProgress::grew(Entry* e)
{
    for (Edge_* in = e->incoming; in != nullptr; in = in->nextIncoming) {
        if (!usable(*in)) continue;
        // find, not operator[]: a source not settled yet must not get an empty Part. It needs no
        // waking either, as it reads this entry's part when it is worked on.
        const auto at = parts.find(in->source);
        if (at != parts.end() && at->second.expanded && !at->second.rest.isEmpty()) work.push_back(in->source);
    }
}

bool BuchiProgress::usable(const Edge_& edge) const
{
    // A null barred set bars nothing.
    return Transition::isControllable(edge.transition) && (barred == nullptr || !barred->has(&edge));
}

void BuchiProgress::compute(ZubaStateSet& set, System& system, const BarredMoves* barredMoves)
{
    barred = barredMoves;
    parts.clear();
    work.clear();
    SymbolicState* s = SymbolicState::create(&system);
    SymbolicState* other = SymbolicState::create(&system);
    try {
        // Only the goals' parts are asked for: from the goal entries on,
        // entries are followed through the controller's moves as far as
        // points where time cannot pass still need them.
        for (uint64_t b = 0; b < set.table.getBucketCount(); ++b) {
            for (Entry* e = static_cast<Entry*>(set.table.bucket(b)); e != nullptr; e = e->nextInChain()) {
                if (!e->has(ZubaStateSet::STORED) || !e->has(ZubaStateSet::WIN_GOAL)) continue;
                Part& part = settle(set, e, *other);
                // A goal entry whose goal points all lie in found needs no search.
                if (!set.goal(e).isSubsetOf(part.found)) demand(e, part);
            }
        }
        while (!work.empty()) {
            Entry* e = work.back();
            work.pop_back();
            // An entry can be queued several times; an earlier turn may have emptied its rest.
            if (parts[e].rest.isEmpty()) continue;
            // Targets are settled before their parts are read: both the moves and the demands
            // below look them up in parts.
            for (Edge_* out = e->outgoing; out != nullptr; out = out->nextOutgoing) {
                if (usable(*out)) settle(set, out->target, *other);
            }
            Part& part = parts[e];
            set.load(e, *s);
            bool more = false;
            // Once is enough: this step reads zones and moves, not the targets' found parts, so
            // later growth cannot add to it.
            if (!part.forcedFound) {
                part.forcedFound = true;
                more = addForced(set, e, part, *s);
            }
            // Moves of the controller's into parts found.
            dbm::fed_t reached(s->zone.getDimension());
            for (Edge_* out = e->outgoing; out != nullptr && !part.rest.isEmpty(); out = out->nextOutgoing) {
                if (!usable(*out)) continue;
                const dbm::fed_t& there = of(out->target);
                if (there.isEmpty()) continue;
                dbm::fed_t from = pred(s, *out, there);
                // A non-zero clockOf allows the move only once that clock has reached 1: the
                // constraint reads 0 - x <= -1, so a source part 0 <= x <= 3 shrinks to 1 <= x <=
                // 3, and one with x < 1 drops out.
                const auto timedBy = static_cast<dbm::cindex_t>(barred != nullptr ? barred->clockOf(out) : 0);
                if (timedBy == 0 || from.constrain(0, timedBy, dbm::dbm_bound_le(-1))) reached |= from;
            }
            reached &= part.rest;
            if (!reached.isEmpty()) {
                part.found |= reached;
                part.rest -= reached;
                more = true;
            }
            if (more) grew(e);
            if (part.rest.isEmpty()) continue;
            // Still a rest: the targets' own rests may help.
            for (Edge_* out = e->outgoing; out != nullptr; out = out->nextOutgoing) {
                if (usable(*out)) demand(out->target, parts[out->target]);
            }
        }
    } catch (...) {
        SymbolicState::recycle(other);
        SymbolicState::recycle(s);
        throw;
    }
    SymbolicState::recycle(other);
    SymbolicState::recycle(s);
}

}  // namespace zuba
