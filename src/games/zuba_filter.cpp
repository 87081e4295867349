/*
 * Solves a timed game as a fixpoint over one waiting list: a forward key sends its entry through
 * the successor chain, a backward key has it evaluated again, and the stages of both directions
 * feed new keys into the same list. The constructor makes the stages and start links them, so
 * settings that start reads must arrive before it. solve seeds the list with the initial state,
 * explore works through it, and the verdict is read from the initial entry's winning or losing
 * part. Where a strategy needs the remaining backward keys, drainBackward finishes them. Flags on
 * the shared entries decide which keys still deserve work.
 */
#include "games/zuba_filter.h"

#include <algorithm>

#include "driver/search/filter_registry.h"
#include "driver/jobs/verification_job.h"
#include "games/forward_stages.h"
#include "games/game_keys.h"
#include "games/pipeline_stages.h"
#include "games/strategy.h"
#include "games/waiting_lists.h"
#include "runtime/errors.h"
#include "runtime/expression.h"
#include "runtime/extrapolation.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

namespace zuba {

namespace {

using Entry = ZubaStateSet::entry_t;

/// Per clock of the system the largest constant compared with it, by the
/// query or anywhere in the model, as the strategy's delays read them
/// (StrategyFuture::Ceilings).
StrategyFuture::Ceilings ceilingsOf(const ExtrapolationInfo& query, System& system)
{
    // The query's own bounds are const, so the model's bounds are gathered into a copy.
    ExtrapolationInfo info = query;
    system.accept(info);
    const size_t clocks = system.clocks.size();
    StrategyFuture::Ceilings out(clocks, 0);
    for (size_t c = 1; c < clocks; ++c) {
        // Starts below any useful bound, so that a clock without bounds ends at 0. With a lower
        // bound of 5 and an upper bound of 8 the ceiling is 8; a largest bound of M or more gives
        // -1.
        int32_t largest = -ExtrapolationInfo::M;
        for (const auto* bounds : {&info.lowerBounds, &info.upperBounds}) {
            const auto at = bounds->find(static_cast<uint32_t>(c));
            if (at != bounds->end()) largest = std::max(largest, at->second);
        }
        // Never extrapolated: no ceiling known.
        out[c] = largest >= ExtrapolationInfo::M ? -1 : std::max(largest, 0);
    }
    return out;
}

// Passes the element through unchanged, or throws Bug naming what is absent, so that start fails
// before any link is made.
template <typename T>
T* need(T* element, const char* what)
{
    if (element == nullptr) throw Bug("The game solver needs %1%", std::string(what));
    return element;
}

}  // namespace

// Only makes and registers the stages; nothing is connected until start. The weakUntil flag
// selects the backward stage here, and later which side of the game decides the verdict.
ZubaFilter::ZubaFilter(const FilterConfiguration& registry, ZubaStateSet& set, bool weakUntil, bool buchi)
    : weakUntil(weakUntil), buchi(buchi)
{
    using namespace filter_names;
    extrapolation = pipeline::made<pipeline::Filter<Successor, Successor>>(registry, ZUBA_EXTRAPOLATION_FILTER);
    add(extrapolation);
    delay = pipeline::made<pipeline::Filter<Successor, Successor>>(registry, DELAY_FILTER);
    add(delay);
    successors = pipeline::made<pipeline::Filter<Successor, Successor>>(registry, SUCCESSOR_FILTER);
    add(successors);
    transitions = pipeline::made<pipeline::Filter<SymbolicState, Successor>>(registry, TRANSITION_FILTER);
    add(transitions);
    copy = pipeline::made<pipeline::Filter<Successor, Successor>>(registry, COPY_FILTER);
    add(copy);
    backward = pipeline::made<pipeline::Filter<const void*, waitingkey_t>>(
        registry, weakUntil ? names::WEAK_BACKWARD : names::UNTIL_BACKWARD);
    add(backward);
    waiting = pipeline::made<WaitingList>(registry, names::WAITING_LIST);
    add(waiting);
    keyProgress = new KeyProgressFilter();
    add(keyProgress);
    entryProgress = new EntryProgressFilter();
    add(entryProgress);
    forward = new ZubaForwardFilter();
    add(forward);
    keyToState = new ZubaKey2SymbolicState(set);
    add(keyToState);
    reuse = new ZubaReuseForwardFilter(*keyToState);
    add(reuse);
    serializer = new Serializer();
    add(serializer);
    stateSet = set.shared_from_this();
}

ZubaFilter::~ZubaFilter()
{
    loseExpression.reset();
    winExpression.reset();
    stateSet.reset();
}

// With all false only the side that decides the verdict is propagated: winning parts for the until
// family, losing parts for the weak-until family. Both forward stages get the same flags, so a
// reused entry is treated like a newly explored one.
void ZubaFilter::setPropagation(bool all)
{
    propagateWin = all || !weakUntil;
    propagateLose = all || weakUntil;
    forward->propagateWin = reuse->propagateWin = propagateWin;
    forward->propagateLose = reuse->propagateLose = propagateLose;
}

// Does nothing without a strategy, so the strategy has to be set before the expressions for them
// to reach it.
void ZubaFilter::handOverExpressions()
{
    if (strategy == nullptr) return;
    strategy->win = winExpression;
    strategy->lose = loseExpression;
    strategy->weak = weakUntil;
}

// Every property is passed on to the state set and all elements, also when a branch here has used
// it. The order of calls matters where one property relies on another, as the clock ceilings do on
// the strategy and the system.
void ZubaFilter::setProperty(const pipeline::Property& property)
{
    if (auto* given = property.as(pipeline::keys::SYSTEM)) system = *given;
    else if (auto* given = property.as(keys::STORESTRATEGY)) strategy = *given;
    else if (property.as(pipeline::keys::STOP)) stopped = true;
    else if (auto* given = property.as(pipeline::keys::SILENT)) silent = *given;
    else if (auto* given = property.as(keys::BACKPROPAGATEALL)) setPropagation(*given);
    else if (auto* given = property.as(pipeline::keys::JOB)) {
        // Expressions set directly take precedence: the job's pair is used only while neither side
        // is known.
        if (!winExpression && !loseExpression) {
            const GameQuery& game = (*given)->recordOf<GameQuery>();
            loseExpression = game.losing;
            winExpression = game.goal;
            handOverExpressions();
        }
    } else if (auto* given = property.as(keys::ZUBAWIN)) {
        winExpression = (*given)->shared_from_this();
        // Waits for the other side, so that the strategy receives both expressions together,
        // whichever of the two comes first.
        if (loseExpression) handOverExpressions();
    } else if (auto* given = property.as(keys::ZUBALOSE)) {
        loseExpression = (*given)->shared_from_this();
        if (winExpression) handOverExpressions();
    } else if (auto* given = property.as(keys::ZUBAFORCE_EXPLORE_ALL)) {
        forceExploreAll = *given;
    } else if (const ExtrapolationInfo* info = property.as(pipeline::keys::EXPRESSION_INFO)) {
        // Needs both the strategy and the system; if the bounds arrive before either, no ceilings
        // are stored.
        if (strategy != nullptr && system != nullptr) strategy->clockCeilings = ceilingsOf(*info, *system);
    }
    stateSet->setProperty(property);
    pipeline::setPropertyAll(elements, property);
}

void ZubaFilter::start()
{
    need(transitions, "a transition filter");
    need(delay, "a delay filter");
    need(backward, "a backward stage");
    need(waiting, "a waiting list");
    // A silent run enters the working stages directly and so bypasses the two progress filters.
    forwardEntry = silent ? static_cast<pipeline::Sink<waitingkey_t>*>(reuse) : keyProgress;
    backwardEntry = silent ? static_cast<pipeline::Sink<const void*>*>(backward) : entryProgress;
    keyProgress->setSink(reuse);
    reuse->setSink(waiting);

    keyToState->setSink(transitions);
    pipeline::Sink<Successor>* head = nullptr;
    pipeline::Generator<Successor>* last = transitions;
    // Links the optional stages in this order and skips those the registry did not supply. Without
    // a copy stage, for example, the transitions feed the successor stage directly; last always
    // names the stage to connect next.
    for (pipeline::Filter<Successor, Successor>* f : {copy, successors, delay, extrapolation}) {
        if (f == nullptr) continue;
        last->setSink(f);
        if (head == nullptr) head = f;
        last = f;
    }
    last->setSink(serializer);
    lastSuccessorStage = last;
    serializer->setSink(forward);
    forward->setSink(waiting);

    entryProgress->setSink(backward);
    backward->setSink(waiting);
    // The forward stage gets the address of current, not its value, so explore can change the
    // source entry without another call.
    forward->sourceCell = &current;

    ZubaStateSet* set = stateSet.get();
    pipeline::setPropertyAll(elements, {keys::ZUBASTATESET, set});
    // A Büchi game needs the whole fixpoint, so it implies full exploration. This has to be
    // settled before the elements start.
    if (buchi || forceExploreAll) {
        forceExploreAll = true;
        setProperty({keys::ZUBABUCHI, buchi});
        pipeline::setPropertyAll(elements, {keys::ZUBAFORCE_EXPLORE_ALL, forceExploreAll});
    }
    pipeline::startAll(elements);
    if (forceExploreAll) wholeFixpoint(*waiting);
}

void ZubaFilter::wholeFixpoint(WaitingList& list)
{
    // Depth first serves a search that stops once the initial entry is
    // decided: it follows one way back there. Where every key will be handled
    // anyway, each evaluation of an entry before its queued successors is
    // repeated once they grow, and parts won or lost piece by piece fragment
    // the federations: breadth first, an entry waits for its queued successors
    // (the backward stage postpones it), and is mostly evaluated once they
    // settle. The order changes no verdict: the fixpoint is the same.
    list.setProperty({keys::ZUBADEFAULTSEARCH, BackwardsOrder::breadthFirst});
}

// An entry must be stored, and normally also undecided. Under full exploration the DECIDED flag is
// left out of the mask, so decided entries are still handled.
bool ZubaFilter::workable(const Entry* entry) const
{
    const uint32_t mask = forceExploreAll ? ZubaStateSet::STORED : ZubaStateSet::STORED | ZubaStateSet::DECIDED;
    return (entry->flags & mask) == ZubaStateSet::STORED;
}

// Returns 1 when the controller wins from the initial state, else 0. A stopped search also returns
// 0, whatever has been propagated by then.
int ZubaFilter::solve(SymbolicState& initial)
{
    waitingkey_t key;
    key.direction = Direction::forward;
    key.payload = initial.userWords;
    current = nullptr;
    stateSet->reset();
    // A state set kept from an earlier query already holds the initial entry, so it is only queued
    // again, and only if queueForward accepts it.
    if (stateSet->initial != nullptr) {
        key.state = stateSet->initial;
        if (stateSet->queueForward(stateSet->initial)) waiting->put(&key);
    } else {
        // The caller keeps its state, so a copy is sent in. It enters at the delay stage, because
        // no transition has been taken yet, and when put returns the forward stage's entry is the
        // initial one.
        Successor first{initial.copy(), pipeline::emptyTransition(), nullptr};
        first.state->userTag = 1;
        delay->put(&first);
        stateSet->initial = forward->entry;
    }

    explore(!forceExploreAll);

    Entry* start = stateSet->initial;
    if (stopped) {
        if (strategy != nullptr && !testing) strategy->clearSide(true);
        return 0;
    }
    if (!weakUntil) {
        if (stateSet->win(start).hasZero()) {
            // explore may have returned as soon as the initial entry was decided, leaving backward
            // keys queued; the strategy needs their results too.
            if (strategy != nullptr) drainBackward(*waiting);
            if (buchi) {
                // The goal rounds that follow need every backward key handled.
                drainBackward(*waiting);
                if (strategy != nullptr) strategy->collect(1, false);
                return 1;
            }
            if (sink != nullptr) sink->put(nullptr);
            if (strategy != nullptr) strategy->clearSide(false);
            return 1;
        }
        if (strategy != nullptr && !testing) {
            drainBackward(*waiting);
            strategy->collect(1, false);
            strategy->clearSide(true);
        }
        return 0;
    }
    // The weak-until family is decided by the losing part: the controller wins exactly when the
    // zero point is not in it once exploration has ended.
    if (!stateSet->lose(start).hasZero()) {
        if (sink != nullptr) sink->put(nullptr);
        if (strategy != nullptr) {
            drainBackward(*waiting);
            strategy->collect(0, testing);
            strategy->clearSide(false);
        }
        return 1;
    }
    // A cooperative game goes on exploring from the keys left: a drain here
    // would drop its forward keys, and the entries behind them would stay
    // without moves, as dead ends no move of the opponent's ever leaves.
    if (strategy != nullptr && !testing) {
        drainBackward(*waiting);
        strategy->clearSide(true);
    }
    return 0;
}

// Takes one key at a time until the list is empty, a stop is asked for or, if wanted, the initial
// entry is decided. Only that last case returns true.
bool ZubaFilter::explore(bool stopWhenDecided)
{
    system->assertNoStopwatches();
    waitingkey_t key;
    while (true) {
        if (stopped) return false;
        if (!waiting->get(&key)) return false;
        Entry* entry = static_cast<Entry*>(const_cast<void*>(key.state));
        if (key.direction == Direction::forward) {
            if (workable(entry)) {
                current = entry;
                forwardEntry->put(&key);
                system->assertNoStopwatches();
            }
            // The key is released even when its entry was not workable, since it has left the list
            // either way.
            stateSet->releaseForward(entry);
        } else {
            if (workable(entry)) {
                const void* item = entry;
                backwardEntry->put(&item);
                // The backward stage has postponed this entry. Its key goes back on the list and
                // is not released, because the entry is still queued.
                if (entry->has(ZubaStateSet::REVISIT)) {
                    waiting->put(&key);
                    continue;
                }
            }
            stateSet->releaseBackward(entry);
        }
        // The verdict is tested only after a key of the initial entry itself has been handled.
        if (stopWhenDecided && entry == stateSet->initial && stateSet->isInitialDecided()) return true;
    }
}

// Unlike explore, this does not end when the initial entry is decided, and it discards forward
// keys after releasing them. Nothing new is therefore explored, and afterwards the list can no
// longer continue the exploration.
void ZubaFilter::drainBackward(WaitingList& list)
{
    wholeFixpoint(list);
    waitingkey_t key;
    while (!stopped && list.get(&key)) {
        Entry* entry = static_cast<Entry*>(const_cast<void*>(key.state));
        if (key.direction != Direction::backward) {
            stateSet->releaseForward(entry);
            continue;
        }
        if (workable(entry)) {
            const void* item = entry;
            backwardEntry->put(&item);
            if (entry->has(ZubaStateSet::REVISIT)) {
                list.put(&key);
                continue;
            }
        }
        stateSet->releaseBackward(entry);
    }
}

std::unique_ptr<ZubaFilter> makeZubaAUntilFilter(const FilterConfiguration& registry, ZubaStateSet& stateSet)
{
    return std::make_unique<ZubaFilter>(registry, stateSet, false, false);
}

std::unique_ptr<ZubaFilter> makeZubaAWeakFilter(const FilterConfiguration& registry, ZubaStateSet& stateSet)
{
    return std::make_unique<ZubaFilter>(registry, stateSet, true, false);
}

}  // namespace zuba
