#pragma once
// Storing a state zone by zone, for the lists whose priority function must see
// single-zone states.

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

}  // namespace storage
