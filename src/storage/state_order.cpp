#include "storage/state_order.h"

#include "runtime/symbolic_state.h"

namespace storage {

namespace {

// Every stored state is weighed once: the AVX2 clone widens four bounds a step.
__attribute__((target_clones("avx2", "default"))) int64_t sumOf(const dbm::raw_bound_t* bounds, size_t n)
{
    int64_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum += bounds[i];
    return sum;
}

}  // namespace

int64_t zoneWeight(const SymbolicState* state)
{
    if (state->zone.isEmpty()) return 0;
    const dbm::dbm_t& zone = state->zone.const_dbmt();
    return sumOf(zone(), size_t{zone.getDimension()} * zone.getDimension());
}

}  // namespace storage
