#pragma once
// LivenessChecker: does some maximal run from a given state stay inside phi
// for ever (E[] phi)? A depth-first search over the zone graph restricted to
// phi (time passes only while phi holds) looks for a witness:
//  - a lasso: a successor with the discrete part of a state on the current
//    path whose zone can follow the cycle back to itself for ever (DFSStack);
//  - a deadlock inside phi, or a zone in which time diverges inside phi
//    (DeadlockDetector, UnboundednessDetector).
// The first witness goes to the output sink as a trace_t; a TraceStopSink then
// stops the search. Fully explored states go to a passed list that lives until
// finish, so later searches of the same check (leads-to puts once per start
// state) skip them.
//
// Chain: entry (progress filter, unless silent) -> successor filter ->
// [trace-store filter] -> delay filter -> [extrapolation] -> fan-out; the
// fan-out feeds the passed list (-> DFS stack), the deadlock detector, the
// unboundedness detector and successor generation (-> waiting stack), in this
// order, stopping at the first that refuses. The start state enters at the
// delay filter.
//
// The registry must make "passed-list", "successor-filter-liveness" and
// "transition-filter-liveness" (Bug otherwise: the check cannot run without them).

#include "driver/liveness_filters.h"
#include "driver/trace_store.h"
#include "driver/waiting_stack.h"
#include "pipeline/compound_filter.h"
#include "pipeline/successor.h"
#include "zones/chained_hash_table.h"
#include "zones/federation.h"

#include <cstdint>
#include <memory>
#include <vector>

class FilterConfiguration;
class AbstractJob;
class System;
template <typename T>
class JobProgressFilter;

namespace storage {
class PassedList;
}

/// The states of the current search path, indexed by their discrete part.
class DFSStack : public pipeline::AbstractFilter<Successor, trace_t> {
public:
    struct Entry : ChainedHashNode {
        Successor successor;
        Entry* below = nullptr;
    };

    /// The passed list receives the states that pop() takes off.
    explicit DFSStack(storage::PassedList* passed) : passed(passed) {}
    ~DFSStack() override;

    /// Sends {e, s} when s closes a loop with an entry e of the path; pushes s
    /// in every case (the stack owns its state from here on). Always true.
    bool put(Successor* successor) override;
    /// Whether a non-empty set of valuations can follow the cycle from e's
    /// state to s's state (same discrete part) for ever.
    bool closesLoop(Entry* e, Successor* s);
    /// Pops every entry, returning the states to the pool without remembering them.
    void clear();
    /// Takes the top entry off: its state goes to the passed list, then to the pool.
    void pop();
    /// Pre: not empty.
    SymbolicState* top() const { return topEntry->successor.state; }
    bool empty() const { return topEntry == nullptr; }
    uint64_t depth() const { return count; }
    /// The top entry's state is no longer the stack's (someone recycled it).
    void disownTop(SymbolicState* state);

private:
    struct Node {
        Transition transition;
        const std::shared_ptr<Expression>* condition;
        SymbolicState* state;
        dbm::fed_t zone;
    };

    static uint32_t discreteHash(const SymbolicState& state);
    /// zone := the valuations of `into` from which n's transition leads into zone (after waiting in n).
    void stepBackInto(SymbolicState* into, const Node& n, dbm::fed_t& zone);
    void release(Entry* e, bool remember);

    ChainedHashTable index;
    Entry* topEntry = nullptr;
    uint64_t count = 0;
    storage::PassedList* passed;
    std::vector<Entry*> spare;  // released entries, reused
    std::vector<Node> nodes;    // the cycle of the last loop test
    std::vector<uint32_t> stoppedBits;
};

class LivenessChecker : public pipeline::CompoundFilter<Successor, trace_t> {
public:
    /// Throws Bug when the registry lacks one of the required elements.
    explicit LivenessChecker(const FilterConfiguration& registry);
    ~LivenessChecker() override;

    /// Every element first; then STOP, EXPRESSION (chooses the delay filter by
    /// phi's convex flag), TRACESTORE and SILENT.
    void setProperty(const char* key, void* value) override;
    /// Builds the chain and starts the elements. Throws Bug without an expression.
    void start() override;
    /// Empties both stacks and the passed list.
    void finish() override;
    /// One search from the successor (its state is taken over). Always true.
    bool put(Successor* successor) override;

    DFSStack& dfsStack() { return *dfs; }
    WaitingStack& waitingStack() { return *waiting; }
    storage::PassedList& passedList() { return *passed; }

private:
    class PathToStates;

    bool silent = false;
    bool stopped = false;
    bool traceStoreWanted = false;

    storage::PassedList* passed = nullptr;
    pipeline::Filter<Successor, Successor>* successorFilter = nullptr;
    pipeline::Filter<Successor, Successor>* traceStoreFilter = nullptr;
    pipeline::Filter<Successor, Successor>* extrapolationFilter = nullptr;
    pipeline::Filter<SymbolicState, Successor>* transitionFilter = nullptr;
    PathToStates* toState = nullptr;
    WaitingStack* waiting = nullptr;
    RestrictedDelayFilter* restrictedDelay = nullptr;
    ConvexDelayFilter* convexDelay = nullptr;
    DFSStack* dfs = nullptr;
    DeadlockDetector* deadlock = nullptr;
    UnboundednessDetector* unbounded = nullptr;
    pipeline::While<Successor>* fanOut = nullptr;
    JobProgressFilter<Successor>* progress = nullptr;

    pipeline::Filter<Successor, Successor>* delayFilter = nullptr;
    pipeline::Sink<Successor>* entry = nullptr;
};

/// A new checker owned by the caller; its elements come from the registry.
LivenessChecker* makeLivenessChecker(const FilterConfiguration& registry);
