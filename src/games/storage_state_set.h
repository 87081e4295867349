#pragma once
// zuba::ZubaStorageStateSet: the game state set over the engine's stores.
// Discrete parts live in the shared discrete store (handles, reference
// counted), zones in a zone store of the set's own, made by makeZoneStorage
// from the model checker's allocator.
//
// Before insert, find, load or the destruction of entries: "verifier:SYSTEM",
// setDiscreteStorage and makeZoneStorage must have been applied.
//
// Properties: "verifier:SYSTEM" (the system; dimension = its clock count),
// "verifier:TELEMETRY" (metric 1, "State set" / "Size" / "states"),
// "zuba:ZUBABUCHI", "zuba:ZUBAGOALCOUNTER", "zuba:ZUBAWINCOUNTER"; others are
// ignored.
//
// A covered successor costs one bucket walk and no allocation; a new entry
// allocates from the set's pools and the stores.

#include <memory>
#include <vector>

#include "driver/jobs/telemetry.h"
#include "games/discrete_groups.h"
#include "games/group_slots.h"
#include "games/state_set.h"
#include "runtime/symbolic_state.h"
#include "storage/zone_summary.h"

class PointerHashSet;
class System;

namespace zuba {

class ZubaStorageStateSet : public ZubaStateSet, public AbstractTelemetryProvider {
public:
    /// compact: zones are stored as minimal graphs (else as copies).
    explicit ZubaStorageStateSet(bool compact);
    /// Destroys every entry, drops the stores and leaves the collector.
    ~ZubaStorageStateSet() override;

    /// Insertion screens stored zones by their summaries before comparing
    /// matrices; false compares every zone of the discrete part in full (the
    /// plain form that the screened one must match).
    bool screenBySummary = true;
    /// Whether zones are stored as minimal graphs.
    bool isCompact() const { return compact; }

    void setProperty(const pipeline::Property& property) override;

    std::shared_ptr<actionlist_t> makeActionList(entry_t* entry, int side, bool allEdges, bool exclusive) override;
    bool insert(SymbolicState& state, entry_t*& out, bool& explore) override;
    entry_t* find(const SymbolicState& state) override;
    entry_t* findConcrete(const ConcreteState& state) override;
    void prepare(bool silent) override;
    void load(entry_t* entry, SymbolicState& state) override;
    void loadLocations(entry_t* entry, DiscreteState& state) override;
    void loadDiscrete(storage::DiscreteHandle locations, storage::DiscreteHandle integers,
                      SymbolicState& state) override;
    void releaseBackward(entry_t* entry) override;
    void releaseForward(entry_t* entry) override;
    void reset() override;
    void reinitialiseGoals(pipeline::Sink<waitingkey_t>& sink, bool requeueWin, Expression& winExpr, bool requeueLose,
                           Expression& loseExpr) override;
    bool nextBuchiRound(bool requeueLoseGoals, WaitingList& waitingList, const KeptGoals& kept) override;
    void restartGoals(WaitingList& waitingList, const KeptGoals& goals, bool clearWins) override;
    dbm::fed_t& win(entry_t* entry) override { return entry->win; }
    dbm::fed_t& lose(entry_t* entry) override { return entry->lose; }
    dbm::fed_t& goal(entry_t* entry) override { return entry->goal; }
    bool isInitialDecided() override;
    dbm::fed_t zoneOf(entry_t* entry) override;
    std::unique_ptr<SingleWaitingList> restrict(int clock, int bound, Expression& offsetExpr, Expression& winExpr,
                                                Expression& loseExpr) override;
    void makeZoneStorage(std::shared_ptr<base::DataAllocator> allocator) override;
    void setDiscreteStorage(std::shared_ptr<storage::DiscreteStorage> storage) override;
    int64_t statistic(int32_t id) override;
    int64_t telemetryValue(int32_t id) override { return statistic(id); }

    System* getSystem() const { return system; }
    dbm::cindex_t getDimension() const { return dimension; }
    const std::shared_ptr<storage::ZoneStorage>& getZoneStorage() const { return zoneStorage; }

private:
    entry_t* createEntry(SymbolicState& state, storage::DiscreteHandle locations, storage::DiscreteHandle integers);
    /// Moves the edges, federations and flags of every superseded entry into e.
    void mergeSuperseded(entry_t* e);
    /// Takes a STORED entry out of the table: destroyed, or detached when HELD.
    void removeFromTable(entry_t* entry);
    /// Gives back what the entry holds and the entry itself. `keepEdges`:
    /// its incoming edges stay in the edge pool (the set is going as a whole).
    void destroyEntry(entry_t* entry, bool keepEdges = false) noexcept;
    /// The entry's stored zone as a DBM.
    dbm::dbm_t loadZone(const entry_t* entry);
    /// Stores the first DBM of the federation as the entry's zone.
    void storeZone(entry_t* entry, const dbm::fed_t& zone);
    /// Removes every edge of the entry at both ends.
    void dropEdges(entry_t* entry);
    /// Some point of the entry's goal part may be met by waiting: its zone
    /// lets time pass for ever, or holds points outside the goal part.
    bool metByWaiting(entry_t* entry);

    /// The stored entries of one discrete part with copies of their zone
    /// summaries, side by side, so that insertion screens them without
    /// visiting the entries. The slots keep the order of the entries in their
    /// hash chain: a covering entry is the first one found in that order, and
    /// superseded entries are merged in it. The chain's head is the newest
    /// entry, and each doubling of the table reverses the order of the
    /// entries of one hash in their chain; `shift` is the table's shift when
    /// `headAtBack` was last brought up to date.
    struct Group {
        GroupSlots<entry_t> slots;
        int32_t shift = 0;
        bool headAtBack = true;
    };
    // Most groups hold one entry: the vector of groups is most of their cost.
    static_assert(sizeof(Group) <= 64);
    /// The group of the entry's discrete part, its order brought up to date.
    Group& orderedGroup(uint32_t index);
    /// Adds a new entry at the head of its discrete part's group (index
    /// DiscreteGroups::none: made anew, or reused, and filed under the part),
    /// before table.insert.
    void joinGroup(entry_t* entry, uint32_t index, const storage::ZoneSummary& summary,
                   const storage::ColumnSums& sums);
    /// Takes the entry out of its group, keeping the order of the others, and
    /// unfiles an emptied group; returns the group's entry just before it in
    /// the hash chain (null: none).
    entry_t* leaveGroup(entry_t* entry);

    System* system = nullptr;
    dbm::cindex_t dimension = 1;
    std::shared_ptr<storage::ZoneStorage> zoneStorage;
    bool buchi = false;
    PointerHashSet* goalCounter = nullptr;
    PointerHashSet* winCounter = nullptr;
    bool compact;
    std::vector<entry_t*> superseded;  // kept between inserts so that it never reallocates
    std::vector<Group> groups;
    DiscreteGroups groupOf;  // the group of each discrete part with stored entries
    /// The empty federation of `dimension` that new entries' parts share.
    dbm::fed_t empty;
    std::vector<uint32_t> freeGroups;  // emptied groups, reused with their slots' capacity
};

/// A new game state set keeping copied zones, or compact ones.
std::shared_ptr<ZubaStateSet> makeStateSet(bool compact);

}  // namespace zuba
