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

#include "driver/liveness/dfs_stack.h"
#include "driver/liveness/liveness_filters.h"
#include "driver/traces/trace_store.h"
#include "driver/liveness/waiting_stack.h"
#include "pipeline/compound_filter.h"
#include "pipeline/successor.h"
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

class LivenessChecker : public pipeline::CompoundFilter<Successor, trace_t> {
public:
    /// Throws Bug when the registry lacks one of the required elements.
    explicit LivenessChecker(const FilterConfiguration& registry);
    ~LivenessChecker() override;

    /// Every element first; then STOP, EXPRESSION (chooses the delay filter by
    /// phi's convex flag), TRACESTORE and SILENT.
    void setProperty(const pipeline::Property& property) override;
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
