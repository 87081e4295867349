/*
 * Solves a game in up to two passes over one shared state set. The wrapped filter first tries to
 * win alone; failing that, the rest of the graph is explored, the goals are set up again with the
 * opponent's moves on the controller's side, and the backward propagation runs once more. The
 * strategy's tables are exchanged between the passes, and a stop request ends the work with 0.
 */
#include "games/testing_filter.h"

#include "games/game_keys.h"
#include "games/strategy.h"
#include "games/waiting_lists.h"
#include "runtime/expression.h"

namespace zuba {

ZubaTestingFilter::ZubaTestingFilter(ZubaStateSet& set, std::unique_ptr<ZubaFilter> wrapped)
    : stateSet(set.shared_from_this()), inner(wrapped.get())
{
    // The compound takes over the pointer; inner stays as a plain view of the same filter.
    add(wrapped.release());
}

ZubaTestingFilter::~ZubaTestingFilter() { stateSet.reset(); }

void ZubaTestingFilter::setProperty(const pipeline::Property& property)
{
    if (property.as(pipeline::keys::STOP)) stopped = true;
    else if (auto* given = property.as(keys::STORESTRATEGY)) strategy = *given;
    else if (auto* given = property.as(keys::ZUBAFORCE_EXPLORE_ALL)) forceExploreAll = *given;
    pipeline::setPropertyAll(elements, property);
}

// Returns 1 so that solve can report the win and its result in one step.
int ZubaTestingFilter::won()
{
    if (sink != nullptr) sink->put(nullptr);
    return 1;
}

int ZubaTestingFilter::solve(SymbolicState& initial)
{
    inner->testing = true;
    // A stop overrides even a nonzero answer of the wrapped filter.
    if (inner->solve(initial) != 0) return stopped ? 0 : won();
    inner->explore(false);
    if (stopped) return 0;

    if (inner->weakUntil) {
        if (strategy != nullptr) {
            // Collect before the exchange: the moves of the first pass must be in the table that
            // beginCooperative swaps away.
            strategy->collect(0, false);
            strategy->beginCooperative();
        }
    } else {
        // With no winning state reached, help cannot win either. With no losing state reached the
        // win is certain, and the second pass is run only if a strategy wants its moves.
        if (!stateSet->winReached) return 0;
        if (!stateSet->loseReached && strategy == nullptr) return won();
        if (strategy != nullptr) strategy->beginCooperative();
    }

    // The opponent's moves now count as the controller's own.
    stateSet->reinitialiseGoals(*inner->waiting, inner->propagateWin, *inner->winExpression, inner->propagateLose,
                                *inner->loseExpression);
    // Straight to the stages, which alone read it. Through this filter's own
    // keys, an optimised build under the null-pointer sanitizer, which cannot
    // tell two keys' addresses apart, would see the flag read as a strategy.
    pipeline::setPropertyAll(elements, {keys::ZUBACOOPERATE, true});
    inner->drainBackward(*inner->waiting);
    if (stopped) return 0;

    ZubaStateSet::entry_t* start = stateSet->initial;
    if (inner->weakUntil) {
        // The weak games are decided by the losing part: the controller wins unless it contains
        // the point where all clocks are 0.
        if (stateSet->lose(start).hasZero()) return 0;
        won();
        if (strategy != nullptr) strategy->collect(0, true);
        return 1;
    }
    if (!stateSet->win(start).hasZero()) {
        if (strategy != nullptr) strategy->collect(1, true);
        return 0;
    }
    return won();
}

std::unique_ptr<ZubaTestingFilter> makeZubaTestingFilter(ZubaStateSet& stateSet, std::unique_ptr<ZubaFilter> inner)
{
    return std::make_unique<ZubaTestingFilter>(stateSet, std::move(inner));
}

}  // namespace zuba
