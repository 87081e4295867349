/*
 * Solves a reachability game under a time bound that shrinks while the search runs. Successors
 * pass the bound filter, which cuts them to the time left, and then the forward stage stores them;
 * solve takes forward and backward work from one waiting list. When the initial entry wins with
 * time to spare, improveBound lowers the bound, restricts the stored graph to it and runs the
 * backward propagation again before the main loop goes on. Both classes share the bound through
 * the filter object, so a tightening also applies to successors computed later.
 */
#include "games/optimal_filter.h"

#include "driver/jobs/verification_job.h"
#include "games/back_propagation.h"
#include "games/forward_stages.h"
#include "games/game_keys.h"
#include "games/strategy.h"
#include "games/waiting_lists.h"
#include "runtime/errors.h"
#include "runtime/expression.h"
#include "runtime/symbolic_contexts.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

namespace zuba {

using Entry = ZubaStateSet::entry_t;

// ------------------------------------------------------------ upper bound

void ZubaUpperBoundFilter::setProperty(const pipeline::Property& property)
{
    if (auto* given = property.as(pipeline::keys::SYSTEM)) {
        system = *given;
        timeClock = static_cast<uint32_t>(system->timeClock);
    } else if (auto* given = property.as(keys::ZUBASTATESET)) {
        stateSet = *given;
    }
}

bool ZubaUpperBoundFilter::put(Successor* successor)
{
    SymbolicState* state = successor->state;
    SymbolicEvalContext context(state);
    // The estimate is time still needed, so it is taken off the bound before the clock is cut.
    // With bound 20 and estimate 5, left is 15 and the raw bound is 31, meaning at most 15
    // inclusive. A negative left drops the state without touching its zone.
    const int32_t left = bound - estimate->evaluate(context);
    if (left < 0 || !state->zone.constrain(timeClock, 0, (left << 1) | 1)) {
        SymbolicState::recycle(state);
        return false;
    }
    return sink->put(successor);
}

// --------------------------------------------------------------- the game

ZubaOptimalFilter::ZubaOptimalFilter(const FilterConfiguration& registry, ZubaStateSet& set)
    : ZubaFilter(registry, set, false, false)
{
    upperBound = new ZubaUpperBoundFilter();
    add(upperBound);
}

ZubaOptimalFilter::~ZubaOptimalFilter() { boundExpression.reset(); }

void ZubaOptimalFilter::start()
{
    ZubaFilter::start();
    // Successors reach the forward stage through the bound, unsplit.
    lastSuccessorStage->setSink(upperBound);
    upperBound->setSink(forward);
}

void ZubaOptimalFilter::setProperty(const pipeline::Property& property)
{
    // The base goes first because the job branch below copies the win and lose expressions that
    // the base holds.
    ZubaFilter::setProperty(property);
    if (auto* given = property.as(keys::ZUBAFORCE_EXPLORE_ALL)) {
        exploreAll = *given;
    } else if (auto* given = property.as(pipeline::keys::JOB)) {
        const GameQuery& game = (*given)->recordOf<GameQuery>();
        boundExpression = game.bound;
        upperBound->estimate = game.estimate;
        upperBound->winExpression = winExpression;
        upperBound->loseExpression = loseExpression;
    } else if (auto* given = property.as(pipeline::keys::TELEMETRY)) {
        setCollector(**given);
        TelemetryMetric metric;
        metric.id = 1;
        metric.provider = this;
        metric.name = "ZubaOptimalFilter";
        metric.category = "Known best";
        metric.unit = "time units";
        metric.flag1 = false;
        metric.flag2 = true;
        metric.flag3 = true;
        collector->add(metric);
    }
}

int64_t ZubaOptimalFilter::telemetryValue(int32_t id)
{
    if (id != 1) throw Bug("Unknown statistics ID");
    return upperBound->bound;
}

void ZubaOptimalFilter::markWinning()
{
    if (strategy != nullptr) strategy->result = true;
}

void ZubaOptimalFilter::improveBound()
{
    dbm::fed_t w = stateSet->win(stateSet->initial);
    // The initial zone leaves the time clock free, so its winning part shows how late the game
    // could start and still be won. If it wins with the clock at up to 6 under bound 20, the goal
    // is reachable within 14, which becomes the new bound.
    const int32_t spare = w.maxValueOthersZero(upperBound->timeClock);
    if (spare <= 0) return;
    ++backPropagationCounts().restarts;
    if (strategy != nullptr) strategy->clearAll();
    upperBound->bound -= spare;
    // Queued backward work and the strategy's moves belong to the old bound; both go before the
    // graph is cut, and the restricted graph supplies the work to start again from.
    waiting->discardBackward();
    std::unique_ptr<SingleWaitingList> again =
        stateSet->restrict(static_cast<int>(upperBound->timeClock), upperBound->bound, *upperBound->estimate,
                           *winExpression, *loseExpression);
    // The backward stage feeds the local list until it is drained. The sink must be set back
    // afterwards, since that list dies when this method returns.
    backward->setSink(again.get());
    drainBackward(*again);
    backward->setSink(waiting);
}

int32_t ZubaOptimalFilter::bestAfterImprovement()
{
    return stateSet->win(stateSet->initial).hasZero() ? -1 : upperBound->bound;
}

int ZubaOptimalFilter::solve(SymbolicState& initial)
{
    {
        SymbolicEvalContext context(&initial);
        upperBound->bound = boundExpression->evaluate(context);
    }
    boundExpression.reset();
    // Without this the winning part would hold no spare time for improveBound to read.
    initial.zone.freeClock(upperBound->timeClock);

    current = nullptr;
    Successor first{initial.copy(), pipeline::emptyTransition(), nullptr};
    first.state->userTag = 1;
    // Cleared so that the test after the put can tell whether the initial state survived the bound
    // and was stored.
    forward->entry = nullptr;
    delay->put(&first);
    if (forward->entry == nullptr) return 0;
    stateSet->initial = forward->entry;
    Entry* start = stateSet->initial;
    if (stateSet->win(start).hasZero()) {
        markWinning();
        improveBound();
    }

    int32_t best = -1;
    if (stopped) return 0;
    waitingkey_t key;
    const auto workableHere = [](const Entry* e) {
        return (e->flags & (ZubaStateSet::STORED | ZubaStateSet::DECIDED)) == ZubaStateSet::STORED;
    };
    while (waiting->get(&key)) {
        Entry* entry = static_cast<Entry*>(const_cast<void*>(key.state));
        if (key.direction == Direction::forward) {
            if (workableHere(entry)) {
                current = entry;
                forwardEntry->put(&key);
            }
            stateSet->releaseForward(entry);
        } else {
            if (workableHere(entry)) {
                const void* item = entry;
                backwardEntry->put(&item);
                // The key goes back into the list without a release, so the entry stays held for
                // its next turn.
                if (entry->has(ZubaStateSet::REVISIT)) {
                    waiting->put(&key);
                    if (stopped) return 0;
                    continue;
                }
            }
            // Evaluated before the release, while the entry is still held by its key.
            const bool winsNow = entry == start && stateSet->win(start).hasZero();
            stateSet->releaseBackward(entry);
            if (winsNow) {
                markWinning();
                improveBound();
                best = bestAfterImprovement();
            }
        }
        if (stopped) return 0;
    }
    if (stopped) return 0;
    {
        // With the list empty, the last winning part may still leave time to spare, so one more
        // tightening is tried before the result is read.
        dbm::fed_t w = stateSet->win(start);
        if (!w.isEmpty() && w.maxValueOthersZero(upperBound->timeClock) != 0) {
            improveBound();
            best = bestAfterImprovement();
        }
    }
    if (stateSet->win(start).hasZero()) {
        if (exploreAll) explore(false);
        else drainBackward(*waiting);
        int32_t reached = upperBound->bound;
        if (sink != nullptr) sink->put(&reached);
        return 1;
    }
    // The initial state does not win from zero here, yet a bound found on the way is still
    // delivered; -1 means there was none.
    if (best >= 0 && sink != nullptr) sink->put(&best);
    if (strategy != nullptr) {
        drainBackward(*waiting);
        strategy->collect(1, false);
    }
    return 0;
}

std::unique_ptr<ZubaFilter> makeZubaOptimalFilter(const FilterConfiguration& registry, ZubaStateSet& stateSet)
{
    return std::make_unique<ZubaOptimalFilter>(registry, stateSet);
}

}  // namespace zuba
