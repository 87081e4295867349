#pragma once
// DelayFilter: lets time pass on every successor (unless a current location is
// urgent or committed, or an urgent synchronisation is enabled), then cuts the
// zone back to the invariants of the current locations. A successor left with
// no valuation is recycled and put answers false. With "verifier:STRATEGY" the
// strategy's delay replaces free time elapse.
//
// Owns the successor's state from put on: passes it on in the same record or
// recycles it (also when evaluation throws; an exception of the sink leaves it
// alone). Allocates nothing in steady state: the context is on the stack and
// the bounds of the current invariants go to a buffer kept between puts.

#include "pipeline/connectable.h"
#include "pipeline/element_registry.h"
#include "pipeline/successor.h"
#include "zones/dbm_raw.h"

#include <vector>

class StrategyInterface;
class SymbolicState;

namespace pipeline {

class DelayFilter : public AbstractFilter<Successor, Successor> {
public:
    /// "verifier:STRATEGY": stored first, then a strategy that is not
    /// zone-stable throws UnstableZoneStrategyUnsupported. Null: free delay.
    void setProperty(const Property& property) override;
    /// Pre: successor not null.
    bool put(Successor* successor) override;

private:
    /// Collects the invariants of the current locations into `ceilings` when
    /// all of them are constant upper bounds of zone clocks and no clock can
    /// stop; false (ceilings undefined) otherwise.
    bool collectCeilings(const SymbolicState& state);

    StrategyInterface* strategy = nullptr;
    std::vector<dbm::clock_constraint_t> ceilings;
};

Connectable* makeDelayFilter(const FilterConfiguration* registry);

}  // namespace pipeline
