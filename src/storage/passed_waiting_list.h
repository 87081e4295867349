#pragma once
// Passed/waiting lists: the search buffer of reachability checking.
//
// Successors are put into a list; it drops those that its stored states cover
// and keeps the others both as stored states (for later inclusion tests) and
// as waiting states, which get() hands out one by one in the list's waiting
// order. Every state a put stores is also passed on to the following sink
// (the query check sees each new state once). The search then loads the
// handed-out state (getState), explores it and reports the end of its
// exploration with update(remove).
//
// A list needs "verifier:COLOR_STATE_SET" (the shared CSS) and
// "verifier:STATE_ORDER" (0 breadth-first by levels, larger zones first within
// a level: LevelOrder; 1 stack; 2 priority) before put and get;
// setting either again empties the list. Also read: "verifier:SYSTEM",
// "verifier:MINCOST", "verifier:PRUNING", and "verifier:TELEMETRY", whose
// collector the list joins with its figures (registerListFigures); every
// property also goes on to the waiting orders (sub-elements).
//
// In breadth-first order a put whose zone deletes waiting states takes the
// place of one of them in the order (their blocks are reused).
//
// In depth-first order with "verifier:DEFER_REVISITS" set, a stored state
// whose discrete part still has other stored zones and that deletes none of
// them (another zone of a part seen before, neither wider nor narrower) waits
// in a first-in-first-out queue of revisits, which get takes from only when
// the stack is empty. Depth first, the stack explores such a zone at once,
// with its whole subtree, while the other orders in which the same moves
// interleave are still to come; one of them often brings a wider zone, which
// deletes the narrow one and then has to explore the same subtree again. Left
// waiting, the narrow zone is mostly deleted before anyone explores it. A
// state that widens a part (deletes stored zones of it) and a state of a new
// part stay depth first. Only the order of exploration changes: every stored
// state is explored unless a wider one deletes it, as in any order.
//
// Breadth first, a state stored while exploring one that a wider state has
// since deleted (its parent was dominated) waits in a first-in-first-out queue
// of its own, taken only when the order is empty. (Handing out first the
// states that delete explored ones as well nearly doubled what Fischer's
// protocol explores.) The wider state explores the same moves and mostly
// brings wider successors, which delete the waiting narrow ones before anyone
// explores them; explored in their turn, each narrow one led a narrow copy of
// the wider state's subtree a level behind it (hundreds of times over where
// loops widen zones a step at a time). Only the order of exploration changes,
// as for the revisits below: every stored state is explored unless a wider
// one deletes it. Not with LEVEL_AT_A_TIME, whose levels the workers share,
// nor where states cost their depth (shortest traces): the level a state is
// handed out at is then the depth its trace has.
//
// Breadth first, a state that includes an explored state deletes it whatever
// their costs (see isCovered).
//
// Robustness: update without a handed-out state, a second update, and the
// update of a state that a dominating successor deleted while it was being
// explored are all harmless: an entry is released exactly once. A get that
// follows a get without update drops the earlier hand-out (the state stays
// stored). The null flush signal is ignored (put answers true).
//
// Ownership: a put takes over the successor's state (recycled when dropped,
// else passed on); the reference handed out by get is the list itself, valid
// until the next get. Single-threaded.

#include <cstdint>
#include <initializer_list>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pipeline/connectable.h"
#include "pipeline/successor.h"
#include "pipeline/telemetry.h"
#include "storage/css.h"
#include "storage/state_order.h"
#include "zones/bound.h"

class Location;
class System;

namespace storage {

/// Handle of one stored state handed out by a list.
class SymbolicStateReference {
public:
    virtual ~SymbolicStateReference() = default;
    /// Writes the stored state (discrete part, zone, store mark, trace reference) into the state.
    virtual void getState(SymbolicState& state) = 0;
    /// As getState, but the zone may be left in its stored form
    /// (zones/mingraph.h words, valid until update): answers those words,
    /// or null when the zone was loaded into the state.
    virtual const uint32_t* getStateStored(SymbolicState& state)
    {
        getState(state);
        return nullptr;
    }
    /// Ends the state's exploration: remove deletes it, else it stays as passed.
    virtual void update(bool remove) = 0;
};

class PassedWaitingList : public pipeline::Generator<Successor>,
                          public pipeline::Buffer<Successor, SymbolicStateReference*> {
public:
    /// An enumeration of every stored state of the list (caller owns it), or null.
    virtual pipeline::Source<SymbolicStateReference*>* getStates() = 0;
    virtual void clear() = 0;
    /// Stored states, passed and waiting.
    virtual uint64_t stateCount() = 0;
    virtual void reinsert(SymbolicState* state) {}
    virtual void erase(SymbolicState* state) {}
    /// A list that approximates stores the zones of `state`'s discrete part
    /// exactly from the next put on, also after clear; answers whether the
    /// part is new to it. Other lists store every part exactly: false.
    virtual bool keepExact(SymbolicState& state) { return false; }
    /// Stores the successors a list holds back (see HOLD_SUCCESSORS); the
    /// end marker, get and every count do it too.
    virtual void flush() {}
    /// Breadth-first by levels: the current level is handed out (what get
    /// gives next belongs to the following level). Otherwise false.
    virtual bool atLevelEnd() { return false; }
    /// Breadth-first by levels: states of the current level not yet handed
    /// out, some perhaps deleted since. Otherwise 0.
    virtual uint64_t levelLeft() { return 0; }
    /// Breadth-first one level at a time (LEVEL_AT_A_TIME): the next get may
    /// hand out the following level.
    virtual void openLevel() {}
    /// References the waiting order holds, deleted states included (0 for a
    /// list without one). Depth first, a state taken with the order at this
    /// height or above was pushed after the state that left it at that height
    /// (the revisits are not counted: they are taken at height 0).
    virtual uint64_t orderSize() { return 0; }
};

/// Joins `list` to `collector` and registers its figures of the
/// "Passed/Waiting set", counted in states: one metric per (id, category),
/// in that order. A list already joined to that collector keeps the figures
/// it registered (a progress report may hold one of them). Throws
/// std::bad_weak_ptr when the collector is not owned by a shared pointer.
void registerListFigures(AbstractTelemetryProvider& list, TelemetryCollector& collector,
                         std::initializer_list<std::pair<int32_t, const char*>> figures);

/// A list with owned sub-elements (its waiting orders), to which start,
/// finish and every property are passed on.
class CompoundPassedWaitingList : public PassedWaitingList {
public:
    ~CompoundPassedWaitingList() override { pipeline::deleteElements(elements); }
    void start() override { pipeline::startAll(elements); }
    void finish() override { pipeline::finishAll(elements); }
    void setProperty(const pipeline::Property& property) override { pipeline::setPropertyAll(elements, property); }

protected:
    /// Takes ownership (the element is deleted when adding fails).
    void add(pipeline::Connectable* element);

    pipeline::ElementNode* elements = nullptr;
};

class CSSPassedWaitingList : public CompoundPassedWaitingList,
                             public SymbolicStateReference,
                             public AbstractTelemetryProvider,
                             private CSS::DominationWatch {
public:
    using PruningFunction = int32_t (*)(const SymbolicState*);
    static constexpr int32_t noCost = dbm::dbm_INFINITY;

    /// What the list keeps of a stored state besides the set's entry. With a
    /// trace store it follows the entry header in the block. Without one,
    /// blocks leave it out: the trace reference is then -1 and the store mark
    /// 1 or 0 (kept in a bit of the entry), and any other payload, which no
    /// search makes, is kept aside.
    struct Payload {
        int32_t traceReference;
        int32_t storeMark;
    };

    CSSPassedWaitingList() = default;
    ~CSSPassedWaitingList() override;

    void setSink(pipeline::Sink<Successor>* sink) override { following = sink; }
    pipeline::Source<SymbolicStateReference*>* getStates() override;
    void clear() override;
    uint64_t stateCount() override;
    void setProperty(const pipeline::Property& property) override;
    void getState(SymbolicState& state) override;
    const uint32_t* getStateStored(SymbolicState& state) override;
    void update(bool remove) override;
    /// With HOLD_SUCCESSORS set, a successor is taken (true) and held until
    /// the next flush, which stores the held ones in the order they came.
    bool put(Successor* successor) override;
    /// With LEVEL_AT_A_TIME set (breadth-first), get gives none once the
    /// current level is handed out, until openLevel.
    /// With DEFER_REVISITS set (depth first), the revisits once the stack is empty.
    bool get(SymbolicStateReference** out) override;
    void openLevel() override { levelOpened = true; }
    uint64_t orderSize() override { return order != nullptr ? order->size() : 0; }
    void flush() override;
    bool atLevelEnd() override;
    uint64_t levelLeft() override { return order != nullptr ? order->levelLeft() : 0; }
    unsigned long long size() override;
    /// Telemetry: 1 the stored states, 2 the waiting states; Bug "Unknown statistics ID" else.
    uint32_t value(int32_t id);
    /// value, read in the middle of a search: the held successors are not
    /// stored first (they are counted once the search flushes them).
    int64_t telemetryValue(int32_t id) override;

    uint32_t passedColor() const { return passed; }
    uint32_t waitingColor() const { return waiting; }

protected:
    Payload payloadOf(void* reference) const;
    void setPayload(CSS::Entry* block, const Payload& payload);
    /// Writes the handed-out state's discrete part, store mark and trace
    /// reference into the state; answers its stored zone.
    ZoneHandle loadHandedOut(SymbolicState& state);
    size_t entryBytes() const
    {
        return sizeof(CSS::Entry) + (inlinePayload ? sizeof(Payload) : 0) + (tracksLineage ? sizeof(Lineage) : 0);
    }
    /// The list's colours, for blocks with or without the payload.
    void makeColors();
    /// Leaves the payload out of blocks when the list runs without a trace
    /// store; a change empties the list.
    void choosePayloadForm(bool traced);
    /// Blocks carry a Lineage (breadth first, not LEVEL_AT_A_TIME); a change empties the list.
    void chooseLineage(bool on);
    void requireConfigured() const;
    /// Stores one zone of the state as a waiting entry and queues it, in the
    /// queue place of a displaced entry while one is left.
    /// Where a stored zone waits: in the order, among the revisits (see
    /// DEFER_REVISITS) or among the widened hulls (CHPassedWaitingList).
    enum class Place { order, revisits, widened };
    void storeZone(const CSS::Key& key, const dbm::dbm_t& zone, uint32_t color, int32_t storeMark,
                   const SymbolicState* ordered, Place place = Place::order);
    /// Whether a state just found uncovered, put while the list held
    /// `storedBefore` states, is a revisit (see DEFER_REVISITS).
    bool isRevisit(const CSS::Key& key, uint64_t storedBefore);
    /// isIncluded among the list's own entries; with takesPlaces, the blocks
    /// of the waiting entries it deletes become the displaced ones.
    bool isCovered(const CSS::Key& key, dbm::fed_t& zone);
    /// A popped or dropped reference: loses its queued bit, or goes back to
    /// the pool when it was deleted meanwhile.
    void settle(void* reference);
    /// Deletes every stored entry whose pruning value reaches the bound.
    void pruneSweep();
    /// value without the flush.
    uint32_t counts(int32_t id) const;

    /// put's work once the key is made.
    bool store(const CSS::Key& key, Successor* successor);
    /// Recycles the held successors from the index on and forgets them all.
    void dropHeld(size_t from);

    pipeline::Sink<Successor>* following = nullptr;
    std::shared_ptr<CSS> css;
    // Successors held back so that the table lookups of one expansion find
    // their buckets fetched: a put asks for the bucket, the flush for the
    // chains' first entries, and only then are they looked up. Set only by a
    // caller that ignores put's answer and flushes before it reads the list.
    struct Held {
        CSS::Key key;  // its state is the held one
        Transition transition;  // an interned (or null) transition, kept as it is
        size_t edges;           // else the copy's first edge in heldEdges; noEdges for none
        std::shared_ptr<Expression> condition;
    };
    static constexpr size_t noEdges = ~size_t{0};
    bool holdSuccessors = false;
    bool levelAtATime = false;
    bool levelOpened = false;
    bool flushing = false;
    std::vector<Held> held;
    std::vector<Edge*> heldEdges;
    StateOrder<void*>* order = nullptr;
    /// Breadth-first: a new zone that deletes waiting entries is handed out
    /// in the place of one of them, so a larger zone found deeper is not
    /// left behind the states it would have covered.
    bool takesPlaces = false;
    std::vector<CSS::Entry*> displaced;  // of the put under way
    /// Breadth first: which stored state's exploration stored an entry
    /// (stamps number the entries a list stored, from 1; 0 is none).
    struct Lineage {
        uint32_t stamp;
        uint32_t parent;
    };
    Lineage* lineageOf(CSS::Entry* block) const
    {
        return reinterpret_cast<Lineage*>(static_cast<char*>(block->reference()) +
                                          (inlinePayload ? sizeof(Payload) : 0));
    }
    /// Takes the next reference of a first-in-first-out queue (revisits,
    /// postponed); false when it is empty.
    static bool takeFirst(std::vector<void*>& queue, size_t& taken, void*& out);
    void dominated(const CSS::Entry* entry) override;
    /// The entry's parent was deleted by a wider state (see above).
    bool orphaned(CSS::Entry* block) const;
    /// The system's states cost their depth: the orphans keep their place,
    /// which is their depth.
    bool statesCost() const;
    bool tracksLineage = false;
    std::vector<bool> superseded;  // by stamp
    uint32_t handedStamp = 0;      // of the state being explored
    std::vector<void*> postponed;  // first in, first out, from postponedTaken on
    size_t postponedTaken = 0;
    bool deferRevisits = false;
    std::vector<void*> revisits;  // first in, first out, from revisitsTaken on
    size_t revisitsTaken = 0;
    std::vector<void*> widened;  // last in, first out
    void* current = nullptr;
    ColorSet own;
    uint32_t passed = 0;
    uint32_t waiting = 0;
    System* system = nullptr;
    PruningFunction pruning = nullptr;
    int32_t pruneCountdown = -1;
    int32_t minCost = noCost;
    int32_t pruneDelay = 1000;
    // Until told otherwise, the list keeps payloads in blocks.
    bool inlinePayload = true;
    std::unordered_map<const CSS::Entry*, Payload> asidePayloads;

private:
    class Enum;
};

/// Convex-hull approximation: at most one stored zone per discrete part, the
/// hull of every zone put for it; a widened state is stored and explored again
/// (breadth first, before any other state: see put).
/// The parts named by keepExact are stored as the exact list stores them.
class CHPassedWaitingList : public CSSPassedWaitingList {
public:
    bool put(Successor* successor) override;
    /// Puts the exact zones of the state in the place of its approximated entry.
    void reinsert(SymbolicState* state) override;
    void erase(SymbolicState* state) override;
    bool keepExact(SymbolicState& state) override;

private:
    /// One discrete part stored exactly.
    struct Part {
        std::vector<Location*> locations;
        std::vector<int32_t> ints;
    };
    bool isExact(const CSS::Key& key) const;
    /// By both hashes of the key.
    std::unordered_multimap<uint64_t, Part> exact;
};

PassedWaitingList* makeCSSPassedWaitingList();
PassedWaitingList* makeCHPassedWaitingList();

}  // namespace storage
