#include "pipeline/delay_filter.h"

#include "pipeline/extrapolation_filters.h"
#include "pipeline/moved_slots.h"
#include "pipeline/pipeline_errors.h"
#include "pipeline/property_keys.h"
#include "pipeline/strategy_interface.h"
#include "runtime/symbolic_contexts.h"
#include "runtime/symbolic_state.h"
#include "runtime/location.h"
#include "runtime/system.h"

#include <algorithm>
#include <bit>
#include <cassert>

namespace pipeline {

void DelayFilter::setProperty(const pipeline::Property& property)
{
    auto* given = property.as(keys::STRATEGY);
    if (given == nullptr) return;
    strategy = *given;
    if (strategy != nullptr && !strategy->isZoneStable()) throw UnstableZoneStrategyUnsupported();
}

DelayFilter::Kind DelayFilter::kindOf(const Location* l, bool slot, dbm::cindex_t dim)
{
    if (l == nullptr) return Kind::open;
    if (l->isUrgent() || l->isCommitted()) return Kind::stops;
    if (!slot || !l->invariant || l->hasTrueInvariant()) return Kind::open;
    const std::vector<dbm::clock_constraint_t>* bounds = l->ceilingInvariant();
    if (bounds == nullptr) return Kind::plain;
    for (const dbm::clock_constraint_t& c : *bounds) {
        if (c.i >= dim) return Kind::plain;  // the plain path reports it
    }
    return Kind::ceilings;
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
        for (const dbm::clock_constraint_t& c : *bounds) {
            if (c.i >= dim) return false;  // the plain path reports it
            ceilings.push_back(c);
        }
    }
    return true;
}

DelayFilter::Delay DelayFilter::classify(const SymbolicState& state)
{
    // The successors of one state come one after the other and differ in the
    // locations of one or two processes: only the locations that differ from
    // the last state's are looked at again.
    const System* system = state.getSystem();
    const size_t count = state.locations.size();
    const size_t slots = std::min(system->processCount(), count);
    const dbm::cindex_t dim = state.zone.getDimension();
    const bool bounded = strategy == nullptr && !system->hasStopwatches;
    if (system != seenSystem || count != seen.size() || slots != seenSlots || dim != seenDim) {
        seenSystem = system;
        seenSlots = slots;
        seenDim = dim;
        seen.assign(count, nullptr);
        kinds.assign(count, Kind::open);
        tally.fill(0);
        tally[static_cast<size_t>(Kind::open)] = static_cast<uint32_t>(count);
        spans.assign(count, Span{nullptr, nullptr});
        ceilingSlots = 0;
    }
    Location* const* now = state.locations.data();
    auto take = [&](size_t p) {
        const Kind k = kindOf(now[p], p < slots, dim);
        --tally[static_cast<size_t>(kinds[p])];
        ++tally[static_cast<size_t>(k)];
        kinds[p] = k;
        seen[p] = now[p];
        if (p < 64) {
            const uint64_t bit = uint64_t{1} << p;
            ceilingSlots = k == Kind::ceilings ? ceilingSlots | bit : ceilingSlots & ~bit;
        }
        if (k == Kind::ceilings) {
            // Taken now, while the location is at hand: the list below then
            // reads no location again.
            const std::vector<dbm::clock_constraint_t>& own = *now[p]->ceilingInvariant();
            spans[p] = Span{own.data(), own.data() + own.size()};
        }
        return true;
    };
    forEachMovedSlot<Location>(now, seen.data(), count, take);
    if (tally[static_cast<size_t>(Kind::stops)] != 0 || state.hasEnabledUrgentTransition()) return Delay::none;
    if (!bounded || tally[static_cast<size_t>(Kind::plain)] != 0 || tally[static_cast<size_t>(Kind::ceilings)] == 0)
        return Delay::plain;
    ceilings.clear();
    // One by one: a location has one or two bounds, where a range insert costs more.
    if (slots <= 64) {
        // Slots of kind ceilings lie below slots (kindOf), in slot order here too.
        for (uint64_t pending = ceilingSlots; pending != 0; pending &= pending - 1) {
            const Span& span = spans[static_cast<size_t>(std::countr_zero(pending))];
            for (const dbm::clock_constraint_t* c = span.first; c != span.last; ++c) ceilings.push_back(*c);
        }
        return Delay::bounded;
    }
    for (size_t p = 0; p < slots; ++p) {
        if (kinds[p] != Kind::ceilings) continue;
        for (const dbm::clock_constraint_t* c = spans[p].first; c != spans[p].last; ++c) ceilings.push_back(*c);
    }
    return Delay::bounded;
}

bool DelayFilter::put(Successor* s)
{
    assert(s != nullptr);
    SymbolicState* state = s->state;
    bool holds;
    try {
        const Delay delay = classify(*state);
        if (delay == Delay::bounded) {
            // The same zone as the delay followed by the invariants, in one
            // pass instead of a closure per bound.
            holds = extrapolation == nullptr
                        ? state->zone.upBounded(ceilings.data(), ceilings.size())
                        : extrapolation->delayAndExtrapolate(*state, ceilings.data(), ceilings.size());
        } else if (delay == Delay::none && collectCeilings(*state)) {
            // No delay: the invariants in one constraining step instead of
            // one per location; the same zone, empty exactly when one fails.
            holds = ceilings.empty() || state->zone.constrainAll(ceilings.data(), ceilings.size());
        } else {
            if (delay == Delay::plain) {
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
        if (extrapolation != nullptr) extrapolation->forget();
        SymbolicState::recycle(state);
        throw;
    }
    if (!holds) {
        if (extrapolation != nullptr) extrapolation->forget();
        SymbolicState::recycle(state);
        return false;
    }
    return sink->put(s);
}

Connectable* makeDelayFilter(const FilterConfiguration*) { return new DelayFilter(); }

}  // namespace pipeline
