#include "storage/expansion_filter.h"

#include "pipeline/property_keys.h"
#include "runtime/edge.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/symbolic_state.h"

namespace storage {

namespace keys = pipeline::keys;

ExpansionFilter::ExpansionFilter(const pipeline::ElementRegistry* registry)
{
    auto keep = [this](auto* element) {
        if (element != nullptr) add(element);
        return element;
    };
    using SuccessorFilterT = pipeline::Filter<Successor, Successor>;
    transitionFilter = keep(pipeline::made<pipeline::Filter<SymbolicState, Successor>>(registry, "transition-filter"));
    copyFilter = keep(pipeline::made<SuccessorFilterT>(registry, "copy-filter"));
    successorFilter = keep(pipeline::made<SuccessorFilterT>(registry, "successor-filter"));
    delayFilter = keep(pipeline::made<SuccessorFilterT>(registry, "delay-filter"));
    traceStoreFilter = keep(pipeline::made<SuccessorFilterT>(registry, "tracestore-filter"));
    passedWaitingList = keep(pipeline::made<PassedWaitingList>(registry, "passed-waiting-list"));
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
        for (size_t i = 0; x->transition[i] != nullptr; ++i) {
            const Edge* e = x->transition[i];
            s->setLocation(static_cast<size_t>(e->process->getIndex()), e->target);
        }
    }
    if (level != 2) {
        bool committed = false;
        for (const Location* l : s->locations) committed |= l != nullptr && l->isCommitted();
        if (!committed) {
            SymbolicState::recycle(s);
            return false;
        }
    }
    if ((level == 3 || s->avoidsLoopEntries(x->transition)) && successorFilter != nullptr)
        return successorFilter->put(x);
    SymbolicState::recycle(s);
    return false;
}

bool ExpansionFilter::put(SymbolicState* state)
{
    const bool inner = level != 0 && transitionFilter != nullptr && copyFilter != nullptr &&
                       passedWaitingList != nullptr && system != nullptr;
    if (inner) {
        try {
            transitionFilter->put(state->clone());
            SymbolicStateReference* reference = nullptr;
            while (passedWaitingList->get(&reference)) {
                SymbolicState* next = SymbolicState::create(system);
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
