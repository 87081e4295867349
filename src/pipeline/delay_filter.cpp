#include "pipeline/delay_filter.h"

#include "pipeline/pipeline_errors.h"
#include "pipeline/property_keys.h"
#include "pipeline/strategy_interface.h"
#include "runtime/symbolic_contexts.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

#include <cassert>

namespace pipeline {

void DelayFilter::setProperty(const pipeline::Property& property)
{
    auto* given = property.as(keys::STRATEGY);
    if (given == nullptr) return;
    strategy = *given;
    if (strategy != nullptr && !strategy->isZoneStable()) throw UnstableZoneStrategyUnsupported();
}

bool DelayFilter::put(Successor* s)
{
    assert(s != nullptr);
    SymbolicState* state = s->state;
    bool holds;
    try {
        if (!state->isTimeBlocked() && !state->hasEnabledUrgentTransition()) {
            if (strategy != nullptr) {
                strategy->delay(state);
            } else {
                state->delay();
            }
        }
        SymbolicEvalContext context(state);
        holds = state->getSystem()->checkInvariants(context, nullptr);
    } catch (...) {
        SymbolicState::recycle(state);
        throw;
    }
    if (!holds) {
        SymbolicState::recycle(state);
        return false;
    }
    return sink->put(s);
}

Connectable* makeDelayFilter(const FilterConfiguration*) { return new DelayFilter(); }

}  // namespace pipeline
