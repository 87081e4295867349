/*
 * Runs a small search of its own for each state put in, then lets the state itself go on. put
 * feeds a clone to the transition filter; each successor passes the copy filter and reaches
 * checkSuccessor, which moves it to its target locations and either recycles it or sends it down
 * the chain to the inner list. put then pulls waiting states from that list and feeds them back
 * until none is left. The stages are joined in start, so the trace store and the outer sink must
 * be known by then.
 */
#include "storage/expansion_filter.h"

#include "pipeline/filter_names.h"
#include "pipeline/property_keys.h"
#include "runtime/edge.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/symbolic_state.h"

namespace storage {

namespace keys = pipeline::keys;

ExpansionFilter::ExpansionFilter(const pipeline::ElementRegistry* registry)
{
    // A null element stays a null member, which start, checkSuccessor and put test for.
    auto keep = [this](auto* element) {
        if (element != nullptr) add(element);
        return element;
    };
    using SuccessorFilterT = pipeline::Filter<Successor, Successor>;
    using Transitions = pipeline::Filter<SymbolicState, Successor>;
    transitionFilter = keep(pipeline::made<Transitions>(registry, filter_names::TRANSITION_FILTER));
    copyFilter = keep(pipeline::made<SuccessorFilterT>(registry, filter_names::COPY_FILTER));
    successorFilter = keep(pipeline::made<SuccessorFilterT>(registry, filter_names::SUCCESSOR_FILTER));
    delayFilter = keep(pipeline::made<SuccessorFilterT>(registry, filter_names::DELAY_FILTER));
    traceStoreFilter = keep(pipeline::made<SuccessorFilterT>(registry, filter_names::TRACESTORE_FILTER));
    passedWaitingList = keep(pipeline::made<PassedWaitingList>(registry, filter_names::PASSED_WAITING_LIST));
}

void ExpansionFilter::setProperty(const pipeline::Property& property)
{
    if (property.as(keys::TELEMETRY)) return;
    CompoundFilter::setProperty(property);
    if (auto* v = property.as(keys::SYSTEM)) {
        system = *v;
    } else if (auto* store = property.as(keys::TRACESTORE)) {
        traceStore = *store != nullptr;
    } else if (auto* spaceLevel = property.as(keys::SPACEOPT)) {
        level = *spaceLevel;
    }
}

void ExpansionFilter::start()
{
    CompoundFilter::start();
    auto check = [this](Successor* x) { return checkSuccessor(x); };
    if (transitionFilter != nullptr) {
        if (copyFilter != nullptr) {
            transitionFilter->setSink(copyFilter);
            copyFilter->setSinkFunction(check);
        } else {
            transitionFilter->setSinkFunction(check);
        }
    }
    // Links the stages in order and skips null ones: with a trace store the path is successor,
    // trace store, delay, list; without one it is successor, delay, list.
    pipeline::Filter<Successor, Successor>* last = successorFilter;
    auto chain = [&last](pipeline::Filter<Successor, Successor>* next) {
        if (next == nullptr) return;
        if (last != nullptr) last->setSink(next);
        last = next;
    };
    if (traceStore) chain(traceStoreFilter);
    chain(delayFilter);
    if (passedWaitingList != nullptr) {
        if (last != nullptr) last->setSink(passedWaitingList);
        passedWaitingList->setSink(sink);
    }
}

bool ExpansionFilter::checkSuccessor(Successor* x)
{
    if (x == nullptr) return false;
    SymbolicState* s = x->state;
    if (!x->isEndMarker()) {
        // The edge array ends with a null pointer. The locations are set first because the
        // committed test below must see the targets, not the sources.
        for (size_t i = 0; x->transition[i] != nullptr; ++i) {
            const Edge* e = x->transition[i];
            s->setLocation(static_cast<size_t>(e->process->getIndex()), e->target);
        }
    }
    if (level != SpaceOptimisation::aggressive) {
        bool committed = false;
        for (const Location* l : s->locations) committed |= l != nullptr && l->isCommitted();
        if (!committed) {
            SymbolicState::recycle(s);
            return false;
        }
    }
    // Extreme skips the loop-entry test by short circuit. The successor filter takes over the
    // state here; the refusing paths recycle it.
    if ((level == SpaceOptimisation::extreme || s->avoidsLoopEntries(x->transition)) && successorFilter != nullptr)
        return successorFilter->put(x);
    SymbolicState::recycle(s);
    return false;
}

bool ExpansionFilter::put(SymbolicState* state)
{
    const bool inner = level != SpaceOptimisation::none && transitionFilter != nullptr && copyFilter != nullptr &&
                       passedWaitingList != nullptr && system != nullptr;
    if (inner) {
        try {
            transitionFilter->put(state->clone());
            SymbolicStateReference* reference = nullptr;
            while (passedWaitingList->get(&reference)) {
                SymbolicState* next = SymbolicState::create(system);
                // Until the put below, next belongs to this loop, so a failed load must recycle
                // it; after that it is the filter's. getState comes before update, which lets go
                // of the handed-out entry.
                try {
                    reference->getState(*next);
                    reference->update(true);
                } catch (...) {
                    SymbolicState::recycle(next);
                    throw;
                }
                transitionFilter->put(next);
            }
        } catch (...) {
            SymbolicState::recycle(state);
            throw;
        }
    }
    Successor last{state, pipeline::emptyTransition(), nullptr};
    if (sink == nullptr) {
        SymbolicState::recycle(state);
        return false;
    }
    return sink->put(&last);
}

pipeline::Connectable* makeExpansionFilter(const pipeline::ElementRegistry* registry)
{
    return new ExpansionFilter(registry);
}

}  // namespace storage
