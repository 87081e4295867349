#pragma once
// The pipeline elements of the liveness search (E[] phi):
//  - ConvexDelayFilter and RestrictedDelayFilter let time pass in a successor
//    only while phi holds ("verifier:EXPRESSION"); the convex one cuts the
//    delayed zone by phi once, the restricted one works DBM by DBM and also
//    removes what lies in the future of a valuation that violates phi. A
//    successor left with nothing is recycled and put answers false.
//  - DeadlockDetector and UnboundednessDetector recognise the end of a run
//    that stays in phi without a loop: valuations from which nothing can ever
//    fire and waiting cannot leave the zone, or a zone in which time diverges.
//    They send a trace {i, i} with the state's trace reference and keep
//    nothing; put always answers true.
// All four take "verifier:STRATEGY" and refuse a strategy that is not zone
// stable (UnstableZoneStrategyUnsupported, the strategy is kept).

#include "driver/traces/trace_store.h"
#include "pipeline/compound_filter.h"
#include "pipeline/element_registry.h"
#include "pipeline/successor.h"
#include "zones/federation.h"

#include <cstdint>
#include <memory>
#include <vector>

class StrategyInterface;

namespace pipeline {
class DeadlockHelper;
}

namespace liveness {

/// No current location is urgent or committed and no urgent transition is enabled.
bool timeCanPass(const SymbolicState& state);
/// zone := its past in `state` (stopped clocks kept) when time can pass there.
/// `bits` is scratch space for the stopped-clock set.
void past(SymbolicState& state, dbm::fed_t& zone, std::vector<uint32_t>& bits);
/// Lets time pass in the state, through the strategy when there is one.
void letTimePass(SymbolicState& state, StrategyInterface* strategy);

}  // namespace liveness

class ConvexDelayFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    /// STRATEGY; EXPRESSION (shared owner required: std::bad_weak_ptr).
    void setProperty(const pipeline::Property& property) override;
    bool put(Successor* successor) override;

private:
    std::shared_ptr<Expression> phi;
    StrategyInterface* strategy = nullptr;
};

class RestrictedDelayFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    /// STRATEGY; EXPRESSION also keeps its negation.
    void setProperty(const pipeline::Property& property) override;
    bool put(Successor* successor) override;

private:
    std::shared_ptr<Expression> phi;
    std::shared_ptr<Expression> notPhi;
    StrategyInterface* strategy = nullptr;
};

class UnboundednessDetector : public pipeline::AbstractFilter<Successor, trace_t> {
public:
    void setProperty(const pipeline::Property& property) override;
    /// With a strategy, time diverges only where it lets time pass (its
    /// waiting region); the state keeps its whole zone.
    bool put(Successor* successor) override;

private:
    StrategyInterface* strategy = nullptr;
};

class DeadlockDetector : public pipeline::CompoundFilter<Successor, trace_t> {
public:
    /// Throws Bug when the registry cannot make the successor tester's elements.
    explicit DeadlockDetector(const pipeline::ElementRegistry* registry);
    void setProperty(const pipeline::Property& property) override;
    bool put(Successor* successor) override;
    /// Some valuation of the state (within its invariants) can neither fire a
    /// transition, now or later, nor wait its way out of the zone. The state is unchanged.
    bool hasDeadlock(SymbolicState* state);

private:
    pipeline::DeadlockHelper* tester = nullptr;
    dbm::fed_t remainder;
    StrategyInterface* strategy = nullptr;
    std::vector<uint32_t> stoppedBits;
};
