#pragma once
// zuba::FedStrategy: the game strategy that keeps every move region as a
// federation (the default store).
//
// Two move tables (current and other) map a discrete state, by its entry hash
// and its two retained discrete-store handles, to two per-action tables
// (dbm::fed_partition_t): the controller's moves and the counter-strategy's.
// A table starts with 256 buckets and doubles whenever its count exceeds its
// mask. Entries stay until the strategy goes; the destructor gives back the
// handles every entry retained.

#include <cassert>
#include <vector>

#include "games/move_table.h"
#include "games/strategy.h"
#include "games/strategy_future.h"
#include "zones/federation_partition.h"

namespace zuba {

class FedStrategy : public Strategy {
public:
    struct entry_t {
        entry_t* next;
        uint32_t hash;
        storage::DiscreteHandle locations;
        storage::DiscreteHandle integers;
        dbm::fed_partition_t winMoves;
        dbm::fed_partition_t counterMoves;
        bool counterPending = false;  ///< opponent's moves wait in the kept-back list
        bool winDropped = false;      ///< controller's moves came while the strategy is unread
        dbm::fed_t won = dbm::fed_t(dbm::cindex_t{1});  ///< parts won that came as no waiting region
    };

    using table_t = MoveTable<entry_t>;

    FedStrategy(std::shared_ptr<ZubaStateSet> stateSet, System& system, bool allWinning,
                GenerateStrategy generateMode, bool buchi);
    ~FedStrategy() override;

    /// The zone becomes its future under the strategy: time passes where it
    /// waits, and a move region entered is where it moves (StrategyFuture);
    /// the whole future when the state has no decided moves.
    void restrict(SymbolicState& state) override;
    bool restrictToAction(SymbolicState& state, Transition transition) override;
    /// Raises ReachedLosing for an edge of a won strategy asked from outside
    /// its move regions.
    bool allowedDelay(const ConcreteState& state, const Edge* edge, double* lo, double* hi) override;
    StrategyDelayWindow moveWindow(const ConcreteState& state, Transition transition) override;
    void addMove(storage::DiscreteHandle locations, storage::DiscreteHandle integers, uint32_t hash,
                 dbm::fed_t& zone, uint64_t key, bool winSide) override;
    void noteWins(storage::DiscreteHandle locations, storage::DiscreteHandle integers, uint32_t hash,
                  const dbm::fed_t& fresh, WonPart how) override;
    /// The union of the controller's regions and the parts noted that came as
    /// no waiting region.
    dbm::fed_t recordedWins(storage::DiscreteHandle locations, storage::DiscreteHandle integers,
                            uint32_t hash) const override;
    bool keepsNoMoveOf(storage::DiscreteHandle locations, storage::DiscreteHandle integers,
                       uint32_t hash) const override;
    void clearSide(bool winSide) override;
    void clearAll() override;
    void beginCooperative() override;
    SettleOutcome settle(const StopCheck& check) override;
    void printStates(std::ostream& out, bool cooperative) const override;

    /// The current table's entry of the discrete state, or null.
    const entry_t* findEntry(const DiscreteState& state) const;
    /// The union of the controller's move regions of the state (empty when none).
    dbm::fed_t moveZone(const DiscreteState& state) const;
    /// The one-DBM federation of the valuation's point: x_i - x_j <= c when
    /// the difference is the integer c, else < its ceiling.
    static dbm::fed_t pointZone(const double* valuation, dbm::cindex_t n);
    /// The zone delayed under waiting in `wait` and the moves in `moves` (StrategyFuture).
    static dbm::fed_t restrictFuture(const dbm::fed_t& zone, const dbm::fed_t& wait, const dbm::fed_t& moves);

    const table_t& currentTable() const
    {
        assert(pending.empty());
        return current;
    }

private:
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

    /// The table that holds the cooperative moves, or the main ones.
    const table_t& tableFor(bool cooperative) const;

    table_t current;
    table_t other;
    dbm::cindex_t dimension;
    StrategyFuture future;  // restrict's scratch
    std::vector<PendingMove> pending;
};

}  // namespace zuba
