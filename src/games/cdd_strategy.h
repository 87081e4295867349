#pragma once
// zuba::CDDStrategy: the game strategy that keeps every move region as a
// clock difference diagram (strategy store 1). Diagrams share their nodes,
// so a region that grows move by move stays compact.
//
// Its entries (MoveStore) hold two cdd_partition_t tables, the controller's
// moves and the counter-strategy's. Moves are kept as zones until a table is
// read (at the latest when the solve settles the strategy), which then makes
// its diagrams at once. Regions are turned back into federations where the
// zone library needs them (symbolic successors, delays, printing). Concrete
// simulation is not offered.

#include "games/cdd_partition.h"
#include "games/move_store.h"
#include "games/strategy_future.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace zuba {

struct CDDStrategyEntry : MoveEntry<CDDStrategyEntry, cdd_partition_t> {
    // The controller's regions as federations, made at the first symbolic
    // use and dropped when the moves change: successors then convert no
    // diagram per state.
    bool converted = false;
    dbm::fed_t allowed = dbm::fed_t(dbm::cindex_t{1});  // the union of winMoves
    dbm::fed_t wait = dbm::fed_t(dbm::cindex_t{1});     // its waiting region
    std::vector<std::pair<uint64_t, dbm::fed_t>> regions = {};
};

class CDDStrategy : public MoveStore<CDDStrategy, CDDStrategyEntry> {
public:
    using MoveStore::MoveStore;

    void restrict(SymbolicState& state) override;
    bool restrictToAction(SymbolicState& state, Transition transition) override;
    void pastOf(SymbolicState& state, dbm::fed_t& zone) override;
    bool allowedDelay(const ConcreteState& state, const Edge* edge, double* lo, double* hi) override;
    /// Throws std::logic_error: not offered by this store.
    StrategyDelayWindow moveWindow(const ConcreteState& state, Transition transition) override;
    /// An unread store (outside the cooperative phase) keeps no move and no
    /// part won: nothing it would hold is ever read.
    void addMove(storage::DiscreteHandle locations, storage::DiscreteHandle integers, uint32_t hash,
                 dbm::fed_t& zone, uint64_t key, bool winSide) override;
    void noteWins(storage::DiscreteHandle locations, storage::DiscreteHandle integers, uint32_t hash,
                  const dbm::fed_t& fresh, WonPart how) override;
    bool keepsNoMoveOf(storage::DiscreteHandle, storage::DiscreteHandle, uint32_t) const override
    {
        return keepsNothing();
    }
    /// Carries out the additions every move table kept pending (both tables),
    /// so that no later read does that work.
    SettleOutcome settle(const StopCheck& check) override;

private:
    friend MoveStore;

    // What MoveStore asks of the store.
    /// The regions stay diagrams while the solver runs: the parts won are
    /// all noted, as zones.
    static constexpr bool winsInRegions = false;
    static cdd_partition_t noMoves(dbm::cindex_t, bool flag) { return cdd_partition_t(flag); }
    /// A cleared side loses its flag.
    void clearMoves(entry_t& e, bool winSide);
    dbm::fed_t winningRegions(const entry_t&) const { return dbm::fed_t(dimension); }
    void printMoves(const cdd_partition_t& side, StatePrinter& printer) const;
    /// Reads the bounds of the diagrams' nodes, each shared node once.
    void raiseCeilingsOf(const cdd_partition_t& side, std::unordered_set<const void*>& seen);
    /// The tables carry out the additions they put off when read.
    bool holdsMovesBack() const { return false; }

    bool keepsNothing() const { return unread && !cooperativePhase; }
    /// The entry of the state with its federations made, or null.
    entry_t* convertedEntry(const DiscreteState& state);
};

}  // namespace zuba
