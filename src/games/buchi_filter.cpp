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

bool ZubaBuchiFilter::goalsKept() const
{
    for (uint64_t b = 0; b < stateSet->table.getBucketCount(); ++b) {
        for (auto* e = static_cast<ZubaStateSet::entry_t*>(stateSet->table.bucket(b)); e != nullptr;
             e = e->nextInChain()) {
            if (e->has(ZubaStateSet::WIN_GOAL) && !stateSet->goal(e).isSubsetOf(progress.of(e))) return false;
        }
    }
    return true;
}

int ZubaBuchiFilter::solve(SymbolicState& initial)
{
    if (ZubaFilter::solve(initial) == 0) return 0;
    // Each round computes the states from which the controller forces a visit
    // to the goals in at least one step (a move into a goal, time passing into
    // one, or time passing in one for ever); the goals then shrink to their
    // part from which it forces that with time passing, or the opponent
    // moving, on the way (BuchiProgress). Both only shrink from round to
    // round, so a round that loses the initial state settles the game, and
    // once no goal part shrinks the last round's states are those that force
    // infinitely many visits, with no loop of the controller's own in no time.
    const ZubaStateSet::KeptGoals kept = [this](const ZubaStateSet::entry_t* e) -> const dbm::fed_t& {
        return progress.of(e);
    };
    progress.compute(*stateSet, *system);
    if (goalCounter == winCounter && goalsKept()) {
        // Every goal met can be reached again: no further round.
        if (sink != nullptr) sink->put(nullptr);
        return 1;
    }
    while (stateSet->nextBuchiRound(propagateLose, *waiting, kept)) {
        ++backPropagationCounts().restarts;
        if (strategy != nullptr) strategy->clearAll();
        explore(false);
        if (stopped) return 0;
        if (!stateSet->win(stateSet->initial).hasZero()) return lost();
        progress.compute(*stateSet, *system);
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
