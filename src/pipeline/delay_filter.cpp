#include "pipeline/delay_filter.h"

#include "pipeline/pipeline_errors.h"
#include "pipeline/property_keys.h"
#include "pipeline/strategy_interface.h"
#include "runtime/symbolic_contexts.h"
#include "runtime/symbolic_state.h"
#include "runtime/location.h"
#include "runtime/system.h"

#include <algorithm>
#include <cassert>

namespace pipeline {

void DelayFilter::setProperty(const pipeline::Property& property)
{
    auto* given = property.as(keys::STRATEGY);
    if (given == nullptr) return;
    strategy = *given;
    if (strategy != nullptr && !strategy->isZoneStable()) throw UnstableZoneStrategyUnsupported();
}

bool DelayFilter::collectCeilings(const SymbolicState& state)
{
    const System* system = state.getSystem();
    if (system->hasStopwatches) return false;
    ceilings.clear();
    const size_t slots = std::min(system->processCount(), state.locations.size());
    const dbm::cindex_t dim = state.zone.getDimension();
    for (size_t p = 0; p < slots; ++p) {
        const Location* l = state.getLocation(p);
        if (l == nullptr || !l->invariant || l->hasTrueInvariant()) continue;
        const std::vector<dbm::clock_constraint_t>* bounds = l->ceilingInvariant();
        if (bounds == nullptr) return false;
        // One by one: a location has one or two bounds, where a range insert costs more.
        for (const dbm::clock_constraint_t& c : *bounds) {
            if (c.i >= dim) return false;  // the plain path reports it
            ceilings.push_back(c);
        }
    }
    return true;
}

bool DelayFilter::put(Successor* s)
{
    assert(s != nullptr);
    SymbolicState* state = s->state;
    bool holds;
    try {
        const bool waits = !state->isTimeBlocked() && !state->hasEnabledUrgentTransition();
        if (waits && strategy == nullptr && collectCeilings(*state) && !ceilings.empty()) {
            // The same zone as the delay followed by the invariants, in one
            // pass instead of a closure per bound.
            holds = state->zone.upBounded(ceilings.data(), ceilings.size());
        } else if (!waits && collectCeilings(*state)) {
            // No delay: the invariants in one constraining step instead of
            // one per location; the same zone, empty exactly when one fails.
            holds = ceilings.empty() || state->zone.constrainAll(ceilings.data(), ceilings.size());
        } else {
            if (waits) {
                if (strategy != nullptr) {
                    strategy->delay(state);
                } else {
                    state->delay();
                }
            }
            SymbolicEvalContext context(state);
            holds = state->getSystem()->checkInvariants(context, nullptr);
        }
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
