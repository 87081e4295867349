#include "storage/passed_waiting_list.h"

#include "pipeline/property_keys.h"
#include "runtime/errors.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "runtime/transition_table.h"
#include "storage/list_steps.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace storage {

namespace keys = pipeline::keys;

void CompoundPassedWaitingList::add(pipeline::Connectable* element)
{
    try {
        pipeline::addElement(elements, element);
    } catch (...) {
        delete element;
        throw;
    }
}

// ------------------------------------------------------------ enumeration

/// Walks the stored states of one list. It keeps the set's table from
/// growing while it lives, so that puts between two gets cannot move entries
/// behind its back.
class CSSPassedWaitingList::Enum : public pipeline::Source<SymbolicStateReference*>, public SymbolicStateReference {
public:
    Enum(const CSSPassedWaitingList& list, CSS& owner, const ColorSet& filter)
        : list(list), set(owner.weak_from_this()), colors(filter)
    {
        owner.holdGrowth();
        it = owner.begin(colors);
    }
    ~Enum() override
    {
        if (auto s = set.lock()) s->releaseGrowth();
    }

    bool get(SymbolicStateReference** out) override
    {
        if (it.current == nullptr) return false;
        handed = it.current->reference();
        set.lock()->next(it);
        *out = this;
        return true;
    }
    void getState(SymbolicState& state) override
    {
        if (handed == nullptr) throw Bug("No state handed out");
        set.lock()->load(handed, state);
        const Payload p = list.payloadOf(handed);
        state.userTag = p.storeMark;
        state.storeIndex = p.traceReference;
    }
    void update(bool) override {}

private:
    const CSSPassedWaitingList& list;
    std::weak_ptr<CSS> set;
    ColorSet colors;
    CSS::Iterator it{};
    void* handed = nullptr;
};

// ----------------------------------------------------------- the list

CSSPassedWaitingList::~CSSPassedWaitingList()
{
    // The last holder of the set leaves its entries to go with it in one
    // piece (the waiting order's references with the order).
    if (css.use_count() == 1) {
        dropHeld(0);
    } else if (css) {
        clear();
    }
}

void CSSPassedWaitingList::requireConfigured() const
{
    if (!css || order == nullptr) throw Bug("Passed/waiting list used before its state set and order were set");
}

void CSSPassedWaitingList::setProperty(const pipeline::Property& property)
{
    if (auto* set = property.as(keys::COLOR_STATE_SET)) {
        if (css) clear();
        css = *set;
        makeColors();
    } else if (auto* store = property.as(keys::TRACESTORE)) {
        choosePayloadForm(*store != nullptr);
    } else if (auto* kind = property.as(keys::STATE_ORDER)) {
        if (css && order != nullptr) clear();
        // Breadth-first goes by levels, larger zones first: fewer states are
        // stored and then deleted again by a larger one.
        StateOrder<void*>* made =
            *kind == WaitingOrder::queue ? new LevelOrder<void*> : makeStateOrder<void*>(*kind);
        if (made != nullptr) add(made);
        order = made;
        takesPlaces = *kind == WaitingOrder::queue;
        chooseLineage(takesPlaces && !levelAtATime);
    } else if (auto* cost = property.as(keys::MINCOST)) {
        minCost = *cost;
        if (minCost <= noCost - 1) pruneCountdown = pruneDelay;
    } else if (auto* f = property.as(keys::PRUNING)) {
        pruning = *f;
    } else if (auto* hold = property.as(keys::HOLD_SUCCESSORS)) {
        flush();
        holdSuccessors = *hold;
    } else if (auto* defer = property.as(keys::DEFER_REVISITS)) {
        deferRevisits = *defer;
    } else if (auto* levels = property.as(keys::LEVEL_AT_A_TIME)) {
        levelAtATime = *levels;
        levelOpened = false;
        chooseLineage(takesPlaces && !levelAtATime);
    } else if (auto* v = property.as(keys::SYSTEM)) {
        system = *v;
    } else if (auto* telemetry = property.as(keys::TELEMETRY)) {
        if (*telemetry != nullptr) registerListFigures(*this, **telemetry, {{1, "Size"}, {2, "Load"}});
    }
    CompoundPassedWaitingList::setProperty(property);
}

// ---------------------------------------------------------------- payloads

namespace {
// The list's bits of an entry without its payload in the block.
constexpr uint32_t asideBit = 1u << 30;     // the payload is in asidePayloads
constexpr uint32_t unmarkedBit = 1u << 31;  // store mark 0 (trace reference -1)
}  // namespace

void CSSPassedWaitingList::makeColors()
{
    passed = css->newColor(entryBytes());
    waiting = css->newColor(entryBytes());
    own = {passed, waiting};
}

void CSSPassedWaitingList::choosePayloadForm(bool traced)
{
    if (traced == inlinePayload) return;
    if (css) clear();
    inlinePayload = traced;
    if (css) makeColors();
}

void CSSPassedWaitingList::chooseLineage(bool on)
{
    if (on == tracksLineage) return;
    if (css) clear();
    tracksLineage = on;
    if (css) makeColors();
}

CSSPassedWaitingList::Payload CSSPassedWaitingList::payloadOf(void* reference) const
{
    if (inlinePayload) return *static_cast<const Payload*>(reference);
    const CSS::Entry* e = CSS::entryOf(reference);
    if ((e->colorWord & asideBit) != 0) return asidePayloads.at(e);
    return Payload{-1, (e->colorWord & unmarkedBit) != 0 ? 0 : 1};
}

void CSSPassedWaitingList::setPayload(CSS::Entry* block, const Payload& payload)
{
    if (inlinePayload) {
        *static_cast<Payload*>(block->reference()) = payload;
    } else if (payload.traceReference != -1 || (payload.storeMark != 0 && payload.storeMark != 1)) {
        // A block freed and reused is stored afresh without these bits, so
        // a stale record of it is never read.
        asidePayloads[block] = payload;
        block->colorWord |= asideBit;
    } else if (payload.storeMark == 0) {
        block->colorWord |= unmarkedBit;
    }
}

// ---------------------------------------------------------------- storing

void CSSPassedWaitingList::storeZone(const CSS::Key& key, const dbm::dbm_t& zone, uint32_t color, int32_t storeMark,
                                     const SymbolicState* ordered, Place place)
{
    CSS::Entry* block = nullptr;
    if (!displaced.empty()) {
        // Deleted but still queued: filled again, the block is handed out
        // where the deleted entry would have been.
        block = displaced.back();
        displaced.pop_back();
        css->insert(key, zone, color, block);
    } else if (place == Place::revisits) {
        block = css->store(key, zone, color, entryBytes());
        revisits.push_back(block->reference());
    } else if (place == Place::widened) {
        block = css->store(key, zone, color, entryBytes());
        widened.push_back(block->reference());
    } else {
        block = css->store(key, zone, color, entryBytes());
        order->push(ordered, block->reference());
    }
    setPayload(block, Payload{key.state->storeIndex, storeMark});
    if (tracksLineage) {
        // Past the last stamp entries get none: they are never orphans.
        uint32_t stamp = 0;
        if (superseded.empty()) superseded.push_back(false);  // stamp 0: none
        if (superseded.size() < UINT32_MAX) {
            stamp = static_cast<uint32_t>(superseded.size());
            superseded.push_back(false);
        }
        *lineageOf(block) = Lineage{stamp, handedStamp};
    }
}

void CSSPassedWaitingList::dominated(const CSS::Entry* entry)
{
    const uint32_t stamp = lineageOf(const_cast<CSS::Entry*>(entry))->stamp;
    if (stamp != 0) superseded[stamp] = true;
}

bool CSSPassedWaitingList::statesCost() const { return system != nullptr && system->stateCost() != nullptr; }

bool CSSPassedWaitingList::orphaned(CSS::Entry* block) const
{
    const uint32_t parent = lineageOf(block)->parent;
    return parent != 0 && superseded[parent];
}

bool CSSPassedWaitingList::isCovered(const CSS::Key& key, dbm::fed_t& zone)
{
    displaced.clear();
    if (!takesPlaces && !tracksLineage) return css->isIncluded(key, zone, own, own);
    // Breadth first, a state that includes an explored one deletes it even
    // where states cost their depth and the explored one lies less deep: it
    // was explored at its own depth, and every state put from now on lies at
    // least as deep as the new one (the levels are handed out in order; the
    // orphans that would break the order are not postponed where states
    // cost), which then covers whatever the explored one would have. A
    // waiting state is deleted only by one no deeper, so that every state is
    // still explored at the least depth it is reached at.
    const uint32_t anyCost = takesPlaces ? passed : 0;
    struct Watch {
        CSS& set;
        ~Watch()
        {
            set.watchQueuedRemovals(nullptr);
            set.watchDominations(nullptr);
        }
    } watch{*css};
    if (takesPlaces) css->watchQueuedRemovals(&displaced);
    if (tracksLineage) css->watchDominations(this);
    const bool covered = css->isIncluded(key, zone, own, own, anyCost);
    // The handed-out entry's block stays with get and update.
    if (current != nullptr) std::erase(displaced, CSS::entryOf(current));
    return covered;
}

bool CSSPassedWaitingList::put(Successor* successor)
{
    if (successor == nullptr) {
        flush();
        return true;
    }
    SymbolicState* s = successor->state;
    if (!css || order == nullptr) SymbolicState::recycle(s);  // the state is ours: it goes back before the error
    requireConfigured();
    if (pruning != nullptr && minCost <= noCost - 1 && pruning(s) >= minCost) {
        SymbolicState::recycle(s);
        return false;
    }
    const CSS::Key key = css->makeKey(s);
    // Pruning reads a bound that storing may lower, so it is never held.
    if (!holdSuccessors || pruning != nullptr) return store(key, successor);
    css->prefetchParts(key);
    // An interned transition outlives the hold; any other is copied.
    const Transition t = successor->transition;
    if (t.data() == nullptr || isInternedTransition(t)) {
        held.push_back(Held{key, t, noEdges, successor->condition});
    } else {
        held.push_back(Held{key, Transition(), heldEdges.size(), successor->condition});
        heldEdges.insert(heldEdges.end(), t.data(), t.data() + Transition::length(t));
    }
    return true;
}

void CSSPassedWaitingList::flush()
{
    if (held.empty() || flushing) return;
    flushing = true;
    // The buckets and first entries of all held keys, fetched side by side
    // (a bucket hinted as each successor came cost more than it spared).
    for (const Held& h : held) css->prefetchChain(h.key);
    size_t k = 0;
    try {
        for (; k < held.size(); ++k) {
            Held& h = held[k];
            const Transition t = h.edges == noEdges ? h.transition : Transition::view(heldEdges.data() + h.edges);
            Successor s{h.key.state, t, std::move(h.condition)};
            store(h.key, &s);
        }
    } catch (...) {
        flushing = false;
        dropHeld(k + 1);
        throw;
    }
    flushing = false;
    dropHeld(held.size());
}

void CSSPassedWaitingList::dropHeld(size_t from)
{
    for (size_t k = from; k < held.size(); ++k) SymbolicState::recycle(held[k].key.state);
    held.clear();
    heldEdges.clear();
}

bool CSSPassedWaitingList::isRevisit(const CSS::Key& key, uint64_t storedBefore)
{
    // The put deleted stored states exactly when the count fell; those of
    // other parts never go (isIncluded compares a state with its own part only).
    const bool widened = uint64_t{css->counter(passed)} + css->counter(waiting) < storedBefore;
    return !widened && css->find(key, own).current != nullptr;
}

bool CSSPassedWaitingList::store(const CSS::Key& key, Successor* successor)
{
    SymbolicState* s = successor->state;
    const bool deferring = deferRevisits && !takesPlaces;
    const uint64_t storedBefore = deferring ? uint64_t{css->counter(passed)} + css->counter(waiting) : 0;
    if (isCovered(key, s->zone) || s->zone.isEmpty()) {
        displaced.clear();
        SymbolicState::recycle(s);
        return false;
    }
    s->zone.setMutable();
    // A revisit only waits longer: it stays stored as waiting, so it is
    // explored later unless a wider zone deletes it first, and a deleted zone
    // is covered by the one that deleted it, which is explored in its place.
    // The set of zones explored therefore still covers every reachable state,
    // as in any order, and a goal is still met only in a state reached by its
    // own stored path.
    const bool revisit = deferring && isRevisit(key, storedBefore);
    storeEachZone(s, [&](const dbm::dbm_t& z, const SymbolicState* ordered) {
        storeZone(key, z, waiting, s->userTag, ordered, revisit ? Place::revisits : Place::order);
    });
    displaced.clear();  // the rest stay deleted until the order reaches them
    passOn(following, successor);
    return true;
}

void CSSPassedWaitingList::settle(void* reference) { css->settleEntry(CSS::entryOf(reference), entryBytes()); }

bool CSSPassedWaitingList::get(SymbolicStateReference** out)
{
    requireConfigured();
    flush();
    if (pruneCountdown >= 0) {
        if (pruneCountdown == 0) pruneSweep();
        --pruneCountdown;
    }
    if (current != nullptr) {
        // Handed out before and never updated: it stays stored as it is.
        settle(current);
        current = nullptr;
    }
    void* reference = nullptr;
    // One level at a time, the next level is handed out only once opened,
    // not when the states that close this one were deleted or taken.
    bool mayOpen = !levelAtATime || std::exchange(levelOpened, false);
    for (;;) {
        if (!mayOpen && order->atLevelEnd()) return false;
        if (!widened.empty()) {
            reference = widened.back();
            widened.pop_back();
        } else if (order->pop(reference)) {
            if (tracksLineage && CSS::entryOf(reference)->color() == waiting && orphaned(CSS::entryOf(reference)) &&
                !statesCost()) {
                postponed.push_back(reference);
                continue;
            }
        } else if (!takeFirst(postponed, postponedTaken, reference) &&
                   !takeFirst(revisits, revisitsTaken, reference)) {
            handedStamp = 0;
            return false;
        }
        mayOpen = !levelAtATime;
        if (CSS::entryOf(reference)->color() == waiting) {
            if (tracksLineage) handedStamp = lineageOf(CSS::entryOf(reference))->stamp;
            // A state stored without a mark is removed once explored.
            if (!inlinePayload && (CSS::entryOf(reference)->colorWord & unmarkedBit) != 0)
                css->prefetchRemoval(CSS::entryOf(reference));
            current = reference;
            *out = this;
            return true;
        }
        settle(reference);
    }
}

bool CSSPassedWaitingList::takeFirst(std::vector<void*>& queue, size_t& taken, void*& out)
{
    if (taken == queue.size()) return false;
    out = queue[taken++];
    if (taken == queue.size()) {
        queue.clear();
        taken = 0;
    } else if (taken >= 4096 && 2 * taken >= queue.size()) {
        // Moved down in place: the queue keeps its capacity and never allocates once warm.
        queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(taken));
        taken = 0;
    }
    return true;
}

ZoneHandle CSSPassedWaitingList::loadHandedOut(SymbolicState& state)
{
    if (current == nullptr) throw Bug("No state handed out");
    if (CSS::entryOf(current)->color() == 0) throw Bug("The handed-out state has been deleted");
    const ZoneHandle handle = css->loadDiscrete(current, state);
    const Payload p = payloadOf(current);
    state.userTag = p.storeMark;
    state.storeIndex = p.traceReference;
    return handle;
}

void CSSPassedWaitingList::getState(SymbolicState& state) { css->loadZone(loadHandedOut(state), state); }

const uint32_t* CSSPassedWaitingList::getStateStored(SymbolicState& state)
{
    const ZoneHandle handle = loadHandedOut(state);
    // The zone of no clocks is stored as no words.
    if (handle == nullptr) css->loadZone(handle, state);
    return handle;
}

void CSSPassedWaitingList::update(bool remove)
{
    if (current == nullptr) return;
    void* reference = current;
    current = nullptr;
    CSS::Entry* e = CSS::entryOf(reference);
    if (e->color() != 0) {
        if (remove) {
            css->recolorEntry(e, 0);
        } else {
            css->dropMeta(reference);
            css->recolorEntry(e, passed);
        }
    }
    settle(reference);
}

void CSSPassedWaitingList::pruneSweep()
{
    if (pruning == nullptr || minCost > noCost - 1) return;
    if (system == nullptr) throw Bug("Pruning without a system");
    SymbolicState* probe = SymbolicState::create(system);
    try {
        CSS::Iterator it = css->begin(anyColor);
        while (it.current != nullptr) {
            CSS::Entry* e = it.current;
            css->next(it);  // first: e may be deleted below
            css->load(e->reference(), *probe);
            if (pruning(probe) >= minCost) css->recolorEntry(e, 0);
        }
    } catch (...) {
        SymbolicState::recycle(probe);
        throw;
    }
    SymbolicState::recycle(probe);
}

void CSSPassedWaitingList::clear()
{
    dropHeld(0);
    if (!css) return;
    if (current != nullptr) {
        settle(current);
        current = nullptr;
    }
    if (order != nullptr) {
        void* reference = nullptr;
        while (order->pop(reference)) settle(reference);
    }
    for (size_t k = revisitsTaken; k < revisits.size(); ++k) settle(revisits[k]);
    revisits.clear();
    for (void* reference : widened) settle(reference);
    widened.clear();
    revisitsTaken = 0;
    for (size_t k = postponedTaken; k < postponed.size(); ++k) settle(postponed[k]);
    postponed.clear();
    postponedTaken = 0;
    superseded.clear();
    handedStamp = 0;
    css->recolor(own, 0);
    asidePayloads.clear();
    pruneCountdown = -1;
    minCost = noCost;
}

uint64_t CSSPassedWaitingList::stateCount()
{
    if (!css) return 0;
    flush();
    return uint64_t{css->counter(passed)} + css->counter(waiting);
}

bool CSSPassedWaitingList::atLevelEnd()
{
    flush();
    return order != nullptr && order->atLevelEnd();
}

unsigned long long CSSPassedWaitingList::size()
{
    if (!css) return 0;
    flush();
    return css->counter(waiting);
}

uint32_t CSSPassedWaitingList::value(int32_t id)
{
    if (css) flush();
    return counts(id);
}

int64_t CSSPassedWaitingList::telemetryValue(int32_t id) { return counts(id); }

uint32_t CSSPassedWaitingList::counts(int32_t id) const
{
    switch (id) {
    case 1: return css ? css->counter(passed) + css->counter(waiting) : 0;
    case 2: return css ? css->counter(waiting) : 0;
    default: throw Bug("Unknown statistics ID");
    }
}

void registerListFigures(AbstractTelemetryProvider& list, TelemetryCollector& collector,
                         std::initializer_list<std::pair<int32_t, const char*>> figures)
{
    if (list.collector.get() == &collector) return;
    list.setCollector(collector);
    for (const auto& [id, category] : figures)
        collector.add(TelemetryMetric{id, &list, "Passed/Waiting set", category, "states", false, true, true});
}

pipeline::Source<SymbolicStateReference*>* CSSPassedWaitingList::getStates()
{
    if (!css) return nullptr;
    flush();
    return new Enum(*this, *css, own);
}

// ------------------------------------------------------------ convex hull

bool CHPassedWaitingList::put(Successor* successor)
{
    if (successor == nullptr) return true;
    SymbolicState* s = successor->state;
    if (!css || order == nullptr) SymbolicState::recycle(s);  // the state is ours: it goes back before the error
    requireConfigured();
    const CSS::Key key = css->makeKey(s);
    if (!exact.empty() && isExact(key)) return store(key, successor);
    CSS::Entry* e = css->find(key, own).current;
    s->zone.convexHull();
    // Breadth first, a part whose explored hull widens is explored again at
    // once, before the level goes on: a loop that widens a hull a step a
    // round then comes round again until it stops widening, and the parts
    // after it are explored mostly with its widest hull instead of with
    // every step of it.
    const bool widensExplored = e != nullptr && e->color() == passed;
    if (e != nullptr) {
        switch (css->relateAndEliminate(s->zone, s->cost(), e)) {
        case CSS::Coverage::eliminated: css->recolorEntry(e, 0); break;
        case CSS::Coverage::none:
            css->hull(s->zone, e->reference());
            css->recolorEntry(e, 0);
            break;
        case CSS::Coverage::covered: SymbolicState::recycle(s); return false;
        }
    }
    if (s->zone.isEmpty()) {
        SymbolicState::recycle(s);
        return false;
    }
    storeZone(key, s->zone.const_dbmt(), waiting, s->userTag, s,
              widensExplored && takesPlaces ? Place::widened : Place::order);
    passOn(following, successor);
    return true;
}

void CHPassedWaitingList::reinsert(SymbolicState* s)
{
    requireConfigured();
    const CSS::Key key = css->makeKey(s);
    CSS::Entry* e = css->find(key, own).current;
    if (e == nullptr) return;
    const uint32_t color = e->color();
    css->recolorEntry(e, 0);
    for (const dbm::dbm_t& z : s->zone) storeZone(key, z, color, 1, s);
}

void CHPassedWaitingList::erase(SymbolicState* s)
{
    requireConfigured();
    CSS::Entry* e = css->find(css->makeKey(s), own).current;
    if (e != nullptr) css->recolorEntry(e, 0);
}

namespace {
uint64_t partHash(const CSS::Key& key) { return uint64_t{key.locationHash} << 32 | key.variableHash; }
}  // namespace

bool CHPassedWaitingList::isExact(const CSS::Key& key) const
{
    const SymbolicState& s = *key.state;
    const auto [from, to] = exact.equal_range(partHash(key));
    return std::any_of(from, to, [&](const auto& kept) {
        return kept.second.locations == s.locations && kept.second.ints == s.ints;
    });
}

bool CHPassedWaitingList::keepExact(SymbolicState& state)
{
    requireConfigured();
    const CSS::Key key = css->makeKey(&state);
    if (isExact(key)) return false;
    exact.emplace(partHash(key), Part{state.locations, state.ints});
    return true;
}

PassedWaitingList* makeCSSPassedWaitingList() { return new CSSPassedWaitingList; }
PassedWaitingList* makeCHPassedWaitingList() { return new CHPassedWaitingList; }

}  // namespace storage
