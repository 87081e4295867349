#include "storage/state_order.h"

#include "runtime/symbolic_state.h"

namespace storage {

int64_t zoneWeight(const SymbolicState* state)
{
    if (state->zone.isEmpty()) return 0;
    const dbm::dbm_t& zone = state->zone.const_dbmt();
    const dbm::raw_bound_t* bounds = zone();
    const size_t n = size_t{zone.getDimension()} * zone.getDimension();
    int64_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum += bounds[i];
    return sum;
}

}  // namespace storage
