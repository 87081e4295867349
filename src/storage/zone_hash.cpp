#include "storage/zone_hash.h"

// The library's inline form under its own names (XXH_INLINE_ prefix), with the
// AVX2 accumulation; only this file compiles it, for AVX2 alone.
#pragma GCC push_options
#pragma GCC target("avx2")
#include <immintrin.h>
#define XXH_INLINE_ALL
#define XXH_VECTOR XXH_AVX2
#include <xxhash.h>
#pragma GCC pop_options

#include "zones/dbm_raw.h"

namespace storage {

namespace {

__attribute__((target("avx2"))) uint64_t inlineHash(const void* data, size_t bytes)
{
    return XXH3_64bits_withSeed(data, bytes, 0);
}

}  // namespace

bool xxh3Avx2(const void* data, size_t bytes, uint64_t& hash)
{
    static const bool avx2 = dbm::dbm_cpu_has_avx2();
    if (!avx2) return false;
    hash = inlineHash(data, bytes);
    return true;
}

}  // namespace storage
