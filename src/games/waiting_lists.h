#pragma once
// The game waiting lists: all pending forward and backward work of a game
// solver, as keys of state-set entries.
//
// Keys of CHANGED entries go to a priority list of their direction and are
// served before all others (forward before backward). Ordinary keys go to the
// direction's list. Keys are taken from the back; a direction whose front flag
// is set inserts at the front (first in, first out: breadth-first), else at
// the back (last in, first out: depth-first).
//
// Every key that leaves a list is reported to the state set (releaseForward
// or releaseBackward), except when the list is destroyed: destruction frees
// the keys silently. A put purges keys of entries that left the table once
// the state set's detached entries exceed a quarter of the keys held.
//
// A backward key taken from the backward priority list, or from a depth-first
// backward list, turns its entry's CHANGED into REVISIT: the backward stage
// then evaluates it at once.
//
// Properties: "zuba:ZUBASTATESET" (required before the first put),
// "verifier:TELEMETRY" (metric 2, "Waiting set" / "Load" / "states"),
// "zuba:ZUBAFORWARDSEARCH", "zuba:ZUBABACKWARDSEARCH" (the search orders;
// ignored by an automatic list) and "zuba:ZUBADEFAULTSEARCH" (automatic
// list only). Nodes are recycled, so a list in steady state allocates only
// for payloads that outgrow a recycled node's.
//
// Single-threaded; the state set must outlive the list.

#include <cstdint>
#include <memory>

#include "driver/filter_registry.h"
#include "driver/telemetry.h"
#include "games/waiting_key.h"
#include "pipeline/connectable.h"

namespace zuba {

class ZubaStateSet;

class WaitingList : public pipeline::Buffer<waitingkey_t, waitingkey_t> {
public:
    /// Removes the pending backward work: forward keys of STORED entries stay.
    virtual void discardBackward() = 0;
};

/// A doubly linked list of keys with its length; nodes come from and go back
/// to the owner's free chain.
struct KeyNode {
    KeyNode* prev;
    KeyNode* next;
    waitingkey_t key;
};

struct KeyList {
    KeyNode* front = nullptr;
    KeyNode* back = nullptr;
    uint64_t length = 0;

    bool empty() const { return length == 0; }
    void pushFront(KeyNode* node);
    void pushBack(KeyNode* node);
    void unlink(KeyNode* node);
};

class GeneralWaitingList : public WaitingList, public AbstractTelemetryProvider {
public:
    ~GeneralWaitingList() override;

    /// Releases every key to the state set and empties all lists.
    void finish() override;
    void setProperty(const pipeline::Property& property) override;
    /// Stores a copy of the key; true.
    bool put(waitingkey_t* key) override;
    unsigned long long size() override { return count; }
    void discardBackward() override;
    /// The next key into *out; false when every list is empty.
    bool get(waitingkey_t* out) override;
    /// 2: size(); other ids raise Bug "Unknown statistics ID".
    int64_t telemetryValue(int32_t id) override;

    uint64_t count = 0;
    ZubaStateSet* stateSet = nullptr;
    bool forwardFront = true;
    bool backwardFront = false;

protected:
    GeneralWaitingList() = default;
    /// Which lists the ordinary keys use and in which order they are served.
    void route(KeyList* forward, KeyList* backward, KeyList* first, KeyList* second);
    /// The alternate list exchanges first and second before a take.
    virtual void beforeTake() {}
    /// Applies a search-order property; the automatic list refuses them.
    virtual bool acceptsSearchOrders() const { return true; }
    virtual void applyDefaultSearch(int32_t value) {}

    KeyList forwardPriority;
    KeyList backwardPriority;
    KeyList* forwardList = nullptr;
    KeyList* backwardList = nullptr;
    KeyList* firstList = nullptr;
    KeyList* secondList = nullptr;

private:
    KeyNode* takeNode();
    void recycle(KeyNode* node);
    /// Unlinks the node from the list, releases its key and recycles it.
    void releaseNode(KeyList& list, KeyNode* node);
    /// Removes keys of entries that are no longer STORED.
    void purge();
    void purge(KeyList& list);
    void releaseAll(KeyList& list);
    static void freeAll(KeyList& list);

    KeyNode* spare = nullptr;  // recycled nodes, chained by next
};

/// One list for both directions.
class SingleWaitingList : public GeneralWaitingList {
public:
    explicit SingleWaitingList(bool automatic);
    bool isAutomatic() const { return automatic; }

protected:
    bool acceptsSearchOrders() const override { return !automatic; }
    void applyDefaultSearch(int32_t value) override;

private:
    KeyList shared;
    bool automatic;
};

/// Two lists, one served before the other.
class DoubleWaitingList : public GeneralWaitingList {
public:
    explicit DoubleWaitingList(bool forwardFirst);

protected:
    KeyList forwardKeys;
    KeyList backwardKeysList;
};

/// Two lists served in turn.
class AlternateWaitingList : public DoubleWaitingList {
public:
    AlternateWaitingList();

protected:
    void beforeTake() override;
};

/// The orders of the option priority-order, with their factories' numbers.
enum class PriorityOrder : int32_t {
    automatic = 0,
    mixed = 1,
    forwardFirst = 2,
    backwardFirst = 3,
    alternate = 4,
};

std::unique_ptr<WaitingList> makeAutomaticWaitingList();
std::unique_ptr<WaitingList> makeMixedWaitingList();
std::unique_ptr<WaitingList> makeForwardFirstWaitingList();
std::unique_ptr<WaitingList> makeBackwardFirstWaitingList();
std::unique_ptr<WaitingList> makeAlternateWaitingList();
/// The list of an order; null for values the option does not name.
std::unique_ptr<WaitingList> makeWaitingList(PriorityOrder order);
/// The registry factory ("zuba-waiting-list") of an order; null for values the
/// option does not name.
FilterConfiguration::Factory waitingListFactory(PriorityOrder order);

}  // namespace zuba
