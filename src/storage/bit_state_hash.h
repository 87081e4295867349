#pragma once
// Hashing of states into a bit table: the bit-state passed list and the
// bit-state passed/waiting list share it, so that both lose the same states.
//
// discrete(): XXH3 over the local location indices (not addresses: the same
// states collide in every run), then over the integer variables seeded with
// the first hash; index(): XXH3 over the zone's raw bounds seeded with the
// discrete hash, top `bits` bits (bits in 5..32). An empty zone (no matrix)
// hashes to its tag word. No allocation once the buffer has grown.

#include <cstdint>
#include <vector>

#include "zones/dbm.h"

class SymbolicState;

namespace storage {

class BitStateHasher {
public:
    uint32_t discrete(const SymbolicState& state);
    static uint32_t index(uint32_t discrete, const dbm::dbm_t& zone, uint32_t bits);

private:
    std::vector<uint32_t> locals;
};

/// Bit b of a table of 32-bit words.
inline bool testBit(const std::vector<uint32_t>& table, uint32_t b) { return ((table[b >> 5] >> (b & 31)) & 1u) != 0; }
inline void setBit(std::vector<uint32_t>& table, uint32_t b) { table[b >> 5] |= 1u << (b & 31); }

}  // namespace storage
