#pragma once
// zuba::ZubaBuchiFilter: decides the Büchi games control: A[] A<> g and
// control: A[] ( p && A<> g ): the controller must reach goal states again
// and again. It plays the until game with full exploration, then, while goal
// entries lose parts from which no visit is forced again (with time passing
// or the opponent moving on the way), restricts the goals to the parts kept
// and plays again over the same graph.
//
// put answers 1 when the game is won from the initial state, 0 when it is
// lost or stopped; a win also reaches the result sink. The goal entries met
// and those found winning are counted in two sets handed to the state set and
// the stages ("zuba:ZUBAGOALCOUNTER", "zuba:ZUBAWINCOUNTER"); finish takes
// them back from the state set, which may outlive the filter; so does the
// destructor, for a game that ended by an error before its finish.

#include <memory>

#include "games/buchi_progress.h"
#include "games/zuba_filter.h"
#include "zones/pointer_hash_set.h"

namespace zuba {

class ZubaBuchiFilter : public ZubaFilter {
public:
    ZubaBuchiFilter(const FilterConfiguration& registry, ZubaStateSet& stateSet);
    ~ZubaBuchiFilter() override;

    void start() override;
    void finish() override;
    int solve(SymbolicState& initial) override;

private:
    /// Lost: with a strategy, the counter-strategy of the last round.
    int lost();
    /// Every goal part lies in the part its round keeps.
    bool goalsKept() const;
    /// The state set forgets the two counters before they go.
    void dropCounters();

    PointerHashSet goalCounter;
    PointerHashSet winCounter;
    BuchiProgress progress;  // of the last round
};

/// The Büchi game filter (owned by the caller).
std::unique_ptr<ZubaFilter> makeZubaBuchiFilter(const FilterConfiguration& registry, ZubaStateSet& stateSet);

}  // namespace zuba
