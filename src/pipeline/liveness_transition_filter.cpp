/*
 * Wires a small inner pipeline and drives it one state at a time. A put records the caller's
 * state, runs a clone through the transition filter and the optional stages, and swaps the
 * recorded state into each successor before the outer sink sees it. The constructor only creates
 * and registers the stages; start links them, so it has to run before the first put.
 */
#include "pipeline/filter_names.h"
#include "pipeline/liveness_transition_filter.h"

#include "pipeline/basic_filters.h"
#include "pipeline/broadcast_successor_filter.h"
#include "pipeline/priority_filter.h"
#include "runtime/errors.h"
#include "runtime/symbolic_state.h"

namespace pipeline {

bool CopySource::put(SymbolicState* state)
{
    // Recorded before the clone is passed on, because RestoreSource reads this pointer when
    // successors come out during that call.
    source = state;
    return sink->put(state->clone());
}

bool RestoreSource::put(Successor* s)
{
    if (s == nullptr) return true;
    SymbolicState::recycle(s->state);
    s->state = copySource->source;
    return sink->put(s);
}

SpecialLivenessTransitionFilter::SpecialLivenessTransitionFilter(bool priority, bool broadcast,
                                                                 const ElementRegistry* registry)
{
    copySource = new CopySource();
    add(copySource);
    Connectable* made = registry != nullptr ? registry->create(filter_names::TRANSITION_FILTER) : nullptr;
    if (made != nullptr) {
        transitionFilter = dynamic_cast<Filter<SymbolicState, Successor>*>(made);
        if (transitionFilter == nullptr) {
            // An element of the wrong type was never added, so it is freed here; the null
            // transitionFilter then ends in the same throw as a null registry.
            delete made;
        } else {
            add(transitionFilter);
        }
    }
    if (transitionFilter == nullptr) throw Bug("The liveness transition stage needs a transition filter");
    if (broadcast) {
        copyFilter = new LazyCopyFilter();
        add(copyFilter);
        broadcastFilter = new SuccessorFilterBroadcast();
        add(broadcastFilter);
    }
    if (priority) {
        priorityFilter = new PriorityFilter();
        add(priorityFilter);
    }
    restoreSource = new RestoreSource(copySource);
    add(restoreSource);
}

void SpecialLivenessTransitionFilter::start()
{
    copySource->setSink(transitionFilter);
    // The priority filter already gives every successor a state of its own
    // and ends the group with a flush, so the copy filter only stands in
    // front of the broadcast filter when there is no priority filter.
    Filter<Successor, Successor>* copy = broadcastFilter != nullptr && priorityFilter == nullptr ? copyFilter : nullptr;
    // With broadcast alone the chain is transition, copy, broadcast, restore; with both options,
    // transition, priority, broadcast, restore; with neither, transition feeds restore directly.
    Filter<Successor, Successor>* order[] = {priorityFilter, copy, broadcastFilter, restoreSource};
    Generator<Successor>* last = transitionFilter;
    for (Filter<Successor, Successor>* next : order) {
        if (next == nullptr) continue;
        last->setSink(next);
        last = next;
    }
    last->setSink(sink);
    startAll(elements);
}

bool SpecialLivenessTransitionFilter::put(SymbolicState* state) { return copySource->put(state); }

}  // namespace pipeline
