#pragma once
// The hash under which a zone storage files a closed zone: every bound of the
// matrix counts, so that zones differing in one bound, or in the order of
// their rows, land apart.
//
// Defined word by word, so that its vector form and its plain form give the
// same value: with the n bounds read as 32-bit words w[0..n) and w[n] = 0,
// word k offset by key(k) = mix(K0 + k * K1) (mod 2^32, mix the avalanche
// step of a 32-bit finaliser), the sum over pairs
//     (w[2p] + key(2p)) * (w[2p + 1] + key(2p + 1))   (64-bit products, mod 2^64)
// mixed with n and folded to 32 bits. A change of one word moves its pair's
// product unless the other word of the pair is exactly -key (mod 2^32); keys
// that are no linear function of the place keep rows with equal sums that
// trade places from hashing alike.
// Reads nothing past the n words; allocates nothing.

#include <cstddef>
#include <cstdint>

#include "zones/bound.h"

namespace storage {

/// The hash of n bounds (the vector form where the processor has AVX2).
uint32_t hashBounds(const dbm::raw_bound_t* words, size_t n);
/// The same value computed one pair at a time.
uint32_t hashBoundsPlain(const dbm::raw_bound_t* words, size_t n);

}  // namespace storage
