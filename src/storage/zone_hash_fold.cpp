#include <xxhash.h>

#include "storage/zone_hash.h"

namespace storage {

uint32_t zoneHash(const dbm::dbm_t& zone)
{
    const uint32_t dim = zone.getDimension();
    if (zone.isEmpty()) return (dim << 1) | 1;
    // Matrices are long enough for the wide accumulation to pay.
    const size_t bytes = sizeof(dbm::raw_bound_t) * dim * dim;
    uint64_t h = 0;
    if (!xxh3Avx2(zone(), bytes, h)) h = XXH3_64bits_withSeed(zone(), bytes, 0);
    return static_cast<uint32_t>(h ^ (h >> 32));
}

}  // namespace storage
