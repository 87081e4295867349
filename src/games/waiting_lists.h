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

#include "driver/search/filter_registry.h"
#include "driver/jobs/telemetry.h"
#include "games/waiting_key.h"
#include "pipeline/connectable.h"
#include "pipeline/option_modes.h"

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

/// What every list of game keys shares, for the game solver's lists and the
/// partial-observation solver's set lists alike: ordinary keys go to the list
/// of their direction (one list for both in a single list), new keys to the
/// front or the back by the direction's search order, keys are taken from the
/// back, nodes are recycled, and the load is telemetry metric 2. The search
/// orders come from "zuba:ZUBAFORWARDSEARCH" and "zuba:ZUBABACKWARDSEARCH",
/// or for an automatic list only from "zuba:ZUBADEFAULTSEARCH".
class KeyWaitingList : public WaitingList, public AbstractTelemetryProvider {
public:
    /// Frees every node without releasing keys, then leaves the collector.
    ~KeyWaitingList() override;

    unsigned long long size() override { return count; }
    /// 2: size(); other ids raise Bug "Unknown statistics ID".
    int64_t statistic(int32_t id);
    int64_t telemetryValue(int32_t id) override { return statistic(id); }

    bool forwardFront = true;
    bool backwardFront = false;

protected:
    /// How the ordinary keys are kept and served.
    enum class Routing { single, forwardFirst, backwardFirst };
    /// automatic: a single list that takes only the default search.
    KeyWaitingList(Routing routing, bool automatic);

    /// The telemetry and search-order properties (metric named `metric`,
    /// counted in `unit`); false for any other key.
    bool setListProperty(const pipeline::Property& property, const char* metric, const char* unit);
    /// A node holding a copy of the key, recycled when one is spare.
    KeyNode* nodeFor(const waitingkey_t& key);
    /// Puts the node into the list by its direction's search order.
    void insert(KeyList& target, KeyNode* node);
    /// Unlinks the back node of the list and moves its key into *out; the
    /// caller recycles the node.
    KeyNode* takeBack(KeyList& source, waitingkey_t* out);
    void recycle(KeyNode* node);
    static void freeAll(KeyList& list);

    uint64_t count = 0;
    bool automatic;
    KeyList forwardKeys;
    KeyList backwardKeys;  // unused by a single list
    KeyList* forwardList = nullptr;
    KeyList* backwardList = nullptr;
    KeyList* firstList = nullptr;
    KeyList* secondList = nullptr;

private:
    KeyNode* spare = nullptr;  // recycled nodes, chained by next
};

/// The game solver's lists: keys of state-set entries, with a priority list
/// per direction for keys of CHANGED entries, and every key that leaves
/// reported to the state set.
class GeneralWaitingList : public KeyWaitingList {
public:
    ~GeneralWaitingList() override;

    /// Releases every key to the state set and empties all lists.
    void finish() override;
    void setProperty(const pipeline::Property& property) override;
    /// Stores a copy of the key; true.
    bool put(waitingkey_t* key) override;
    void discardBackward() override;
    /// The next key into *out; false when every list is empty.
    bool get(waitingkey_t* out) override;

    ZubaStateSet* stateSet = nullptr;

protected:
    GeneralWaitingList(Routing routing, bool automatic) : KeyWaitingList(routing, automatic) {}
    /// The alternate list exchanges first and second before a take.
    virtual void beforeTake() {}

    KeyList forwardPriority;
    KeyList backwardPriority;

private:
    /// Unlinks the node from the list, releases its key and recycles it.
    void releaseNode(KeyList& list, KeyNode* node);
    /// Removes keys of entries that are no longer STORED.
    void purge();
    void purge(KeyList& list);
    void releaseAll(KeyList& list);
};

/// One list for both directions.
class SingleWaitingList : public GeneralWaitingList {
public:
    explicit SingleWaitingList(bool automatic) : GeneralWaitingList(Routing::single, automatic) {}
    bool isAutomatic() const { return automatic; }
};

/// Two lists, one served before the other.
class DoubleWaitingList : public GeneralWaitingList {
public:
    explicit DoubleWaitingList(bool forwardFirst)
        : GeneralWaitingList(forwardFirst ? Routing::forwardFirst : Routing::backwardFirst, false)
    {
    }
};

/// Two lists served in turn.
class AlternateWaitingList : public DoubleWaitingList {
public:
    AlternateWaitingList() : DoubleWaitingList(false) {}

protected:
    void beforeTake() override;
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
