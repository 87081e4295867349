/*
 * Turns the results of successor computation into a stored game graph and the waiting keys that
 * drive the solver. A successor is inserted, linked to its source and, when new, split into
 * winning, losing and open parts; open entries get forward keys, and decided parts send backward
 * keys to the sources that may gain from them. When an earlier graph is reused, the second stage
 * redoes the goal split on stored entries and walks their known edges instead of expanding them
 * again. Both stages share the entries' flags and federations in the state set, so parts must be
 * stored before the code that asks sources reads them.
 */
#include "games/forward_stages.h"

#include "driver/jobs/verification_job.h"
#include "games/game_keys.h"
#include "games/pipeline_stages.h"
#include "games/strategy.h"
#include "runtime/expression.h"
#include "runtime/symbolic_contexts.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "zones/pointer_hash_set.h"

namespace zuba {

namespace {

using Entry = ZubaStateSet::entry_t;

void putKey(pipeline::Sink<waitingkey_t>* sink, Entry* entry, Direction direction)
{
    // The sink receives the address of a local, so the key exists only for the duration of the
    // put.
    waitingkey_t key;
    key.state = entry;
    key.direction = direction;
    sink->put(&key);
}

/// f ∪= g, then the merge step over the appended part.
void unite(dbm::fed_t& f, const dbm::fed_t& g)
{
    if (g.isEmpty()) return;
    // The copy is what appendFrom works on, since g is const. The old size marks where the
    // appended DBMs begin: with 3 in f and 2 in g, the merge step is told to start at index 3.
    dbm::fed_t copy = g;
    const size_t before = f.size();
    f.appendFrom(copy);
    f.setMutable();
    dbm::ifed_t::mergeConvex(f.ifedPtr(), f.getDimension(), before, 0);
}

/// W goes to the entry's goal (Büchi) or its winning part; L to its losing part.
void keepGoals(ZubaStateSet& set, Entry* entry, const dbm::fed_t& w, const dbm::fed_t& l, bool buchi,
               PointerHashSet* goalCounter)
{
    // Kept for the whole game, and mostly equal to zones of other entries:
    // their matrices are shared.
    const auto keep = [](dbm::fed_t& part, const dbm::fed_t& g) {
        if (g.isEmpty()) return;
        unite(part, g);
        part.intern();
    };
    if (buchi) {
        keep(set.goal(entry), w);
        // Tests the stored goal rather than w, so an entry that already holds a goal part is
        // counted even when w is empty.
        if (goalCounter != nullptr && !set.goal(entry).isEmpty()) goalCounter->insert(entry);
    } else {
        keep(set.win(entry), w);
    }
    keep(set.lose(entry), l);
}

bool isOpen(const dbm::fed_t& zone, const dbm::fed_t& a, const dbm::fed_t& b)
{
    // Open means that some valuation of the zone lies in neither part. For a zone 0 <= x <= 10
    // with a as x >= 5 and b as x < 5 nothing is left, so the answer is false.
    dbm::fed_t rest = zone;
    rest -= a;
    rest -= b;
    return !rest.isEmpty();
}

void takeJob(const pipeline::Property& property, std::shared_ptr<Expression>& winExpr,
             std::shared_ptr<Expression>& loseExpr, bool always)
{
    // Without `always`, the job fills the conditions only while both are unset, so a condition
    // given on its own earlier stays. One given after the job replaces the job's.
    if (auto* given = property.as(pipeline::keys::JOB)) {
        if (always || (!winExpr && !loseExpr)) {
            const GameQuery& game = (*given)->recordOf<GameQuery>();
            loseExpr = game.losing;
            winExpr = game.goal;
        }
    }
}

}  // namespace

GoalParts evaluateGoals(SymbolicState& state, Expression* winExpr, Expression* loseExpr)
{
    GoalParts parts;
    parts.zone = state.zone;
    const dbm::cindex_t dim = parts.zone.getDimension();
    parts.win.setEmptyWithDimension(dim);
    parts.lose.setEmptyWithDimension(dim);
    auto part = [&](Expression* condition, dbm::fed_t& into) {
        if (condition == nullptr) return false;
        SymbolicEvalContext context(&state);
        // Evaluation narrows state.zone to where the condition holds, so a nonzero result still
        // has to be checked against an empty zone.
        const bool held = condition->evaluate(context) != 0 && !state.zone.isEmpty();
        if (held) into = state.zone;
        // Without this reset the losing condition would be evaluated only where the winning one
        // holds, and callers would go on with a narrowed zone.
        state.zone = parts.zone;
        return held;
    };
    parts.winHeld = part(winExpr, parts.win);
    parts.loseHeld = part(loseExpr, parts.lose);
    return parts;
}

void settleOverlap(dbm::fed_t& win, dbm::fed_t& lose, bool buchi)
{
    // With a zone 0 <= x <= 10, win x >= 5 and lose x <= 7, an until game keeps win and cuts lose
    // to x < 5. A Büchi game keeps lose and cuts win to x > 7. Either way the parts are disjoint
    // afterwards.
    if (buchi) win -= lose;
    else lose -= win;
}

void ZubaForwardFilter::setProperty(const pipeline::Property& property)
{
    if (auto* given = property.as(keys::ZUBASTATESET)) stateSet = *given;
    else if (auto* given = property.as(pipeline::keys::SYSTEM)) system = *given;
    else if (auto* given = property.as(keys::STORESTRATEGY)) strategy = *given;
    else if (auto* given = property.as(keys::ZUBAWIN)) winExpr = (*given)->shared_from_this();
    else if (auto* given = property.as(keys::ZUBALOSE)) loseExpr = (*given)->shared_from_this();
    else if (auto* given = property.as(keys::ZUBABUCHI)) buchi = *given;
    else if (auto* given = property.as(keys::ZUBAGOALCOUNTER)) goalCounter = *given;
    else takeJob(property, winExpr, loseExpr, false);
}

ZubaStateSet::entry_t* ZubaForwardFilter::followAbsorbedSource()
{
    Entry* source = sourceCell != nullptr ? *sourceCell : nullptr;
    // Must run after the insert and before addEdge: a source without STORED was taken over by that
    // insert, and an edge attached to it would miss the entry that replaced it.
    if (source != nullptr && !source->has(ZubaStateSet::STORED)) {
        // The new entry absorbed the source: it becomes the source.
        *sourceCell = entry;
        source = entry;
    }
    return source;
}

ZubaForwardFilter::Outcome ZubaForwardFilter::classifyNew(SymbolicState& s)
{
    // Sorts a new entry into three cases: wholly losing, wholly covered by both parts (not in
    // Büchi games), or open. The first two decide it and ask for release; only the open case puts
    // a forward key.
    Outcome outcome;
    GoalParts g = evaluateGoals(s, winExpr.get(), loseExpr.get());
    settleOverlap(g.win, g.lose, buchi);
    if (g.loseHeld) {
        entry->flags |= ZubaStateSet::LOSE_GOAL;
        stateSet->loseReached = true;
        outcome.markChanged = propagateLose;
    }
    dbm::fed_t empty(g.zone.getDimension());
    if (!isOpen(g.zone, g.lose, empty)) {
        decide();
        g.win.setEmptyWithDimension(g.zone.getDimension());
        // A Büchi entry covered by goal and losing parts still needs its successors, because its
        // goal has to be met again. It therefore takes the open branch.
        outcome.release = true;
    } else if (!buchi && !isOpen(g.zone, g.lose, g.win)) {
        decide();
        if (!g.win.isEmpty()) {
            markWinGoal();
            outcome.markChanged = outcome.markChanged || propagateWin;
        }
        outcome.release = true;
    } else {
        outcome.markChanged = queueOpen(g, outcome.markChanged);
        // Built here rather than by putKey because this key also carries the state's user words.
        waitingkey_t key;
        key.state = entry;
        key.direction = Direction::forward;
        key.payload = s.userWords;
        sink->put(&key);
    }
    // A goal of a Büchi game is not won by waiting in it: it must be
    // met again, which back-propagation records.
    if (!buchi && !g.win.isEmpty() && strategy != nullptr) {
        dbm::fed_t given = g.win;  // the strategy takes it
        strategy->addMove(entry->locations, entry->integers, entry->hash, given, 0, true);
        strategy->noteWins(entry->locations, entry->integers, entry->hash, g.win, Strategy::WonPart::alsoWaiting);
    }
    // put asks the source right after this call and reads the entry's stored parts, so they must
    // be in the set by the time this returns.
    keepGoals(*stateSet, entry, g.win, g.lose, buchi, goalCounter);
    return outcome;
}

void ZubaForwardFilter::decide()
{
    // REVISIT is dropped together with setting DECIDED, so a decided entry does not keep a request
    // to be looked at again.
    entry->flags = (entry->flags & ~ZubaStateSet::REVISIT) | ZubaStateSet::DECIDED;
}

void ZubaForwardFilter::markWinGoal()
{
    entry->flags |= ZubaStateSet::WIN_GOAL;
    stateSet->winReached = true;
}

bool ZubaForwardFilter::queueOpen(const GoalParts& g, bool markChanged)
{
    // A winning part is handled first and, when wins are propagated, settles the matter: one
    // backward key covers the losing part as well.
    if (!g.win.isEmpty()) {
        markWinGoal();
        if (propagateWin) {
            if (stateSet->queueBackward(entry, true)) putKey(sink, entry, Direction::backward);
            entry->flags |= ZubaStateSet::CHANGED;
            return true;
        }
    }
    if (markChanged) {
        // The losing condition may have held only where the goal also holds. Then lose is empty
        // after settleOverlap and the entry gets no backward key, yet the source is still marked.
        if (!g.lose.isEmpty() && stateSet->queueBackward(entry, true)) putKey(sink, entry, Direction::backward);
        entry->flags |= ZubaStateSet::CHANGED;
        return true;
    }
    // A new entry can already have outgoing edges: if it absorbed its source, put has just linked
    // it to itself.
    if (entry->outgoing != nullptr) entry->flags |= ZubaStateSet::CHANGED;
    return false;
}

void ZubaForwardFilter::queueSourcesOfAbsorbed()
{
    // Each source was last judged against one absorbed entry's federations;
    // the new entry holds their union, which may win or lose more of the
    // source's zone. Its own evaluation may find nothing new and then asks
    // nobody, so the sources are asked here.
    const bool winning = !stateSet->win(entry).isEmpty();
    const bool losing = !stateSet->lose(entry).isEmpty();
    if (!(propagateWin && winning) && !(propagateLose && losing)) return;
    for (ZubaStateSet::edge_t* in = entry->incoming; in != nullptr; in = in->nextIncoming) {
        Entry* p = in->source;
        // Unexplored sources are left for their own later handling, and decided ones have nothing
        // more to gain except in a Büchi game, where DECIDED does not exempt them.
        if (p == entry || p->has(ZubaStateSet::UNEXPLORED) || (p->has(ZubaStateSet::DECIDED) && !buchi)) continue;
        if (stateSet->queueBackward(p, true)) putKey(sink, p, Direction::backward);
    }
}

void ZubaForwardFilter::queueSourceWhenDecidedPart(bool markChanged, const dbm::fed_t& reached)
{
    Entry* holder = sourceCell != nullptr ? *sourceCell : nullptr;
    if (holder == nullptr) return;
    bool winning = entry->has(ZubaStateSet::WIN_GOAL) || !stateSet->win(entry).isEmpty();
    bool losing = entry->has(ZubaStateSet::LOSE_GOAL) || !stateSet->lose(entry).isEmpty();
    if (holder != entry) {
        // The source reads the entry's parts only where its move lands, and
        // every such valuation lies in the successor's zone: a part the zone
        // misses cannot change the source. (A source the entry absorbed
        // holds more than the zone came from, and is always asked.)
        winning = stateSet->win(entry).intersects(reached) ||
                  (buchi && entry->has(ZubaStateSet::WIN_GOAL) && stateSet->goal(entry).intersects(reached));
        losing = stateSet->lose(entry).intersects(reached);
    }
    // queueBackward decides whether a key is needed, so its call stands last: it must not touch
    // the holder when no propagated part concerns it.
    if (((propagateWin && winning) || (propagateLose && losing)) && stateSet->queueBackward(holder, markChanged))
        putKey(sink, holder, Direction::backward);
}

bool ZubaForwardFilter::put(Successor* successor)
{
    if (successor == nullptr) return true;  // the flush after a source's successors
    SymbolicState* s = successor->state;
    Outcome outcome;
    try {
        bool explore = false;
        // A Büchi game measures the time since a goal was counted on the
        // time clock, which no guard reads: its zones leave it free.
        if (buchi && system != nullptr && s->zone.getDimension() > static_cast<dbm::cindex_t>(system->timeClock))
            s->zone.freeClock(static_cast<dbm::cindex_t>(system->timeClock));
        const bool isNew = stateSet->insert(*s, entry, explore);
        Entry* source = followAbsorbedSource();
        if (isNew && entry->has(ZubaStateSet::BACKWARD_QUEUED) && !entry->has(ZubaStateSet::UNEXPLORED))
            putKey(sink, entry, Direction::backward);  // inherited from an absorbed entry
        if (isNew && stateSet->lastInsertAbsorbed) queueSourcesOfAbsorbed();
        // Edges are added for known entries too, since later changes reach this source through
        // them. A null source, as with no entry being expanded, gets no edge.
        if (source != nullptr) stateSet->addEdge(source, entry, Transition::intern(successor->transition.data()));
        if (isNew) outcome = classifyNew(*s);
        // Relies on evaluateGoals having put the full zone back; a narrowed one could miss a part
        // the move reaches.
        queueSourceWhenDecidedPart(outcome.markChanged, s->zone);
    } catch (...) {
        SymbolicState::recycle(s);
        throw;
    }
    SymbolicState::recycle(s);
    // Comes last because the steps above still read the entry's flags and parts.
    if (outcome.release) stateSet->releaseForward(entry);
    return true;
}

void ZubaReuseForwardFilter::setProperty(const pipeline::Property& property)
{
    if (auto* given = property.as(keys::ZUBASTATESET)) stateSet = *given;
    else if (auto* given = property.as(pipeline::keys::SYSTEM)) system = *given;
    else if (auto* given = property.as(keys::ZUBABUCHI)) buchi = *given;
    else if (auto* given = property.as(keys::ZUBAGOALCOUNTER)) goalCounter = *given;
    else takeJob(property, winExpr, loseExpr, true);
}

bool ZubaReuseForwardFilter::put(waitingkey_t* key)
{
    Entry* e = static_cast<Entry*>(const_cast<void*>(key->state));
    if (!e->has(ZubaStateSet::UNEXPLORED)) return keyToState.put(key);
    // Cleared before anything else, so an edge leading back to this entry does not queue it again
    // below, and a later key for it passes on to keyToState.
    e->flags &= ~ZubaStateSet::UNEXPLORED;

    SymbolicState* s = SymbolicState::create(system);
    GoalParts g;
    try {
        stateSet->load(e, *s);
        g = evaluateGoals(*s, winExpr.get(), loseExpr.get());
    } catch (...) {
        SymbolicState::recycle(s);
        throw;
    }
    // The state served only to evaluate the goals; g holds its own federations, so it can go back
    // to the pool here.
    SymbolicState::recycle(s);
    if (g.winHeld) {
        e->flags |= ZubaStateSet::WIN_GOAL;
        stateSet->winReached = true;
    }
    if (g.loseHeld) {
        e->flags |= ZubaStateSet::LOSE_GOAL;
        stateSet->loseReached = true;
    }
    settleOverlap(g.win, g.lose, buchi);

    bool fresh = false;
    // A fully covered entry needs no successors: its unexplored targets are not queued from here,
    // though another entry may still reach them.
    if (!buchi && !isOpen(g.zone, g.win, g.lose)) {
        e->flags = (e->flags & ~ZubaStateSet::REVISIT) | ZubaStateSet::DECIDED;
    } else {
        if ((propagateWin && !g.win.isEmpty()) || (propagateLose && !g.lose.isEmpty())) {
            if (stateSet->queueBackward(e, false)) putKey(sink, e, Direction::backward);
        }
        // With no stored edges there is nothing to replay, so the key goes on to keyToState at the
        // end for ordinary expansion.
        if (e->outgoing == nullptr) {
            fresh = true;
        } else {
            for (ZubaStateSet::edge_t* out = e->outgoing; out != nullptr; out = out->nextOutgoing) {
                Entry* t = out->target;
                // Targets already handled in this run have lost UNEXPLORED and are skipped, which
                // keeps cycles from being walked endlessly.
                if (t->has(ZubaStateSet::UNEXPLORED) && stateSet->queueForward(t)) {
                    t->flags |= ZubaStateSet::CHANGED;
                    putKey(sink, t, Direction::forward);
                }
            }
        }
    }
    // Must precede the check below, which reads the stored win and lose parts.
    keepGoals(*stateSet, e, g.win, g.lose, buchi, goalCounter);
    // The WIN_GOAL flag is tested as well because a Büchi goal is stored under goal and leaves win
    // untouched.
    if ((propagateWin && (e->has(ZubaStateSet::WIN_GOAL) || !stateSet->win(e).isEmpty())) ||
        (propagateLose && !stateSet->lose(e).isEmpty())) {
        for (ZubaStateSet::edge_t* in = e->incoming; in != nullptr; in = in->nextIncoming) {
            Entry* p = in->source;
            if (!p->has(ZubaStateSet::DECIDED) && stateSet->queueBackward(p, true))
                putKey(sink, p, Direction::backward);
        }
    }
    // Passed on last, once the entry's flags and parts are complete.
    if (fresh) return keyToState.put(key);
    return true;
}

}  // namespace zuba
