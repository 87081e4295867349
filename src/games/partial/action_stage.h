#pragma once
// POActionFilter: expands one member entry of the set node being closed under
// the actions still pending for it. Its output is POSuccessor items: every
// successor split into observation classes and tagged with the actions under
// which it is reached, and the states reached by waiting while a chosen
// action is not yet available (the controller plays a chosen action as soon
// as it opens, and time passes until then).
//
// Three inner chains, all made from the registry except the three small
// stages the filter makes itself:
//   member chain:         "transition-filter" -> action filter -> "copy-filter"
//                         -> "successor-filter" -> handleSuccessor
//   waiting chain:        SimpleDelayFilter -> PostDelayFilter
//   waiting-region chain: "transition-filter" -> handleDelayedSuccessor
// Every state sent on is extrapolated ("zuba-extrapolation-filter"): reached
// states before they are split by class, the pieces of the waiting region
// after (the borders where waiting enters a class, and the valuations where
// it ends, are taken from the exact region), so members and waiting regions
// compare clock by clock. A registry without "transition-filter" raises Bug when the
// stage is made.
//
// POActionFilterD (for the reachability objectives) also reports the actions
// under which a member can stay in its class for ever: from some valuation
// the action cannot be taken now, waiting never leads out of the member's
// zone nor changes the class, and the action never opens on the way (time
// diverges inside the zone, or a time lock). The opponent may never take its
// moves, except where the invariant of a location it would leave ends (or
// the move is urgent and time cannot pass): there it must move, as in the
// full-observation games. Such a list (-3 first) is sent twice, once
// with the member's class (withdrawn from the pending actions of the
// closure) and once with another class (kept by set building as the set
// node's deadlock actions).
//
// Per-action tables are sized at start and left all-zero between members: a
// member's reset clears exactly the rows it touched. Properties:
// "zuba:POZUBAPWLIST" (shared reference from the list), "verifier:SYSTEM"
// (action count); every key also reaches the inner elements.
// Single-threaded; re-entered from its own inner chains during put.

#include <cstdint>
#include <memory>
#include <vector>

#include "games/partial/action_list.h"
#include "games/partial/observation_stages.h"
#include "games/partial/po_successor.h"
#include "games/partial/state_pw_list.h"
#include "pipeline/compound_filter.h"
#include "pipeline/successor.h"
#include "zones/federation.h"

class FilterConfiguration;
class System;

namespace zuba {

class POActionFilter : public pipeline::CompoundFilter<const void*, POSuccessor> {
public:
    POActionFilter(bool filterActions, const FilterConfiguration& registry);
    ~POActionFilter() override;

    void setProperty(const pipeline::Property& property) override;
    /// Sizes the tables, wires the inner chains and starts the elements.
    void start() override;
    void finish() override;
    /// Expands the member entry (a pwentry_t) for its pending actions.
    bool put(const void** entry) override;
    /// One computed successor of the member; null after its last one.
    virtual bool handleSuccessor(const Successor* successor);
    /// A controllable transition open from the waiting region.
    bool handleDelayedSuccessor(const Successor* successor);
    /// True when the state's zone (extrapolated first) lies in one
    /// observation class, which then becomes the state's partitionTag.
    bool isUniformObservation(SymbolicState* state);

    /// True when the action is among the member's pending actions.
    bool isOpen(int32_t action) const;
    bool isAvailableEverywhere(int32_t action) const { return availableEverywhere[static_cast<size_t>(action)] != 0; }
    bool filtersActions() const { return filterActions; }

protected:
    /// The end of a member (handleSuccessor with null).
    void endMember();
    /// The member's successors are all known; nothing has waited yet.
    virtual void onMemberEnd() {}
    /// After the waiting successors: `left` holds the valuations of the
    /// waiting region that keep the class (outside the source zone) and
    /// `changes` the borders of the other classes; null when time cannot pass.
    virtual void afterWaiting(const dbm::fed_t* left) { (void)left; }
    /// Clears the rows the member touched.
    virtual void reset();
    /// Splits the state into classes and sends each with the list (the state is consumed).
    void splitForward(SymbolicState* state, const ActionList& list);
    /// Extrapolates a reached state like the waiting region, so that a
    /// member and its waiting region compare clock by clock (the global
    /// time clock in particular, which extrapolation frees).
    void extrapolate(SymbolicState* state);
    /// Sends the state with the list (the state is consumed).
    void forward(SymbolicState* state, const ActionList& list);
    /// forward after extrapolating the state (a piece of the waiting region).
    void forwardWaited(SymbolicState* state, const ActionList& list);
    /// A copy of the state with the zone and the class.
    static SymbolicState* copyWith(const SymbolicState& state, const dbm::fed_t& zone, int32_t pid);
    bool isTimeBlocked(const SymbolicState& state) const;
    void setUnavailable(int32_t action, const dbm::fed_t& zone);
    void clearUnavailable(int32_t action);
    dbm::fed_t& unavailableOf(int32_t action) { return unavailable[static_cast<size_t>(action)]; }
    bool hasUnavailable(int32_t action) const { return unavailableSet[static_cast<size_t>(action)] != 0; }
    bool isEmitted(int32_t action) const { return emitted[static_cast<size_t>(action)] != 0; }
    void emit(int32_t action);

    std::vector<uint8_t> listed;
    std::vector<uint8_t> availableEverywhere;
    ActionList actions;
    std::shared_ptr<POStatePWList> pwList;
    ActionList emittedActions;  ///< newest last
    std::vector<uint8_t> emitted;
    ActionList delayActions;    ///< newest last
    const void* current = nullptr;
    SymbolicState* source = nullptr;
    std::vector<dbm::fed_t> unavailable;
    std::vector<uint8_t> unavailableSet;
    uint32_t actionCount = 0;
    System* system = nullptr;
    bool filterActions;
    std::vector<ObservationPart> changes;  ///< the class-change parts of the waiting region

    POPartitionFilter* partition = nullptr;
    PostDelayFilter* postDelay = nullptr;
    pipeline::Filter<SymbolicState, Successor>* expandTransitions = nullptr;
    pipeline::Filter<SymbolicState, Successor>* delayTransitions = nullptr;
    pipeline::Filter<Successor, Successor>* filterActionsStage = nullptr;
    pipeline::Sink<Successor>* filterActionsAfterDelay = nullptr;
    pipeline::Filter<Successor, Successor>* successorFilter = nullptr;
    pipeline::Filter<Successor, Successor>* copyFilter = nullptr;
    SimpleDelayFilter* simpleDelay = nullptr;
    pipeline::Filter<Successor, Successor>* reachedExtrapolation = nullptr;
    pipeline::Sink<Successor>* keep = nullptr;
    pipeline::Sink<Successor>* goBack = nullptr;

private:
    POSuccessor out;    ///< the item being sent, reused
    ActionList open;    ///< scratch lists of endMember, reused
    ActionList waiting;
};

class POActionFilterD : public POActionFilter {
public:
    using POActionFilter::POActionFilter;
    void start() override;
    bool handleSuccessor(const Successor* successor) override;
    /// Report only the actions that end in a time lock, not those under
    /// which time diverges (the inverted games: waiting for ever is safe,
    /// a time lock is not).
    void reportOnlyTimeLocks() { locksOnly = true; }

protected:
    void onMemberEnd() override;
    void afterWaiting(const dbm::fed_t* left) override;
    void reset() override;

private:
    /// Where the action cannot be taken from the source zone (its own
    /// successors only), or the whole zone when it has none.
    const dbm::fed_t& blockedOf(int32_t action) const;

    std::vector<dbm::fed_t> blocked;   ///< by action, for the snapped actions
    std::vector<uint8_t> snapped;      ///< 1 where `blocked` holds a zone
    ActionList snappedActions;
    ActionList emittedAtEnd;           ///< the actions with successors from the source zone
    dbm::fed_t terminal;               ///< the valuations that wait inside the source zone for ever
    dbm::fed_t forced;                 ///< where the opponent must move
    bool forcedSet = false;
    bool locksOnly = false;
    std::vector<dbm::clock_constraint_t> invariants;
    ActionList stuck;
};

/// The stage of the inverted games (safety objectives).
std::unique_ptr<POActionFilter> makePOActionFilter(bool filterActions, const FilterConfiguration& registry);
/// The stage of the reachability objectives.
std::unique_ptr<POActionFilter> makePOActionFilterD(bool filterActions, const FilterConfiguration& registry);
/// The stage of the inverted games: POActionFilterD reporting time locks only.
std::unique_ptr<POActionFilter> makePOLockingActionFilter(bool filterActions, const FilterConfiguration& registry);

}  // namespace zuba
