// The two queries through which strategies read the game state set: the
// action list of an entry and the entry of a concrete state.

#include "games/discrete_hash.h"
#include "games/storage_state_set.h"
#include "runtime/concrete_state.h"
#include "runtime/symbolic_contexts.h"
#include "runtime/system.h"

namespace zuba {

// Lists, for one side, which transition to take in which part of the entry's zone. Side 0 works
// outside the losing parts with controllable edges, any other side outside the winning parts with
// the remaining edges. With allEdges, side 0 takes every edge and the other side none. Returns
// null when nothing of the zone is left for the side.
std::shared_ptr<ZubaStateSet::actionlist_t> ZubaStorageStateSet::makeActionList(entry_t* entry, int side,
                                                                                bool allEdges, bool exclusive)
{
    dbm::fed_t rest = zoneOf(entry);
    rest -= side != 0 ? entry->win : entry->lose;
    if (rest.isEmpty()) return nullptr;
    auto list = std::make_shared<actionlist_t>();
    list->locations = entry->locations;
    list->integers = entry->integers;
    list->hash = entry->hash;

    SymbolicState* source = SymbolicState::create(system);
    try {
        load(entry, *source);
        for (edge_t* edge = entry->outgoing; edge != nullptr; edge = edge->nextOutgoing) {
            bool taken;
            if (allEdges) taken = side == 0;
            else taken = Transition::isControllable(edge->transition) == (side == 0);
            if (!taken) continue;
            entry_t* target = edge->target;
            dbm::fed_t part = zoneOf(target);
            part -= side != 0 ? target->win : target->lose;
            if (part.isEmpty()) continue;
            bool loaded = true;
            // The target's remaining part is turned into its predecessors through the edge, then
            // cut to what this entry still has to offer.
            stepBack(stepOf(*edge, *source, loaded), part);
            part &= rest;
            if (part.isEmpty()) continue;
            // Earlier edges win overlaps: with rest (2,10], parts (2,6] and [4,10] are listed as
            // (2,6] and (6,10].
            if (exclusive) rest -= part;
            list->actions.emplace_back(edge->transition, std::move(part));
        }
    } catch (...) {
        SymbolicState::recycle(source);
        throw;
    }
    SymbolicState::recycle(source);
    // The empty transition covers what no edge took; without exclusive, rest was never reduced, so
    // it overlaps the edges' parts.
    if (!rest.isEmpty()) list->actions.emplace_back(Transition(), std::move(rest));
    return list;
}

ZubaStateSet::entry_t* ZubaStorageStateSet::findConcrete(const ConcreteState& state)
{
    const DiscreteHashes h = discreteHashes(*discreteStorage, state);
    // Look-up only: nothing is stored and no reference is taken, so the early return has nothing
    // to release.
    const storage::StoreResult ints = discreteStorage->storeVariables(state, h.integers, true);
    const storage::StoreResult locs = discreteStorage->storeLocations(h.local, h.locations, true);
    if (!ints.found || !locs.found) return nullptr;
    const double* point = state.getValuation();
    // Preference: edges and decided here, then decided here, then edges, then any.
    entry_t* best[4] = {nullptr, nullptr, nullptr, nullptr};
    for (entry_t* p = static_cast<entry_t*>(table.bucketOf(h.entry)); p != nullptr; p = p->nextInChain()) {
        // A bucket also chains entries of other discrete parts.
        if (p->hash != h.entry || p->locations != locs.handle || p->integers != ints.handle) continue;
        if (!loadZone(p).containsPoint(point, dimension)) continue;
        const bool decided = p->win.containsPoint(point, dimension) || p->lose.containsPoint(point, dimension);
        const bool edges = p->outgoing != nullptr;
        if (edges && decided) return p;
        // Slot 0 stays null, since that case has already returned.
        entry_t*& slot = best[decided ? 1 : edges ? 2 : 3];
        // Among equals the first in the chain is kept.
        if (slot == nullptr) slot = p;
    }
    for (entry_t* p : best) {
        if (p != nullptr) return p;
    }
    return nullptr;
}

}  // namespace zuba
