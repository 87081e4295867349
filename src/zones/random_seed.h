#pragma once
// The process-wide seed counter: every new random generator takes the next value,
// so one run with one start-up seed repeats exactly.

#include <cstdint>

/// Generators made after this call take value, value + 1, ... (modulo 2^32).
void setRandomSeed(uint32_t value);
/// Returns the counter and advances it by one; used when a generator is made.
uint32_t takeRandomSeed();
/// The value the next generator takes (the counter is left as it is).
uint32_t nextRandomSeed();
