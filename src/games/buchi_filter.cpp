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
    // part inside them, and, once that settles, to their part from which it
    // forces the visit with time passing, or the opponent moving, on the way
    // (BuchiProgress, which costs a walk over the graph: it is asked once the
    // cheaper shrinking has settled). The goals' greatest fixpoint under the
    // second shrinking is reached either way: it lies within the first, both
    // only shrink from round to round, and the rounds end where the second
    // keeps every goal. So a round that loses the initial state settles the
    // game, and the last round's states are those that force infinitely many
    // visits, with no loop of the controller's own in no time.
    const ZubaStateSet::KeptGoals winning = [this](const ZubaStateSet::entry_t* e) -> const dbm::fed_t& {
        return stateSet->win(const_cast<ZubaStateSet::entry_t*>(e));
    };
    const ZubaStateSet::KeptGoals kept = [this](const ZubaStateSet::entry_t* e) -> const dbm::fed_t& {
        return progress.of(e);
    };
    // Every goal met lies in the winning part: no cheaper shrinking.
    bool settled = goalCounter == winCounter;
    while (true) {
        bool again = !settled && stateSet->nextBuchiRound(propagateLose, *waiting, winning);
        settled = false;
        if (!again) {
            if (stopped) return 0;
            progress.compute(*stateSet, *system);
            if (goalsKept()) break;
            again = stateSet->nextBuchiRound(propagateLose, *waiting, kept);
            if (!again) break;
        }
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
