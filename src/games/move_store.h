#pragma once
// zuba::MoveStore: what both strategy stores share. Two move tables, current
// and other (MoveTable: one entry per discrete state, 256 buckets doubled as
// the count grows, entries kept until the strategy goes, their handles given
// back then); the parts the solver noted won; clearing a side; the exchange
// of the tables for the cooperative phase; and the per-state lines of the
// text form.
//
// Each store derives as MoveStore<Store, Entry> (Entry: MoveEntry<Entry,
// Moves> with the store's own fields) and keeps its moves in its own form
// (Moves). The shared part reaches that form only through these members of
// Store, plain calls (nothing virtual below Strategy's own operations):
//   static Moves noMoves(dbm::cindex_t dim, bool flag);
//       a side of a new entry: empty, with `flag` (allWinning);
//   void clearMoves(Entry& e, bool winSide);
//       empties that side of e, with the store's own bookkeeping of it;
//   static constexpr bool winsInRegions;
//       the controller's regions hold every part won that came as a waiting
//       region too, so noteWins keeps no such part;
//   dbm::fed_t winningRegions(const Entry& e) const;
//       what recordedWins answers besides the parts noted (dimension `dimension`);
//   void printMoves(const Moves& side, StatePrinter& printer) const;
//       printer.move for each move of the side, in the side's slot order;
//   void raiseCeilingsOf(const Moves& side, std::unordered_set<const void*>& seen);
//       raiseCeilings for every constraint the side's regions are made of
//       (`seen`: what one raise over the strategy has read already);
//   bool holdsMovesBack() const;
//       some added moves have not joined the tables yet: nobody may read them.

#include <cassert>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <unordered_set>
#include <utility>

#include "games/move_table.h"
#include "games/strategy.h"
#include "games/strategy_future.h"
#include "runtime/system.h"
#include "storage/discrete_storage.h"
#include "zones/federation.h"

class SymbolicState;
class SystemClockAccessor;

namespace zuba {

/// won ∪= part, through the merge step (which drops what won covers DBM by DBM).
void addWonPart(dbm::fed_t& won, const dbm::fed_t& part);

/// Raises each clock's ceiling (those at -1, never extrapolated, stay) to the
/// constant of x_i - x_j < bound (or <=); a difference of two clocks raises
/// both to its size, so that maximal bounds keep it while both stay below.
void raiseCeilings(StrategyFuture::Ceilings& ceilings, dbm::cindex_t i, dbm::cindex_t j, dbm::raw_bound_t bound);
/// The same for every constraint of the region's DBMs.
void raiseCeilings(StrategyFuture::Ceilings& ceilings, const dbm::fed_t& region);

/// Writes the per-state lines of a strategy's table, entry by entry: before
/// an entry's first printed move, "State: " and its discrete part. Holds a
/// scratch state of the system's pool while it lives. Both stores print
/// through it, so their texts agree.
class StatePrinter {
public:
    /// `cooperative`: the cooperative part, whose opponent's moves are coloured.
    StatePrinter(const Strategy& strategy, std::ostream& out, bool cooperative);
    ~StatePrinter();
    StatePrinter(const StatePrinter&) = delete;
    StatePrinter& operator=(const StatePrinter&) = delete;

    /// The next entry, by its discrete state's handles.
    void enter(storage::DiscreteHandle locations, storage::DiscreteHandle integers);
    /// One move of the entry: waiting (key 0) or taking the key's transition
    /// in `region`, which is merged for printing (in a copy of its own when
    /// its list is shared); an empty region prints nothing.
    void move(uint64_t key, dbm::fed_t& region);

private:
    const Strategy& strategy;
    std::ostream& out;
    bool cooperative;
    SymbolicState* scratch;
    std::unique_ptr<SystemClockAccessor> clocks;  // the entry's, made at its first printed move
};

template <typename Store, typename Entry>
class MoveStore : public Strategy {
public:
    using entry_t = Entry;
    using table_t = MoveTable<Entry>;
    using moves_t = typename Entry::moves_t;

    MoveStore(std::shared_ptr<ZubaStateSet> stateSet, System& system, bool allWinning,
              GenerateStrategy generateMode, bool buchi)
        : Strategy(std::move(stateSet), system, allWinning, generateMode, buchi),
          dimension(static_cast<dbm::cindex_t>(system.clocks.size()))
    {
        current.allocate();
        other.allocate();
    }
    ~MoveStore() override
    {
        current.destroy(discreteStorage.get());
        other.destroy(discreteStorage.get());
    }

    void noteWins(storage::DiscreteHandle locations, storage::DiscreteHandle integers, uint32_t hash,
                  const dbm::fed_t& fresh, WonPart how) override
    {
        if (fresh.isEmpty() || (Store::winsInRegions && how == WonPart::alsoWaiting)) return;
        addWonPart(entryOf(locations, integers, hash)->won, fresh);
    }
    /// The store's winningRegions and the parts noted.
    dbm::fed_t recordedWins(storage::DiscreteHandle locations, storage::DiscreteHandle integers,
                            uint32_t hash) const override
    {
        const Entry* entry = current.find(hash, locations, integers);
        if (entry == nullptr) return dbm::fed_t(dimension);
        dbm::fed_t out = self().winningRegions(*entry);
        if (!entry->won.isEmpty()) out |= entry->won;
        return out;
    }
    /// The entries stay, and so do their handles.
    void clearSide(bool winSide) override
    {
        current.forEach([&](Entry& e) {
            self().clearMoves(e, winSide);
            if (winSide) e.won = dbm::fed_t(dimension);
        });
    }
    void clearAll() override
    {
        clearSide(true);
        clearSide(false);
    }
    void beginCooperative() override
    {
        hasCooperative = true;
        cooperativePhase = !cooperativePhase;
        std::swap(current, other);
    }
    void raiseCeilingsToRegions() override
    {
        if (clockCeilings.empty()) return;
        // Both tables: a testing game reads its cooperative moves too.
        std::unordered_set<const void*> seen;
        for (const table_t* table : {&current, &other})
            table->forEach([&](const Entry& e) { self().raiseCeilingsOf(e.winMoves, seen); });
    }
    void printStates(std::ostream& out, bool cooperative) const override
    {
        StatePrinter printer(*this, out, cooperative);
        tableFor(cooperative).forEach([&](const Entry& e) {
            printer.enter(e.locations, e.integers);
            self().printMoves(result ? e.winMoves : e.counterMoves, printer);
        });
    }

    /// The current table's entry of the discrete state, or null.
    const Entry* findEntry(const DiscreteState& state) const
    {
        assert(!self().holdsMovesBack());
        return current.find(*discreteStorage, state);
    }
    const table_t& currentTable() const
    {
        assert(!self().holdsMovesBack());
        return current;
    }

protected:
    /// The current table's entry of the handles; a new one without moves
    /// (retaining the handles) when there is none.
    Entry* entryOf(storage::DiscreteHandle locations, storage::DiscreteHandle integers, uint32_t hash)
    {
        return current.findOrAdd(*discreteStorage, hash, locations, integers, Store::noMoves(dimension, allWinning));
    }
    /// The table that holds the cooperative moves, or the main ones.
    const table_t& tableFor(bool cooperative) const
    {
        assert(!self().holdsMovesBack());
        // While the cooperative phase lasts the current table is the cooperative one.
        if (!hasCooperative || !testing) return current;
        return cooperative == cooperativePhase ? current : other;
    }

    table_t current;
    table_t other;
    dbm::cindex_t dimension;
    StrategyFuture future;  // restrict's scratch

private:
    const Store& self() const { return static_cast<const Store&>(*this); }
    Store& self() { return static_cast<Store&>(*this); }
};

}  // namespace zuba
