#pragma once
// XXH3 (64-bit, seed 0) of a zone's bounds, the hash zone storages file
// zones under, computed by the library's own code inlined and compiled for
// AVX2: the same values as the library's call, with the wide accumulation a
// matrix of eight or more clocks takes. Allocates nothing.

#include <cstddef>
#include <cstdint>

#include "zones/dbm.h"

namespace storage {

/// The hash zone storages file `zone` under: XXH3 of its bounds folded to 32
/// bits, or (dim << 1) | 1 for the empty zone.
uint32_t zoneHash(const dbm::dbm_t& zone);

/// XXH3_64bits_withSeed(data, bytes, 0) into `hash`, true; false (hash left
/// alone) when the processor has no AVX2 and the caller is to call the library.
bool xxh3Avx2(const void* data, size_t bytes, uint64_t& hash);

}  // namespace storage
