// Operations of the game state set that serve a whole query: reset for a new
// query, goal re-initialisation, Büchi rounds, time restriction and the
// preparation of the federations before a strategy is read.

#include <vector>

#include "games/forward_stages.h"
#include "games/storage_state_set.h"
#include "games/waiting_lists.h"
#include "games/game_keys.h"
#include "runtime/expression.h"
#include "runtime/symbolic_contexts.h"
#include "zones/pointer_hash_set.h"

namespace zuba {

namespace {

using Entry = ZubaStateSet::entry_t;

/// A pooled state for evaluating goal conditions on entries: each evaluation
/// starts from the loaded zone and leaves the part where the condition holds.
class GoalEvaluator {
public:
    explicit GoalEvaluator(ZubaStorageStateSet& set) : set(set), state(SymbolicState::create(set.getSystem())) {}
    ~GoalEvaluator() { SymbolicState::recycle(state); }
    GoalEvaluator(const GoalEvaluator&) = delete;
    GoalEvaluator& operator=(const GoalEvaluator&) = delete;

    void load(Entry* entry)
    {
        set.load(entry, *state);
        whole = state->zone;
    }
    /// Sets the zone the next evaluation starts from.
    void setZone(const dbm::fed_t& zone) { whole = zone; }
    /// The condition holds somewhere; part() is where.
    bool holds(Expression& condition)
    {
        state->zone = whole;
        SymbolicEvalContext context(state);
        if (condition.evaluate(context) != 0 && !state->zone.isEmpty()) return true;
        state->zone.setEmptyWithDimension(whole.getDimension());
        return false;
    }
    const dbm::fed_t& part() const { return state->zone; }
    SymbolicState& loaded() { return *state; }
    const dbm::fed_t& zone() const { return whole; }

private:
    ZubaStorageStateSet& set;
    SymbolicState* state;
    dbm::fed_t whole;
};

/// Calls f on every entry of the table; f may take the entry out of the table.
template <typename F>
void forEachEntry(ChainedHashTable& table, F f)
{
    for (uint64_t b = 0; b < table.getBucketCount(); ++b) {
        ChainedHashNode* node = table.bucket(b);
        while (node != nullptr) {
            ChainedHashNode* following = node->next;
            f(static_cast<Entry*>(node));
            node = following;
        }
    }
}

void putBackward(pipeline::Sink<waitingkey_t>& sink, Entry* entry)
{
    waitingkey_t key;
    key.state = entry;
    key.direction = Direction::backward;
    sink.put(&key);
}

/// Queues the entry backward (CHANGED, and a key unless one is waiting).
void queueEntry(pipeline::Sink<waitingkey_t>& sink, Entry* entry)
{
    if (!entry->has(ZubaStateSet::STORED)) return;
    entry->flags |= ZubaStateSet::CHANGED;
    if (entry->has(ZubaStateSet::BACKWARD_QUEUED)) return;
    entry->flags |= ZubaStateSet::BACKWARD_QUEUED | ZubaStateSet::HELD;
    putBackward(sink, entry);
}

/// Queues every undecided stored predecessor; a queued one still gets CHANGED.
void queuePredecessors(pipeline::Sink<waitingkey_t>& sink, Entry* entry)
{
    for (ZubaStateSet::edge_t* edge = entry->incoming; edge != nullptr; edge = edge->nextIncoming) {
        Entry* s = edge->source;
        if (!s->has(ZubaStateSet::STORED) || s->has(ZubaStateSet::DECIDED)) continue;
        s->flags |= ZubaStateSet::CHANGED;
        if (s->has(ZubaStateSet::BACKWARD_QUEUED)) continue;
        s->flags |= ZubaStateSet::BACKWARD_QUEUED | ZubaStateSet::HELD;
        putBackward(sink, s);
    }
}

/// Queues stored predecessors without a backward key, without CHANGED.
void queueWaitingPredecessors(pipeline::Sink<waitingkey_t>& sink, Entry* entry)
{
    for (ZubaStateSet::edge_t* edge = entry->incoming; edge != nullptr; edge = edge->nextIncoming) {
        Entry* s = edge->source;
        if (!s->has(ZubaStateSet::STORED) || s->has(ZubaStateSet::BACKWARD_QUEUED)) continue;
        s->flags |= ZubaStateSet::BACKWARD_QUEUED | ZubaStateSet::HELD;
        putBackward(sink, s);
    }
}

}  // namespace

void ZubaStorageStateSet::reset()
{
    forEachEntry(table, [this](Entry* e) {
        e->flags = STORED | UNEXPLORED;
        e->win = empty;
        e->lose = empty;
        e->goal = empty;
    });
    winReached = false;
    loseReached = false;
}

void ZubaStorageStateSet::reinitialiseGoals(pipeline::Sink<waitingkey_t>& sink, bool requeueWin, Expression& winExpr,
                                            bool requeueLose, Expression& loseExpr)
{
    forEachEntry(table, [this](Entry* e) {
        e->win = empty;
        e->lose = empty;
        e->goal = empty;
        e->flags &= WIN_GOAL | LOSE_GOAL | STORED;
    });
    GoalEvaluator evaluator(*this);
    forEachEntry(table, [&](Entry* e) {
        if (!e->has(WIN_GOAL | LOSE_GOAL)) return;
        evaluator.load(e);
        bool request = false;
        if (e->has(LOSE_GOAL)) {
            evaluator.holds(loseExpr);
            e->lose = evaluator.part();
            request = requeueLose;
        }
        if (e->has(WIN_GOAL)) {
            evaluator.holds(winExpr);
            e->win = evaluator.part();
            request = request || requeueWin;
        }
        settleOverlap(e->win, e->lose, buchi);
        if (buchi && e->has(WIN_GOAL)) e->goal = e->win;
        dbm::fed_t rest = evaluator.zone();
        rest -= e->win;
        rest -= e->lose;
        if (rest.isEmpty()) {
            e->flags |= DECIDED;
            if (request) queuePredecessors(sink, e);
        } else if (request) {
            queueEntry(sink, e);
            queuePredecessors(sink, e);
        }
    });
}

bool ZubaStorageStateSet::metByWaiting(entry_t* entry)
{
    dbm::fed_t outside(loadZone(entry));
    if (outside.isUnbounded()) return true;
    outside -= entry->goal;
    return !outside.isEmpty();
}

bool ZubaStorageStateSet::nextBuchiRound(bool requeueLoseGoals, WaitingList& waitingList, const KeptGoals& kept)
{
    // The goals shrink to the part from which the controller can force a
    // return into them (with time passing or the opponent moving on the way,
    // as `kept` tells); a new round must run whenever some goal part shrank,
    // whatever keys that left: a round without keys wins nowhere, which is
    // the answer then. Whether a part shrank is tested on its own, not only
    // where a predecessor still needed a key (a predecessor shared with
    // another goal entry already has one).
    bool changed = false;
    forEachEntry(table, [&](Entry* e) {
        if (e->has(WIN_GOAL)) {
            const dbm::fed_t& keep = kept(e);
            if (!e->goal.isSubsetOf(keep) || !e->goal.isSubsetOf(e->win)) {
                e->goal &= keep;
                e->goal &= e->win;
                changed = true;
            }
            if (e->goal.isEmpty()) {
                e->flags &= ~WIN_GOAL;
                if (goalCounter != nullptr) goalCounter->erase(e);
                return;
            }
            // The goal entry itself too where its goal part can be met by
            // waiting: entered from the rest of its zone, or held for ever.
            if (e->has(STORED) && !e->has(BACKWARD_QUEUED) && metByWaiting(e)) {
                e->flags |= BACKWARD_QUEUED | HELD;
                putBackward(waitingList, e);
            }
            for (edge_t* edge = e->incoming; edge != nullptr; edge = edge->nextIncoming) {
                Entry* s = edge->source;
                if (!s->has(STORED) || s->has(BACKWARD_QUEUED)) continue;
                s->flags |= BACKWARD_QUEUED | HELD;
                putBackward(waitingList, s);
            }
        } else if (requeueLoseGoals && e->has(STORED) && e->has(LOSE_GOAL) && !e->has(BACKWARD_QUEUED)) {
            e->flags |= BACKWARD_QUEUED | HELD;
            putBackward(waitingList, e);
        }
    });
    if (!changed) {
        waitingList.discardBackward();
        return false;
    }
    if (winCounter != nullptr) winCounter->clear();
    forEachEntry(table, [this](Entry* e) {
        e->win = empty;
        e->flags &= HELD | FORWARD_QUEUED | BACKWARD_QUEUED | WIN_GOAL | LOSE_GOAL | STORED;
    });
    return true;
}

void ZubaStorageStateSet::restartGoals(WaitingList& waitingList, const KeptGoals& goals, bool clearWins)
{
    if (clearWins && winCounter != nullptr) winCounter->clear();
    forEachEntry(table, [&](Entry* e) {
        if (e->has(WIN_GOAL)) e->goal = goals(e);
        if (clearWins) {
            e->win = empty;
            e->flags &= HELD | FORWARD_QUEUED | BACKWARD_QUEUED | WIN_GOAL | LOSE_GOAL | STORED;
        }
        if (e->has(STORED) && !e->has(BACKWARD_QUEUED)) {
            e->flags |= BACKWARD_QUEUED | HELD;
            putBackward(waitingList, e);
        }
    });
}

void ZubaStorageStateSet::dropEdges(entry_t* entry)
{
    while (edge_t* edge = entry->incoming) {
        entry->incoming = edge->nextIncoming;
        --entry->incomingCount;
        unlinkOutgoing(edge);
        freeEdge(edge);
    }
    while (edge_t* edge = entry->outgoing) {
        entry->outgoing = edge->nextOutgoing;
        --entry->outgoingCount;
        unlinkIncoming(edge);
        freeEdge(edge);
    }
}

std::unique_ptr<SingleWaitingList> ZubaStorageStateSet::restrict(int clock, int bound, Expression& offsetExpr,
                                                                 Expression& winExpr, Expression& loseExpr)
{
    auto result = std::make_unique<SingleWaitingList>(true);
    ZubaStateSet* self = this;
    result->setProperty(pipeline::Property(keys::ZUBASTATESET, self));
    GoalEvaluator evaluator(*this);
    forEachEntry(table, [&](Entry* e) {
        if (!e->has(STORED)) return;
        evaluator.load(e);
        SymbolicState& state = evaluator.loaded();
        SymbolicEvalContext context(&state);
        const int32_t offset = offsetExpr.evaluate(context);
        dbm::fed_t restricted = evaluator.zone();
        if (!restricted.constrain(static_cast<dbm::cindex_t>(clock), 0, ((bound - offset) << 1) | 1)) {
            dropEdges(e);
            if (e != initial) removeFromTable(e);
            return;
        }
        storeZone(e, restricted);
        e->flags &= ~DECIDED;
        if (!e->has(WIN_GOAL | LOSE_GOAL)) {
            e->win = empty;
            e->lose = empty;
            return;
        }
        e->flags &= ~(DECIDED | WIN_GOAL | LOSE_GOAL);
        evaluator.setZone(restricted);
        const bool winning = evaluator.holds(winExpr);
        if (winning) {
            e->flags |= WIN_GOAL;
            e->win = evaluator.part();
        }
        const bool losing = evaluator.holds(loseExpr);
        if (losing) {
            e->flags |= LOSE_GOAL;
            e->lose = evaluator.part();
        }
        settleOverlap(e->win, e->lose, false);
        if (winning || losing) {
            queueEntry(*result, e);
            queueWaitingPredecessors(*result, e);
        }
    });
    forEachEntry(table, [this](Entry* e) {
        if (e->has(STORED) && e->incoming == nullptr && e->outgoing == nullptr && e != initial) removeFromTable(e);
    });
    return result;
}

void ZubaStorageStateSet::prepare(bool)
{
    std::vector<Entry*> same;
    for (uint64_t b = 0; b < table.getBucketCount(); ++b) {
        Entry* head = static_cast<Entry*>(table.bucket(b));
        for (Entry* p = head; p != nullptr; p = p->nextInChain()) {
            if (p->has(MARK)) continue;
            same.clear();
            for (Entry* q = p->nextInChain(); q != nullptr; q = q->nextInChain()) {
                if (q->locations != p->locations || q->integers != p->integers) continue;
                p->win |= q->win;
                p->lose |= q->lose;
                p->goal |= q->goal;
                same.push_back(q);
            }
            if (same.empty()) continue;
            same.push_back(p);
            for (Entry* q : same) {
                if (q != p) {
                    q->win = p->win;
                    q->lose = p->lose;
                    q->goal = p->goal;
                }
            }
            for (Entry* q : same) {
                q->flags |= MARK;
                const dbm::dbm_t zone = loadZone(q);
                q->win &= zone;
                q->lose &= zone;
                q->goal &= zone;
            }
        }
        for (Entry* p = head; p != nullptr; p = p->nextInChain()) p->flags &= ~MARK;
    }
}

}  // namespace zuba
