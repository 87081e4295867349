#include "games/fed_strategy.h"

#include <cassert>
#include <cstddef>
#include <optional>

#include "games/move_delays.h"
#include "runtime/concrete_state.h"
#include "runtime/edge.h"
#include "runtime/symbolic_state.h"

namespace zuba {

namespace {

/// The federation store's regions as the shared delay code reads them.
struct FedMoves {
    // The concrete simulator walks this store, so its delays keep a walk inside the won moves.
    static constexpr bool concreteSimulation = true;

    const FedStrategy::entry_t* entry;  // null when the state has none

    bool found() const { return entry != nullptr; }

    template <class Test>
    bool firstRegion(bool winSide, Test test, dbm::fed_t& region) const
    {
        const dbm::fed_partition_t::body_t* body = (winSide ? entry->winMoves : entry->counterMoves).getBody();
        if (body == nullptr) return false;
        for (size_t k = 0; k <= body->mask; ++k) {
            const dbm::fed_partition_t::entry_t* slot = body->slots()[k];
            if (slot != nullptr && test(slot->key)) {
                region = slot->fed;
                return true;
            }
        }
        return false;
    }

    dbm::fed_t winUnion() const { return entry->winMoves.getUnion(); }
    dbm::fed_t waitRegion() const { return entry->winMoves.lookup(0); }
};

}  // namespace

// --------------------------------------------------------------- look-ups

dbm::fed_t FedStrategy::moveZone(const DiscreteState& state) const
{
    const entry_t* entry = findEntry(state);
    if (entry == nullptr) return dbm::fed_t(dimension);
    return entry->winMoves.getUnion();
}

dbm::fed_t FedStrategy::pointZone(const double* valuation, dbm::cindex_t n)
{
    return zuba::pointZone(valuation, n);
}

dbm::fed_t FedStrategy::restrictFuture(const dbm::fed_t& zone, const dbm::fed_t& wait, const dbm::fed_t& moves)
{
    return StrategyFuture::of(zone, wait, moves);
}

// ---------------------------------------------------------- symbolic users

void FedStrategy::restrict(SymbolicState& state)
{
    const entry_t* entry = findEntry(state);
    if (entry == nullptr || entry->winMoves.getBody() == nullptr) {
        state.zone.up();
        return;
    }
    future.restrict(state.zone, entry->winMoves.lookup(0), entry->winMoves.getUnion(), clockCeilings);
}

void FedStrategy::pastOf(SymbolicState& state, dbm::fed_t& zone)
{
    const entry_t* entry = findEntry(state);
    if (entry == nullptr || entry->winMoves.getBody() == nullptr) {
        zone.down();
        return;
    }
    zone = StrategyFuture::pastOf(zone, entry->winMoves.lookup(0), entry->winMoves.getUnion());
}

bool FedStrategy::restrictToAction(SymbolicState& state, Transition transition)
{
    const entry_t* entry = findEntry(state);
    if (entry == nullptr || entry->winMoves.getBody() == nullptr) return false;
    const uint64_t key = moveKey(transition);
    const dbm::fed_partition_t::body_t* body = entry->winMoves.getBody();
    for (size_t k = 0; k <= body->mask; ++k) {
        const dbm::fed_partition_t::entry_t* slot = body->slots()[k];
        if (slot != nullptr && slot->key == key) {
            state.zone &= slot->fed;
            return !state.zone.isEmpty();
        }
    }
    return false;
}

// ---------------------------------------------------------- concrete users

bool FedStrategy::allowedDelay(const ConcreteState& state, const Edge* edge, double* lo, double* hi)
{
    return moveDelay(FedMoves{findEntry(state)}, result, state, dimension, clockCeilings, edge, lo, hi);
}

StrategyDelayWindow FedStrategy::moveWindow(const ConcreteState& state, Transition transition)
{
    return moveWindowOf(FedMoves{findEntry(state)}, state, dimension, clockCeilings, transition);
}

// ------------------------------------------------------------------ filling

void FedStrategy::addMove(storage::DiscreteHandle locations, storage::DiscreteHandle integers, uint32_t hash,
                          dbm::fed_t& zone, uint64_t key, bool winSide)
{
    if (zone.isEmpty()) return;
    if (cooperativePhase) {
        if (!winSide) return;
        if (const entry_t* known = other.find(hash, locations, integers)) {
            zone -= known->winMoves.getUnion();
            if (zone.isEmpty()) return;
        }
    }
    assert(zone.getDimension() == dimension);
    entry_t* entry = entryOf(locations, integers, hash);
    if (unread) {
        // Nobody reads the regions, but the side's first region, or one of
        // a key kept whole, add merges in place in the list it shares with
        // the caller, who goes on with it: that part alone happens.
        bool& added = winSide ? entry->winDropped : entry->counterPending;
        const dbm::fed_partition_t& moves = winSide ? entry->winMoves : entry->counterMoves;
        if ((!added && moves.getBody() == nullptr) || (allWinning && key != 0))
            dbm::ifed_t::mergeReduce(zone.ifedPtr(), dimension);
        added = true;
        zone.setEmpty();
        return;
    }
    if (winSide) {
        entry->winMoves.add(key, zone);
        return;
    }
    // add copies a list that others share before it changes it, and a copy
    // runs in the other order: whether the caller keeps a handle shows in
    // the order of the regions, so the later add is made under the same
    // sharing.
    const bool callerKeeps = zone.ifedPtr()->refCount > 1;
    pending.push_back({entry, key, zone, callerKeeps});
    zone.setEmpty();
    dbm::fed_t& kept = pending.back().zone;
    // With nothing to take away from it (the side's first region, or a key
    // kept whole) add merges the region in place, in the list it shares with
    // the caller, who sees that at once: so it happens here at once too. The
    // merge leaves nothing to merge, so the later add finds the same list.
    if ((!entry->counterPending && entry->counterMoves.getBody() == nullptr) || (allWinning && key != 0))
        dbm::ifed_t::mergeReduce(kept.ifedPtr(), dimension);
    entry->counterPending = true;
    // Evaluations give the same regions again and again: interned, they share
    // their DBMs (values and order stay).
    kept.intern();
}

bool FedStrategy::keepsNoMoveOf(storage::DiscreteHandle locations, storage::DiscreteHandle integers,
                                uint32_t hash) const
{
    if (!unread || cooperativePhase) return false;
    const entry_t* entry = current.find(hash, locations, integers);
    return entry != nullptr && entry->winDropped;
}

SettleOutcome FedStrategy::addPending(const StopCheck* check)
{
    size_t k = 0;
    for (; k < pending.size(); ++k) {
        if (check != nullptr && (*check)() == StopRequest::stop) break;
        PendingMove& move = pending[k];
        // A handle held across the add stands in for the caller's.
        std::optional<dbm::fed_t> callers;
        if (move.callerKeeps) callers.emplace(move.zone);
        move.entry->counterMoves.add(move.key, move.zone);
        move.entry->counterPending = false;
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(k));
    return pending.empty() ? SettleOutcome::done : SettleOutcome::stopped;
}

SettleOutcome FedStrategy::settle(const StopCheck& check) { return addPending(&check); }

void FedStrategy::clearSide(bool winSide)
{
    if (!winSide) pending.clear();
    MoveStore::clearSide(winSide);
}

void FedStrategy::clearMoves(entry_t& e, bool winSide)
{
    dbm::fed_partition_t& moves = winSide ? e.winMoves : e.counterMoves;
    moves = dbm::fed_partition_t(moves.getDimension(), moves.getFlag());
    (winSide ? e.winDropped : e.counterPending) = false;
}

void FedStrategy::beginCooperative()
{
    addPending();
    MoveStore::beginCooperative();
}

// ----------------------------------------------------------------- printing

void FedStrategy::raiseCeilingsOf(const dbm::fed_partition_t& side, std::unordered_set<const void*>&)
{
    const dbm::fed_partition_t::body_t* body = side.getBody();
    if (body == nullptr) return;
    for (size_t k = 0; k <= body->mask; ++k)
        if (const dbm::fed_partition_t::entry_t* slot = body->slots()[k]) raiseCeilings(clockCeilings, slot->fed);
}

void FedStrategy::printMoves(const dbm::fed_partition_t& side, StatePrinter& printer) const
{
    const dbm::fed_partition_t::body_t* body = side.getBody();
    if (body == nullptr) return;
    for (size_t k = 0; k <= body->mask; ++k) {
        const dbm::fed_partition_t::entry_t* slot = body->slots()[k];
        if (slot == nullptr) continue;
        dbm::fed_t region = slot->fed;
        printer.move(slot->key, region);
    }
}

}  // namespace zuba
