#include "storage/zone_hash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

uint32_t key(size_t k)
{
    uint32_t h = 0x9E3779B9u + static_cast<uint32_t>(k) * 0x85EBCA77u;
    h = (h ^ (h >> 16)) * 0x85EBCA6Bu;
    h = (h ^ (h >> 13)) * 0xC2B2AE35u;
    return h ^ (h >> 16);
}

/// The hash as its header defines it, pair by pair, written apart from the source.
uint32_t byDefinition(const std::vector<int32_t>& w)
{
    uint64_t sum = 0;
    for (size_t k = 0; k < w.size(); k += 2) {
        const uint32_t a = static_cast<uint32_t>(w[k]) + key(k);
        const uint32_t b = (k + 1 < w.size() ? static_cast<uint32_t>(w[k + 1]) : 0u) + key(k + 1);
        sum += uint64_t{a} * uint64_t{b};
    }
    uint64_t h = sum ^ (uint64_t{w.size()} * 0xC2B2AE3D27D4EB4FULL);
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDULL;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ULL;
    h ^= h >> 33;
    return static_cast<uint32_t>(h) ^ static_cast<uint32_t>(h >> 32);
}

// Generated bound arrays of every length up to a 13-clock matrix and across
// 64 clocks, with the
// values bounds take (small, negative, infinite): both forms give the
// defined value.
TEST(ZoneHash, BothFormsGiveTheDefinedValueOnGeneratedBounds)
{
    std::mt19937 random(7);
    const int32_t values[] = {0, 1, 2, -19, 21, 0x7FFFFFFE, -2, 40, 0x7FFFFFFD};
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 196; ++n) lengths.push_back(n);
    for (size_t n : {4095, 4096, 4097, 4103, 4225}) lengths.push_back(n);  // past the keys kept in a table
    for (size_t n : lengths) {
        for (int round = 0; round < 4; ++round) {
            std::vector<int32_t> w(n + 8, 0x5A5A5A5A);  // words past n must not count
            for (size_t k = 0; k < n; ++k) w[k] = values[random() % 9];
            const std::vector<int32_t> head(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(n));
            const uint32_t expected = byDefinition(head);
            EXPECT_EQ(storage::hashBounds(w.data(), n), expected) << "n " << n;
            EXPECT_EQ(storage::hashBoundsPlain(w.data(), n), expected) << "n " << n;
        }
    }
}

// Matrices that differ in one bound, or in two rows swapped, get different
// hashes: zones of one discrete part often differ only so.
TEST(ZoneHash, OneBoundOrTwoRowsApartHashApart)
{
    constexpr size_t dim = 10;
    std::vector<int32_t> m(dim * dim);
    for (size_t k = 0; k < m.size(); ++k) m[k] = static_cast<int32_t>((k * 7) % 23) * 2 + 1;
    std::set<uint32_t> seen{storage::hashBounds(m.data(), m.size())};
    size_t variants = 1;
    for (size_t k = 0; k < m.size(); ++k) {
        std::vector<int32_t> v = m;
        v[k] += 2;
        seen.insert(storage::hashBounds(v.data(), v.size()));
        ++variants;
    }
    for (size_t a = 0; a < dim; ++a) {
        for (size_t b = a + 1; b < dim; ++b) {
            std::vector<int32_t> v = m;
            for (size_t j = 0; j < dim; ++j) std::swap(v[a * dim + j], v[b * dim + j]);
            seen.insert(storage::hashBounds(v.data(), v.size()));
            ++variants;
        }
    }
    EXPECT_EQ(seen.size(), variants);
}

}  // namespace
