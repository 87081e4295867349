#pragma once
// zuba::ZubaOptimalFilter: the time-optimal reachability games (control_t*).
// It solves the until game while an upper bound on the time to reach the goal,
// measured by the system's global time clock, is tightened whenever the
// initial state is found winning with time to spare; each tightening cuts the
// whole game graph to the new bound and propagates its winning parts again.
//
// The job's game record gives the bound the search starts from and an
// estimate of the time still needed from a state (both without clocks).
// put answers 1 when the initial state is winning at the end; the result sink
// then receives the bound reached. A lost game delivers the best bound found
// on the way, when there was one. A stop ends put with 0 and delivers nothing.
// Successors reach the forward stage unsplit, through ZubaUpperBoundFilter.
//
// Telemetry: metric 1 "ZubaOptimalFilter" (category "Known best", "time
// units"): the current bound.

#include <cstdint>
#include <memory>

#include "driver/jobs/telemetry.h"
#include "games/zuba_filter.h"
#include "pipeline/connectable.h"
#include "zones/bound.h"

namespace zuba {

/// Drops successors that cannot meet the bound and cuts the rest to it.
class ZubaUpperBoundFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    void setProperty(const pipeline::Property& property) override;
    /// False when the successor was dropped (its state went back to the pool).
    bool put(Successor* successor) override;

    std::shared_ptr<Expression> estimate;
    std::shared_ptr<Expression> winExpression, loseExpression;
    int32_t bound = dbm::dbm_INFINITY;
    uint32_t timeClock = 1;
    ZubaStateSet* stateSet = nullptr;
    System* system = nullptr;
};

class ZubaOptimalFilter : public ZubaFilter, public AbstractTelemetryProvider {
public:
    ZubaOptimalFilter(const FilterConfiguration& registry, ZubaStateSet& stateSet);
    ~ZubaOptimalFilter() override;

    void start() override;
    void setProperty(const pipeline::Property& property) override;
    int solve(SymbolicState& initial) override;
    /// 1: the current bound; Bug "Unknown statistics ID" for other ids.
    int64_t telemetryValue(int32_t id) override;

private:
    /// Tightens the bound to what the initial entry's winning part allows and
    /// propagates the cut graph's winning parts again.
    void improveBound();
    /// After a tightening: -1 when the initial entry still wins from zero, else the bound.
    int32_t bestAfterImprovement();
    /// The strategy (when set) knows the initial state is winning.
    void markWinning();

    bool exploreAll = false;
    ZubaUpperBoundFilter* upperBound;
    std::shared_ptr<Expression> boundExpression;
};

/// The time-optimal game filter (owned by the caller).
std::unique_ptr<ZubaFilter> makeZubaOptimalFilter(const FilterConfiguration& registry, ZubaStateSet& stateSet);

}  // namespace zuba
