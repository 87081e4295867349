/*
 * Builds, hashes and compares arrays of doubles used as keys. Hashing and equality both go through
 * the same canonical form, because keys that compare equal must also hash equal for the hash
 * containers to find them.
 */
#include "learning/value_vector.h"

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace learning {

namespace {

constexpr XXH64_hash_t keySeed = 9001;

uint64_t bitsOf(double x)
{
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

// The comparison holds for +0 as well as -0, so a key with an ordinary zero takes the streamed
// path too, with the same hash.
bool needsCanonical(double x) { return x == 0 || std::isnan(x); }

}  // namespace

ValueVector ValueVector::zeros(size_t n)
{
    ValueVector v;
    if (n == 0) return v;
    // The array form of make_shared value-initialises its elements, which makes them zero.
    v.data = std::make_shared<double[]>(n);
    v.length = n;
    return v;
}

double canonicalValue(double x)
{
    if (std::isnan(x)) return std::numeric_limits<double>::quiet_NaN();
    return x == 0 ? 0.0 : x;
}

uint64_t hashValues(ValueView v)
{
    if (v.length == 0) return 0;
    bool plain = true;
    for (size_t i = 0; i < v.length && plain; ++i) plain = !needsCanonical(v.data[i]);
    if (plain) return XXH3_64bits_withSeed(v.data, v.length * sizeof(double), keySeed);
    // The streamed hash of the canonical values equals the one-shot hash of
    // the same bytes, and needs no buffer.
    XXH3_state_t state;
    XXH3_64bits_reset_withSeed(&state, keySeed);
    for (size_t i = 0; i < v.length; ++i) {
        const double c = canonicalValue(v.data[i]);
        XXH3_64bits_update(&state, &c, sizeof c);
    }
    return XXH3_64bits_digest(&state);
}

bool equalValues(ValueView a, ValueView b)
{
    if (a.length != b.length) return false;
    // One shared array needs no scan; two empty views with null data also end here.
    if (a.data == b.data) return true;
    // Bits are compared because NaN never equals itself under ==; {NaN, -0} matches {NaN, +0}
    // here.
    for (size_t i = 0; i < a.length; ++i)
        if (bitsOf(canonicalValue(a.data[i])) != bitsOf(canonicalValue(b.data[i]))) return false;
    return true;
}

}  // namespace learning
