#pragma once
// The expansion filter ("expansion-filter"): before it hands a state on, it
// expands the state in an inner search through the successors that the
// memory-reduction level ("verifier:SPACEOPT") lets through:
//   conservative  committed successors that enter no loop-entry location
//   aggressive    every successor that enters no loop-entry location
//   extreme       every committed successor
// The states the inner search keeps are stored in its own passed/waiting list,
// whose output goes to the filter's sink; the state itself follows last as
// {state, null transition}. Level none only passes the state on.
//
// Its elements are made by name through the registry (transition, copy,
// successor, delay and trace-store filters, a passed/waiting list); a missing
// name leaves that stage out. The inner search needs the transition filter,
// the copy filter and the list. "verifier:TELEMETRY" reaches none of them.
// Single-threaded; lives in storage because it drives a passed/waiting list.

#include "pipeline/compound_filter.h"
#include "pipeline/element_registry.h"
#include "pipeline/option_modes.h"
#include "pipeline/successor.h"
#include "storage/passed_waiting_list.h"

class System;

namespace storage {

class ExpansionFilter : public pipeline::CompoundFilter<SymbolicState, Successor> {
public:
    explicit ExpansionFilter(const pipeline::ElementRegistry* registry);

    void setProperty(const pipeline::Property& property) override;
    void start() override;
    bool put(SymbolicState* state) override;

    SpaceOptimisation getLevel() const { return level; }

private:
    bool checkSuccessor(Successor* x);

    PassedWaitingList* passedWaitingList = nullptr;
    System* system = nullptr;
    SpaceOptimisation level = SpaceOptimisation::none;
    bool traceStore = false;
    pipeline::Filter<SymbolicState, Successor>* transitionFilter = nullptr;
    pipeline::Filter<Successor, Successor>* successorFilter = nullptr;
    pipeline::Filter<Successor, Successor>* delayFilter = nullptr;
    pipeline::Filter<Successor, Successor>* copyFilter = nullptr;
    pipeline::Filter<Successor, Successor>* traceStoreFilter = nullptr;
};

pipeline::Connectable* makeExpansionFilter(const pipeline::ElementRegistry* registry);

}  // namespace storage
