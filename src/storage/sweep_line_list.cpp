/*
 * Keeps states in levels by progress and hands out the waiting ones along a sweep line; colours of
 * a shared state set mark which entries a level holds. put finds the state's level, relates its
 * zone to the entries there, stores what is new and queues a reference. get pops references from
 * the sweep's level onwards, and getState and update then work on the one handed out. Deleting an
 * entry means recolouring it to 0; its reference may still be queued, so takeNext skips it later.
 * State set and order kind must be given before start, which makes the first level.
 */
#include "storage/sweep_line_list.h"

#include <algorithm>
#include <ostream>

#include "pipeline/property_keys.h"
#include "runtime/errors.h"
#include "runtime/symbolic_contexts.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "storage/list_steps.h"

namespace storage {

namespace keys = pipeline::keys;

// ------------------------------------------------------- progress measures

ProgressExpression::ProgressExpression(std::shared_ptr<Expression> guard, std::shared_ptr<Expression> measure)
    : guard(std::move(guard)), measure(std::move(measure))
{
}

void ProgressExpression::accept(ExpressionVisitor& visitor)
{
    guard->accept(visitor);
    measure->accept(visitor);
}

int32_t ProgressExpression::evaluate(EvaluationContext& context)
{
    // A false guard skips the measure altogether, so a measure that is only meaningful under its
    // guard is not evaluated outside it.
    if (guard->evaluate(context) == 0) return lowestProgress;
    return measure->evaluate(context);
}

std::ostream& ProgressExpression::print(std::ostream& out) const
{
    out << "Progress(";
    guard->print(out);
    out << ", ";
    measure->print(out);
    return out << ")";
}

// ------------------------------------------------------------- the list

namespace {

// Componentwise a >= b, a partial order: for {1,0} and {0,1} it is false both ways, so a false
// result does not mean a < b. Two empty vectors compare true, which puts every state into one
// level when there are no measures. b must not be shorter than a.
bool atLeast(const std::vector<int32_t>& a, const std::vector<int32_t>& b)
{
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] < b[i]) return false;
    return true;
}

}  // namespace

CSSSweepLinePassedWaitingList::~CSSSweepLinePassedWaitingList()
{
    // Needs css, which is still alive here because members are destroyed after this body.
    dropLevels();
    delete prototype;
}

void CSSSweepLinePassedWaitingList::requireConfigured() const
{
    if (!css || prototype == nullptr) throw Bug("Sweep-line list used before its state set and order were set");
}

void CSSSweepLinePassedWaitingList::setProperty(const pipeline::Property& property)
{
    // The prototype only serves to be cloned and clones start without function or randomising, so
    // both values are also remembered below for makeLevel.
    if (prototype != nullptr) prototype->setProperty(property);
    for (Level& l : levels) l.order->setProperty(property);
    if (auto* f = property.as(keys::PRIORITYFUNCTION)) {
        priority = *f;
    } else if (auto* on = property.as(keys::RANDOMISE)) {
        randomise = *on;
    } else if (auto* v = property.as(keys::SYSTEM)) {
        measures.clear();
        const System* system = *v;
        for (const auto& [guard, measure] : system->progressMeasures) {
            if (guard) {
                measures.push_back(std::make_shared<ProgressExpression>(guard, measure));
            } else {
                measures.push_back(measure);
            }
        }
    } else if (auto* given = property.as(keys::COLOR_STATE_SET)) {
        std::shared_ptr<CSS> set = *given;
        // The levels' colours belong to the old set: drop them there.
        if (set != css) dropLevels();
        css = std::move(set);
    } else if (auto* kind = property.as(keys::STATE_ORDER)) {
        delete prototype;
        prototype = makeStateOrder<void*>(*kind);
    } else if (auto* cost = property.as(keys::MINCOST)) {
        minCost = *cost;
    } else if (auto* f = property.as(keys::PRUNING)) {
        pruning = *f;
    } else if (auto* telemetry = property.as(keys::TELEMETRY)) {
        if (*telemetry != nullptr) registerListFigures(*this, **telemetry, {{1, "Size"}, {2, "Load"}});
    }
}

void CSSSweepLinePassedWaitingList::start()
{
    clear();
    for (Level& l : levels) l.order->start();
}

void CSSSweepLinePassedWaitingList::finish()
{
    clear();
    for (Level& l : levels) l.order->finish();
}

// Each reference popped from an order is settled once: by takeNext or dropLevel when popped there,
// otherwise by update, the next get or dropLevels while it is the current one.
void CSSSweepLinePassedWaitingList::settle(void* reference) { css->settleEntry(CSS::entryOf(reference), entryBytes); }

// Empties the level and frees its order but leaves the node in the list, so the caller must erase
// it.
void CSSSweepLinePassedWaitingList::dropLevel(Level& level)
{
    void* reference = nullptr;
    while (level.order->pop(reference)) settle(reference);
    css->recolor(level.colors, 0);
    delete level.order;
    level.order = nullptr;
}

void CSSSweepLinePassedWaitingList::dropLevels()
{
    // The handed-out reference has already left its order, so popping the levels would not reach
    // it.
    if (current != nullptr) {
        settle(current);
        current = nullptr;
    }
    for (Level& l : levels) dropLevel(l);
    levels.clear();
    sweep = levels.end();
}

// Makes an empty level for the scratch `vector` in front of `before`. The caller must have filled
// `vector` and chosen a place that keeps the progress order.
CSSSweepLinePassedWaitingList::LevelIt CSSSweepLinePassedWaitingList::makeLevel(LevelIt before)
{
    StateOrder<void*>* order = prototype->clone();
    order->setProperty({keys::PRIORITYFUNCTION, priority});
    order->setProperty({keys::RANDOMISE, randomise});
    Level level;
    level.vector = vector;
    level.order = order;
    try {
        level.transient = css->newColor(entryBytes);
        level.persistent = css->newColor(entryBytes);
        level.colors = {level.transient, level.persistent};
        LevelIt made = levels.insert(before, std::move(level));
        made->order->start();
        return made;
    } catch (...) {
        delete order;
        throw;
    }
}

void CSSSweepLinePassedWaitingList::clear()
{
    if (!css || prototype == nullptr) {
        dropLevels();
        minCost = noCost;
        return;
    }
    dropLevels();
    vector.assign(measures.size(), lowestProgress);
    sweep = makeLevel(levels.end());
    // Turns pruning off until a new cost bound arrives, since pruned() demands a bound below
    // noCost.
    minCost = noCost;
}

size_t CSSSweepLinePassedWaitingList::sweepLineIndex() const
{
    size_t i = 0;
    for (auto it = levels.begin(); it != levels.end() && it != LevelIt(sweep); ++it) ++i;
    return i;
}

void CSSSweepLinePassedWaitingList::progressOf(SymbolicState* state)
{
    vector.resize(measures.size());
    SymbolicEvalContext context(state);
    for (size_t i = 0; i < measures.size(); ++i) vector[i] = measures[i]->evaluate(context);
}

// Searches one side of the sweep line only: from it onwards when the vector is at least the
// sweep's, else before it. With levels {0}, {3}, {7} and the sweep at {3}, vector {5} gets a new
// level before {7}, and {1} gets one just before {3}, where only a later sweep reaches it.
CSSSweepLinePassedWaitingList::LevelIt CSSSweepLinePassedWaitingList::findLevel()
{
    LevelIt from = levels.begin();
    LevelIt to = levels.end();
    if (sweep != levels.end()) {
        if (atLeast(vector, sweep->vector)) {
            from = sweep;
        } else {
            to = sweep;
        }
    }
    // Stops at the first level that is at least the vector. Inserting there keeps smaller vectors
    // ahead of larger ones within the searched range.
    LevelIt it = from;
    while (it != to && !atLeast(it->vector, vector)) ++it;
    if (it != to && it->vector == vector) return it;
    return makeLevel(it);
}

// A value equal to the best cost is pruned too: with minCost 10, 10 is dropped and 9 is kept.
bool CSSSweepLinePassedWaitingList::pruned(SymbolicState* state) const
{
    return pruning != nullptr && minCost < noCost && pruning(state) >= minCost;
}

bool CSSSweepLinePassedWaitingList::absorb(Level& level, const CSS::Key& key, SymbolicState* state, bool hull,
                                           bool& persistent)
{
    const int32_t cost = state->cost();
    CSS::Iterator it = css->find(key, level.colors);
    while (it.current != nullptr) {
        CSS::Entry* e = it.current;
        // Moves on before e may be recoloured below, so the iterator does not rest on an entry
        // that has just left the searched colours.
        css->findNext(it);
        const CSS::Coverage coverage = css->relateAndEliminate(state->zone, cost, e);
        if (coverage == CSS::Coverage::covered) return false;
        if (coverage == CSS::Coverage::none && !hull) continue;
        // The replacement takes over the persistence of what it replaces; otherwise a state kept
        // for good would vanish with the level's transient ones.
        if (e->color() == level.persistent) persistent = true;
        // In hull mode an unrelated zone is merged instead of kept beside the new one: x in [0,2]
        // against a stored [1,3] grows to [0,3], and the stored entry goes.
        if (coverage == CSS::Coverage::none) css->hull(state->zone, e->reference());
        css->recolorEntry(e, 0);
    }
    return true;
}

void CSSSweepLinePassedWaitingList::storeZone(Level& level, const CSS::Key& key, const dbm::dbm_t& zone,
                                              uint32_t color, const SymbolicState* ordered)
{
    // The block holds the entry followed by the Payload, which is filled before the reference is
    // queued; getState reads it back.
    CSS::Entry* block = css->store(key, zone, color, entryBytes);
    auto* p = static_cast<Payload*>(block->reference());
    p->traceReference = key.state->storeIndex;
    p->storeMark = key.state->userTag;
    level.order->push(ordered, block->reference());
}

// Returns false when the state was pruned or covered, after recycling it; true means it was stored
// and passed on. A null successor is accepted and does nothing.
bool CSSSweepLinePassedWaitingList::put(Successor* successor)
{
    if (successor == nullptr) return true;
    SymbolicState* s = successor->state;
    try {
        requireConfigured();
        if (levels.empty()) throw Bug("Sweep-line list used before start");
        if (pruned(s)) {
            SymbolicState::recycle(s);
            return false;
        }
        progressOf(s);
        LevelIt level = findLevel();
        // Behind the sweep line, or once it has run off the end, the state must outlive the
        // current sweep. With the sweep at {5}, a state at {2} becomes persistent and one at {5}
        // or {8} transient.
        bool persistent = sweep == levels.end() || !atLeast(level->vector, sweep->vector);
        const CSS::Key key = css->makeKey(s);
        if (!absorb(*level, key, s, false, persistent)) {
            SymbolicState::recycle(s);
            return false;
        }
        const uint32_t color = persistent ? level->persistent : level->transient;
        s->zone.setMutable();
        storeEachZone(s, [&](const dbm::dbm_t& z, const SymbolicState* ordered) {
            storeZone(*level, key, z, color, ordered);
        });
    } catch (...) {
        SymbolicState::recycle(s);
        throw;
    }
    // Stands outside the try block, so an exception from further down the pipeline does not
    // recycle the state here.
    passOn(following, successor);
    return true;
}

bool CSSSweepLinePassedWaitingList::takeNext(SymbolicStateReference** out)
{
    while (sweep != levels.end()) {
        void* reference = nullptr;
        while (sweep->order->pop(reference)) {
            if (CSS::entryOf(reference)->color() != 0) {
                current = reference;
                *out = this;
                return true;
            }
            css->settleEntry(CSS::entryOf(reference), entryBytes);
        }
        // The level has nothing left waiting, so its transient entries go now, including those
        // that were explored but never removed by update.
        css->recolor({sweep->transient}, 0);
        // The first level stays even when empty, because put refuses a list without levels and
        // each new sweep starts there. Levels with persistent entries stay so that these still
        // cover later states.
        if (sweep == levels.begin() || css->counter(sweep->persistent) != 0) {
            ++sweep;
        } else {
            dropLevel(*sweep);
            sweep = levels.erase(sweep);
        }
    }
    return false;
}

bool CSSSweepLinePassedWaitingList::get(SymbolicStateReference** out)
{
    requireConfigured();
    if (current != nullptr) {
        // Handed out and never updated: it stays as it is stored.
        settle(current);
        current = nullptr;
    }
    if (takeNext(out)) return true;
    // The sweep ran off the end: start again at the first level to reach states queued behind it
    // meanwhile. If this pass finds nothing either, no state is waiting, and the sweep line stays
    // past the end.
    sweep = levels.begin();
    return takeNext(out);
}

void CSSSweepLinePassedWaitingList::getState(SymbolicState& state)
{
    if (current == nullptr) throw Bug("No state handed out");
    // A put after get may have dominated and deleted the entry in the meantime.
    if (CSS::entryOf(current)->color() == 0) throw Bug("The handed-out state has been deleted");
    css->load(current, state);
    const auto* p = static_cast<const Payload*>(current);
    state.storeIndex = p->traceReference;
    state.userTag = p->storeMark;
}

void CSSSweepLinePassedWaitingList::update(bool remove)
{
    if (current == nullptr) return;
    void* reference = current;
    current = nullptr;
    CSS::Entry* e = CSS::entryOf(reference);
    // Only a transient entry of the sweep's level is deleted; a persistent one keeps its colour,
    // and one already at 0 just needs settling.
    if (remove && sweep != levels.end() && e->color() == sweep->transient) css->recolorEntry(e, 0);
    settle(reference);
}

// Counts queued references, so entries deleted but not yet popped are included and the handed-out
// state is not.
unsigned long long CSSSweepLinePassedWaitingList::size()
{
    unsigned long long n = 0;
    for (Level& l : levels) n += l.order->size();
    return n;
}

uint32_t CSSSweepLinePassedWaitingList::value(int32_t id)
{
    switch (id) {
    case 1: {
        uint32_t n = 0;
        if (css)
            for (const Level& l : levels) n += css->counter(l.transient) + css->counter(l.persistent);
        return n;
    }
    case 2: return static_cast<uint32_t>(size());
    default: throw Bug("Unknown statistics ID");
    }
}

// ------------------------------------------------------------ convex hull

bool CHSweepLinePassedWaitingList::put(Successor* successor)
{
    if (successor == nullptr) return true;
    SymbolicState* s = successor->state;
    try {
        requireConfigured();
        if (levels.empty()) throw Bug("Sweep-line list used before start");
        if (pruned(s)) {
            SymbolicState::recycle(s);
            return false;
        }
        // Reduces the state to one zone before its progress is measured and before absorb, so a
        // single storeZone suffices and the order can be given the state itself.
        s->zone.convexHull();
        progressOf(s);
        LevelIt level = findLevel();
        bool persistent = sweep == levels.end() || !atLeast(level->vector, sweep->vector);
        const CSS::Key key = css->makeKey(s);
        if (!absorb(*level, key, s, true, persistent)) {
            SymbolicState::recycle(s);
            return false;
        }
        storeZone(*level, key, s->zone.const_dbmt(), persistent ? level->persistent : level->transient, s);
    } catch (...) {
        SymbolicState::recycle(s);
        throw;
    }
    passOn(following, successor);
    return true;
}

PassedWaitingList* makeCSSSweepLinePassedWaitingList() { return new CSSSweepLinePassedWaitingList; }
PassedWaitingList* makeCHSweepLinePassedWaitingList() { return new CHSweepLinePassedWaitingList; }

}  // namespace storage
