#include "pipeline/successor_filter.h"

#include "pipeline/pipeline_errors.h"
#include "pipeline/property_keys.h"
#include "pipeline/strategy_interface.h"
#include "runtime/edge.h"
#include "runtime/expression.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/symbolic_contexts.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

namespace pipeline {

void SuccessorFilter::setProperty(const pipeline::Property& property)
{
    if (auto* level = property.as(keys::SPACEOPT)) {
        spaceOptimisation = *level;
    } else if (auto* given = property.as(keys::STRATEGY)) {
        strategy = *given;
        if (strategy != nullptr && !strategy->isZoneStable()) throw UnstableZoneStrategyUnsupported();
    } else if (auto* source = property.as(keys::RECORD_SOURCE)) {
        recordSource = *source;
    }
}

bool SuccessorFilter::put(Successor* s)
{
    if (s == nullptr) return true;
    SymbolicState* state = s->state;
    try {
        SymbolicEvalContext context(state);
        for (Edge* const* e = s->transition.begin(); *e != nullptr; ++e) {
            if (!(*e)->isClockGuardSatisfied(context)) {
                SymbolicState::recycle(state);
                return false;
            }
        }
        if (strategy != nullptr && Transition::isControllable(s->transition) &&
            !strategy->allows(state, &s->transition)) {
            SymbolicState::recycle(state);
            return false;
        }
    } catch (...) {
        SymbolicState::recycle(state);
        throw;
    }
    return applyTransition(s);
}

namespace {

int32_t storeMark(SpaceOptimisation level, const SymbolicState& state, Transition t)
{
    if (level == SpaceOptimisation::none) return 1;
    // Every level keeps the states that enter a loop entry: every cycle of the
    // state space passes one, so the search terminates also at the extreme level.
    if (t[0] == nullptr) return 1;
    for (Edge* const* e = t.begin(); *e != nullptr; ++e) {
        const Location* now = state.getLocation(static_cast<size_t>((*e)->process->index));
        if (now != nullptr && now->isLoopEntry()) return 1;
    }
    // Last: it walks every location, where the tests above see the moved ones.
    if (level == SpaceOptimisation::conservative && !state.hasCommitted()) return 1;
    return 0;
}

}  // namespace

bool SuccessorFilter::applyTransition(Successor* s)
{
    SymbolicState* state = s->state;
    try {
        SymbolicEvalContext context(state);
        if (recordSource != nullptr) {
            state->copyDiscreteTo(*recordSource);
            recordSource->zone = state->zone;
        }
        for (Edge* const* e = s->transition.begin(); *e != nullptr; ++e) {
            state->setLocation(static_cast<size_t>((*e)->process->index), (*e)->target);
        }
        state->getSystem()->applyUpdates(context, s->transition);
        state->userTag = storeMark(spaceOptimisation, *state, s->transition);
    } catch (...) {
        SymbolicState::recycle(state);
        throw;
    }
    return sink->put(s);
}

bool BlockingSuccessorFilter::put(Successor* s)
{
    if (s == nullptr) return true;
    if (s->condition) {
        bool holds;
        try {
            SymbolicEvalContext context(s->state);
            holds = s->condition->evaluate(context) != 0;
        } catch (...) {
            SymbolicState::recycle(s->state);
            throw;
        }
        if (!holds) {
            SymbolicState::recycle(s->state);
            return false;
        }
    }
    return SuccessorFilter::put(s);
}

bool FilterSuccessorByTransition::put(Successor* s)
{
    if (s == nullptr) return false;
    if (Transition::equals(s->transition, transition)) return sink->put(s);
    SymbolicState::recycle(s->state);
    return false;
}

Connectable* makeSuccessorFilter(const FilterConfiguration*) { return new SuccessorFilter(); }
Connectable* makeBlockingSuccessorFilter(const FilterConfiguration*) { return new BlockingSuccessorFilter(); }

}  // namespace pipeline
