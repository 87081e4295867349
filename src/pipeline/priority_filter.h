#pragma once
// PriorityFilter: lets a transition fire only at clock valuations where no
// transition of higher priority is enabled.
//
// It stands right behind the transition filter in the place of the copy
// filter: it collects the transitions of one source state until the end
// marker, then puts out one successor per admissible transition, each with a
// state of its own, and ends the group with the flush signal (null). A
// successor's zone is already cut to where no higher transition is enabled,
// and its condition holds that restriction (empty when nothing is above it).
//
// Priority of a transition a over b: the channel-priority matrix of the
// system decides first (bit (ca, cb), then bit (cb, ca); channel 0 stands for
// no synchronisation); otherwise the transition with the larger process
// priority wins (a broadcast counts its sender's priority, any other
// transition the largest priority of its processes; compared unsigned).
//
// With a total order ("verifier:SYSTEM" with totalPriorityOrder) the
// transitions are sorted, higher first, and cut class by class, each class
// below the valuations where a class above is enabled; with a partial order
// each transition is compared with every other one, in arrival order.
// Within one class of the total order arrival order is kept.
//
// Ownership: the successors before the end marker carry the transition
// filter's state and are only recorded; the end marker hands over the source
// state, which ends up in a successor or back in the pool. On an exception
// the states still held go back to the pool (never one already put into the
// sink), the collected transitions are dropped, and the exception passes.
//
// No allocation per state on the untimed path: the scratch arrays keep their
// capacity. Conditions are built only for transitions that block others.

#include "pipeline/connectable.h"
#include "pipeline/element_registry.h"
#include "pipeline/successor.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class System;
class SymbolicState;

namespace pipeline {

class PriorityFilter : public AbstractFilter<Successor, Successor> {
public:
    /// "verifier:SYSTEM": chooses the pairwise algorithm when its priorities
    /// are not a total order. Other keys are ignored.
    void setProperty(const Property& property) override;
    /// Always true. A null successor is ignored.
    bool put(Successor* successor) override;
    /// Drops collected transitions.
    void finish() override;

    /// Whether a has priority over b in source state `state` (false for equal transitions).
    bool hasPriorityOver(SymbolicState* state, Transition a, Transition b);

private:
    struct Entry {
        Transition transition;
        uint32_t channel;   // |synchronisation| of the first edge, 0 for none
        uint32_t priority;  // the transition's process priority
        bool broadcast;     // the first edge sends on a broadcast channel
    };

    Entry describe(SymbolicState* state, Transition t) const;
    bool before(const System& system, const Entry& a, const Entry& b) const;
    /// Where t is not enabled: the negated clock guards of its edges, joined by
    /// "or"; made once per transition (emptied with a new system).
    const std::shared_ptr<Expression>& notEnabled(const Entry& e);
    void emitTotal(SymbolicState* state);
    void emitPartial(SymbolicState* state);
    bool put(SymbolicState* state, Transition t, const std::shared_ptr<Expression>& condition);

    std::vector<Transition> transitions;
    std::vector<Entry> entries;
    std::unordered_map<Transition, std::shared_ptr<Expression>> notEnabledOf;
    std::vector<uint8_t> admissible;
    // States owned here while they are worked on, returned to the pool on errors.
    SymbolicState* heldSource = nullptr;
    SymbolicState* heldCopy = nullptr;
    bool partialOrder = false;
};

Connectable* makePriorityFilter(const FilterConfiguration* registry);

}  // namespace pipeline
