#include "pipeline/extrapolation_filters.h"

#include <algorithm>

#include "pipeline/property_keys.h"
#include "runtime/location.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "zones/exceptions.h"

namespace pipeline {

namespace {

/// The bound of a clock in one of the info's maps; noBound when absent.
int32_t boundOf(const std::map<uint32_t, int32_t>& bounds, uint32_t clock)
{
    auto it = bounds.find(clock);
    return it == bounds.end() ? Extrapolator::noBound : it->second;
}

/// The query's info merged with the location's own bounds; refuses differences.
ExtrapolationInfo mergedBounds(const ExtrapolationInfo& query, const Location& location)
{
    ExtrapolationInfo merged;
    merged.merge(query);
    if (location.localBounds) merged.merge(*location.localBounds);
    if (!merged.differences.empty()) {
        throw RuntimeException("%s", "$Local_extrapolation_is_used_with_diagonal_constraints");
    }
    return merged;
}

void requireSystem(const System* system)
{
    if (system == nullptr) throw RuntimeException("%s", "Extrapolation filter started without a system");
}

/// The clocks of `all` (the query's and the whole model's bounds) that keep
/// every lower bound but that nothing compares from above: the time clock of
/// a fastest-trace search, which no guard, invariant or query reads and whose
/// lower bound is the time a state is reached at.
///
/// Why its upper bounds may go: a valuation with that clock larger by d is
/// the same state reached d later, which reaches everything the other
/// reaches, each d later, so it has no faster way to anything and no other
/// behaviour. Dropping the clock's row adds only such later copies, so the
/// least time of every goal, and every verdict, stays as it was; a stored
/// state then covers a state of the same discrete part whose zone, apart
/// from the clock, lies within its own and that it reaches no later.
///
/// Why the search then ends wherever it ends without the clock: the bounds
/// kept, x - t <= c (lower bounds of t), are bounded above (a clock set to v
/// is at most v ahead of the time), every other bound comes from the finite
/// set the extrapolation leaves, and no bound is tightened through the freed
/// row; among infinitely many such zones of one discrete part one always lies
/// within an earlier one, and is covered.
std::vector<uint32_t> clocksFreedAbove(const ExtrapolationInfo& all, uint32_t clockCount)
{
    std::vector<uint32_t> freed;
    for (uint32_t c = 1; c < clockCount; ++c) {
        if (boundOf(all.upperBounds, c) != ExtrapolationInfo::M) continue;
        if (boundOf(all.lowerBounds, c) != Extrapolator::noBound) continue;
        const bool compared = std::any_of(all.differences.begin(), all.differences.end(),
                                          [c](const DifferenceConstraint& d) { return d.i == c || d.j == c; });
        if (!compared) freed.push_back(c);
    }
    return freed;
}

void freeAbove(const std::vector<uint32_t>& clocks, dbm::fed_t& zone)
{
    for (const uint32_t c : clocks) {
        if (c < zone.getDimension()) zone.freeUp(c);
    }
}

}  // namespace

// ------------------------------------------------------------ whole model

void ExtrapolationFilter::setProperty(const pipeline::Property& property)
{
    if (auto* v = property.as(keys::SYSTEM)) {
        system = *v;
        clockCount = std::max<uint64_t>(1, system->clocks.size());
    } else if (const ExtrapolationInfo* given = property.as(keys::EXPRESSION_INFO)) {
        if (given != &info) info = *given;
    }
}

void ExtrapolationFilter::start()
{
    requireSystem(system);
    ExtrapolationInfo all = info;
    system->accept(all);
    // A copied clock's value is seen wherever its copy is: the local filters
    // carry bounds over copies location by location, this one at once.
    carryOverClockCopies(*system, all);
    bounds.assign(clockCount, noBound);
    for (uint32_t c = 0; c < clockCount; ++c) {
        bounds[c] = std::max(boundOf(all.lowerBounds, c), boundOf(all.upperBounds, c));
    }
    constraints.clear();
    for (const DifferenceConstraint& d : all.differences) constraints.push_back({d.i, d.j, d.raw});
    freedAbove = clocksFreedAbove(all, static_cast<uint32_t>(clockCount));
}

void ExtrapolationFilter::extrapolate(const SymbolicState&, dbm::fed_t& zone)
{
    zone.splitExtrapolate(constraints.data(), constraints.data() + constraints.size(), bounds.data());
    freeAbove(freedAbove, zone);
}

bool ExtrapolationFilter::put(Successor* successor)
{
    if (successor != nullptr) extrapolate(*successor->state, successor->state->zone);
    return sink->put(successor);
}

// ---------------------------------------------------------- per location

void LocalExtrapolationFilter::setProperty(const pipeline::Property& property)
{
    if (auto* v = property.as(keys::SYSTEM)) {
        system = *v;
        clockCount = static_cast<uint32_t>(std::max<size_t>(1, system->clocks.size()));
    } else if (const ExtrapolationInfo* given = property.as(keys::EXPRESSION_INFO)) {
        if (given != &info) info = *given;
    }
}

void LocalExtrapolationFilter::start()
{
    requireSystem(system);
    locationBounds.assign(system->locations.size(), {});
    scratch.assign(clockCount, noBound);
    system->accept(*this);
    ExtrapolationInfo all = info;
    system->accept(all);
    freedAbove = clocksFreedAbove(all, clockCount);
}

void LocalExtrapolationFilter::visitLocation(Location& location)
{
    const ExtrapolationInfo merged = mergedBounds(info, location);
    std::vector<Pair>& list = locationBounds.at(location.id);
    const int32_t b0 = std::max(boundOf(merged.lowerBounds, 0), boundOf(merged.upperBounds, 0));
    if (b0 > 0) list.emplace_back(0, b0);
    for (uint32_t c = 1; c < clockCount; ++c) {
        const int32_t b = std::max(boundOf(merged.lowerBounds, c), boundOf(merged.upperBounds, c));
        if (b > noBound) list.emplace_back(c, b);
    }
}

void LocalExtrapolationFilter::extrapolate(const SymbolicState& state, dbm::fed_t& zone)
{
    const uint32_t dim = zone.getDimension();
    scratch.assign(dim, noBound);
    scratch[0] = 0;
    for (const Location* l : state.locations) {
        if (l == nullptr || l->id >= locationBounds.size()) continue;
        for (const Pair& p : locationBounds[l->id]) {
            if (p.first < dim) scratch[p.first] = std::max(scratch[p.first], p.second);
        }
    }
    zone.extrapolateDiagonal(scratch.data());
    freeAbove(freedAbove, zone);
}

bool LocalExtrapolationFilter::put(Successor* successor)
{
    if (successor != nullptr) extrapolate(*successor->state, successor->state->zone);
    return sink->put(successor);
}

// ------------------------------------------------- lower and upper bounds

void LULocalExtrapolationFilter::setProperty(const pipeline::Property& property)
{
    if (auto* v = property.as(keys::SYSTEM)) {
        system = *v;
        clockCount = static_cast<uint32_t>(system->clocks.size());
    } else if (const ExtrapolationInfo* given = property.as(keys::EXPRESSION_INFO)) {
        if (given != &info) info = *given;
    } else if (auto* lu = property.as(keys::EXTRAPOLATE_LU)) {
        lowerUpper = *lu;
    }
}

void LULocalExtrapolationFilter::start()
{
    requireSystem(system);
    locationBounds.assign(system->locations.size(), {});
    slotOf.assign(system->locations.size(), -1);
    system->accept(*this);
    if (lowerUpper == LowerUpperBounds::joined) {
        for (std::vector<Record>& list : locationBounds) {
            for (Record& r : list) {
                if (r.clock == static_cast<uint32_t>(system->timeClock)) continue;
                r.lower = r.upper = std::max(r.lower, r.upper);
            }
        }
    } else if (lowerUpper == LowerUpperBounds::upperKept) {
        // An upper bound x <= c of the zone goes only where c > L(x): with
        // L(x) >= U(x), and U(x) at least every invariant bound of x, no
        // invariant bound ever goes.
        for (std::vector<Record>& list : locationBounds) {
            for (Record& r : list) r.lower = std::max(r.lower, r.upper);
        }
    }
    bounds.build(locationBounds, slotOf, clockCount);
}

void LULocalExtrapolationFilter::visitLocation(Location& location)
{
    const ExtrapolationInfo merged = mergedBounds(info, location);
    std::vector<Record>& list = locationBounds.at(location.id);
    slotOf.at(location.id) = location.getProcessIndex();
    const int32_t l0 = boundOf(merged.lowerBounds, 0), u0 = boundOf(merged.upperBounds, 0);
    if (std::max(l0, u0) > 0) list.push_back({0, l0, u0});
    for (uint32_t c = 1; c < clockCount; ++c) {
        const int32_t lo = boundOf(merged.lowerBounds, c), up = boundOf(merged.upperBounds, c);
        if (std::max(lo, up) > noBound) list.push_back({c, lo, up});
    }
}

void LULocalExtrapolationFilter::extrapolate(const SymbolicState& state, dbm::fed_t& zone)
{
    const int32_t* lower = nullptr;
    const int32_t* upper = nullptr;
    bounds.update(state.locations, zone.getDimension(), lower, upper);
    zone.extrapolateDiagonalLU(lower, upper);
}

bool LULocalExtrapolationFilter::delayAndExtrapolate(SymbolicState& state, const dbm::clock_constraint_t c[],
                                                     size_t n)
{
    const int32_t* lower = nullptr;
    const int32_t* upper = nullptr;
    bounds.update(state.locations, state.zone.getDimension(), lower, upper);
    const bool holds = state.zone.upBoundedExtrapolateLU(c, n, lower, upper);
    prepared = holds ? &state : nullptr;
    return holds;
}

bool LULocalExtrapolationFilter::put(Successor* successor)
{
    if (successor != nullptr) {
        SymbolicState& state = *successor->state;
        if (&state == prepared) {
            // Extrapolated by the delay just before.
            prepared = nullptr;
        } else {
            extrapolate(state, state.zone);
        }
    }
    return sink->put(successor);
}

Connectable* makeExtrapolationFilter(const FilterConfiguration*) { return new ExtrapolationFilter; }
Connectable* makeLocalExtrapolationFilter(const FilterConfiguration*) { return new LocalExtrapolationFilter; }
Connectable* makeLULocalExtrapolationFilter(const FilterConfiguration*) { return new LULocalExtrapolationFilter; }

}  // namespace pipeline
