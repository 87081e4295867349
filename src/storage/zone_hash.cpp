#include "storage/zone_hash.h"

#include <immintrin.h>

#include <algorithm>
#include <array>

namespace storage {

namespace {

constexpr uint32_t K0 = 0x9E3779B9u;
constexpr uint32_t K1 = 0x85EBCA77u;

constexpr uint32_t mix(uint32_t h)
{
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

constexpr uint32_t computedKey(size_t k) { return mix(K0 + static_cast<uint32_t>(k) * K1); }

// The keys of matrices up to 64 clocks, made at compile time.
constexpr size_t tabled = 4096;
constexpr auto keyTable = [] {
    std::array<uint32_t, tabled> t{};
    for (size_t k = 0; k < tabled; ++k) t[k] = computedKey(k);
    return t;
}();

uint32_t key(size_t k) { return k < tabled ? keyTable[k] : computedKey(k); }

uint64_t pairProduct(uint32_t a, uint32_t b, size_t k)
{
    return uint64_t{a + key(k)} * uint64_t{b + key(k + 1)};
}

/// The pairs from word `from` (even) on, one at a time.
uint64_t plainSum(const dbm::raw_bound_t* words, size_t from, size_t n)
{
    uint64_t sum = 0;
    size_t k = from;
    for (; k + 1 < n; k += 2)
        sum += pairProduct(static_cast<uint32_t>(words[k]), static_cast<uint32_t>(words[k + 1]), k);
    if (k < n) sum += pairProduct(static_cast<uint32_t>(words[k]), 0, k);
    return sum;
}

uint32_t finish(uint64_t sum, size_t n)
{
    uint64_t h = sum ^ (uint64_t{n} * 0xC2B2AE3D27D4EB4FULL);
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDULL;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ULL;
    h ^= h >> 33;
    return static_cast<uint32_t>(h) ^ static_cast<uint32_t>(h >> 32);
}

// Eight words at a time: the even words of each block with their keys times
// the odd ones with theirs, four 64-bit products added lane by lane.
__attribute__((target("avx2"))) uint32_t hashAvx2(const dbm::raw_bound_t* words, size_t n)
{
    // Whole blocks within the key table; the rest (beyond 64 clocks) one pair at a time.
    const size_t whole = std::min(n, tabled) / 8 * 8;
    __m256i sums = _mm256_setzero_si256();
    for (size_t k = 0; k < whole; k += 8) {
        const __m256i keys = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(keyTable.data() + k));
        const __m256i w = _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + k)), keys);
        // Odd words moved down to the even places: the low halves of each 64-bit lane multiply.
        sums = _mm256_add_epi64(sums, _mm256_mul_epu32(w, _mm256_srli_epi64(w, 32)));
    }
    alignas(32) uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sums);
    const uint64_t sum = lanes[0] + lanes[1] + lanes[2] + lanes[3] + plainSum(words, whole, n);
    return finish(sum, n);
}

}  // namespace

uint32_t hashBoundsPlain(const dbm::raw_bound_t* words, size_t n) { return finish(plainSum(words, 0, n), n); }

// Chosen at the first call, not by the loader (see zone_summary.cpp).
uint32_t hashBounds(const dbm::raw_bound_t* words, size_t n)
{
    static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return avx2 ? hashAvx2(words, n) : hashBoundsPlain(words, n);
}

}  // namespace storage
