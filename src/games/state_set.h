#pragma once
// zuba::ZubaStateSet: the game graph that the timed-game solver builds forward
// and decides backward.
//
// An entry is one symbolic state: the store handles of its discrete part, one
// stored zone (one DBM), and three federations inside that zone: `win` (known
// winning for the controller), `lose` (known losing) and `goal` (the accepting
// part of Büchi games). Game edges connect entries; a record exists exactly
// once, in its target's `incoming` chain, and is linked once more into its
// source's `outgoing` chain. No two edges share source, target and transition.
//
// Flag bits coordinate the stages: an entry is HELD while a waiting key refers
// to it and STORED while it is in the table. An entry that leaves the table
// while HELD lives on, counted in `detached`, until its last key is released.
//
// Discrete parts are named by the discrete store's handles (storage/
// discrete_storage.h): handle 0 is the empty part of a system without
// processes or variables, a valid part like any other.
//
// Entries, edges and their federations belong to the set. Federations handed
// out by win(), lose() and goal() are the entry's own: writing through them
// changes the entry. Single-threaded.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "pipeline/connectable.h"
#include "runtime/transition.h"
#include "storage/discrete_storage.h"
#include "storage/zone_storage.h"
#include "zones/chained_hash_table.h"
#include "zones/data_allocator.h"
#include "zones/federation.h"
#include "zones/item_allocator.h"

class ConcreteState;
class DiscreteState;
struct StepRecord;
class Expression;
class SymbolicState;

namespace zuba {

struct waitingkey_t;
class EdgeSteps;
class WaitingList;
class SingleWaitingList;

class ZubaStateSet : public pipeline::Connectable, public std::enable_shared_from_this<ZubaStateSet> {
public:
    /// The entry flag bits; no other bit is used.
    enum flag_t : uint32_t {
        HELD = 0x1,              ///< a waiting key refers to the entry
        STORED = 0x2,            ///< the entry is in the table
        DECIDED = 0x4,           ///< the whole zone is winning or losing
        FORWARD_QUEUED = 0x8,    ///< a forward key is waiting
        BACKWARD_QUEUED = 0x10,  ///< a backward key is waiting
        CHANGED = 0x20,          ///< must be re-evaluated; served first
        UNEXPLORED = 0x40,       ///< stored, successors to be re-established
        REVISIT = 0x80,          ///< next backward evaluation runs at once
        WIN_GOAL = 0x100,        ///< some state of the zone satisfies the goal
        LOSE_GOAL = 0x200,       ///< some state of the zone satisfies the losing condition
        MARK = 0x4000,           ///< temporary mark of one operation
    };

    struct entry_t;

    /// A game edge, linked into its target's incoming and its source's outgoing chain.
    struct edge_t {
        entry_t* source;
        entry_t* target;
        Transition transition;  ///< interned
        edge_t* nextIncoming;
        edge_t* nextOutgoing;
        /// Its step from the source, once recorded; shared by equal steps.
        /// Forgotten when the source's zone changes.
        mutable const StepRecord* step = nullptr;
    };

    struct entry_t : ChainedHashNode {
        /// The three parts start as the given empty federation, shared: most
        /// entries keep at least one of them empty for ever.
        explicit entry_t(const dbm::fed_t& empty) : win(empty), lose(empty), goal(empty) {}

        uint32_t flags = 0;
        storage::DiscreteHandle locations = 0;
        storage::DiscreteHandle integers = 0;
        storage::DiscreteHandle metas = 0;
        int32_t tag = 0;   ///< SymbolicState::userTag of the inserted state
        int32_t cost = 0;  ///< SymbolicState::cost() of the inserted state
        uint32_t incomingCount = 0;
        uint32_t outgoingCount = 0;
        edge_t* incoming = nullptr;
        edge_t* outgoing = nullptr;
        storage::ZoneHandle zone = nullptr;
        dbm::fed_t win, lose, goal;

        bool has(uint32_t bits) const { return (flags & bits) != 0; }
        entry_t* nextInChain() const { return static_cast<entry_t*>(next); }
    };

    /// The moves of one entry found by makeActionList: (transition, region)
    /// pairs in the order found; a null transition means "delay".
    struct actionlist_t : std::enable_shared_from_this<actionlist_t> {
        storage::DiscreteHandle locations = 0;
        storage::DiscreteHandle integers = 0;
        uint32_t hash = 0;
        std::deque<std::pair<Transition, dbm::fed_t>> actions;
    };

    ZubaStateSet();
    ~ZubaStateSet() override;
    ZubaStateSet(const ZubaStateSet&) = delete;
    ZubaStateSet& operator=(const ZubaStateSet&) = delete;

    /// The moves of the entry's undecided part (side 0: outside `lose`, else
    /// outside `win`), or an empty pointer when that part is empty.
    virtual std::shared_ptr<actionlist_t> makeActionList(entry_t* entry, int side, bool allEdges, bool exclusive) = 0;
    /// Stores the state, or finds the entry that covers it. out = the entry.
    /// True (explore set) when the entry must be explored: a new entry, or a
    /// covering UNEXPLORED one re-queued. Pre: the state's zone is not empty.
    virtual bool insert(SymbolicState& state, entry_t*& out, bool& explore) = 0;
    /// The stored entry whose zone includes the state's first zone, or null.
    virtual entry_t* find(const SymbolicState& state) = 0;
    /// The entry that best matches a concrete state, or null.
    virtual entry_t* findConcrete(const ConcreteState& state) = 0;
    /// Makes entries of equal discrete parts agree before a strategy is read.
    virtual void prepare(bool silent) = 0;
    /// state := the entry's discrete part, zone and tag; storeIndex -1.
    virtual void load(entry_t* entry, SymbolicState& state) = 0;
    virtual void loadLocations(entry_t* entry, DiscreteState& state) = 0;
    virtual void loadDiscrete(storage::DiscreteHandle locations, storage::DiscreteHandle integers,
                              SymbolicState& state) = 0;
    /// A backward (forward) key of the entry left the waiting list.
    virtual void releaseBackward(entry_t* entry) = 0;
    virtual void releaseForward(entry_t* entry) = 0;
    /// Every entry becomes exactly STORED and UNEXPLORED with empty federations.
    virtual void reset() = 0;
    virtual void reinitialiseGoals(pipeline::Sink<waitingkey_t>& sink, bool requeueWin, Expression& winExpr,
                                   bool requeueLose, Expression& loseExpr) = 0;
    /// Per entry, the part of its goal that a Büchi game keeps for its next round.
    using KeptGoals = std::function<const dbm::fed_t&(const entry_t*)>;
    /// Shrinks every goal part to its kept part (within its winning part) and
    /// queues the goals' predecessors, and the goal entries whose goal part
    /// waiting can meet (time passes in them for ever, or their zone holds
    /// points outside the goal part). True when some goal part shrank: the
    /// winning parts are then emptied for another Büchi round (which may have
    /// no key at all). False: the goals are settled and the winning parts stay
    /// as they are.
    virtual bool nextBuchiRound(bool requeueLoseGoals, WaitingList& waitingList, const KeptGoals& kept) = 0;
    /// Another pass over the same graph towards other goals: every goal
    /// entry's goal part becomes goals(e) (it stays a goal entry when that is
    /// empty: a later pass may give it a part again); with `clearWins` the
    /// winning parts are emptied, else the pass grows them further; every
    /// stored entry is queued backward.
    virtual void restartGoals(WaitingList& waitingList, const KeptGoals& goals, bool clearWins) = 0;
    virtual dbm::fed_t& win(entry_t* entry) = 0;
    virtual dbm::fed_t& lose(entry_t* entry) = 0;
    virtual dbm::fed_t& goal(entry_t* entry) = 0;
    /// The initial entry is decided, or its winning or losing part holds the
    /// point where every clock is 0. Pre: `initial` is set.
    virtual bool isInitialDecided() = 0;
    /// The entry's zone as a new one-DBM federation.
    virtual dbm::fed_t zoneOf(entry_t* entry) = 0;
    /// Cuts every zone by x_clock - x_0 <= bound - offset; returns the backward
    /// work this caused, in a new list the caller owns.
    virtual std::unique_ptr<SingleWaitingList> restrict(int clock, int bound, Expression& offsetExpr,
                                                        Expression& winExpr, Expression& loseExpr) = 0;
    /// Makes the zone store on first use; later calls do nothing.
    virtual void makeZoneStorage(std::shared_ptr<base::DataAllocator> allocator) = 0;
    virtual void setDiscreteStorage(std::shared_ptr<storage::DiscreteStorage> storage) = 0;
    /// Telemetry value of the id (1: entries in the table); Bug for other ids.
    virtual int64_t statistic(int32_t id) = 0;

    /// Sets FORWARD_QUEUED and HELD on a STORED entry that has no forward key
    /// yet; true when the caller must now put a forward key.
    bool queueForward(entry_t* entry);
    /// As queueForward for backward keys; a STORED entry gets CHANGED first
    /// when markChanged.
    bool queueBackward(entry_t* entry, bool markChanged);
    /// Records the game edge unless one with the same ends and transition
    /// exists. The transition must be interned. Allocates only a new edge.
    void addEdge(entry_t* source, entry_t* target, Transition transition);

    std::shared_ptr<storage::DiscreteStorage> discreteStorage;
    ChainedHashTable table;
    uint64_t count = 0;     ///< entries in the table
    uint64_t detached = 0;  ///< entries out of the table still held by a key
    entry_t* initial = nullptr;
    bool winReached = false;
    bool loseReached = false;
    /// The last insert's new entry took over superseded entries: the sources
    /// of their edges judged them by their own federations, not the merged ones.
    bool lastInsertAbsorbed = false;

    /// The edge's step (games/edge_steps.h).
    const StepRecord& stepOf(const edge_t& edge, SymbolicState& scratch, bool& loaded);

protected:
    edge_t* newEdge(entry_t* source, entry_t* target, Transition transition);
    /// Unlinks the edge from its source's outgoing chain (and not from the target's).
    static void unlinkOutgoing(edge_t* edge);
    /// Unlinks the edge from its target's incoming chain (and not from the source's).
    static void unlinkIncoming(edge_t* edge);
    /// Gives the record back. Pre: unlinked from both chains.
    void freeEdge(edge_t* edge) noexcept;

    std::unique_ptr<EdgeSteps> steps;  // the distinct steps of the edges
    base::ItemAllocator<entry_t> entryPool{1024};
    base::ItemAllocator<edge_t> edgePool{2048};
};

/// Per entry, where a move of the controller's must lead to count, for a
/// pass of the Büchi filter's that reads them; an entry without one has none.
struct MoveTargets {
    std::unordered_map<const ZubaStateSet::entry_t*, dbm::fed_t> of;
};

/// Moves of the controller's that a pass of the Büchi filter's plays without:
/// back-propagation and BuchiProgress read them as leading nowhere good, and
/// still as moves the controller must take where time cannot pass. A move in
/// `timedBy` resets its clock and counts only where that clock is at least 1
/// (elsewhere it is read as barred).
struct BarredMoves {
    std::unordered_set<const ZubaStateSet::edge_t*> edges;
    std::unordered_map<const ZubaStateSet::edge_t*, uint32_t> timedBy;
    bool has(const ZubaStateSet::edge_t* edge) const { return edges.count(edge) != 0; }
    /// The clock the move waits for, 0 for none.
    uint32_t clockOf(const ZubaStateSet::edge_t* edge) const
    {
        const auto at = timedBy.find(edge);
        return at == timedBy.end() ? 0 : at->second;
    }
};

/// Where the strategy of a pass of the Büchi filter's takes each move of the
/// controller's, per discrete state and transition: a strategy chooses by
/// discrete state and valuation, so a region that one entry gave holds in
/// every entry of the same discrete state. Back-propagation adds to it while
/// it is set ("zuba:ZUBACHOSENMOVES"): the regions it keeps for the strategy
/// before the parts that other entries of the discrete state won earlier are
/// taken away, so each holds the strategy's own.
struct ChosenMoves {
    struct Key {
        storage::DiscreteHandle locations;
        storage::DiscreteHandle integers;
        Transition transition;
        friend bool operator==(const Key& a, const Key& b)
        {
            return a.locations == b.locations && a.integers == b.integers && a.transition == b.transition;
        }
    };
    struct KeyHash {
        size_t operator()(const Key& k) const noexcept
        {
            return std::hash<Transition>()(k.transition) ^ (size_t{k.locations} << 32 | k.integers);
        }
    };
    static Key keyOf(const ZubaStateSet::entry_t& source, Transition transition)
    {
        return {source.locations, source.integers, transition};
    }
    std::unordered_map<Key, dbm::fed_t, KeyHash> regions;

    void add(const ZubaStateSet::entry_t& source, Transition transition, const dbm::fed_t& region)
    {
        const auto [at, fresh] = regions.try_emplace(keyOf(source, transition), region);
        if (!fresh) at->second |= region;
    }
    /// The region of the source's discrete state for the transition, or null.
    const dbm::fed_t* of(const ZubaStateSet::entry_t& source, Transition transition) const
    {
        const auto at = regions.find(keyOf(source, transition));
        return at == regions.end() ? nullptr : &at->second;
    }
};

}  // namespace zuba
