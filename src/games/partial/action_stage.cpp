/*
 * Computes, for one stored entry and its pending actions, the states reached by transitions and by
 * waiting, each sent on with the actions still to be handled from it. put loads the entry and
 * drives it through the transition chain; handleSuccessor records for each action where in the
 * source zone it can be taken, and the end of the chain starts endMember, which handles waiting.
 * Per-action tables and the source copy are shared by these steps and wiped by reset before the
 * next entry. The D variant hooks into the same steps to find where an action is never played and
 * forwards withdrawal lists.
 */
#include "games/partial/action_stage.h"

#include "driver/search/filter_registry.h"
#include "games/partial/partial_keys.h"
#include "runtime/edge.h"
#include "runtime/errors.h"
#include "runtime/symbolic_contexts.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "zones/bound.h"

namespace zuba {

namespace {

/// The end of the member chain: each computed successor back to the stage.
class GoBack : public pipeline::Sink<Successor> {
public:
    explicit GoBack(POActionFilter& owner) : owner(owner) {}
    bool put(Successor* successor) override { return owner.handleSuccessor(successor); }

private:
    POActionFilter& owner;
};

/// Drops controllable transitions of actions that are not pending; after the
/// end marker the stage hears that the member is done.
class FilterActions : public pipeline::AbstractFilter<Successor, Successor> {
public:
    FilterActions(POActionFilter& owner, bool filter) : owner(owner), filter(filter) {}
    bool put(Successor* successor) override
    {
        // The marker first runs through the rest of the chain, so that stages behind this one see
        // it. It comes back through GoBack, where handleSuccessor ignores it; the null call after
        // that is what ends the member, so this happens once.
        if (successor->isEndMarker()) {
            sink->put(successor);
            return owner.handleSuccessor(nullptr);
        }
        const Edge* first = successor->transition[0];
        // Opponent transitions pass whatever is pending. When filter is off, controllable ones
        // pass as well.
        if (filter && first->controllable && !owner.isOpen(first->action)) return true;
        return sink->put(successor);
    }

private:
    POActionFilter& owner;
    bool filter;
};

/// Takes what the reached-state extrapolation passes on: the state stays the caller's.
class Keep : public pipeline::Sink<Successor> {
public:
    bool put(Successor*) override { return true; }
};

/// Controllable transitions of the waiting region whose action is pending
/// and not available everywhere go back to the stage.
class FilterActionsAfterDelay : public pipeline::Sink<Successor> {
public:
    explicit FilterActionsAfterDelay(POActionFilter& owner) : owner(owner) {}
    bool put(Successor* successor) override
    {
        if (successor->isEndMarker()) return true;  // the state stays the stage's
        const Edge* first = successor->transition[0];
        // An action available everywhere in the source zone gains nothing from waiting, so its
        // transitions are not examined again.
        if (!first->controllable || owner.isAvailableEverywhere(first->action) || !owner.isOpen(first->action))
            return true;
        return owner.handleDelayedSuccessor(successor);
    }

private:
    POActionFilter& owner;
};

// Gives a state back to the pool on scope exit, exceptions included. Setting state to null marks
// that ownership has moved on; every hand-over must do so first, or the state would be recycled
// twice.
struct Recycle {
    SymbolicState* state;
    ~Recycle()
    {
        if (state != nullptr) SymbolicState::recycle(state);
    }
};

}  // namespace

POActionFilter::POActionFilter(bool filterActions, const FilterConfiguration& registry) : filterActions(filterActions)
{
    using namespace filter_names;
    partition = new POPartitionFilter();
    add(partition);
    postDelay = new PostDelayFilter();
    add(postDelay);
    simpleDelay = new SimpleDelayFilter();
    add(simpleDelay);
    reachedExtrapolation = pipeline::made<pipeline::Filter<Successor, Successor>>(registry, ZUBA_EXTRAPOLATION_FILTER);
    if (reachedExtrapolation != nullptr) add(reachedExtrapolation);
    keep = new Keep();
    add(keep);
    successorFilter = pipeline::made<pipeline::Filter<Successor, Successor>>(registry, SUCCESSOR_FILTER);
    if (successorFilter != nullptr) add(successorFilter);
    copyFilter = pipeline::made<pipeline::Filter<Successor, Successor>>(registry, COPY_FILTER);
    if (copyFilter != nullptr) add(copyFilter);
    expandTransitions = pipeline::made<pipeline::Filter<SymbolicState, Successor>>(registry, TRANSITION_FILTER);
    // The expander is the one required stage. The extrapolation, copy and successor stages may be
    // null, and later code tests for that; the second expander comes from the same registry name,
    // so this test stands for both.
    if (expandTransitions == nullptr)
        throw Bug("The partial-observation action stage needs a \"%1%\"", std::string(TRANSITION_FILTER));
    add(expandTransitions);
    delayTransitions = pipeline::made<pipeline::Filter<SymbolicState, Successor>>(registry, TRANSITION_FILTER);
    add(delayTransitions);
    goBack = new GoBack(*this);
    add(goBack);
    filterActionsStage = new FilterActions(*this, filterActions);
    add(filterActionsStage);
    filterActionsAfterDelay = new FilterActionsAfterDelay(*this);
    add(filterActionsAfterDelay);
}

POActionFilter::~POActionFilter()
{
    if (source != nullptr) SymbolicState::recycle(source);
}

void POActionFilter::setProperty(const pipeline::Property& property)
{
    if (auto* given = property.as(keys::POZUBAPWLIST)) {
        pwList = (*given)->shared_from_this();
    } else if (auto* given = property.as(pipeline::keys::SYSTEM)) {
        system = *given;
        actionCount = system != nullptr ? static_cast<uint32_t>(system->actionCount) : 0;
    }
    pipeline::CompoundFilter<const void*, POSuccessor>::setProperty(property);
}

void POActionFilter::start()
{
    // The tables take their size from the action count, so the system property has to arrive
    // before start.
    listed.assign(actionCount, 0);
    availableEverywhere.assign(actionCount, 0);
    emitted.assign(actionCount, 0);
    unavailable.assign(actionCount, dbm::fed_t());
    unavailableSet.assign(actionCount, 0);

    // The waiting region is split by class before it is extrapolated: an
    // extrapolated zone may have lost the bounds (of a freed clock, of an
    // invariant beyond the largest guard constant) that tell where waiting
    // enters a class or ends. Each forwarded piece is extrapolated alone.
    simpleDelay->setSink(postDelay);
    if (reachedExtrapolation != nullptr) reachedExtrapolation->setSink(keep);

    expandTransitions->setSink(filterActionsStage);
    // Links whichever optional stages exist: with both, filter, copy, successor, go back; with
    // neither, the filter feeds GoBack directly.
    pipeline::Generator<Successor>* last = filterActionsStage;
    for (pipeline::Filter<Successor, Successor>* f : {copyFilter, successorFilter}) {
        if (f == nullptr) continue;
        last->setSink(f);
        last = f;
    }
    last->setSink(goBack);
    delayTransitions->setSink(filterActionsAfterDelay);
    pipeline::CompoundFilter<const void*, POSuccessor>::start();
}

void POActionFilter::finish()
{
    reset();
    pipeline::CompoundFilter<const void*, POSuccessor>::finish();
}

bool POActionFilter::isOpen(int32_t action) const
{
    if (action < 0 || static_cast<uint32_t>(action) >= actionCount) return false;
    const bool named = listed[static_cast<size_t>(action)] != 0;
    // A named action is open in a plain list and closed in an all-except list. With [-2, 3],
    // action 3 gives true against true and is closed, while action 5 gives false against true and
    // is open.
    return named != isAllExcept(actions);
}

bool POActionFilter::put(const void** item)
{
    auto* entry = static_cast<pwentry_t*>(const_cast<void*>(*item));
    current = entry;
    actions = pwList->pending(entry);
    // Cleared before the work starts; clearing afterwards would also wipe requests noted for this
    // entry while its successors are being forwarded.
    pwList->clearPending(entry);
    if (actions.empty()) return true;
    // Must precede the marking below, which uses the numbers as indexes.
    requireActions(actions, actionCount);
    SymbolicState* rebuilt = pwList->load(entry);
    try {
        for (int32_t a : actions)
            if (a >= 0) listed[static_cast<size_t>(a)] = 1;
        // The expander takes over the rebuilt state, while the later steps still need the zone it
        // came from. Until that hand-over a failure must recycle the rebuilt state here; after it,
        // reset is enough.
        source = rebuilt->clone();
    } catch (...) {
        SymbolicState::recycle(rebuilt);
        reset();
        throw;
    }
    try {
        return expandTransitions->put(rebuilt);
    } catch (...) {
        reset();
        throw;
    }
}

void POActionFilter::emit(int32_t action)
{
    // The flag answers lookups, and the list keeps the order and tells reset which rows to clear
    // without a sweep over the whole table.
    emitted[static_cast<size_t>(action)] = 1;
    emittedActions.push_back(action);
}

void POActionFilter::setUnavailable(int32_t action, const dbm::fed_t& zone)
{
    unavailable[static_cast<size_t>(action)] = zone;
    unavailableSet[static_cast<size_t>(action)] = 1;
}

void POActionFilter::clearUnavailable(int32_t action)
{
    unavailableSet[static_cast<size_t>(action)] = 0;
    unavailable[static_cast<size_t>(action)] = dbm::fed_t();
}

bool POActionFilter::isTimeBlocked(const SymbolicState& state) const
{
    return state.isTimeBlocked() || state.hasEnabledUrgentTransition();
}

SymbolicState* POActionFilter::copyWith(const SymbolicState& state, const dbm::fed_t& zone, int32_t pid)
{
    SymbolicState* made = state.copy();
    made->zone = zone;
    made->partitionTag = pid;
    return made;
}

void POActionFilter::forward(SymbolicState* state, const ActionList& list)
{
    // Takes ownership of the state. If copying the list fails, the sink has not yet received the
    // state, so it is recycled here.
    out.state = state;
    try {
        out.actions.assign(list.begin(), list.end());
    } catch (...) {
        SymbolicState::recycle(state);
        throw;
    }
    sink->put(&out);
}

void POActionFilter::extrapolate(SymbolicState* state)
{
    if (reachedExtrapolation == nullptr) return;
    // Works on the zone in place: the chain ends in Keep, which takes nothing, so the caller still
    // owns the state afterwards.
    Successor reached{state, pipeline::emptyTransition(), {}};
    reachedExtrapolation->put(&reached);
}

void POActionFilter::forwardWaited(SymbolicState* state, const ActionList& list)
{
    // For pieces that already lie in one observation class, so no partition step follows. The
    // state is consumed on success and on failure alike.
    try {
        extrapolate(state);
    } catch (...) {
        SymbolicState::recycle(state);
        throw;
    }
    forward(state, list);
}

void POActionFilter::splitForward(SymbolicState* state, const ActionList& list)
{
    try {
        extrapolate(state);
    } catch (...) {
        SymbolicState::recycle(state);
        throw;
    }
    // A successor can reach into several classes, so the partition takes it and hands back one
    // piece per class. Each piece needs a fresh state because forward gives it away.
    partition->put(state);
    while (partition->size() != 0) {
        SymbolicState* part = SymbolicState::create(system);
        partition->get(part);
        forward(part, list);
    }
}

bool POActionFilter::handleSuccessor(const Successor* successor)
{
    if (successor == nullptr) {
        // Both paths end in reset, so neither a finished nor a failed member leaves rows or a
        // source behind for the next put.
        try {
            endMember();
        } catch (...) {
            reset();
            throw;
        }
        reset();
        return true;
    }
    if (successor->isEndMarker()) return true;
    const Edge* first = successor->transition[0];
    if (!first->controllable) {
        // A move of the opponent answers none of the pending actions, so the whole list travels on
        // with the state.
        splitForward(successor->state, actions);
        return true;
    }
    const int32_t a = first->action;
    requireAction(a, actionCount);
    if (!isAvailableEverywhere(a)) {
        // Covers the zone arithmetic, which can throw before splitForward takes the state.
        Recycle guard{successor->state};
        const dbm::fed_t& whole = source->zone;
        // The valuations of the source from which the transition leads into
        // the successor, and their past: where the action can be taken.
        dbm::fed_t taken = successor->state->zone;
        stepBack(source, successor->transition, taken, successor->condition);
        taken &= whole;
        // Taking the past counts valuations that reach the transition by waiting. For a source 0
        // <= x <= 10 and a transition possible at 3 <= x <= 5, taken becomes 0 <= x <= 5 and the
        // rest, 5 < x <= 10, is unavailable. A second transition of the same action at x >= 8 then
        // covers everything and makes the action available everywhere.
        taken.down();
        if (!hasUnavailable(a)) {
            dbm::fed_t rest = whole;
            rest -= taken;
            if (!rest.isEmpty()) setUnavailable(a, rest);
            else availableEverywhere[static_cast<size_t>(a)] = 1;
        } else {
            dbm::fed_t& u = unavailableOf(a);
            u -= taken;
            if (u.isEmpty()) {
                clearUnavailable(a);
                availableEverywhere[static_cast<size_t>(a)] = 1;
            }
        }
        guard.state = nullptr;
    }
    // Several transitions of one action each forward their successors, but the action is entered
    // once.
    if (!isEmitted(a)) emit(a);
    open.assign(1, a);
    splitForward(successor->state, open);
    return true;
}

bool POActionFilter::handleDelayedSuccessor(const Successor* successor)
{
    SymbolicState* state = successor->state;
    const int32_t a = successor->transition[0]->action;
    // The guard checks below narrow the state's zone. The waiting region is shared by all
    // transitions tried on it, so the guard object puts the full zone back on every way out.
    const dbm::fed_t kept = state->zone;
    struct Restore {
        SymbolicState* s;
        const dbm::fed_t& zone;
        ~Restore() { s->zone = zone; }
    } restore{state, kept};
    {
        SymbolicEvalContext context(state);
        for (Edge* const* e = successor->transition.begin(); *e != nullptr; ++e)
            if (!(*e)->isClockGuardSatisfied(context)) return true;
    }
    dbm::fed_t opened = state->zone;
    // Once the action has opened, later valuations are no longer before its opening. With a source
    // 0 <= x <= 2 and a guard x >= 5, opened is x >= 5 and the unavailable zone is 0 <= x < 5;
    // further transitions of the action only shrink it.
    opened.up();
    if (!hasUnavailable(a)) {
        dbm::fed_t u = source->zone;
        u.up();
        u.down();
        u -= opened;
        setUnavailable(a, u);
        // Added when the row is first written, so further transitions of the same action do not
        // enter it again.
        delayActions.push_back(a);
    } else {
        dbm::fed_t& u = unavailableOf(a);
        if (u.intersects(opened)) u -= opened;
    }
    return true;
}

void POActionFilter::endMember()
{
    // Must run before the unavailable zones are widened below, since the hook copies them as they
    // are for the source zone alone.
    onMemberEnd();
    const bool allExcept = isAllExcept(actions);
    open.clear();
    if (allExcept) {
        open.push_back(ALL_EXCEPT);
    } else {
        for (int32_t a : actions) {
            // Such an action was fully answered by its successors, so there is no reason to wait
            // for it. If that holds for the whole list, the member ends without a waiting region.
            if (isAvailableEverywhere(a)) continue;
            open.push_back(a);
            if (hasUnavailable(a)) {
                // Stretches the zone along time, out of the source, so that it can meet the
                // waiting region further down.
                dbm::fed_t& u = unavailableOf(a);
                u.up();
                u.down();
                delayActions.push_back(a);
            }
        }
    }
    if (open.empty()) return;
    if (isTimeBlocked(*source)) {
        // Null tells the hook that there was no waiting at all, in contrast to a region that
        // turned out empty.
        afterWaiting(nullptr);
        return;
    }
    {
        Successor waited{source->clone(), pipeline::emptyTransition(), {}};
        simpleDelay->put(&waited);
    }
    SymbolicState* v = SymbolicState::create(system);
    Recycle guard{v};
    const bool got = postDelay->get(v);
    // The pieces in which waiting enters another class must be copied out before the clear drops
    // them.
    changes.assign(postDelay->held().begin(), postDelay->held().end());
    postDelay->clear();
    if (!got) {
        afterWaiting(nullptr);
        return;
    }
    // Leaves just what waiting adds; the source's own valuations have been dealt with by the
    // transitions.
    v->zone -= source->zone;

    if (!v->zone.isEmpty()) {
        delayTransitions->put(v);  // handed back with the end marker: still ours
        for (auto it = delayActions.rbegin(); it != delayActions.rend(); ++it) {
            const int32_t a = *it;
            dbm::fed_t& u = unavailableOf(a);
            u.relaxLower(0);
            open.assign(1, a);
            dbm::fed_t inside = u;
            inside &= v->zone;
            // The action goes on alone, over the part of the waiting region where it is still
            // unavailable, and then over each class crossing. Marking it as emitted afterwards
            // keeps it out of the common waiting list.
            forwardWaited(copyWith(*v, inside, v->partitionTag), open);
            for (const ObservationPart& p : changes) {
                if (!u.intersects(p.zone)) continue;
                dbm::fed_t crossing = u;
                crossing &= p.zone;
                if (!crossing.isEmpty()) forwardWaited(copyWith(*v, crossing, p.pid), open);
            }
            if (!isEmitted(a)) emit(a);
        }
    }

    waiting.clear();
    if (allExcept) {
        waiting = actions;
        // Exclusions grow in an all-except list and names drop out of a plain one. [-2, 3] with 5
        // and 7 emitted becomes [-2, 3, 7, 5]; [1, 4] with 4 emitted becomes [1].
        waiting.insert(waiting.end(), emittedActions.rbegin(), emittedActions.rend());
    } else {
        for (int32_t a : actions)
            if (!isEmitted(a)) waiting.push_back(a);
    }
    const bool stays = !v->zone.isEmpty();
    // The copy is made before v is given away and extrapolated. It serves as the model for the
    // crossing states, and its untouched zone is what afterWaiting needs.
    SymbolicState* pattern = v->copy();
    Recycle patternGuard{pattern};
    if (stays) {
        // Released before the call, because forwardWaited recycles the state itself when it fails.
        guard.state = nullptr;
        forwardWaited(v, waiting);
    }
    for (const ObservationPart& p : changes) forwardWaited(copyWith(*pattern, p.zone, p.pid), waiting);
    afterWaiting(&pattern->zone);
}

void POActionFilter::reset()
{
    // The lists say which rows were written, so they are emptied after the rows. In an all-except
    // list the numbers are exclusions, which set nothing but listed; the other rows belong to the
    // emitted actions.
    if (isAllExcept(actions)) {
        for (int32_t a : actions)
            if (a >= 0) listed[static_cast<size_t>(a)] = 0;
        for (int32_t a : emittedActions) {
            availableEverywhere[static_cast<size_t>(a)] = 0;
            clearUnavailable(a);
            emitted[static_cast<size_t>(a)] = 0;
        }
    } else {
        for (int32_t a : actions) {
            if (a < 0) continue;
            listed[static_cast<size_t>(a)] = 0;
            availableEverywhere[static_cast<size_t>(a)] = 0;
            clearUnavailable(a);
            emitted[static_cast<size_t>(a)] = 0;
        }
    }
    // Rows written by the waiting region without an emission.
    for (int32_t a : delayActions) clearUnavailable(a);
    for (int32_t a : emittedActions) {
        availableEverywhere[static_cast<size_t>(a)] = 0;
        emitted[static_cast<size_t>(a)] = 0;
    }
    emittedActions.clear();
    delayActions.clear();
    actions.clear();
    changes.clear();
    postDelay->clear();
    if (source != nullptr) SymbolicState::recycle(source);
    source = nullptr;
    current = nullptr;
}

bool POActionFilter::isUniformObservation(SymbolicState* state)
{
    extrapolate(state);
    // The partition gets a copy because the caller keeps the state, now extrapolated. The tag is
    // written only when there is exactly one class, and the clear keeps the pieces from leaking
    // into the next split.
    partition->put(state->copy());
    const bool one = partition->size() == 1;
    if (one) state->partitionTag = partition->held().back().pid;
    partition->clear();
    return one;
}

// ------------------------------------------------------------ POActionFilterD

void POActionFilterD::start()
{
    POActionFilter::start();
    blocked.assign(actionCount, dbm::fed_t());
    snapped.assign(actionCount, 0);
}

bool POActionFilterD::handleSuccessor(const Successor* successor)
{
    if (successor == nullptr || successor->isEndMarker() || successor->transition[0]->controllable)
        return POActionFilter::handleSuccessor(successor);
    // The part of the source zone from which the opponent's move is forced:
    // at the end of an invariant of a location it leaves.
    const bool blocked = isTimeBlocked(*source);
    // When time can pass, only the border of an invariant forces the move. When it is already
    // blocked, an urgent transition forces it from its whole source part, and other transitions
    // add nothing.
    if (!blocked || source->isUrgentTransition(successor->transition)) {
        dbm::fed_t before = successor->state->zone;
        try {
            stepBack(source, successor->transition, before, successor->condition);
            before &= source->zone;
            if (!blocked && !before.isEmpty()) {
                invariants.clear();
                recordSourceInvariants(source, invariants, successor->transition);
                dbm::fed_t atBorder(before.getDimension());
                for (const dbm::clock_constraint_t& c : invariants) {
                    dbm::fed_t piece = before;
                    // Swapping the two clocks turns the bound around: a piece under x <= 7 is also
                    // held to x >= 7, which leaves x = 7. Without invariants atBorder stays empty
                    // and nothing is forced.
                    if (piece.constrain(c.j, c.i, dbm::dbm_bound_border(c.bound))) atBorder.mergeFrom(piece);
                }
                before = atBorder;
            }
        } catch (...) {
            // The base handler, which would take the state, has not been called yet.
            SymbolicState::recycle(successor->state);
            throw;
        }
        if (!before.isEmpty()) {
            if (forcedSet) {
                forced |= before;
            } else {
                // The first part is assigned, not joined, because forced starts as a default
                // federation without the zone's dimension.
                forced = before;
                forcedSet = true;
            }
        }
    }
    return POActionFilter::handleSuccessor(successor);
}

void POActionFilterD::onMemberEnd()
{
    // Before the waiting region widens the unavailable zones: only the
    // source zone's own successors tell where an action opens inside it.
    const auto snap = [&](int32_t a) {
        if (!hasUnavailable(a) || snapped[static_cast<size_t>(a)] != 0) return;
        blocked[static_cast<size_t>(a)] = unavailableOf(a);
        snapped[static_cast<size_t>(a)] = 1;
        snappedActions.push_back(a);
    };
    if (isAllExcept(actions)) {
        for (int32_t a : emittedActions) snap(a);
        // Copied because the waiting step goes on to emit further actions, which have no successor
        // from the source itself.
        emittedAtEnd = emittedActions;
    } else {
        for (int32_t a : actions) snap(a);
    }
}

const dbm::fed_t& POActionFilterD::blockedOf(int32_t action) const
{
    // Without a snapshot the action had no successor from the source, so the whole zone blocks it.
    // Actions available everywhere have none either, hence stuckHere tests for those first.
    return snapped[static_cast<size_t>(action)] != 0 ? blocked[static_cast<size_t>(action)] : source->zone;
}

void POActionFilterD::afterWaiting(const dbm::fed_t* left)
{
    // The valuations whose future (within the invariants) never leaves the
    // source zone: neither into the waiting region that keeps the class nor
    // across a class border. From there, an action that does not open on
    // the way is never played: time diverges or locks inside the class.
    terminal = source->zone;
    if (left != nullptr) {
        if (!left->isEmpty()) {
            dbm::fed_t past = *left;
            past.down();
            terminal -= past;
        }
        for (const ObservationPart& p : changes) {
            if (terminal.isEmpty()) break;
            dbm::fed_t past = p.zone;
            past.down();
            terminal -= past;
        }
    }
    // Time diverges from every valuation of an unbounded zone that time may
    // leave: no lock there.
    if (locksOnly && left != nullptr && source->zone.isUnbounded()) return;
    if (forcedSet && !terminal.isEmpty()) {
        // From these valuations time leads to a point where the opponent has to move, so the play
        // does not end there.
        dbm::fed_t past = forced;
        past.down();
        terminal -= past;
    }
    if (terminal.isEmpty()) return;
    const auto stuckHere = [&](int32_t a) {
        return !isAvailableEverywhere(a) && blockedOf(a).intersects(terminal);
    };
    stuck.clear();
    if (isAllExcept(actions)) {
        // Every open action without a successor from the source is stuck.
        stuck = actions;
        // Actions that are not stuck become exclusions. With [-2, 3] and 5 and 6 emitted, of which
        // 5 is stuck, the list is [-2, 3, 6], which still includes 5.
        for (int32_t a : emittedAtEnd)
            if (!stuckHere(a)) stuck.push_back(a);
    } else {
        for (int32_t a : actions)
            if (stuckHere(a)) stuck.push_back(a);
    }
    if (stuck.empty()) return;
    // Added after the empty test, which the marker would defeat. The list above goes out as [-3,
    // -2, 3, 6].
    stuck.insert(stuck.begin(), DEADLOCK);
    forward(source->copy(), stuck);
    SymbolicState* other = source->copy();
    // The same withdrawal is sent under a second tag, one above the source's. Two copies are
    // needed because forward gives its state away.
    other->partitionTag = source->partitionTag + 1;
    forward(other, stuck);
}

void POActionFilterD::reset()
{
    for (int32_t a : snappedActions) {
        snapped[static_cast<size_t>(a)] = 0;
        blocked[static_cast<size_t>(a)] = dbm::fed_t();
    }
    snappedActions.clear();
    emittedAtEnd.clear();
    stuck.clear();
    terminal = dbm::fed_t();
    forced = dbm::fed_t();
    forcedSet = false;
    // Comes last: the base clears the lists and recycles the source, and the rows above are found
    // through this class's own list.
    POActionFilter::reset();
}

std::unique_ptr<POActionFilter> makePOActionFilter(bool filterActions, const FilterConfiguration& registry)
{
    return std::make_unique<POActionFilter>(filterActions, registry);
}

std::unique_ptr<POActionFilter> makePOActionFilterD(bool filterActions, const FilterConfiguration& registry)
{
    return std::make_unique<POActionFilterD>(filterActions, registry);
}

std::unique_ptr<POActionFilter> makePOLockingActionFilter(bool filterActions, const FilterConfiguration& registry)
{
    auto made = std::make_unique<POActionFilterD>(filterActions, registry);
    made->reportOnlyTimeLocks();
    return made;
}

}  // namespace zuba
