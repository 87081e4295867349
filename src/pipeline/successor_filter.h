#pragma once
// SuccessorFilter: turns a Successor whose transition lists the edges that fire
// together into the real successor. The clock guards narrow the state's zone
// one after the other, a strategy may veto or narrow controllable transitions,
// the processes move to their target locations, the updates run, and the
// store mark (userTag) tells the passed list whether to keep the state.
// Invariants and delay are the next stage's business.
//
// Every successor it receives owns its state. A dropped successor's state is
// recycled and put answers false; so is the state when evaluation throws. The
// flush signal (null) is answered with true and not passed on.
//
// BlockingSuccessorFilter first evaluates the successor's condition.
// FilterSuccessorByTransition lets through only the successors of one
// transition, which its owner assigns before each put.
//
// No allocation per successor: the context is on the stack, the zone is
// narrowed in place, and the record-source copy reuses the caller's state and
// shares the zone.

#include "pipeline/committed_locations.h"
#include "pipeline/connectable.h"
#include "pipeline/element_registry.h"
#include "pipeline/option_modes.h"
#include "pipeline/successor.h"

#include <cstdint>

class StrategyInterface;

namespace pipeline {

class SuccessorFilter : public AbstractFilter<Successor, Successor> {
public:
    /// "verifier:SPACEOPT" (one byte), "verifier:STRATEGY" (null clears it; a
    /// strategy that is not zone-stable throws UnstableZoneStrategyUnsupported,
    /// the pointer stays stored), "verifier:RECORD_SOURCE" (a SymbolicState or null).
    void setProperty(const Property& property) override;
    /// Forgets what it learnt of the last system.
    void start() override;
    bool put(Successor* successor) override;
    /// The second half of put: record the source, move, update, mark, pass on.
    bool applyTransition(Successor* successor);

protected:
    SymbolicState* recordSource = nullptr;
    SpaceOptimisation spaceOptimisation = SpaceOptimisation::conservative;
    StrategyInterface* strategy = nullptr;

private:
    CommittedLocations committed;
};

class BlockingSuccessorFilter : public SuccessorFilter {
public:
    bool put(Successor* successor) override;
};

class FilterSuccessorByTransition : public AbstractFilter<Successor, Successor> {
public:
    /// The null successor is answered with false.
    bool put(Successor* successor) override;

    Transition transition = emptyTransition();
};

Connectable* makeSuccessorFilter(const FilterConfiguration* registry);
Connectable* makeBlockingSuccessorFilter(const FilterConfiguration* registry);

}  // namespace pipeline
