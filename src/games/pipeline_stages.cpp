/*
 * Two stages that pass work straight to their sink: one loads a pooled state for a key, the other
 * splits a successor's zone into single DBMs.
 */
#include "games/pipeline_stages.h"

#include "games/state_set.h"
#include "runtime/symbolic_state.h"

// The two progress counters of the game loop.
template class JobProgressFilter<zuba::waitingkey_t>;
template class JobProgressFilter<const void*>;

namespace zuba {

void ZubaKey2SymbolicState::setProperty(const pipeline::Property& property)
{
    if (auto* given = property.as(pipeline::keys::SYSTEM)) system = *given;
}

bool ZubaKey2SymbolicState::put(waitingkey_t* key)
{
    SymbolicState* state = SymbolicState::create(system);
    try {
        stateSet.load(static_cast<ZubaStateSet::entry_t*>(const_cast<void*>(key->state)), *state);
        state->userWords = key->payload;
    } catch (...) {
        SymbolicState::recycle(state);
        throw;
    }
    // Outside the try block, since the sink now owns the state and recycling it here as well would
    // free it twice.
    return sink->put(state);
}

bool Serializer::put(Successor* successor)
{
    if (successor == nullptr || successor->state == nullptr || successor->state->zone.size() <= 1) {
        return sink->put(successor);
    }
    SymbolicState* incoming = successor->state;
    const dbm::fed_t held = incoming->zone;  // keeps the DBMs alive while the state's zone changes
    const size_t n = held.size();
    size_t k = 0;
    bool result = true;
    for (const dbm::dbm_t& zone : held) {
        // With three DBMs, k is 1 and 2 for the copies and 3 for the incoming state itself.
        SymbolicState* state = ++k < n ? incoming->copy() : incoming;
        state->zone = zone;
        successor->state = state;
        // The put stands left of the && so that it still runs after an earlier false.
        result = sink->put(successor) && result;
    }
    successor->state = incoming;
    return result;
}

}  // namespace zuba
