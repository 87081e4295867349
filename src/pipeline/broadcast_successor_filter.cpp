/*
 * Turns broadcast transitions into successors whose receivers are exactly those able to take part.
 * A sender with possible receivers is not applied at once: put splits its zone into parts, each
 * with its own edge list, and stores them as a group. A null or the end marker then makes flush
 * prune groups against each other and apply what is left. Other successors go straight on, to the
 * base filter or to applyTransition. Parts come from a pool and return to it, so any path that
 * ends a source state has to go through dropGroups.
 */
#include "pipeline/broadcast_successor_filter.h"

#include "pipeline/property_keys.h"
#include "pipeline/strategy_interface.h"
#include "runtime/clock_expressions.h"
#include "runtime/edge.h"
#include "runtime/errors.h"
#include "runtime/expression.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/symbolic_contexts.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

#include <algorithm>
#include <typeinfo>
#include <utility>

namespace pipeline {

namespace {

// Mode 1 of the merge step: hulls that add no point replace their DBMs.
void reduce(dbm::fed_t& zone)
{
    // The merge rewrites the DBM list in place, and copies of a fed_t can share that list, so this
    // one is made exclusive first.
    zone.setMutable();
    dbm::ifed_t::mergeConvex(zone.ifedPtr(), zone.getDimension(), 0, 1);
}

}  // namespace

SuccessorFilterBroadcast::SuccessorFilterBroadcast() = default;

SuccessorFilterBroadcast::~SuccessorFilterBroadcast()
{
    // The states may outlive their system's pool here, so they are left alone;
    // the parts are the filter's own and go with it.
    for (size_t g = 0; g < groupCount; ++g) groups[g].state = nullptr;
}

void SuccessorFilterBroadcast::finish() { dropGroups(); }

void SuccessorFilterBroadcast::setProperty(const pipeline::Property& property)
{
    auto* v = property.as(keys::SYSTEM);
    if (v != nullptr && *v != nullptr) {
        const System* system = *v;
        // With 3 static and 1 dynamic process this is 5, and takePart then gives a part 6 edge
        // slots, which leaves room for the closing null.
        edgeCapacity = system->processes.size() + system->dynamicProcesses.size() + 1;
        // Both caches are keyed by edge pointers of the previous system and would be stale, or hit
        // by chance, under the new one.
        negatedGuards.clear();
        leftOuts.clear();
    }
    SuccessorFilter::setProperty(property);
}

// partStore owns the parts for the filter's lifetime and freeParts lists the idle ones, so
// pointers to parts stay valid while either vector grows. Zone and condition were already cleared
// by releasePart; only the edge list is reset here.
BroadcastHelper* SuccessorFilterBroadcast::takePart()
{
    if (freeParts.empty()) {
        partStore.push_back(std::make_unique<BroadcastHelper>());
        freeParts.push_back(partStore.back().get());
    }
    BroadcastHelper* part = freeParts.back();
    freeParts.pop_back();
    if (part->edges.size() < edgeCapacity + 1) part->edges.resize(edgeCapacity + 1, nullptr);
    part->edgeCount = 0;
    part->edges[0] = nullptr;
    return part;
}

void SuccessorFilterBroadcast::releasePart(BroadcastHelper* part)
{
    part->zone = emptyZone;
    part->condition.reset();
    freeParts.push_back(part);
}

// Runs after a normal flush, on errors and from finish, so it accepts any intermediate stage: null
// slots are parts already given back, and a null state has been handed on or recycled. The Group
// objects stay in the vector for reuse; groupCount alone says how many are live.
void SuccessorFilterBroadcast::dropGroups()
{
    for (size_t g = 0; g < groupCount; ++g) {
        Group& group = groups[g];
        for (BroadcastHelper* part : group.parts)
            if (part != nullptr) releasePart(part);
        group.parts.clear();
        if (group.state != nullptr) SymbolicState::recycle(group.state);
        group.state = nullptr;
    }
    for (auto* list : {&queue, &spare}) {
        for (BroadcastHelper* part : *list)
            if (part != nullptr) releasePart(part);
        list->clear();
    }
    groupCount = 0;
}

bool SuccessorFilterBroadcast::put(Successor* s)
{
    if (s == nullptr) return flush();
    if (s->isEndMarker()) {
        // Whoever receives the end marker owns the source state.
        SymbolicState::recycle(s->state);
        return flush();
    }
    SymbolicState* state = s->state;
    try {
        SymbolicEvalContext context(state);
        Edge* sender = s->transition[0];
        const int32_t v = sender->syncValue(context);
        const System& system = *state->getSystem();
        if (v > static_cast<int32_t>(system.channelCount())) throw Bug("Synchronisation value names no channel");
        if (v <= 0 || !system.channel(v).broadcast) {
            // Plain successors are the base filter's; it owns the state from here.
            state = nullptr;
            return SuccessorFilter::put(s);
        }
        // Evaluating the clock guard also narrows the state's zone to where the guard holds, so
        // buildGroup starts from the sender's enabled zone.
        if (!sender->isClockGuardSatisfied(context) || (s->condition && s->condition->evaluate(context) == 0)) {
            SymbolicState::recycle(state);
            return false;
        }
        if (s->transition[1] == nullptr) {
            if (strategy != nullptr && Transition::isControllable(s->transition) &&
                !strategy->allows(state, &s->transition)) {
                SymbolicState::recycle(state);
                return false;
            }
            // Cleared before the call because applyTransition takes the state over; otherwise the
            // handler below would recycle it a second time.
            state = nullptr;
            return applyTransition(s);
        }
        buildGroup(s, context, v);
        return true;
    } catch (...) {
        // A half-done source state must not leak into the next one.
        if (state != nullptr) SymbolicState::recycle(state);
        dropGroups();
        throw;
    }
}

// Say the sender S is enabled for x in [0,10], R1 needs x>=5 and R2 needs x<=3. R1 splits the zone
// into {S} on [0,5) and {S,R1} on [5,10]. R2 then splits only the first, into {S} on (3,5) and
// {S,R2} on [0,3]. The zones of the parts stay disjoint, and each receiver at most doubles their
// number.
void SuccessorFilterBroadcast::buildGroup(Successor* s, SymbolicEvalContext& context, int32_t channel)
{
    SymbolicState* state = s->state;
    const uint64_t length = Transition::length(s->transition);
    if (edgeCapacity < length) edgeCapacity = length;

    // queue and spare hold the parts under work; dropGroups releases them on errors.
    queue.clear();
    spare.clear();
    BroadcastHelper* first = takePart();
    queue.push_back(first);
    // From here on state->zone is scratch space: for each receiver and part it holds the piece
    // where the guard is satisfied.
    std::swap(first->zone, state->zone);
    first->edges[0] = s->transition[0];
    first->edges[1] = nullptr;
    first->edgeCount = 1;
    first->condition = s->condition;

    for (Edge* const* r = s->transition.begin() + 1; *r != nullptr; ++r) {
        Edge* receiver = *r;
        const int32_t w = receiver->syncValue(context);
        const bool conjunction = w <= 0 && !queue.empty() && recordConjunction(*receiver, state);
        // After the swap below, spare is the old queue, whose slots were all set to null, so
        // clearing it loses no part.
        spare.clear();
        for (BroadcastHelper*& slot : queue) {
            BroadcastHelper* q = slot;
            slot = nullptr;
            if (conjunction) {
                // A plain conjunction splits constraint by constraint, with no
                // minimal graph; state->zone gets the part where it holds.
                spare.push_back(q);
                q->zone.subtractConjunction(guardConstraints.data(), guardConstraints.size(), state->zone);
                if (state->zone.isEmpty()) continue;
                // Nothing is left without the receiver, so it joins this part and no second one is
                // needed.
                if (q->zone.isEmpty()) {
                    joinReceiver(q, receiver, state);
                    continue;
                }
                splitPart(q, receiver, state);
                continue;
            }
            state->zone = q->zone;
            const bool some = receiver->isClockGuardSatisfied(context) && !state->zone.isEmpty();
            if (w > 0) {
                // Not a receiver: it must fire wherever the part fires.
                if (!some) {
                    releasePart(q);
                    continue;
                }
                q->zone = state->zone;
                q->edges[q->edgeCount++] = receiver;
                q->edges[q->edgeCount] = nullptr;
                spare.push_back(q);
                continue;
            }
            spare.push_back(q);
            if (!some) continue;  // the receiver cannot receive anywhere in q
            q->zone -= state->zone;
            if (q->zone.isEmpty()) {
                joinReceiver(q, receiver, state);
                continue;
            }
            splitPart(q, receiver, state);
        }
        queue.swap(spare);
    }

    if (groupCount == groups.size()) groups.emplace_back();
    Group& group = groups[groupCount];
    group.parts.assign(queue.begin(), queue.end());
    queue.clear();
    spare.clear();
    group.state = state;
    group.channel = channel;
    group.sender = s->transition[0];
    // Counted last, so a group that fails while being built is not seen by dropGroups; put still
    // owns the state then and recycles it.
    ++groupCount;
}

bool SuccessorFilterBroadcast::recordConjunction(Edge& receiver, SymbolicState* state)
{
    // Exactly these classes evaluate to one constrainAll and nothing else.
    const Expression* guard = receiver.clockGuard.get();
    if (guard == nullptr) return false;
    // The exact dynamic type is compared, since a derived class could evaluate differently; any
    // other guard takes the general path in buildGroup.
    const std::type_info& type = typeid(*guard);
    if (type != typeid(ClockExpr) && type != typeid(SimpleConstraintExpr)) return false;
    // The constraints depend on the discrete part only, so one recording
    // serves every part of the queue.
    guardConstraints.clear();
    state->zone = queue.front()->zone;  // for the dimension the checks below use
    const auto* clocks = type == typeid(ClockExpr) ? static_cast<const ClockExpr*>(guard) : nullptr;
    if (clocks != nullptr && !clocks->getFixed().empty()) {
        // Constant records: the very constraints evaluation would record.
        const std::vector<dbm::clock_constraint_t>& fixed = clocks->getFixed();
        guardConstraints.insert(guardConstraints.end(), fixed.begin(), fixed.end());
    } else {
        ConstraintRecorderContext recorder(state, &guardConstraints);
        receiver.isClockGuardSatisfied(recorder);  // a conjunction always holds on the integers
    }
    // The checks the zone's own constrainAll makes, with the same errors.
    for (const dbm::clock_constraint_t& c : guardConstraints) {
        state->requireZoneClock(c.i, nullptr);
        state->requireZoneClock(c.j, nullptr);
    }
    return true;
}

// Called when subtracting the guard has emptied q->zone, so the full zone is restored from
// state->zone, which holds the satisfied piece.
void SuccessorFilterBroadcast::joinReceiver(BroadcastHelper* q, Edge* receiver, SymbolicState* state)
{
    q->edges[q->edgeCount++] = receiver;
    q->edges[q->edgeCount] = nullptr;
    q->zone = state->zone;
}

void SuccessorFilterBroadcast::splitPart(BroadcastHelper* q, Edge* receiver, SymbolicState* state)
{
    reduce(q->zone);
    BroadcastHelper* joined = takePart();
    // Goes to spare, not to the queue being walked, so the same receiver is not tried on it again.
    spare.push_back(joined);
    std::copy(q->edges.begin(), q->edges.begin() + static_cast<ptrdiff_t>(q->edgeCount), joined->edges.begin());
    joined->edgeCount = q->edgeCount;
    joined->edges[joined->edgeCount++] = receiver;
    joined->edges[joined->edgeCount] = nullptr;
    joined->condition = q->condition;
    joined->zone = state->zone;
    // Must follow the copy to joined: only the part without the receiver gets the extra condition
    // that its guard does not hold.
    q->condition = leftOut(q->condition, receiver);
}

// Remembers the conjunction for each pair of condition and receiver. An entry also keeps the
// condition alive, so its address cannot be reused by another expression and match the key
// wrongly. Once the cache is full, the result lives in freshLeftOut and is overwritten by the next
// such call, so callers must copy it at once, as splitPart does.
const std::shared_ptr<Expression>& SuccessorFilterBroadcast::leftOut(const std::shared_ptr<Expression>& condition,
                                                                     Edge* receiver)
{
    const LeftOutKey key{condition.get(), receiver};
    auto found = leftOuts.find(key);
    if (found != leftOuts.end()) return found->second.conjoined;
    auto& negated = negatedGuards[receiver];
    if (!negated) negated = receiver->clockGuard->negate();
    if (leftOuts.size() == leftOutLimit) {
        freshLeftOut = conjoinClockExprs(condition, negated);
        return freshLeftOut;
    }
    return leftOuts.emplace(key, LeftOut{condition, conjoinClockExprs(condition, negated)}).first->second.conjoined;
}

// Groups are alternatives of each other only when they are the same
// broadcast with other receiving edges: same channel and same sending edge.
// Another sender's broadcast is a transition of its own and never covers one.
bool SuccessorFilterBroadcast::rivals(const Group& a, const Group& b)
{
    return a.channel == b.channel && a.sender == b.sender;
}

// Parts within one group are already disjoint, so only rival groups are compared. Zones shrink in
// place and later comparisons see the result: if {A,B} and {A,C} overlap, the first loses the
// overlap and the second, compared with the reduced zone, keeps it.
void SuccessorFilterBroadcast::prune()
{
    for (size_t b = 0; b < groupCount; ++b) {
        Group& group = groups[b];
        for (BroadcastHelper*& q : group.parts) {
            sourceLocations.clear();
            for (uint64_t e = 0; e < q->edgeCount; ++e) sourceLocations.push_back(q->edges[e]->source);
            // Valuations where another group lets more processes take part are theirs.
            for (size_t j = 0; j < groupCount && q != nullptr; ++j) {
                if (j == b || !rivals(group, groups[j])) continue;
                for (BroadcastHelper* other : groups[j].parts) {
                    if (other == nullptr) continue;
                    bool more = false;
                    // A process is recognised by its edge's source location. Against q from {A,B},
                    // a part from {A,B,C} has more because of C; in the opposite direction nothing
                    // is subtracted.
                    for (uint64_t e = 0; e < other->edgeCount && !more; ++e)
                        more = std::find(sourceLocations.begin(), sourceLocations.end(), other->edges[e]->source) ==
                               sourceLocations.end();
                    if (!more) continue;
                    q->zone -= other->zone;
                    if (q->zone.isEmpty()) {
                        releasePart(q);
                        q = nullptr;
                        break;
                    }
                    reduce(q->zone);
                }
            }
            if (q == nullptr) continue;
            for (size_t i = 0; i < groupCount && q != nullptr; ++i) {
                if (i == b || !rivals(group, groups[i])) continue;
                for (BroadcastHelper* other : groups[i].parts) {
                    if (other == nullptr) continue;
                    // Of two equal parts the first is dropped and its slot nulled, so the second
                    // finds no match and one copy survives.
                    if (Transition::equals(q->edges.data(), other->edges.data()) && q->zone.isSubsetOf(other->zone)) {
                        releasePart(q);
                        q = nullptr;
                        break;
                    }
                }
            }
        }
    }
}

bool SuccessorFilterBroadcast::flush()
{
    try {
        if (groupCount >= 2) prune();
        for (size_t g = 0; g < groupCount; ++g) {
            Group& group = groups[g];
            size_t last = group.parts.size();
            for (size_t k = 0; k < group.parts.size(); ++k)
                if (group.parts[k] != nullptr) last = k;
            if (last == group.parts.size()) {
                SymbolicState::recycle(group.state);
                group.state = nullptr;
                continue;
            }
            // The last remaining part receives the group's own state and the others copies: for
            // parts p, null, r, null, last is 2, p gets a copy and r the original.
            for (size_t k = 0; k <= last; ++k) {
                BroadcastHelper* part = group.parts[k];
                if (part == nullptr) continue;
                SymbolicState* target = group.state;
                if (k == last) {
                    group.state = nullptr;
                } else {
                    target = group.state->copy();
                }
                std::swap(target->zone, part->zone);
                // Interned because the part's edge array is reused as soon as the part is released
                // below.
                Successor out{target, Transition::intern(part->edges.data()), part->condition};
                group.parts[k] = nullptr;
                releasePart(part);
                applyTransition(&out);
            }
        }
    } catch (...) {
        dropGroups();
        throw;
    }
    dropGroups();
    return false;
}

Connectable* makeSuccessorFilterBroadcast(const FilterConfiguration*) { return new SuccessorFilterBroadcast(); }

}  // namespace pipeline
