#pragma once
// zuba::CDDStrategy: the game strategy that keeps every move region as a
// clock difference diagram (strategy store 1). Diagrams share their nodes,
// so a region that grows move by move stays compact.
//
// The move tables have the federation store's shape (FedStrategy): entries
// found by the entry hash and the two retained discrete-store handles, 256
// buckets doubled as the count grows; each entry has two cdd_partition_t
// tables, the controller's moves and the counter-strategy's. Moves are kept
// as zones until a table is read (at the latest when the solve settles the
// strategy), which then makes its diagrams at once. Regions are
// turned back into federations where the zone library needs them (symbolic
// successors, delays, printing). Concrete simulation is not offered.

#include "games/cdd_partition.h"
#include "games/move_table.h"
#include "games/strategy.h"
#include "games/strategy_future.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace zuba {

class CDDStrategy : public Strategy {
public:
    struct entry_t {
        entry_t* next;
        uint32_t hash;
        storage::DiscreteHandle locations;
        storage::DiscreteHandle integers;
        cdd_partition_t winMoves;
        cdd_partition_t counterMoves;
        // The controller's regions as federations, made at the first symbolic
        // use and dropped when the moves change: successors then convert no
        // diagram per state.
        bool converted = false;
        dbm::fed_t allowed = dbm::fed_t(dbm::cindex_t{1});  // the union of winMoves
        dbm::fed_t wait = dbm::fed_t(dbm::cindex_t{1});     // its waiting region
        std::vector<std::pair<uint64_t, dbm::fed_t>> regions = {};
        // The parts the solver noted as won (recordedWins), kept as zones
        // while the diagrams wait.
        dbm::fed_t won = dbm::fed_t(dbm::cindex_t{1});
    };

    using table_t = MoveTable<entry_t>;

    CDDStrategy(std::shared_ptr<ZubaStateSet> stateSet, System& system, bool allWinning,
                GenerateStrategy generateMode, bool buchi);
    ~CDDStrategy() override;

    /// As the federation store: the zone becomes its future under the
    /// strategy (StrategyFuture); the whole future without decided moves.
    void restrict(SymbolicState& state) override;
    bool restrictToAction(SymbolicState& state, Transition transition) override;
    bool allowedDelay(const ConcreteState& state, const Edge* edge, double* lo, double* hi) override;
    /// Throws std::logic_error: not offered by this store.
    StrategyDelayWindow moveWindow(const ConcreteState& state, Transition transition) override;
    void addMove(storage::DiscreteHandle locations, storage::DiscreteHandle integers, uint32_t hash,
                 dbm::fed_t& zone, uint64_t key, bool winSide) override;
    void noteWins(storage::DiscreteHandle locations, storage::DiscreteHandle integers, uint32_t hash,
                  const dbm::fed_t& fresh, WonPart how) override;
    dbm::fed_t recordedWins(storage::DiscreteHandle locations, storage::DiscreteHandle integers,
                            uint32_t hash) const override;
    void clearSide(bool winSide) override;
    void clearAll() override;
    void beginCooperative() override;
    /// Carries out the additions every move table kept pending (both tables),
    /// so that no later read does that work.
    SettleOutcome settle(const StopCheck& check) override;
    void printStates(std::ostream& out, bool cooperative) const override;

    /// The current table's entry of the discrete state, or null.
    const entry_t* findEntry(const DiscreteState& state) const;
    const table_t& currentTable() const { return current; }

private:
    const table_t& tableFor(bool cooperative) const;
    /// The entry of the state with its federations made, or null.
    entry_t* convertedEntry(const DiscreteState& state);

    table_t current;
    table_t other;
    dbm::cindex_t dimension;
    StrategyFuture future;  // restrict's scratch
};

}  // namespace zuba
