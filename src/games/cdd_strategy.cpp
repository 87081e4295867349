/*
 * Keeps the move regions of a game strategy as clock difference diagrams and answers from them
 * which moves and delays are allowed. Moves enter through addMove into a state's two tables.
 * Symbolic users go through convertedEntry, which caches the win side as federations, while
 * concrete users read the tables through CDDMoves and convert single regions on demand. Code that
 * adds or clears moves must reset the converted flag, or successors go on using old regions.
 */
#include "games/cdd_strategy.h"

#include "games/cdd/kernel.h"
#include "games/move_delays.h"
#include "runtime/concrete_state.h"
#include "runtime/edge.h"
#include "runtime/symbolic_state.h"

#include <unordered_set>
#include <vector>

namespace zuba {

namespace {

dbm::fed_t federationOf(const cdd::cdd_t& region, dbm::cindex_t dim)
{
    cdd::cdd_t copy = region;
    return cddToFederation(copy, dim);
}

/// The diagram store's regions as the shared delay code reads them; a move's
/// diagram becomes a federation only once it is the one found.
struct CDDMoves {
    // No concrete simulator walks this store, so its delays need not keep a walk inside the won moves.
    static constexpr bool concreteSimulation = false;

    const CDDStrategy::entry_t* entry;  // null when the state has none
    dbm::cindex_t dimension;

    bool found() const { return entry != nullptr; }

    // Gives the first region in slot order whose key passes the test, and leaves region untouched
    // when none does. It reads through entry, so found() must hold before the call.
    template <class Test>
    bool firstRegion(bool winSide, Test test, dbm::fed_t& region) const
    {
        const cdd_partition_t::body_t* body = (winSide ? entry->winMoves : entry->counterMoves).getBody();
        if (body == nullptr) return false;
        for (const cdd_partition_t::record_t* r : body->slots) {
            if (r != nullptr && test(r->key)) {
                region = federationOf(r->diagram, dimension);
                return true;
            }
        }
        return false;
    }

    // Key 0 marks the waiting region among the winning moves; without such a record the result is
    // an empty federation of the store's dimension.
    dbm::fed_t waitRegion() const
    {
        const cdd_partition_t::body_t* body = entry->winMoves.getBody();
        if (body != nullptr) {
            for (const cdd_partition_t::record_t* r : body->slots) {
                if (r != nullptr && r->key == 0) return federationOf(r->diagram, dimension);
            }
        }
        return dbm::fed_t(dimension);
    }

    dbm::fed_t winUnion() const
    {
        const cdd_partition_t::body_t* body = entry->winMoves.getBody();
        return body == nullptr ? dbm::fed_t(dimension) : federationOf(body->all, dimension);
    }
};

}  // namespace

// ---------------------------------------------------------- symbolic users

CDDStrategy::entry_t* CDDStrategy::convertedEntry(const DiscreteState& state)
{
    auto* entry = const_cast<entry_t*>(findEntry(state));
    if (entry == nullptr || entry->converted) return entry;
    // An entry converted before may hold regions of moves since cleared, and emplace_back below
    // only appends, so the cache starts empty. Without a body it stays empty and still counts as
    // converted.
    entry->regions.clear();
    entry->allowed = dbm::fed_t(dimension);
    entry->wait = dbm::fed_t(dimension);
    if (const cdd_partition_t::body_t* body = entry->winMoves.getBody()) {
        for (const cdd_partition_t::record_t* r : body->slots) {
            if (r == nullptr) continue;
            entry->regions.emplace_back(r->key, federationOf(r->diagram, dimension));
            if (r->key == 0) entry->wait = entry->regions.back().second;
        }
        entry->allowed = federationOf(body->all, dimension);
    }
    entry->converted = true;
    return entry;
}

void CDDStrategy::restrict(SymbolicState& state)
{
    const entry_t* entry = convertedEntry(state);
    // An empty allowed region counts like a missing entry: no won move limits the delay, so time
    // passes freely. The zone x == 2 becomes x >= 2.
    if (entry == nullptr || entry->allowed.isEmpty()) {
        state.zone.up();
        return;
    }
    future.restrict(state.zone, entry->wait, entry->allowed, clockCeilings);
}

// Steps zone, not state.zone, back in time; state only selects the entry. The test for the free
// case matches the one in restrict, so that past and future follow the same rule.
void CDDStrategy::pastOf(SymbolicState& state, dbm::fed_t& zone)
{
    const entry_t* entry = convertedEntry(state);
    if (entry == nullptr || entry->allowed.isEmpty()) {
        zone.down();
        return;
    }
    zone = StrategyFuture::pastOf(zone, entry->wait, entry->allowed);
}

bool CDDStrategy::restrictToAction(SymbolicState& state, Transition transition)
{
    const entry_t* entry = convertedEntry(state);
    if (entry == nullptr) return false;
    const uint64_t key = moveKey(transition);
    // The first record with the key decides. When its region misses the zone, the result is false
    // and state.zone is left empty; when no record has the key, the zone keeps its value.
    for (const auto& [k, region] : entry->regions) {
        if (k == key) {
            state.zone &= region;
            return !state.zone.isEmpty();
        }
    }
    return false;
}

// ---------------------------------------------------------- concrete users

bool CDDStrategy::allowedDelay(const ConcreteState& state, const Edge* edge, double* lo, double* hi)
{
    return moveDelay(CDDMoves{findEntry(state), dimension}, result, state, dimension, clockCeilings, edge, lo, hi);
}

StrategyDelayWindow CDDStrategy::moveWindow(const ConcreteState& state, Transition transition)
{
    return moveWindowOf(CDDMoves{findEntry(state), dimension}, state, dimension, clockCeilings, transition);
}

// ------------------------------------------------------------------ filling

void CDDStrategy::addMove(storage::DiscreteHandle locations, storage::DiscreteHandle integers, uint32_t hash,
                          dbm::fed_t& zone, uint64_t key, bool winSide)
{
    if (zone.isEmpty()) return;
    if (keepsNothing()) {
        zone.setEmpty();
        return;
    }
    if (!cooperativePhase) {
        entry_t* entry = entryOf(locations, integers, hash);
        // Kept as zones: a table read only once the solve is over makes its diagrams at once then.
        (winSide ? entry->winMoves : entry->counterMoves).addZones(key, zone);
        // Reset for the counter side too, although the cached federations come from winMoves
        // alone; that costs at most one more conversion.
        entry->converted = false;
        return;
    }
    if (!winSide) return;
    startDiagrams(0, dimension, 0);
    cdd::cdd_t d;
    for (const dbm::dbm_t& z : zone)
        d = (d | cdd::cdd_t(z(), dimension)).reduce();
    // Stores only what the known regions lack: with 0 <= x <= 5 known, a new 3 <= x <= 8 is filed
    // as 5 < x <= 8. A zone wholly known returns before entryOf is called for it.
    if (const entry_t* known = other.find(hash, locations, integers)) {
        const cdd::cdd_t known_all = known->winMoves.getAll();
        if (cdd::cdd_included(d.handle(), known_all.handle())) return;
        d = (d - known_all).reduce();
    }
    entry_t* entry = entryOf(locations, integers, hash);
    entry->winMoves.addDiagram(key, d);
    entry->converted = false;
}

void CDDStrategy::noteWins(storage::DiscreteHandle locations, storage::DiscreteHandle integers, uint32_t hash,
                           const dbm::fed_t& fresh, WonPart how)
{
    if (!keepsNothing()) MoveStore::noteWins(locations, integers, hash, fresh, how);
}

void CDDStrategy::clearMoves(entry_t& e, bool winSide)
{
    // Keeps the flag, as the federation store does: a side filled again after
    // clearing keeps overlapping moves whole, so both stores print the same.
    cdd_partition_t& moves = winSide ? e.winMoves : e.counterMoves;
    moves = cdd_partition_t(moves.getFlag());
    e.converted = false;
}

SettleOutcome CDDStrategy::settle(const StopCheck& check)
{
    for (table_t* table : {&current, &other}) {
        // The table has mask + 1 buckets, hence the <=. After a stop, a later call starts again
        // from the first bucket.
        for (size_t b = 0; b <= table->mask; ++b) {
            for (entry_t* e = table->buckets[b]; e != nullptr; e = e->next) {
                if (e->winMoves.settle(check) == SettleOutcome::stopped ||
                    e->counterMoves.settle(check) == SettleOutcome::stopped)
                    return SettleOutcome::stopped;
            }
        }
    }
    return SettleOutcome::done;
}

// ----------------------------------------------------------------- printing

void CDDStrategy::raiseCeilingsOf(const cdd_partition_t& side, std::unordered_set<const void*>& seen)
{
    const cdd_partition_t::body_t* body = side.getBody();
    if (body == nullptr) return;
    std::vector<cdd::cdd_node> pending;
    for (const cdd_partition_t::record_t* slot : body->slots)
        if (slot != nullptr) pending.push_back(slot->diagram.handle());
    // Walks the diagrams with an explicit stack instead of recursion. Children are pushed
    // unchecked and sorted out when popped, so a node reached over two paths is read the first
    // time only.
    while (!pending.empty()) {
        const cdd::cdd_node r = pending.back();
        pending.pop_back();
        if (cdd::cdd_is_terminal(r)) continue;
        const cdd::Node* node = cdd::cdd_untag(r);
        // The set holds untagged addresses, so handles that differ in their tag alone count as one
        // node. It belongs to the caller, so nodes met in an earlier call with it are skipped too.
        if (!seen.insert(node).second) continue;
        const cdd::LevelInfo& info = cdd::cdd_level_info(cdd::cdd_level(r));
        const cdd::Entry* e = cdd::node_entries(const_cast<cdd::Node*>(node));
        // Only clock difference levels carry clock bounds; other levels are crossed just to reach
        // their children.
        const bool clocks = info.type == cdd::LevelType::ClockDifference;
        for (uint32_t k = 0, width = cdd::cdd_node_width(node); k < width; ++k) {
            if (clocks) raiseCeilings(clockCeilings, info.i, info.j, e[k].bound);
            pending.push_back(e[k].child);
        }
    }
}

void CDDStrategy::printMoves(const cdd_partition_t& side, StatePrinter& printer) const
{
    const cdd_partition_t::body_t* body = side.getBody();
    if (body == nullptr) return;
    for (const cdd_partition_t::record_t* slot : body->slots) {
        if (slot == nullptr) continue;
        // Merged by the printer, after a first merge here where two zones'
        // hull is their union: the zones of the diagram's paths will do.
        dbm::fed_t region = cddPathZones(slot->diagram, dimension);
        // The merge works in place on the raw list, so region must first own that list alone.
        region.setMutable();
        dbm::ifed_t::mergeConvex(region.ifedPtr(), region.getDimension(), 0, 0);
        printer.move(slot->key, region);
    }
}

}  // namespace zuba
