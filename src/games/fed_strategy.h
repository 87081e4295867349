#pragma once
// zuba::FedStrategy: the game strategy that keeps every move region as a
// federation (the default store). Its entries (MoveStore) hold two per-action
// tables (dbm::fed_partition_t): the controller's moves and the
// counter-strategy's.

#include <cassert>
#include <vector>

#include "games/move_store.h"
#include "games/strategy_future.h"
#include "zones/federation_partition.h"

namespace zuba {

struct FedStrategyEntry : MoveEntry<FedStrategyEntry, dbm::fed_partition_t> {
    bool counterPending = false;  ///< opponent's moves wait in the kept-back list
    bool winDropped = false;      ///< controller's moves came while the strategy is unread
};

class FedStrategy : public MoveStore<FedStrategy, FedStrategyEntry> {
public:
    using MoveStore::MoveStore;

    void restrict(SymbolicState& state) override;
    bool restrictToAction(SymbolicState& state, Transition transition) override;
    void pastOf(SymbolicState& state, dbm::fed_t& zone) override;
    /// Raises ReachedLosing for an edge of a won strategy asked from outside
    /// its move regions.
    bool allowedDelay(const ConcreteState& state, const Edge* edge, double* lo, double* hi) override;
    StrategyDelayWindow moveWindow(const ConcreteState& state, Transition transition) override;
    void addMove(storage::DiscreteHandle locations, storage::DiscreteHandle integers, uint32_t hash,
                 dbm::fed_t& zone, uint64_t key, bool winSide) override;
    bool keepsNoMoveOf(storage::DiscreteHandle locations, storage::DiscreteHandle integers,
                       uint32_t hash) const override;
    /// Clearing the opponent's side drops its kept-back moves too.
    void clearSide(bool winSide) override;
    /// The kept-back moves join the table before the tables change hands.
    void beginCooperative() override;
    SettleOutcome settle(const StopCheck& check) override;

    /// The union of the controller's move regions of the state (empty when none).
    dbm::fed_t moveZone(const DiscreteState& state) const;
    /// The one-DBM federation of the valuation's point: x_i - x_j <= c when
    /// the difference is the integer c, else < its ceiling.
    static dbm::fed_t pointZone(const double* valuation, dbm::cindex_t n);
    /// The zone delayed under waiting in `wait` and the moves in `moves` (StrategyFuture).
    static dbm::fed_t restrictFuture(const dbm::fed_t& zone, const dbm::fed_t& wait, const dbm::fed_t& moves);

private:
    friend MoveStore;

    // What MoveStore asks of the store.
    /// The controller's regions hold the parts won that came as waiting
    /// regions, and recordedWins answers with them.
    static constexpr bool winsInRegions = true;
    static dbm::fed_partition_t noMoves(dbm::cindex_t dim, bool flag) { return dbm::fed_partition_t(dim, flag); }
    /// A cleared side keeps its dimension and flag.
    void clearMoves(entry_t& e, bool winSide);
    dbm::fed_t winningRegions(const entry_t& e) const { return e.winMoves.getUnion(); }
    void printMoves(const dbm::fed_partition_t& side, StatePrinter& printer) const;
    void raiseCeilingsOf(const dbm::fed_partition_t& side, std::unordered_set<const void*>& seen);
    bool holdsMovesBack() const { return !pending.empty(); }

    /// An opponent's move that addMove keeps back. A game that holds drops
    /// every such move at the end (clearSide(false)) and the strategy of one
    /// that fails is not kept, so they join the table only in settle, in the
    /// order they came: the regions are then what adding them at once gives.
    /// The table entry is made at once, so the table's order stays the same.
    struct PendingMove {
        entry_t* entry;
        uint64_t key;
        dbm::fed_t zone;
        bool callerKeeps;  ///< the caller held another handle on the list
    };
    /// Adds the kept-back moves in order (before the tables change hands),
    /// asking `check` (when given) before each; the rest stay back when stopped.
    SettleOutcome addPending(const StopCheck* check = nullptr);

    std::vector<PendingMove> pending;
};

}  // namespace zuba
