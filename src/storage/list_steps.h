#pragma once
// Steps that the lists' puts share: storing a state zone by zone (for the
// lists whose priority function must see single-zone states) and handing a
// kept successor on.

#include "pipeline/connectable.h"
#include "pipeline/successor.h"
#include "runtime/symbolic_state.h"

namespace storage {

/// Calls `store(zone, ordered)` for each zone of `s`. `ordered` is `s` itself
/// when it has one zone, else a copy holding just that zone (recycled here).
template <typename Store>
void storeEachZone(SymbolicState* s, Store&& store)
{
    if (s->zone.size() == 1) {
        store(s->zone.const_dbmt(), s);
        return;
    }
    SymbolicState* single = s->copy();
    try {
        for (const dbm::dbm_t& z : s->zone) {
            single->zone = z;
            store(z, single);
        }
    } catch (...) {
        SymbolicState::recycle(single);
        throw;
    }
    SymbolicState::recycle(single);
}

/// Puts the successor into `next`, whose result is not asked; without a next
/// sink its state is recycled, as nobody else will take it.
inline void passOn(pipeline::Sink<Successor>* next, Successor* successor)
{
    if (next != nullptr) {
        next->put(successor);
    } else {
        SymbolicState::recycle(successor->state);
    }
}

/// passOn for a successor whose zone checking may have emptied: an empty one
/// is recycled (false), any other passed on (true).
inline bool passOnUnlessEmpty(pipeline::Sink<Successor>* next, Successor* successor)
{
    if (successor->state->zone.isEmpty()) {
        SymbolicState::recycle(successor->state);
        return false;
    }
    passOn(next, successor);
    return true;
}

}  // namespace storage
