#pragma once
// DelayFilter: lets time pass on every successor (unless a current location is
// urgent or committed, or an urgent synchronisation is enabled), then cuts the
// zone back to the invariants of the current locations. A successor left with
// no valuation is recycled and put answers false. With "verifier:STRATEGY" the
// strategy's delay replaces free time elapse. When told which diagonal LU
// extrapolation takes its successors next (extrapolatedBy), the bounded delay
// has that extrapolation done in the same pass, and it passes the state on.
//
// Owns the successor's state from put on: passes it on in the same record or
// recycles it (also when evaluation throws; an exception of the sink leaves it
// alone). Allocates nothing in steady state: the context is on the stack and
// the bounds of the current invariants go to a buffer kept between puts.

#include "pipeline/connectable.h"
#include "pipeline/element_registry.h"
#include "pipeline/successor.h"
#include "zones/dbm_raw.h"

#include <array>
#include <cstdint>
#include <vector>

class StrategyInterface;
class Location;
class SymbolicState;
class System;

namespace pipeline {

class LULocalExtrapolationFilter;

class DelayFilter : public AbstractFilter<Successor, Successor> {
public:
    /// "verifier:STRATEGY": stored first, then a strategy that is not
    /// zone-stable throws UnstableZoneStrategyUnsupported. Null: free delay.
    void setProperty(const Property& property) override;
    /// Pre: successor not null.
    bool put(Successor* successor) override;
    /// The diagonal LU extrapolation that every successor meets next, with
    /// nothing between that reads or changes its zone; null (the default)
    /// when unknown. The bounded delay then extrapolates with it.
    void extrapolatedBy(LULocalExtrapolationFilter* next) { extrapolation = next; }

private:
    /// How time passes in a state: not at all (an urgent or committed
    /// location, or an enabled urgent synchronisation), through the ceilings
    /// (every current invariant a constant upper bound of a zone clock, no
    /// clock can stop, no strategy, and some bound), or by the plain delay.
    enum class Delay : uint8_t { none, bounded, plain };
    /// What one location asks of the delay: nothing, no delay, its
    /// ceilings, or the plain delay (an invariant of another form).
    enum class Kind : uint8_t { open, stops, ceilings, plain };

    static Kind kindOf(const Location* location, bool slot, dbm::cindex_t dim);
    /// The state's Delay; for bounded, the invariants of the current
    /// locations are in `ceilings` (undefined otherwise).
    Delay classify(const SymbolicState& state);
    /// For a state where time cannot pass: the invariants of every current
    /// location into `ceilings` when all are constant bounds.
    bool collectCeilings(const SymbolicState& state);

    StrategyInterface* strategy = nullptr;
    LULocalExtrapolationFilter* extrapolation = nullptr;
    std::vector<dbm::clock_constraint_t> ceilings;
    // The locations of the last state classified, their kinds and how many
    // of each; valid for one system, location count, slot count and dimension.
    std::vector<const Location*> seen;
    std::vector<Kind> kinds;
    std::array<uint32_t, 4> tally{};
    /// A slot's ceilings, read from its location when it moved there.
    struct Span {
        const dbm::clock_constraint_t* first;
        const dbm::clock_constraint_t* last;
    };
    std::vector<Span> spans;  // per slot of kind ceilings
    // Bit p: slot p is of kind ceilings (with at most 64 slots), so that the
    // list of ceilings visits only those slots.
    uint64_t ceilingSlots = 0;
    const System* seenSystem = nullptr;
    size_t seenSlots = 0;
    dbm::cindex_t seenDim = 0;
};

Connectable* makeDelayFilter(const FilterConfiguration* registry);

}  // namespace pipeline
