/*
 * Pins the exact text that the debug printers write, escape codes and spaces included, and checks
 * some bit-string helpers by their resulting words. Most printers take a stream, so text hands
 * them a string stream and returns what it collected. The spinner writes to a FILE instead and is
 * read back through a temporary file.
 */
#include "zones/debug_print.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string R = "\033[0;0m";
const std::string B = "\033[0;34m";

template <class F>
std::string text(F print)
{
    std::ostringstream out;
    print(out);
    return out.str();
}

uint64_t popcount(const std::vector<uint32_t>& words)
{
    uint64_t n = 0;
    for (uint32_t w : words) n += static_cast<uint64_t>(std::popcount(w));
    return n;
}

}  // namespace

TEST(DebugPrint, Sizes)
{
    // The unit changes at 1000, not 1024, and the part after the point counts tenths from 0 to 10
    // without a carry: 2047 is 1 kB plus 1023/1024, shown as 1.10kB.
    const std::vector<std::pair<uint64_t, std::string>> cases = {
        {0, "0B"},         {999, "999B"},       {1000, "0.10kB"},          {1024, "1.0kB"},
        {1536, "1.5kB"},   {2047, "1.10kB"},    {1048576, "1.0MB"},        {5ull << 40, "5.0TB"},
        {~0ull, "15.10EB"},
    };
    for (const auto& [bytes, expected] : cases) {
        EXPECT_EQ(text([&](std::ostream& o) { debug_print_size(o, bytes); }), expected) << bytes;
    }
}

TEST(DebugPrint, ArraysAndBitSets)
{
    const int32_t v[] = {1, 2, 3};
    const int32_t w[] = {1, 5, 3};
    const double d[] = {0.5, 2};
    // The leading (2) in the output counts words, not bits. Bit 0 of the second word is number 32.
    const uint32_t bits[] = {0x25u, 0x1u};
    EXPECT_EQ(text([&](std::ostream& o) { debug_print_int_array(o, v, 3); }), "(3)[ 1 2 3 ]");
    EXPECT_EQ(text([&](std::ostream& o) { debug_print_double_array(o, d, 2); }), "(2)[ 0.5 2 ]");
    EXPECT_EQ(text([&](std::ostream& o) { debug_print_bit_set(o, bits, 2); }), "(2){ 0 2 5 32 }");
    EXPECT_EQ(text([&](std::ostream& o) { debug_print_int_array_diff(o, v, w, 3); }),
              "[ 1\033[1;31m 2" + R + " 3 ]\n[ 1\033[1;31m 5" + R + " 3 ]\n");
    EXPECT_EQ(text([&](std::ostream& o) { debug_print_int_array_diff(o, v, w, 0); }), "[ ]\n[ ]\n");
    // Rows are packed without padding, so entry (i, j) is bit 3 * i + j and the diagonal is bits
    // 0, 4 and 8.
    const uint32_t matrix[] = {0x111u};  // 3x3 identity
    EXPECT_EQ(text([&](std::ostream& o) { debug_print_bit_matrix(o, matrix, 3); }), "1 0 0 \n0 1 0 \n0 0 1 \n");
}

TEST(DebugPrint, BinaryWithColours)
{
    std::string expected;
    // Bit 0 is printed first, and a colour code appears only where a group of four bits begins.
    for (int k = 0; k < 32; ++k) {
        if (k % 8 == 0) expected += R;
        if (k % 8 == 4) expected += B;
        expected += k == 0 ? '1' : '0';
    }
    expected += R;
    EXPECT_EQ(text([](std::ostream& o) { debug_print_binary(o, 1u); }), expected);

    const std::string diff = text([](std::ostream& o) { debug_print_binary_diff(o, 0x10u, 0u); });
    EXPECT_EQ(diff.substr(0, R.size() + 1), R + "0");
    EXPECT_NE(diff.find("\033[0;31m1"), std::string::npos);  // bit 4 differs
    // An equal bit takes the six characters of R plus one digit, so bit 4 starts at 4 * 7 = 28.
    EXPECT_EQ(diff.find("\033[0;31m1"), 4 * (R.size() + 1));
}

// The tail is the file name with its directory, and one directory more when that directory's name
// equals the second argument. A path with less than that comes back whole.
TEST(DebugPrint, PathTail)
{
    EXPECT_STREQ(debug_path_tail("a/b/c.x", "z"), "b/c.x");
    EXPECT_STREQ(debug_path_tail("a/b/c.x", "b"), "a/b/c.x");
    EXPECT_STREQ(debug_path_tail("r/a/b/c.x", "b"), "a/b/c.x");
    EXPECT_STREQ(debug_path_tail("b/c.x", "z"), "b/c.x");
    EXPECT_STREQ(debug_path_tail("/c.x", "z"), "/c.x");
    EXPECT_STREQ(debug_path_tail("c.x", "z"), "c.x");
    EXPECT_STREQ(debug_path_tail("", "z"), "");
}

TEST(DebugPrint, Spinner)
{
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    // The frames differ though the argument does not, so the position is kept between calls, and
    // an earlier call in the same process could shift the expected sequence.
    for (int i = 0; i < 4; ++i) debug_spinner(f);
    std::rewind(f);
    char buf[16] = {};
    const size_t n = std::fread(buf, 1, sizeof buf, f);
    std::fclose(f);
    const char* term = std::getenv("TERM");
    if (term != nullptr && std::string(term) == "dumb") {
        EXPECT_EQ(n, 0u);
    } else {
        EXPECT_EQ(std::string(buf, n), "|\b/\b-\b\\\b");
    }
}

TEST(DebugPrint, RandomBitsHaveTheRequestedCount)
{
    for (uint64_t bits : {0ull, 1ull, 17ull, 40ull, 128ull, 200ull}) {
        std::vector<uint32_t> words(4);
        debug_random_bits(words.data(), words.size(), bits, 0x3u);
        EXPECT_EQ(popcount(words), std::min<uint64_t>(bits, 128)) << bits;
    }
}

TEST(DebugPrint, PackBitsBelowAndIndexTable)
{
    std::vector<uint32_t> words = {0x1u, 0x80000001u};  // bits 0, 32, 63
    // Bit 63 lands on 31, the highest free position below 33, as 32 is taken.
    debug_pack_bits_below(words.data(), 2, 33);         // 32 stays, 63 moves below 33
    EXPECT_EQ(words[0], 0x80000001u);
    EXPECT_EQ(words[1], 0x1u);
    debug_pack_bits_below(words.data(), 2, 64);  // beyond the string: nothing
    EXPECT_EQ(words[1], 0x1u);

    const uint32_t bits[] = {0x25u};  // 0, 2, 5
    uint32_t table[32] = {};
    table[0] = 0;
    table[2] = 1;
    table[5] = 2;
    EXPECT_TRUE(debug_check_index_table(bits, 1, table, 3));
    EXPECT_FALSE(debug_check_index_table(bits, 1, table, 2));
    table[5] = 3;
    EXPECT_FALSE(debug_check_index_table(bits, 1, table, 3));
}
