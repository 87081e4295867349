#pragma once
// Small helpers over arrays of 32-bit integers and floating-point stepping,
// shared by the raw matrix layer and the zone handles.

#include <cstddef>
#include <cstdint>

/// Bitwise OR of (a[i] ^ v) over n entries: 0 iff every entry equals v.
uint32_t base_ints_differ(const int32_t a[], size_t n, int32_t v);
/// Same address: true; either null: false; else entry-wise equality.
bool base_ints_equal(const int32_t a[], const int32_t b[], size_t n);
void base_ints_fill(int32_t* first, int32_t* last, int32_t v);
const char* base_strerror(int error);
/// For every set bit b of word w: index[32 w + b] = running count. Returns the count.
size_t base_bits_to_indices(const uint32_t bits[], size_t words, uint32_t index[]);
/// The first value above x reached by x + step, doubling the step while it rounds back.
double next_double_above(double x, double step);
/// The first value below x reached by x - step, doubling the step while it rounds back.
double next_double_below(double x, double step);
