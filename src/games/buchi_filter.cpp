#include "games/buchi_filter.h"

#include "games/back_propagation.h"
#include "games/game_keys.h"
#include "games/strategy.h"
#include "games/waiting_lists.h"

namespace zuba {

ZubaBuchiFilter::ZubaBuchiFilter(const FilterConfiguration& registry, ZubaStateSet& set)
    : ZubaFilter(registry, set, false, true)
{
}

ZubaBuchiFilter::~ZubaBuchiFilter() { dropCounters(); }

void ZubaBuchiFilter::dropCounters()
{
    PointerHashSet* none = nullptr;
    stateSet->setProperty({keys::ZUBAGOALCOUNTER, none});
    stateSet->setProperty({keys::ZUBAWINCOUNTER, none});
}

void ZubaBuchiFilter::start()
{
    ZubaFilter::start();
    PointerHashSet* goals = &goalCounter;
    PointerHashSet* wins = &winCounter;
    setProperty({keys::ZUBAGOALCOUNTER, goals});
    setProperty({keys::ZUBAWINCOUNTER, wins});
}

void ZubaBuchiFilter::finish()
{
    ZubaFilter::finish();
    dropCounters();
}

int ZubaBuchiFilter::solve(SymbolicState& initial)
{
    if (ZubaFilter::solve(initial) == 0) return 0;
    if (goalCounter == winCounter) {
        // Every goal met can be reached again: no further round.
        if (sink != nullptr) sink->put(nullptr);
        return 1;
    }
    // Each round computes the states from which the controller forces a visit
    // to the goals after at least one move; the goals then shrink to their part
    // inside it. Both only shrink from round to round, so a round that loses
    // the initial state settles the game, and once no goal part shrinks the
    // last round's states are those that force infinitely many visits.
    while (stateSet->nextBuchiRound(propagateLose, *waiting)) {
        ++backPropagationCounts().restarts;
        if (strategy != nullptr) strategy->clearAll();
        explore(false);
        if (stopped) return 0;
        if (!stateSet->win(stateSet->initial).hasZero()) return lost();
    }
    if (stopped) return 0;
    if (sink != nullptr) sink->put(nullptr);
    return 1;
}

int ZubaBuchiFilter::lost()
{
    if (strategy != nullptr) {
        drainBackward(*waiting);
        strategy->clearSide(true);
        strategy->collect(1, false);
    }
    return 0;
}

std::unique_ptr<ZubaFilter> makeZubaBuchiFilter(const FilterConfiguration& registry, ZubaStateSet& stateSet)
{
    return std::make_unique<ZubaBuchiFilter>(registry, stateSet);
}

}  // namespace zuba
