/*
 * Turns state vectors and zones into 32-bit hashes by running XXH3 over their raw words and
 * folding the 64-bit result.
 */
#include "games/discrete_hash.h"

#include <xxhash.h>

#include "runtime/discrete_state.h"
#include "storage/discrete_storage.h"

namespace zuba {

namespace {
uint32_t fold(uint64_t x) { return static_cast<uint32_t>((x >> 32) ^ (x & 0xffffffffu)); }
}  // namespace

DiscreteHashes discreteHashes(storage::DiscreteStorage& store, const DiscreteState& state)
{
    const uint32_t* local = store.localIndices(state);
    const size_t n = state.locations.size();
    const uint32_t locations = fold(XXH3_64bits_withSeed(local, n * sizeof(uint32_t), 0));
    const size_t bytes = state.ints.size() * sizeof(int32_t);
    // The entry hash runs over the integers seeded with the locations' hash, so it depends on both
    // vectors, while the plain integer hash ignores the locations.
    return DiscreteHashes{locations, fold(XXH3_64bits(state.ints.data(), bytes)),
                          fold(XXH3_64bits_withSeed(state.ints.data(), bytes, uint64_t{locations})), local};
}

uint32_t metaHash(const DiscreteState& state)
{
    return fold(XXH3_64bits(state.metas.data(), state.metas.size() * sizeof(int32_t)));
}

uint32_t zoneHash(const dbm::dbm_t& zone)
{
    const dbm::cindex_t dim = zone.getDimension();
    // An empty zone is hashed from its dimension alone, 7 for dimension 3, and its matrix is not
    // read.
    if (zone.isEmpty()) return 2 * dim + 1;
    return fold(XXH3_64bits_withSeed(zone(), size_t{dim} * dim * sizeof(dbm::raw_bound_t), 0));
}

}  // namespace zuba
