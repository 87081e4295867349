/*
 * Folds 64-bit hashes to 32 bits and chains them by seed, so that one discrete hash can serve
 * several zones of a state.
 */
#include "storage/bit_state_hash.h"

#include <xxhash.h>

#include "runtime/location.h"
#include "runtime/symbolic_state.h"

namespace storage {

namespace {
uint32_t fold(uint64_t h) { return static_cast<uint32_t>(h ^ (h >> 32)); }
}  // namespace

uint32_t BitStateHasher::discrete(const SymbolicState& s)
{
    locals.resize(s.locations.size());
    for (size_t p = 0; p < locals.size(); ++p) {
        const Location* l = s.locations[p];
        // A null location still fills its slot, so the other locations keep their positions in the
        // hashed data.
        locals[p] = l == nullptr ? ~0u : static_cast<uint32_t>(l->localIndex);
    }
    const uint64_t h1 = XXH3_64bits_withSeed(locals.data(), locals.size() * sizeof(uint32_t), 0);
    return fold(XXH3_64bits_withSeed(s.ints.data(), s.ints.size() * sizeof(int32_t), fold(h1)));
}

uint32_t BitStateHasher::index(uint32_t discrete, const dbm::dbm_t& zone, uint32_t bits)
{
    const uint32_t dim = zone.getDimension();
    const uint32_t h = zone.isEmpty() ? (dim << 1) | 1
                                      : fold(XXH3_64bits_withSeed(zone(), sizeof(int32_t) * dim * dim, discrete));
    // With bits 27 the shift is 5; bits 0 would shift by 32, which is undefined.
    return bits >= 32 ? h : h >> (32 - bits);
}

}  // namespace storage
