#include "games/buchi_filter.h"

#include "games/back_propagation.h"
#include "games/game_keys.h"
#include "games/strategy.h"
#include "games/time_divergence.h"
#include "games/waiting_lists.h"
#include "runtime/system.h"
#include "runtime/transition.h"
#include "zones/bound.h"

#include <deque>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace zuba {

namespace {

template <class Visit>
void forEachEntry(ZubaStateSet& set, Visit visit)
{
    for (uint64_t b = 0; b < set.table.getBucketCount(); ++b) {
        for (auto* e = static_cast<ZubaStateSet::entry_t*>(set.table.bucket(b)); e != nullptr; e = e->nextInChain())
            visit(e);
    }
}

/// Some move of the graph is the opponent's.
bool hasOpponentMoves(ZubaStateSet& set)
{
    bool found = false;
    forEachEntry(set, [&](ZubaStateSet::entry_t* e) {
        for (const ZubaStateSet::edge_t* out = e->outgoing; out != nullptr && !found; out = out->nextOutgoing)
            found = !Transition::isControllable(out->transition);
    });
    return found;
}

}  // namespace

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
    // The graph may serve the next game: the attractors peeled off are this
    // game's alone.
    const int result = solveRounds(initial);
    forgetLost();
    return result;
}

int ZubaBuchiFilter::solveRounds(SymbolicState& initial)
{
    if (ZubaFilter::solve(initial) == 0) return 0;
    if (!controllerCyclesTakeTime(*stateSet, *system)) return solveWithTicks();
    // Each round computes the states from which the controller forces a visit
    // to the goals in at least one step (a move into a goal, time passing into
    // one, or time passing in one for ever); the goals then shrink to their
    // part inside them, until that keeps every goal. A round that loses the
    // initial state settles the game, and the last round's states are those
    // that force infinitely many visits.
    //
    // No visit needs checking for time passing on the way: every cycle
    // through a move of the controller's takes a time unit, so a play that
    // moves infinitely often in its name lets time diverge, and one on which
    // only the opponent moves from some point on is judged by its goals
    // alone. (From a kept goal, the strategy's moves in no time cannot close
    // a cycle, so they end where time passes within the winning states or
    // the opponent must move.)
    const ZubaStateSet::KeptGoals winning = [this](const ZubaStateSet::entry_t* e) -> const dbm::fed_t& {
        return stateSet->win(const_cast<ZubaStateSet::entry_t*>(e));
    };
    // Once every goal met lies in the winning part, the goals are kept: no
    // point is peeled and no goal shrinks.
    while (!(goalCounter == winCounter)) {
        if (!peelLost()) return 0;
        if (restIsGoals()) return wonByStaying();
        if (!stateSet->nextBuchiRound(propagateLose, *waiting, winning)) break;
        ++backPropagationCounts().restarts;
        if (strategy != nullptr) strategy->clearAll();
        explore(false);
        if (stopped) return 0;
        if (!stateSet->win(stateSet->initial).hasZero()) return lost();
    }
    return won();
}

int ZubaBuchiFilter::won()
{
    if (stopped) return 0;
    if (sink != nullptr) sink->put(nullptr);
    return 1;
}

namespace {

/// The backward keys of the pass that peels lost points, first in first out.
class KeyQueue : public pipeline::Sink<waitingkey_t> {
public:
    bool put(waitingkey_t* key) override
    {
        if (key != nullptr && key->direction == Direction::backward)
            entries.push_back(static_cast<ZubaStateSet::entry_t*>(const_cast<void*>(key->state)));
        return true;
    }
    std::deque<ZubaStateSet::entry_t*> entries;
};

}  // namespace

bool ZubaBuchiFilter::peelLost()
{
    // The opponent's attractor of the lost points is the losing side of the
    // safety game that avoids them, played over the same graph: seeded with
    // them and with nothing won (a round's winning part may still meet a
    // goal before the opponent takes the play there, so it is no escape).
    // The attractor stays as the entries' losing parts: each later round
    // avoids it (its points lose whatever the goals), so its lost points
    // hold the attractor, and only points lost since are new seeds.
    //
    // Only lost goal points draw won points in: a round's strategy keeps the
    // play among won points until it meets a goal, never letting the
    // opponent, a forced move or time take it to a lost point that is no
    // goal (those were its bad set). So the pass starts at the entries whose
    // lost points meet their goal, and at their sources.
    using Entry = ZubaStateSet::entry_t;
    std::vector<std::pair<Entry*, dbm::fed_t>> won;
    won.reserve(stateSet->count);
    KeyQueue keys;
    std::vector<Entry*> seeded;
    forEachEntry(*stateSet, [&](Entry* e) {
        dbm::fed_t lost = stateSet->zoneOf(e);
        lost -= stateSet->win(e);
        won.emplace_back(e, stateSet->win(e));
        stateSet->win(e).setEmpty();
        dbm::fed_t& known = stateSet->lose(e);
        if (!lost.isSubsetOf(known)) {
            if (e->has(ZubaStateSet::WIN_GOAL) && stateSet->goal(e).intersects(lost)) seeded.push_back(e);
            known = std::move(lost);
            known.intern();
        }
        e->flags &= ~(ZubaStateSet::DECIDED | ZubaStateSet::REVISIT | ZubaStateSet::CHANGED);
    });
    for (Entry* e : seeded) {
        if (stateSet->queueBackward(e, false)) keys.entries.push_back(e);
        for (ZubaStateSet::edge_t* in = e->incoming; in != nullptr; in = in->nextIncoming)
            if (stateSet->queueBackward(in->source, false)) keys.entries.push_back(in->source);
    }
    BackPropagationFilter<false, true> losing;
    losing.setSink(&keys);
    losing.setProperty({pipeline::keys::SYSTEM, system});
    ZubaStateSet* set = stateSet.get();
    losing.setProperty({keys::ZUBASTATESET, set});
    losing.setProperty({keys::ZUBABUCHI, true});
    if (loseExpression) losing.setProperty({keys::ZUBALOSE, loseExpression.get()});
    while (!keys.entries.empty() && !stopped) {
        Entry* e = keys.entries.front();
        keys.entries.pop_front();
        const void* item = e;
        losing.put(&item);
        if (e->has(ZubaStateSet::REVISIT)) keys.entries.push_back(e);
        else stateSet->releaseBackward(e);
    }
    for (Entry* e : keys.entries) stateSet->releaseBackward(e);
    for (auto& [e, part] : won) {
        const dbm::fed_t& lost = stateSet->lose(e);
        if (e->has(ZubaStateSet::WIN_GOAL) && stateSet->goal(e).intersects(lost)) {
            part -= lost;
            part.intern();
        }
        stateSet->win(e) = std::move(part);
        e->flags &= ~(ZubaStateSet::DECIDED | ZubaStateSet::REVISIT | ZubaStateSet::CHANGED);
    }
    return !stopped;
}

bool ZubaBuchiFilter::restIsGoals()
{
    // Settled only where the initial state is won: a lost game's
    // counter-strategy is read off the next round.
    if (stateSet->lose(stateSet->initial).hasZero()) return false;
    bool goals = true;
    forEachEntry(*stateSet, [&](ZubaStateSet::entry_t* e) {
        if (!goals) return;
        const dbm::fed_t& lost = stateSet->lose(e);
        dbm::fed_t rest = stateSet->zoneOf(e);
        if (!e->has(ZubaStateSet::WIN_GOAL)) {
            goals = rest.isSubsetOf(lost);
            return;
        }
        const dbm::fed_t& goal = stateSet->goal(e);
        if (rest.isSubsetOf(goal)) return;
        rest -= lost;
        goals = rest.isSubsetOf(goal);
    });
    return goals;
}

int ZubaBuchiFilter::wonByStaying()
{
    // Out of the peeled attractor the controller keeps the play out of it for
    // ever, and every point there is a goal point: each move of the play
    // meets a goal, and a play that moves no more waits in one for ever
    // (every cycle through a move of the controller's takes a time unit, so
    // time diverges where the controller moves infinitely often). The next
    // round would win exactly these points, with every goal kept, and end
    // the rounds: they end here instead, with the strategy that stays out of
    // the losing parts.
    forEachEntry(*stateSet, [this](ZubaStateSet::entry_t* e) {
        dbm::fed_t rest = stateSet->zoneOf(e);
        rest -= stateSet->lose(e);
        rest.intern();
        stateSet->win(e) = std::move(rest);
    });
    if (strategy != nullptr) {
        strategy->clearAll();
        strategy->collect(0, false);
    }
    return won();
}

void ZubaBuchiFilter::forgetLost()
{
    forEachEntry(*stateSet, [this](ZubaStateSet::entry_t* e) { stateSet->lose(e).setEmpty(); });
}

int ZubaBuchiFilter::solveWithTicks()
{
    // With T the time clock, read as the time since a goal visit was last
    // counted (it is reset there), a kept goal point g must force, from g
    // with T = 0, the next visit to a kept goal with T >= 1 (a whole time
    // unit passed), or one before any move of the controller's. Two passes
    // a round: the first, towards the kept goals with T >= 1, gives U, where
    // that is forced whatever the controller did; the second starts from U
    // and adds the points that reach a kept goal, by waiting and the
    // opponent's moves, where every move of the controller's leads into U
    // (or into a kept goal with T >= 1). A goal point is kept while the
    // second pass wins it with T = 0. A play that follows the rounds' moves
    // counts visits apart by a time unit whenever the controller moved in
    // between: if it moves infinitely often, time diverges. The last pass
    // plays towards the kept goals, with T read as the rest of the zone.
    const auto time = static_cast<dbm::cindex_t>(system->timeClock);
    std::unordered_map<const ZubaStateSet::entry_t*, dbm::fed_t> kept, later;
    for (uint64_t b = 0; b < stateSet->table.getBucketCount(); ++b) {
        for (auto* e = static_cast<ZubaStateSet::entry_t*>(stateSet->table.bucket(b)); e != nullptr;
             e = e->nextInChain()) {
            if (e->has(ZubaStateSet::WIN_GOAL)) kept.emplace(e, stateSet->goal(e));
        }
    }
    auto original = kept;
    const dbm::fed_t none(stateSet->win(stateSet->initial).getDimension());
    const ZubaStateSet::KeptGoals keptGoals = [&](const ZubaStateSet::entry_t* e) -> const dbm::fed_t& {
        const auto at = kept.find(e);
        return at == kept.end() ? none : at->second;
    };
    const ZubaStateSet::KeptGoals laterGoals = [&](const ZubaStateSet::entry_t* e) -> const dbm::fed_t& {
        const auto at = later.find(e);
        return at == later.end() ? none : at->second;
    };
    MoveTargets targets;
    for (bool changed = true; changed;) {
        later.clear();
        for (const auto& [e, goal] : kept) {
            dbm::fed_t unit = goal;
            if (unit.constrain(0, time, dbm::dbm_bound_le(-1))) later.emplace(e, std::move(unit));
        }
        if (!laterForced(kept, later, targets)) return 0;
        targets.of.clear();
        for (uint64_t b = 0; b < stateSet->table.getBucketCount(); ++b) {
            for (auto* e = static_cast<ZubaStateSet::entry_t*>(stateSet->table.bucket(b)); e != nullptr;
                 e = e->nextInChain()) {
                dbm::fed_t into = stateSet->win(e);
                into |= laterGoals(e);
                if (!into.isEmpty()) targets.of.emplace(e, std::move(into));
            }
        }
        MoveTargets* given = &targets;
        setProperty({keys::ZUBAMOVETARGETS, given});
        stateSet->restartGoals(*waiting, keptGoals, false);
        explore(false);
        given = nullptr;
        setProperty({keys::ZUBAMOVETARGETS, given});
        if (stopped) return 0;
        changed = false;
        for (auto& [e, goal] : kept) {
            dbm::fed_t anchored = stateSet->win(const_cast<ZubaStateSet::entry_t*>(e));
            if (anchored.constrain(time, 0, dbm::dbm_bound_le(0))) {
                anchored.freeClock(time);
            } else {
                anchored.setEmpty();
            }
            dbm::fed_t next = goal;
            next &= anchored;
            if (!goal.isSubsetOf(next)) {
                goal = std::move(next);
                changed = true;
            }
        }
    }
    if (strategy != nullptr && stateSet->win(stateSet->initial).hasZero()) {
        // Won. The pass below plays towards the kept goals with no memory of
        // T, so its strategy may go round a loop of the controller's own in no
        // time at a goal (a loop that wins no round, but a move into a kept
        // goal all the same). First look for a strategy without such loops.
        const bool wonWithout = solveWithoutUntimedMoves(original);
        if (stopped) return 0;
        if (wonWithout) {
            if (sink != nullptr) sink->put(nullptr);
            return 1;
        }
    }
    ++backPropagationCounts().restarts;
    if (strategy != nullptr) strategy->clearAll();
    stateSet->restartGoals(*waiting, keptGoals, true);
    explore(false);
    if (stopped) return 0;
    if (!stateSet->win(stateSet->initial).hasZero()) return lost();
    // Won only with moves on cycles that may take no time: the pass's moves
    // hold no memory of the time passed since a goal.
    if (strategy != nullptr) strategy->needsTimeMemory = true;
    if (sink != nullptr) sink->put(nullptr);
    return 1;
}

bool ZubaBuchiFilter::laterForced(const std::unordered_map<const ZubaStateSet::entry_t*, dbm::fed_t>& kept,
                                  const std::unordered_map<const ZubaStateSet::entry_t*, dbm::fed_t>& later,
                                  MoveTargets& targets)
{
    // U: the points from which the controller forces a kept goal with T >= 1,
    // or a play on which, from some point, only the opponent moves and kept
    // goals are met again and again (its moves judge it; time stands still
    // on it, or the goal met would be one with T >= 1). With X the states
    // the controller's moves must lead into (least: finitely many of them)
    // and Y the kept goal points the opponent and time may bring the play to
    // (greatest: met again and again):
    //   U = mu X. nu Y. the attractor of the later goals and of Y's kept
    //   goal points, the controller's moves counting only into X or a later goal.
    // The plain attractor of the later goals lies in U: X starts there.
    const dbm::fed_t none(stateSet->win(stateSet->initial).getDimension());
    const auto partOf = [&](const std::unordered_map<const ZubaStateSet::entry_t*, dbm::fed_t>& parts,
                            const ZubaStateSet::entry_t* e) -> const dbm::fed_t& {
        const auto at = parts.find(e);
        return at == parts.end() ? none : at->second;
    };
    const ZubaStateSet::KeptGoals laterGoals = [&](const ZubaStateSet::entry_t* e) -> const dbm::fed_t& {
        return partOf(later, e);
    };
    ++backPropagationCounts().restarts;
    stateSet->restartGoals(*waiting, laterGoals, true);
    explore(false);
    if (stopped) return false;
    if (!hasOpponentMoves(*stateSet)) return true;
    // The winning parts of the last pass, entry by entry.
    auto won = [&] {
        std::unordered_map<const ZubaStateSet::entry_t*, dbm::fed_t> out;
        forEachEntry(*stateSet, [&](ZubaStateSet::entry_t* e) {
            if (!stateSet->win(e).isEmpty()) out.emplace(e, stateSet->win(e));
        });
        return out;
    };
    auto within = [&](const std::unordered_map<const ZubaStateSet::entry_t*, dbm::fed_t>& small,
                      const std::unordered_map<const ZubaStateSet::entry_t*, dbm::fed_t>& large) {
        for (const auto& [e, part] : small)
            if (!part.isSubsetOf(partOf(large, e))) return false;
        return true;
    };
    std::unordered_map<const ZubaStateSet::entry_t*, dbm::fed_t> x = won();
    std::unordered_map<const ZubaStateSet::entry_t*, dbm::fed_t> goals;
    const ZubaStateSet::KeptGoals metGoals = [&](const ZubaStateSet::entry_t* e) -> const dbm::fed_t& {
        return partOf(goals, e);
    };
    MoveTargets* given = &targets;
    while (true) {
        targets.of.clear();
        for (const auto& [e, part] : x) targets.of.emplace(e, part);
        for (const auto& [e, part] : later) targets.of[e] |= part;
        // nu Y, from every kept goal point.
        std::unordered_map<const ZubaStateSet::entry_t*, dbm::fed_t> y = kept;
        std::unordered_map<const ZubaStateSet::entry_t*, dbm::fed_t> u;
        while (true) {
            goals.clear();
            for (const auto& [e, part] : kept) {
                dbm::fed_t met = part;
                met &= partOf(y, e);
                met |= partOf(later, e);
                if (!met.isEmpty()) goals.emplace(e, std::move(met));
            }
            ++backPropagationCounts().restarts;
            setProperty({keys::ZUBAMOVETARGETS, given});
            stateSet->restartGoals(*waiting, metGoals, true);
            explore(false);
            MoveTargets* cleared = nullptr;
            setProperty({keys::ZUBAMOVETARGETS, cleared});
            if (stopped) return false;
            u = won();
            bool shrank = false;
            for (auto& [e, part] : y) {
                dbm::fed_t next = part;
                next &= partOf(u, e);
                if (!part.isSubsetOf(next)) {
                    part = std::move(next);
                    shrank = true;
                }
            }
            if (!shrank) break;
        }
        if (within(u, x)) return true;
        for (auto& [e, part] : u) x[e] |= part;
    }
}

bool ZubaBuchiFilter::solveWithoutUntimedMoves(const std::unordered_map<const ZubaStateSet::entry_t*, dbm::fed_t>& goals)
{
    // The game again, with the controller's moves on cycles that may take no
    // time taken out, or kept only where a clock they reset has reached 1
    // (movesBreakingUntimedCycles): once every cycle left through a move of
    // the controller's takes a time unit, every play that follows the
    // strategy and moves infinitely often in the controller's name lets time
    // diverge, and the rounds of solve apply: a goal is kept where the next
    // visit is forced with time passing, or the opponent moving, on the way.
    // The controller has fewer moves and the opponent the same, so a
    // strategy won so wins the game itself.
    //
    // Only the cycles the strategy closes matter: a move on a cycle of the
    // graph that the strategy never goes round (a way back it does not take,
    // a loop beside waiting for ever) is harmless. So the moves are first
    // taken out only where the strategy of a pass closes a cycle that may
    // take no time, for its whole discrete state (the strategy chooses by
    // discrete state and valuation), and the game is played again, until the
    // strategy closes none; each pass takes out more, so this ends, and a
    // few passes are allowed before the moves on every such cycle of the
    // graph go at once. A game won only with such loops (some are: one that
    // must wait a unit between moves it makes in no time, having no clock to
    // tell when, is won by no strategy over the model's states) keeps the
    // strategy of the pass that follows.
    //
    // Which move of such a cycle to take out is a guess: the one into a
    // goal (the goal is then met some other way, or held), else the one out
    // of it (the goal is then held, or left some other way).
    constexpr int strategyPasses = 4;
    ChosenMoves chosen;
    ChosenMoves* given = &chosen;
    setProperty({keys::ZUBACHOSENMOVES, given});
    Played played = Played::lost;
    for (const GoalMoves first : {GoalMoves::entering, GoalMoves::leaving}) {
        BarredMoves barred;
        for (int pass = 0; pass < strategyPasses; ++pass) {
            played = playWithout(goals, barred, &chosen);
            if (played != Played::won) break;
            const BarredMoves closed = movesBreakingUntimedCycles(*stateSet, *system, &chosen, first);
            if (closed.edges.empty() && closed.timedBy.empty()) break;
            played = Played::lost;
            if (!widen(barred, closed)) break;
        }
        if (played != Played::lost) break;
    }
    given = nullptr;
    setProperty({keys::ZUBACHOSENMOVES, given});
    if (played == Played::won) return true;
    if (played == Played::stopped) return false;
    BarredMoves everyCycle = movesBreakingUntimedCycles(*stateSet, *system);
    return playWithout(goals, everyCycle, nullptr) == Played::won;
}

ZubaBuchiFilter::Played ZubaBuchiFilter::playWithout(
    std::unordered_map<const ZubaStateSet::entry_t*, dbm::fed_t> goals, BarredMoves& barred, ChosenMoves* chosen)
{
    const dbm::fed_t none(stateSet->win(stateSet->initial).getDimension());
    const ZubaStateSet::KeptGoals parts = [&](const ZubaStateSet::entry_t* e) -> const dbm::fed_t& {
        const auto at = goals.find(e);
        return at == goals.end() ? none : at->second;
    };
    BarredMoves* given = &barred;
    setProperty({keys::ZUBABARREDMOVES, given});
    Played played = Played::lost;
    while (true) {
        ++backPropagationCounts().restarts;
        strategy->clearAll();
        if (chosen != nullptr) chosen->regions.clear();
        stateSet->restartGoals(*waiting, parts, true);
        explore(false);
        if (stopped) {
            played = Played::stopped;
            break;
        }
        if (!stateSet->win(stateSet->initial).hasZero()) break;
        progress.compute(*stateSet, *system, &barred);
        bool changed = false;
        for (auto& [e, goal] : goals) {
            dbm::fed_t next = goal;
            next &= stateSet->win(const_cast<ZubaStateSet::entry_t*>(e));
            next &= progress.of(e);
            if (!goal.isSubsetOf(next)) {
                goal = std::move(next);
                changed = true;
            }
        }
        if (!changed) {
            played = Played::won;
            break;
        }
    }
    given = nullptr;
    setProperty({keys::ZUBABARREDMOVES, given});
    return played;
}

bool ZubaBuchiFilter::widen(BarredMoves& barred, const BarredMoves& more)
{
    // What the strategy chose of a discrete state goes for the whole of it:
    // every edge of that discrete state and transition.
    std::unordered_map<ChosenMoves::Key, uint32_t, ChosenMoves::KeyHash> timed;
    std::unordered_set<ChosenMoves::Key, ChosenMoves::KeyHash> out;
    for (const ZubaStateSet::edge_t* edge : more.edges) out.insert(ChosenMoves::keyOf(*edge->source, edge->transition));
    for (const auto& [edge, clock] : more.timedBy)
        timed.emplace(ChosenMoves::keyOf(*edge->source, edge->transition), clock);
    bool changed = false;
    forEachEntry(*stateSet, [&](ZubaStateSet::entry_t* e) {
        for (const ZubaStateSet::edge_t* edge = e->outgoing; edge != nullptr; edge = edge->nextOutgoing) {
            const ChosenMoves::Key key = ChosenMoves::keyOf(*e, edge->transition);
            if (out.count(key) != 0 && barred.edges.insert(edge).second) changed = true;
            const auto clock = timed.find(key);
            if (clock != timed.end() && barred.timedBy.emplace(edge, clock->second).second) changed = true;
        }
    });
    return changed;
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
