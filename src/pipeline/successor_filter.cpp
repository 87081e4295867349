#include "pipeline/successor_filter.h"

#include "pipeline/pipeline_errors.h"
#include "pipeline/property_keys.h"
#include "pipeline/strategy_interface.h"
#include "runtime/clock_expressions.h"
#include "runtime/edge.h"
#include "runtime/expression.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/symbolic_contexts.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

#include <typeinfo>
#include <vector>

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

void SuccessorFilter::start() { committed.forget(); }

namespace {

/// The constraints of a clock guard made of constants only, when every clock
/// they name is in the zone; null otherwise (the guard is then evaluated,
/// which also reports a clock outside the zone).
const std::vector<dbm::clock_constraint_t>* fixedGuard(const Expression& guard, dbm::cindex_t dim)
{
    // Comparing type_infos of two different types compares their names; the
    // last other type met is kept, as its answer never changes.
    const std::type_info& type = typeid(guard);
    thread_local const std::type_info* other = nullptr;
    if (&type == other) return nullptr;
    if (type != typeid(ClockExpr)) {
        other = &type;
        return nullptr;
    }
    const std::vector<dbm::clock_constraint_t>& fixed = static_cast<const ClockExpr&>(guard).getFixed();
    if (fixed.empty()) return nullptr;
    for (const dbm::clock_constraint_t& c : fixed) {
        if (c.i >= dim || c.j >= dim) return nullptr;
    }
    return &fixed;
}

}  // namespace

bool SuccessorFilter::put(Successor* s)
{
    if (s == nullptr) return true;
    SymbolicState* state = s->state;
    try {
        SymbolicEvalContext context(state);
        for (Edge* const* e = s->transition.begin(); *e != nullptr; ++e) {
            // A guard of constants narrows the zone as its evaluation would,
            // without the walk through the expression and the context.
            if (const auto* fixed = fixedGuard(*(*e)->clockGuard, state->zone.getDimension())) {
                if (!state->zone.constrainAll(fixed->data(), fixed->size())) {
                    SymbolicState::recycle(state);
                    return false;
                }
                continue;
            }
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

int32_t storeMark(SpaceOptimisation level, const SymbolicState& state, Transition t, CommittedLocations& committed)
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
    if (level == SpaceOptimisation::conservative && !committed.in(*state.getSystem(), state)) return 1;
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
        state->userTag = storeMark(spaceOptimisation, *state, s->transition, committed);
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
