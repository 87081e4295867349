// The part of the game state set every implementation shares: queueing flags
// and the game edges.

#include "games/state_set.h"

#include "games/edge_steps.h"

#include <new>

namespace zuba {

ZubaStateSet::ZubaStateSet() = default;
ZubaStateSet::~ZubaStateSet() = default;

// Returns the step cached in the edge, or records it first. The source is loaded into scratch at
// most once while loaded stays true, so a caller can share both across edges of one source, but
// must clear loaded before moving to another source.
const StepRecord& ZubaStateSet::stepOf(const edge_t& edge, SymbolicState& scratch, bool& loaded)
{
    if (edge.step != nullptr) return *edge.step;
    if (!steps) steps = std::make_unique<EdgeSteps>();
    if (!loaded) {
        load(edge.source, scratch);
        loaded = true;
    }
    edge.step = &steps->record(scratch, edge.transition);
    return *edge.step;
}

bool ZubaStateSet::queueForward(entry_t* entry)
{
    if (entry == nullptr || !entry->has(STORED) || entry->has(FORWARD_QUEUED)) return false;
    entry->flags |= FORWARD_QUEUED | HELD;
    return true;
}

bool ZubaStateSet::queueBackward(entry_t* entry, bool markChanged)
{
    if (entry == nullptr || !entry->has(STORED)) return false;
    // Marked before the queue test, so an entry that already has a backward key still becomes
    // CHANGED although the answer is false.
    if (markChanged) entry->flags |= CHANGED;
    if (entry->has(BACKWARD_QUEUED)) return false;
    entry->flags |= BACKWARD_QUEUED | HELD;
    return true;
}

// An edge sits in both chains, so searching either one finds a duplicate. With 2 outgoing and 500
// incoming edges only the 2 are checked; on a tie the incoming chain is used.
void ZubaStateSet::addEdge(entry_t* source, entry_t* target, Transition transition)
{
    // Search the shorter chain for a duplicate.
    if (source->outgoingCount < target->incomingCount) {
        for (edge_t* e = source->outgoing; e != nullptr; e = e->nextOutgoing) {
            if (e->target == target && e->transition == transition) return;
        }
    } else {
        for (edge_t* e = target->incoming; e != nullptr; e = e->nextIncoming) {
            if (e->source == source && e->transition == transition) return;
        }
    }
    newEdge(source, target, transition);
}

ZubaStateSet::edge_t* ZubaStateSet::newEdge(entry_t* source, entry_t* target, Transition transition)
{
    // The new edge takes both old chain heads as its successors, so it must be built before the
    // heads are redirected to it.
    auto* edge = new (edgePool.allocate()) edge_t{source, target, transition, target->incoming,
                                                  source->outgoing};
    target->incoming = edge;
    ++target->incomingCount;
    source->outgoing = edge;
    ++source->outgoingCount;
    return edge;
}

void ZubaStateSet::unlinkOutgoing(edge_t* edge)
{
    entry_t* source = edge->source;
    // link addresses the pointer that leads to the current edge, so removing the head needs no
    // special case. An edge that is not in the chain changes neither chain nor count.
    for (edge_t** link = &source->outgoing; *link != nullptr; link = &(*link)->nextOutgoing) {
        if (*link == edge) {
            *link = edge->nextOutgoing;
            --source->outgoingCount;
            return;
        }
    }
}

void ZubaStateSet::unlinkIncoming(edge_t* edge)
{
    entry_t* target = edge->target;
    for (edge_t** link = &target->incoming; *link != nullptr; link = &(*link)->nextIncoming) {
        if (*link == edge) {
            *link = edge->nextIncoming;
            --target->incomingCount;
            return;
        }
    }
}

void ZubaStateSet::freeEdge(edge_t* edge) noexcept
{
    // The edge was built by placement new in pool memory, so its destructor is called by hand
    // before the memory goes back.
    edge->~edge_t();
    edgePool.deallocate(edge);
}

}  // namespace zuba
