#pragma once
// The transition stage of liveness checks. SpecialLivenessTransitionFilter
// finds the transitions of a state that survive the priority filter and, with
// broadcast channels, the broadcast successor filter, and puts each out paired
// with the unchanged source state; the liveness successor filter computes the
// real successor later, when the depth-first search gets to it.
//
// CopySource sends a clone of every state into the inner pipeline and
// remembers the original; RestoreSource puts the original back into every
// successor that comes out, returning the successor's own state to the pool.
// So the state put into the compound stays the caller's and is never changed.
//
// The registry factories live with the driver, which knows the registry type.

#include "pipeline/compound_filter.h"
#include "pipeline/element_registry.h"
#include "pipeline/successor.h"

namespace pipeline {

class LazyCopyFilter;
class PriorityFilter;
class SuccessorFilterBroadcast;

class CopySource : public AbstractFilter<SymbolicState, SymbolicState> {
public:
    /// Keeps `state` (not owned) and passes a clone on.
    bool put(SymbolicState* state) override;

    SymbolicState* source = nullptr;
};

class RestoreSource : public AbstractFilter<Successor, Successor> {
public:
    explicit RestoreSource(CopySource* copySource) : copySource(copySource) {}
    /// A null successor is answered with true and not passed on.
    bool put(Successor* successor) override;

private:
    CopySource* copySource;
};

class SpecialLivenessTransitionFilter : public CompoundFilter<SymbolicState, Successor> {
public:
    /// Throws Bug when the registry makes no transition filter of the right kind.
    SpecialLivenessTransitionFilter(bool priority, bool broadcast, const ElementRegistry* registry);
    void start() override;
    /// The state stays the caller's.
    bool put(SymbolicState* state) override;

private:
    CopySource* copySource = nullptr;
    Filter<SymbolicState, Successor>* transitionFilter = nullptr;
    Filter<Successor, Successor>* copyFilter = nullptr;
    Filter<Successor, Successor>* priorityFilter = nullptr;
    Filter<Successor, Successor>* broadcastFilter = nullptr;
    RestoreSource* restoreSource = nullptr;
};

}  // namespace pipeline
