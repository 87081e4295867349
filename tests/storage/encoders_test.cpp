#include "storage/encoders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "runtime/errors.h"

#include "row_name.h"

using storage::AlignedEncoder;
using storage::ByteView;

namespace {

std::vector<uint8_t> compressed(const std::vector<int32_t>& values)
{
    std::vector<uint8_t> buffer(2 * ((values.size() + 1) / 2) + 4 * values.size() + 4);
    const ByteView v = AlignedEncoder::compress(values.data(), values.size(), buffer);
    return {v.data, v.data + v.length};
}

std::vector<int32_t> decompressed(const std::vector<uint8_t>& bytes, size_t n)
{
    std::vector<int32_t> out(n, 12345);
    AlignedEncoder::decompress(out.data(), {bytes.data(), static_cast<uint32_t>(bytes.size())}, n);
    return out;
}

std::vector<uint8_t> raw(const std::vector<int32_t>& values)
{
    const auto* p = reinterpret_cast<const uint8_t*>(values.data());
    return {p, p + 4 * values.size()};
}

struct CompressRow {
    std::vector<int32_t> values;
    std::vector<uint8_t> bytes;  // empty: stored raw
};

/// The values of a row, blank-separated: its printout and its name.
std::string valuesText(const CompressRow& row)
{
    std::string text;
    for (int32_t v : row.values) text += std::to_string(v) + " ";
    return text;
}

void PrintTo(const CompressRow& row, std::ostream* os) { *os << "[" << valuesText(row) << "]"; }

class CompressTable : public testing::TestWithParam<CompressRow> {};

}  // namespace

TEST_P(CompressTable, GivesTheByteStringAndDecodesBack)
{
    const CompressRow& row = GetParam();
    const auto bytes = compressed(row.values);
    EXPECT_EQ(bytes, row.bytes.empty() ? raw(row.values) : row.bytes);
    EXPECT_EQ(decompressed(bytes, row.values.size()), row.values);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, CompressTable,
    testing::Values(CompressRow{{5}, {0x90, 0x02, 0x00}}, CompressRow{{0, 0, 0, 0}, {0x0C, 0x03, 0x00}},
                    CompressRow{{1, 2, 3, 4}, {0x1B, 0xBB, 0x00}}, CompressRow{{-5}, {0xD0, 0x01, 0x00}},
                    CompressRow{{100000}, {}},  // the code string would take 6 bytes
                    CompressRow{{3, 2, 1, 0}, {0x3F, 0xFF, 0x00}},
                    CompressRow{{-1, -2, -3, 7}, {0x5F, 0xF9, 0x04, 0x00}},
                    // 32767 and -32768 take 2-byte payloads; 32768 takes 4.
                    CompressRow{{32767, 0, 0}, {0xA0, 0xFC, 0x7F, 0x40, 0x00}},
                    CompressRow{{-32768, 0, 0}, {0xE0, 0xFC, 0x7F, 0x40, 0x00}},
                    CompressRow{{32768, 0, 0, 0}, {0x80, 0x00, 0x80, 0x00, 0x00, 0xC0, 0x02, 0x00}},
                    // 258 is 1001 with 255, 259 is 1010 with 256.
                    CompressRow{{258, 0}, {0x90, 0xFF, 0x00}}, CompressRow{{259, 0, 0}, {0xA0, 0x00, 0x01, 0x40, 0x00}},
                    CompressRow{{-259, 0}, {0xD0, 0xFF, 0x00}},
                    CompressRow{{-260, 0, 0}, {0xE0, 0x00, 0x01, 0x40, 0x00}}),
    velmor::test::RowNameBy{valuesText});

TEST(AlignedEncoder, LongRunsAreSplitAt255)
{
    std::vector<int32_t> values(258, 7);
    const auto bytes = compressed(values);
    // 7 (1001, g=4), run of 255, run of 2.
    const std::vector<uint8_t> expected = {0x9C, 0x04, 0xFF, 0xC0, 0x02, 0x00};
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(decompressed(bytes, values.size()), values);

    std::vector<int32_t> single(257, 7);  // 7, 255 repeats, one more: 0100
    const auto b2 = compressed(single);
    EXPECT_EQ(b2[0] >> 4, 9);
    EXPECT_EQ(b2[0] & 15, 12);
    EXPECT_EQ(b2[3] >> 4, 4);
    EXPECT_EQ(decompressed(b2, single.size()), single);
}

TEST(AlignedEncoder, RandomVectorsRoundTrip)
{
    std::mt19937 rng(5);
    const int32_t pool[] = {0, 1, -1, 3, -4, 255, 258, 259, -260, 32767, -32768, 32768, -32769, 2147483647,
                            -2147483647 - 1};
    for (int it = 0; it < 2000; ++it) {
        std::vector<int32_t> v(1 + rng() % 40);
        for (auto& x : v) {
            const int pick = rng() % 4;
            if (pick == 0) {
                x = pool[rng() % 15];
            } else if (pick == 1 && &x != v.data()) {
                const int64_t near = int64_t{*(&x - 1)} + static_cast<int64_t>(rng() % 3) - 1;  // steps of one
                x = static_cast<int32_t>(std::clamp<int64_t>(near, INT32_MIN, INT32_MAX));
            } else {
                x = static_cast<int32_t>(rng() % 600) - 300;
            }
        }
        const auto bytes = compressed(v);
        ASSERT_LE(bytes.size(), 4 * v.size());
        ASSERT_EQ(decompressed(bytes, v.size()), v);
    }
}

TEST(AlignedEncoder, TrailingZeroCodesMayMatchALongerVector)
{
    const auto bytes = compressed({5, 3});
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x93, 0x02, 0x00}));
    EXPECT_EQ(bytes, compressed({5, 3, 0}));
    EXPECT_EQ(decompressed(bytes, 2), (std::vector<int32_t>{5, 3}));
    EXPECT_EQ(decompressed(bytes, 3), (std::vector<int32_t>{5, 3, 0}));
}

TEST(AlignedEncoder, CorruptStringsRaiseAnBug)
{
    const std::vector<uint8_t> runTooLong = {0xC0, 0x09, 0x00};  // run of 9 with 3 values
    EXPECT_THROW(decompressed(runTooLong, 3), Bug);
    const std::vector<uint8_t> cutPayload = {0x90};
    EXPECT_THROW(decompressed(cutPayload, 2), Bug);
}

namespace {
struct WidthRow {
    uint32_t locations;
    uint32_t bits;
};
}  // namespace

TEST(AlignedEncoder, LocationFieldsTakeTheBitsTheirCountNeeds)
{
    const WidthRow rows[] = {{1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {8, 3}, {9, 4}, {16777215, 24}};
    storage::DiscreteLayout layout;
    for (const WidthRow& r : rows) layout.locationCounts.push_back(r.locations);
    AlignedEncoder encoder(layout);
    EXPECT_FALSE(encoder.isUnpacked());
    for (size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(encoder.width(i), rows[i].bits) << rows[i].locations;

    const uint32_t local[] = {0, 1, 2, 3, 4, 7, 8, 16777214};
    const ByteView v = encoder.encodeLocations(local);
    EXPECT_EQ(v.length, (0u + 1 + 2 + 2 + 3 + 3 + 4 + 24 + 7) / 8);
    uint32_t back[8] = {};
    encoder.decodeLocations(back, v);
    EXPECT_TRUE(std::equal(std::begin(local), std::end(local), std::begin(back)));

    // Byte layout: fields from bit 0 up, little-endian.
    storage::DiscreteLayout two;
    two.locationCounts = {4, 8, 2};
    AlignedEncoder small(two);
    const uint32_t l2[] = {3, 5, 1};
    const ByteView b = small.encodeLocations(l2);
    ASSERT_EQ(b.length, 1u);
    EXPECT_EQ(b.data[0], 3 | (5 << 2) | (1 << 5));
}

TEST(AlignedEncoder, SingleLocationProcessesCostNothingAndHugeOnesUnpack)
{
    storage::DiscreteLayout ones;
    ones.locationCounts = {1, 1, 1};
    AlignedEncoder e(ones);
    const uint32_t zero[] = {0, 0, 0};
    EXPECT_EQ(e.encodeLocations(zero).length, 0u);

    storage::DiscreteLayout huge;
    huge.locationCounts = {2, 16777216};
    AlignedEncoder u(huge);
    EXPECT_TRUE(u.isUnpacked());
    const uint32_t local[] = {1, 16777215};
    const ByteView v = u.encodeLocations(local);
    EXPECT_EQ(v.length, 8u);
    uint32_t back[2];
    u.decodeLocations(back, v);
    EXPECT_EQ(back[1], 16777215u);
}
