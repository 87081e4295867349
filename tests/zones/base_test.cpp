/*
 * Pins the edge behaviour of small helpers: exception texts, integer and bit arrays, stepping of
 * doubles, memory statistics and the seed counter. The tests call the helpers directly and compare
 * with values worked out by hand, except for the system figures, which are checked only by how
 * they relate to each other.
 */
#include "zones/base.h"
#include "zones/exceptions.h"
#include "zones/random_seed.h"
#include "zones/system_stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

TEST(Exceptions, MessageIsFormattedAndCutAt255Characters)
{
    EXPECT_STREQ(RuntimeException("Invalid theta-delta = %g", 0.5).what(), "Invalid theta-delta = 0.5");
    std::string longText(300, 'x');
    RuntimeException e("%s", longText.c_str());
    EXPECT_EQ(std::string(e.what()), longText.substr(0, 255));
}

TEST(Exceptions, SuccessorExceptionKeepsItsTextsThroughCopies)
{
    SuccessorException e("state", "edge", "$Combinatorial_explosion_caused_overflow");
    SuccessorException copy = e;
    EXPECT_STREQ(copy.what(), "$Combinatorial_explosion_caused_overflow");
    EXPECT_STREQ(copy.state(), "state");
    EXPECT_STREQ(copy.transition(), "edge");
    // A handler that catches the base type must read the same text.
    const RuntimeException& base = copy;
    EXPECT_STREQ(base.what(), "$Combinatorial_explosion_caused_overflow");
}

TEST(BaseInts, DifferEqualFill)
{
    int32_t a[] = {1, 1, 1};
    int32_t b[] = {1, 2, 1};
    // With a count of 0 nothing is compared, so the 1s in the array do not count as differing from
    // 5.
    EXPECT_EQ(base_ints_differ(a, 0, 5), 0u);
    EXPECT_EQ(base_ints_differ(a, 3, 1), 0u);
    EXPECT_NE(base_ints_differ(b, 3, 1), 0u);
    EXPECT_TRUE(base_ints_equal(a, a, 3));
    EXPECT_FALSE(base_ints_equal(nullptr, a, 3));
    EXPECT_FALSE(base_ints_equal(a, b, 3));
    // The arrays first differ at index 1, which a length of 1 does not reach.
    EXPECT_TRUE(base_ints_equal(a, b, 1));
    base_ints_fill(b, b + 3, 7);
    EXPECT_EQ(b[0] + b[1] + b[2], 21);
}

TEST(BaseBits, BitsToIndices)
{
    uint32_t bits[] = {(1u << 0) | (1u << 2) | (1u << 5), 1u};
    uint32_t index[64] = {};
    // Each set bit's position receives its rank among the set bits: bits 0, 2 and 5 get 0, 1 and
    // 2. Bit 0 of the second word is position 32 and gets rank 3.
    EXPECT_EQ(base_bits_to_indices(bits, 1, index), 3u);
    EXPECT_EQ(index[0], 0u);
    EXPECT_EQ(index[2], 1u);
    EXPECT_EQ(index[5], 2u);
    EXPECT_EQ(base_bits_to_indices(bits, 2, index), 4u);
    EXPECT_EQ(index[32], 3u);
}

TEST(BaseDoubles, SteppersDoubleTheStepUntilTheValueMoves)
{
    // Doubles near 1e16 lie 2 apart, so adding 1 rounds back to 1e16 and only the doubled step
    // moves it.
    EXPECT_EQ(next_double_above(1e16, 1), 1e16 + 2);
    EXPECT_EQ(next_double_above(0, 1), 1);
    EXPECT_EQ(next_double_below(1e16, 1), 1e16 - 2);
    // No step moves infinity, and NaN never equals itself, so the doubling has to end for both.
    EXPECT_EQ(next_double_above(INFINITY, 1), INFINITY);
    EXPECT_TRUE(std::isnan(next_double_below(NAN, 1)));
}

TEST(SystemStats, SumsAndPeaks)
{
    SystemMemoryInfo mem;
    get_system_memory(mem);
    EXPECT_GT(mem.physical, 0u);
    EXPECT_EQ(mem.virtualTotal, mem.physical + mem.swapTotal);
    EXPECT_EQ(mem.virtualFree, mem.free + mem.swapFree);
    EXPECT_EQ(mem.cache, 0u);

    ProcessUsage peaks;
    update_process_peaks(peaks);
    ProcessUsage high = peaks;
    // A resident size 2^30 above the measured one stands for an earlier peak, which the next
    // update must not lower.
    high.residentSize = peaks.residentSize + (1u << 30);
    update_process_peaks(high);
    EXPECT_EQ(high.residentSize, peaks.residentSize + (1u << 30));
    EXPECT_GE(high.wallTime, peaks.wallTime);
    EXPECT_EQ(high.swap, 0u);
}

TEST(RandomSeed, CounterWrapsAround)
{
    // The largest 32-bit value is handed out first, then the counter wraps to 0.
    setRandomSeed(4294967295u);
    EXPECT_EQ(takeRandomSeed(), 4294967295u);
    EXPECT_EQ(takeRandomSeed(), 0u);
    setRandomSeed(7);
    EXPECT_EQ(takeRandomSeed(), 7u);
    EXPECT_EQ(takeRandomSeed(), 8u);
}
