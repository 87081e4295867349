/*
 * Implements the small stages that split states by observation, let time pass and queue same-class
 * successors. The two partition buffers share a template holding the discrete part of the last
 * state put; their parts carry just a zone and a class mask, and get joins the two again. The
 * waiting list files each arriving zone in the passed/waiting list, queues the entries that call
 * for expansion and can report moves to a ClosureGraph. POPidCheck supplies the test that routes
 * successors by class.
 */
#include "games/partial/observation_stages.h"

#include "driver/jobs/verification_job.h"
#include "games/partial/partial_keys.h"
#include "runtime/errors.h"
#include "runtime/expression.h"
#include "runtime/symbolic_contexts.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

namespace zuba {

// ------------------------------------------------------------ ObservationBuffer

ObservationBuffer::~ObservationBuffer() { releaseTemplate(); }

// Ignores every other key. An expression's position in the list is its observation index and so
// determines its mask bit. A null job leaves the list empty, and then the partition filter returns
// the whole state as class 0.
void ObservationBuffer::takeJob(const pipeline::Property& property)
{
    auto* given = property.as(pipeline::keys::JOB);
    if (given == nullptr) return;
    observations.clear();
    if (*given == nullptr) return;
    const PartialObservationQuery& query = (*given)->recordOf<PartialObservationQuery>();
    observations.reserve(query.maskSize());
    for (size_t i = 0; i < query.maskSize(); ++i) observations.push_back(query.ofBit(i).expression.get());
}

void ObservationBuffer::releaseTemplate()
{
    if (templateState != nullptr) SymbolicState::recycle(templateState);
    // The null test and the reset let finish and the destructor both call this without recycling
    // the state twice.
    templateState = nullptr;
}

void ObservationBuffer::keepTemplate(const SymbolicState& state)
{
    // Copied before the old template is released, so a copy that throws leaves the old one in
    // place.
    SymbolicState* made = state.copy();
    releaseTemplate();
    templateState = made;
}

// Needs a template, so a put must have come before.
void ObservationBuffer::fill(SymbolicState& out, const ObservationPart& part) const
{
    templateState->copyDiscreteTo(out);
    out.zone = part.zone;
    out.partitionTag = part.pid;
}

// Evaluation narrows state.zone as a side effect, and the zone may have changed even when the
// result is false. Callers therefore reload the zone before each call.
bool ObservationBuffer::narrow(SymbolicState& state, size_t i) const
{
    Expression* observation = observations[i];
    if (observation == nullptr) return false;
    SymbolicEvalContext context(&state);
    return observation->evaluate(context) != 0 && !state.zone.isEmpty();
}

// ------------------------------------------------------------ POPartitionFilter

bool POPartitionFilter::put(SymbolicState* state)
{
    // Returns the state to the pool on every way out, exceptions included.
    struct Recycle {
        SymbolicState* s;
        ~Recycle() { SymbolicState::recycle(s); }
    } recycle{state};
    keepTemplate(*state);
    parts.clear();
    // Starts with one part of mask 0, which each observation may split. Take x in [0,10] with
    // observation 0 as x < 5 and observation 1 as x >= 3. The first pass leaves [5,10] with mask 0
    // and [0,5) with mask 1; the second gives [5,10] mask 2, [0,3) mask 1 and [3,5) mask 3. get
    // then hands them out from the back: 3, 1, 2.
    parts.push_back({state->zone, 0});
    for (size_t i = 0; i < observations.size() && !parts.empty(); ++i) {
        const int32_t bit = bitOf(i);
        // The parts present when the pass starts, front (back of the vector) first.
        for (size_t k = parts.size(); k-- > 0;) {
            // The incoming state serves as scratch space for the evaluation; the part keeps its
            // own zone until the split is known.
            state->zone = parts[k].zone;
            if (!narrow(*state, i)) continue;
            dbm::fed_t rest = parts[k].zone;
            rest -= state->zone;
            if (!rest.isEmpty()) {
                parts[k].zone = rest;
                const int32_t pid = parts[k].pid | bit;
                // Appended above k, so the descending walk does not visit the new part in this
                // pass.
                parts.push_back({state->zone, pid});
            } else {
                parts[k].zone = state->zone;
                parts[k].pid |= bit;
            }
        }
    }
    return true;
}

bool POPartitionFilter::get(SymbolicState* out)
{
    if (parts.empty()) return false;
    fill(*out, parts.back());
    parts.pop_back();
    return true;
}

// ------------------------------------------------------------ PostDelayFilter

bool PostDelayFilter::put(Successor* successor)
{
    SymbolicState* state = successor->state;
    struct Recycle {
        SymbolicState* s;
        ~Recycle() { SymbolicState::recycle(s); }
    } recycle{state};
    keepTemplate(*state);
    parts.clear();
    dbm::fed_t whole = state->zone;
    const int32_t mask = state->partitionTag;
    // Destroyed before the recycle guard, so the state has its zone back when it returns to the
    // pool. The reference means it gets whatever whole holds by then.
    struct Restore {
        SymbolicState* s;
        dbm::fed_t& zone;
        ~Restore() { s->zone = zone; }
    } restore{state, whole};
    for (size_t i = 0; i < observations.size(); ++i) {
        state->zone = whole;
        if (!narrow(*state, i)) continue;
        const int32_t bit = bitOf(i);
        dbm::fed_t entering;
        int32_t changed;
        if ((mask & bit) != 0) {
            // Where the observation has become false.
            entering = whole;
            entering -= state->zone;
            if (entering.isEmpty()) continue;
            entering.up();
            changed = mask & ~bit;
        } else {
            // Waiting on from where the observation holds stays in the region entered, hence up().
            // For x >= 0 with mask 0 and observation x >= 5, this region is x >= 5 with mask 1;
            // whole later shrinks to x < 5.
            entering = state->zone;
            entering.up();
            changed = mask | bit;
        }
        bool stopped = false;
        // Fixed before the walk, so parts inserted during it are not visited.
        const size_t present = parts.size();
        size_t front = 0;  // parts pushed in front during this walk
        for (size_t k = 0; k < present; ++k) {
            ObservationPart& p = parts[front + k];
            if (!entering.intersects(p.zone)) continue;
            dbm::fed_t shared = entering;
            shared &= p.zone;
            entering -= shared;
            if (entering.isEmpty()) {
                stopped = true;
                break;
            }
            entering.up();
            p.zone -= shared;
            p.zone.up();
            shared -= p.zone;
            shared -= entering;
            // Both values are taken while p is still valid, because the erase and insert below
            // move the vector's elements.
            const int32_t pid = changed | p.pid;
            const bool gone = p.zone.isEmpty();
            if (gone) {
                parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(front + k));
                // May wrap below zero, yet front + k still comes out right: after part 0 is
                // erased, the next k is 1 and the index is 0.
                --front;  // the walk's index k now names the next part
            }
            if (!shared.isEmpty()) {
                parts.insert(parts.begin(), ObservationPart{shared, pid});
                ++front;
            }
        }
        if (!stopped && !entering.isEmpty()) parts.insert(parts.begin(), ObservationPart{entering, changed});
    }
    for (ObservationPart& p : parts) {
        whole -= p.zone;
        // Subtracted from whole first, at full size; only then is the part reduced to the border
        // through which it is entered.
        p.zone = p.zone.lowerBorder();
    }
    // Goes in front because get takes from the front and must return the unchanged class first.
    parts.insert(parts.begin(), ObservationPart{whole, mask});
    return true;
}

bool PostDelayFilter::get(SymbolicState* out)
{
    if (parts.empty()) return false;
    fill(*out, parts.front());
    parts.erase(parts.begin());
    return true;
}

// ------------------------------------------------------------ SimpleDelayFilter

bool SimpleDelayFilter::put(Successor* successor)
{
    SymbolicState* state = successor->state;
    // The state is ours until the sink takes it, also when delaying fails
    // (a clock rate zones cannot follow).
    try {
        state->delay();
        SymbolicEvalContext context(state);
        state->getSystem()->checkInvariants(context, nullptr);
    } catch (...) {
        SymbolicState::recycle(state);
        throw;
    }
    // Stays outside the try block: the sink owns the state from here on, so an exception from it
    // must not recycle the state a second time.
    return sink->put(successor);
}

// ------------------------------------------------------------ POStateWaitingList

void POStateWaitingList::setProperty(const pipeline::Property& property)
{
    if (auto* given = property.as(keys::POZUBAPWLIST)) pwList = (*given)->shared_from_this();
}

bool POStateWaitingList::put(POSuccessor* successor)
{
    if (successor == nullptr) return false;
    if (successor->actions.empty()) {
        SymbolicState::recycle(successor->state);
        successor->state = nullptr;
        return false;
    }
    // A deadlock list is filed but neither queued nor recorded as a move.
    if (isDeadlock(successor->actions)) {
        pwList->put(*successor);
        return true;
    }
    SymbolicState* state = successor->state;
    struct Recycle {
        SymbolicState* s;
        ~Recycle() { SymbolicState::recycle(s); }
    } recycle{state};
    // Detached because the guard recycles the state on return, and the caller must not be left
    // with a pointer to it.
    successor->state = nullptr;
    item.actions.assign(successor->actions.begin(), successor->actions.end());
    for (const dbm::dbm_t& zone : state->zone) {
        item.state = state->copy();
        item.state->zone = dbm::fed_t(zone);
        pwentry_t* entry = pwList->put(item);
        // Runs even when put returned null, since a move back to a known entry can be the one that
        // closes a cycle. It must directly follow the put whose holders it reads.
        if (moves != nullptr) moves->addMoves(item.actions, pwList->lastHolders());
        if (entry != nullptr) queue.push_back(entry);
    }
    return true;
}

bool POStateWaitingList::push(const void* entry)
{
    if (entry == nullptr) return false;
    queue.push_back(static_cast<pwentry_t*>(const_cast<void*>(entry)));
    return true;
}

bool POStateWaitingList::get(const void** out)
{
    if (head == queue.size()) return false;
    pwentry_t* entry = queue[head++];
    // Entries are taken by advancing head, without shifting the vector; once drained, both start
    // over and the capacity is reused.
    if (head == queue.size()) {
        queue.clear();
        head = 0;
    }
    pwList->unqueue(entry);
    *out = entry;
    return true;
}

void POStateWaitingList::clear()
{
    queue.clear();
    head = 0;
    // The list may not have been set yet, so clearing must work without it.
    if (pwList) pwList->clear();
}

// Reads the watched value on each call, so it follows the current node. The pointer, the successor
// and its state must all be non-null.
bool POPidCheck::put(POSuccessor* successor) { return successor->state->partitionTag == *observation; }

}  // namespace zuba
