#pragma once
// The set waiting lists of the partial-observation solver: keys of set nodes
// (waitingkey_t whose state is a setnode_t), forward keys to expand a node
// and backward keys to decide it again. Three kinds differ in how many lists
// they keep and in the order in which they serve them:
//
//   priority-order  kind                   lists              order of get
//   0 automatic     single, default search one                one list for both directions
//   1 mixed         single                 one                one list for both directions
//   2 forward-first double                 forward, backward  forward turns first
//   3 backward-first double                forward, backward  backward first
//   4 alternate     alternate              forward, backward  in turn, forward first
//
// The two orders that put forward keys before backward ones serve them in
// turns, so that decisions are not held back until the whole graph of
// knowledge sets has been explored. Forward-first: a forward turn serves as
// many forward keys as all earlier forward turns together (one at first), and
// no more than the list holds when the turn begins; then the backward list is
// served until it is empty, and the next forward turn begins. Doubling turns
// keep the forward keys served after the initial node could have been
// decided below those served before, and the backward work between turns
// small. Alternate: one forward
// key, then as many backward keys as the backward list held then (one step
// of back-propagation for every node waiting), and so on. An empty list
// gives its turn to the other. Keys put during a turn wait for the next one
// (depth-first lists serve the newest keys first, within the same count).
//
// get takes the key at the back of a list. A direction whose front flag is
// set inserts at the front (first in, first out: breadth-first), else at the
// back (last in, first out: depth-first). Forward keys start breadth-first,
// backward keys depth-first.
//
// Properties: "zuba:ZUBAFORWARDSEARCH" (forward breadth-first unless
// depth-first) and "zuba:ZUBABACKWARDSEARCH", ignored by the automatic list,
// which takes "zuba:ZUBADEFAULTSEARCH" instead (forward breadth-first,
// backward by its value); "verifier:TELEMETRY"
// (metric 2, "POWaiting set" / "Load" / "sets"). Others are ignored.
//
// Keys of decided set nodes stay until taken. Nodes are recycled, so a list in
// steady state allocates only for payloads that outgrow a recycled node's.
// Single-threaded.

#include <cstdint>
#include <memory>

#include "driver/search/filter_registry.h"
#include "driver/jobs/telemetry.h"
#include "games/waiting_lists.h"

namespace zuba {

class SetWaitingList : public KeyWaitingList {
public:
    void setProperty(const pipeline::Property& property) override;
    /// Stores a copy of the key; true.
    bool put(waitingkey_t* key) override;
    /// Set nodes are never dropped: no effect.
    void discardBackward() override {}
    /// The next key into *out (its payload storage reused); false when every
    /// list is empty, *out unchanged.
    bool get(waitingkey_t* out) override;

protected:
    SetWaitingList(Routing routing, bool automatic) : KeyWaitingList(routing, automatic) {}
    /// The list to take from next, null when all are empty: the first list
    /// unless it is empty, then the second.
    virtual KeyList* pick();
};

/// One list for both directions.
class SingleSetWaitingList : public SetWaitingList {
public:
    explicit SingleSetWaitingList(bool defaultSearch) : SetWaitingList(Routing::single, defaultSearch) {}
    bool isDefaultSearch() const { return automatic; }
};

/// A forward and a backward list, one served before the other (the forward
/// list in turns, see above).
class DoubleSetWaitingList : public SetWaitingList {
public:
    explicit DoubleSetWaitingList(bool forwardFirst)
        : SetWaitingList(forwardFirst ? Routing::forwardFirst : Routing::backwardFirst, false),
          forwardFirst(forwardFirst)
    {
    }

protected:
    KeyList* pick() override;

    bool forwardFirst;
    bool backwardTurn = false;
    uint64_t forwardLeft = 0;    ///< keys left in the forward turn
    uint64_t forwardServed = 0;  ///< forward keys served in all turns
};

/// The two lists in turn, starting with the forward list: one forward key,
/// then the backward keys waiting at the start of the backward turn.
class AlternateSetWaitingList : public DoubleSetWaitingList {
public:
    AlternateSetWaitingList() : DoubleSetWaitingList(false) {}

protected:
    KeyList* pick() override;

private:
    uint64_t backwardLeft = 0;  ///< keys left in the backward turn
};

/// The set list of an order; null for values the option does not name.
std::unique_ptr<SetWaitingList> makeSetWaitingList(PriorityOrder order);
/// The registry factory ("PO-zuba-waiting-list") of an order; null for values
/// the option does not name.
FilterConfiguration::Factory setWaitingListFactory(PriorityOrder order);

}  // namespace zuba
