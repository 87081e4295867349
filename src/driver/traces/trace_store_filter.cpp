/*
 * Records a successor before passing it on, so the stages downstream already see the state's new
 * index, and takes the record back when they refuse it.
 */
#include "driver/traces/trace_store_filter.h"

#include "pipeline/property_keys.h"
#include "runtime/symbolic_state.h"

void TraceStoreFilter::setProperty(const pipeline::Property& property)
{
    auto* given = property.as(pipeline::keys::TRACESTORE);
    if (given != nullptr && *given != nullptr) store = *given;
}

bool TraceStoreFilter::put(Successor* successor)
{
    SymbolicState* state = successor->state;
    // The record outlives this put, so the transition is interned, not viewed.
    const int32_t predecessor = state->storeIndex;
    Transition step = successor->transition ? Transition::intern(successor->transition.data()) : Transition();
    state->storeIndex = static_cast<int32_t>(store->push(step, predecessor));
    bool kept = sink->put(successor);
    // Popping removes whichever record is last, so a sink that refuses must leave no later record
    // of its own on the store.
    if (!kept) store->pop();
    return kept;
}

std::unique_ptr<pipeline::Connectable> makeTraceStoreFilter(const SearchContext&)
{
    return std::make_unique<TraceStoreFilter>();
}
