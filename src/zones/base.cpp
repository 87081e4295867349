/*
 * Stateless helpers that compare and fill 32-bit integer arrays, number the set bits of a bitmap,
 * and step a finite double to a strictly different value.
 */
#include "zones/base.h"

#include <cmath>
#include <cstring>

uint32_t base_ints_differ(const int32_t a[], size_t n, int32_t v)
{
    uint32_t diff = 0;
    for (size_t i = 0; i < n; ++i) diff |= static_cast<uint32_t>(a[i] ^ v);
    return diff;
}

bool base_ints_equal(const int32_t a[], const int32_t b[], size_t n)
{
    // Tested before the null check, so two null arrays are equal whatever n is.
    if (a == b) return true;
    if (a == nullptr || b == nullptr) return false;
    return n == 0 || std::memcmp(a, b, n * sizeof(int32_t)) == 0;
}

void base_ints_fill(int32_t* first, int32_t* last, int32_t v)
{
    while (first < last) *first++ = v;
}

const char* base_strerror(int error) { return std::strerror(error); }

size_t base_bits_to_indices(const uint32_t bits[], size_t words, uint32_t index[])
{
    size_t n = 0;
    for (size_t w = 0; w < words; ++w) {
        for (uint32_t word = bits[w], b = 0; word != 0; word >>= 1, ++b) {
            // Entries of clear bits stay unwritten: the single word 0b1010 sets index[1] = 0 and
            // index[3] = 1, and returns 2.
            if (word & 1u) index[32 * w + b] = static_cast<uint32_t>(n++);
        }
    }
    return n;
}

double next_double_above(double x, double step)
{
    // Infinity plus a step stays infinity, so the loop below would never end.
    if (std::isinf(x) || std::isnan(x)) return x;
    double r = x + step;
    // Needs step > 0 to end. At x = 1e16 a step of 1 rounds back to x, and 2 gives 1e16 + 2.
    while (r <= x) {
        step *= 2;
        r = x + step;
    }
    return r;
}

double next_double_below(double x, double step)
{
    if (std::isinf(x) || std::isnan(x)) return x;
    double r = x - step;
    // Near the lowest finite double, r may become minus infinity, which also ends the loop.
    while (r >= x) {
        step *= 2;
        r = x - step;
    }
    return r;
}
