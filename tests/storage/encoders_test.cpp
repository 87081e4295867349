/*
 * Checks AlignedEncoder on two jobs: writing 32-bit integers as strings of 4-bit codes with byte
 * payloads, and packing location indices into bit fields. Fixed rows pin exact bytes, while seeded
 * random inputs are compared with slow references: plainCode for compress, plainValues for
 * decompress, and bit-by-bit packing for locations. A code string does not hold its number of
 * values, so the count is passed beside the bytes when decoding. A string of exactly four bytes
 * per value is read as raw integers, which is why code strings must stay shorter than that.
 */
#include "storage/encoders.h"
#include "storage/simple_int_storage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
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
    // The buffer ends with this function, so the viewed bytes are copied out before it goes.
    return {v.data, v.data + v.length};
}

std::vector<int32_t> decompressed(const std::vector<uint8_t>& bytes, size_t n)
{
    // The filler is not zero, so a slot that decompress leaves unwritten does not pass for a
    // decoded 0.
    std::vector<int32_t> out(n, 12345);
    AlignedEncoder::decompress(out.data(), {bytes.data(), static_cast<uint32_t>(bytes.size())}, n);
    return out;
}

std::vector<uint8_t> raw(const std::vector<int32_t>& values)
{
    // Takes the integers in the host's byte order, the form that the memcpy in plainValues reads
    // back.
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

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CompressRow.
void PrintTo(const CompressRow& row, std::ostream* os) { *os << "[" << valuesText(row) << "]"; }

class CompressTable : public testing::TestWithParam<CompressRow> {};

}  // namespace

TEST_P(CompressTable, GivesTheByteStringAndDecodesBack)
{
    const CompressRow& row = GetParam();
    const auto bytes = compressed(row.values);
    EXPECT_EQ(bytes, row.bytes.empty() ? raw(row.values) : row.bytes);
    // The count comes from the row, because the bytes alone do not tell how many values they stand
    // for.
    EXPECT_EQ(decompressed(bytes, row.values.size()), row.values);
}

// The first code of a byte is its high nibble, and payloads follow the byte that asks for them. So
// {-1, -2, -3, 7} gives 5 (for -1), F, F (one less than before, twice) and 9 with payload 7 - 3 =
// 4: bytes 5F F9 04, then a closing 00. Steps of one win over the small-value codes, which makes
// {1, 2, 3, 4} 1B BB and not 12 34.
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
    // After the first 7 there are 257 repeats, and a run length has one byte, hence 255 + 2. Both
    // codes of 0x9C have a payload, and these lie in code order: 04 for the 7, then FF for the
    // run.
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(decompressed(bytes, values.size()), values);

    std::vector<int32_t> single(257, 7);  // 7, 255 repeats, one more: 0100
    const auto b2 = compressed(single);
    EXPECT_EQ(b2[0] >> 4, 9);
    EXPECT_EQ(b2[0] & 15, 12);
    // Bytes 1 and 2 hold the payloads 04 and FF, so the next code is the high nibble of byte 3. A
    // lone repeat has its own code 4, without a payload.
    EXPECT_EQ(b2[3] >> 4, 4);
    EXPECT_EQ(decompressed(b2, single.size()), single);
}

TEST(AlignedEncoder, RandomVectorsRoundTrip)
{
    std::mt19937 rng(5);
    // Values at the borders between code forms: 258 and 259 need payloads of one and two bytes,
    // 32767 and 32768 of two and four. The index below is taken modulo 15, the length of this
    // list, and must change with it.
    const int32_t pool[] = {0, 1, -1, 3, -4, 255, 258, 259, -260, 32767, -32768, 32768, -32769, 2147483647,
                            -2147483647 - 1};
    for (int it = 0; it < 2000; ++it) {
        std::vector<int32_t> v(1 + rng() % 40);
        for (auto& x : v) {
            const int pick = rng() % 4;
            // The first element has no predecessor, so a pick of 1 there falls through to the last
            // branch.
            if (pick == 0) {
                x = pool[rng() % 15];
            } else if (pick == 1 && &x != v.data()) {
                // Worked out in 64 bits because a step up from INT32_MAX would overflow; the clamp
                // then turns that step into a repeat.
                const int64_t near = int64_t{*(&x - 1)} + static_cast<int64_t>(rng() % 3) - 1;  // steps of one
                x = static_cast<int32_t>(std::clamp<int64_t>(near, INT32_MIN, INT32_MAX));
            } else {
                // The range -300 to 299 crosses the one-byte payload limits at 258 and -259.
                x = static_cast<int32_t>(rng() % 600) - 300;
            }
        }
        const auto bytes = compressed(v);
        // Falling back to the raw form caps the size at four bytes per value.
        ASSERT_LE(bytes.size(), 4 * v.size());
        ASSERT_EQ(decompressed(bytes, v.size()), v);
    }
}

namespace {

/// The code string written the plain way, nibble by nibble into a cleared
/// buffer: the reference for the encoder's own compress.
std::vector<uint8_t> plainCode(const std::vector<int32_t>& x)
{
    // State of the coder: k is the bit position of the next code, p the first byte free for a
    // payload, i the next value, and last the position of the latest code.
    const size_t n = x.size();
    std::vector<uint8_t> b(6 * n + 8, 0);
    size_t k = 0, p = 0, i = 0, last = 0;
    auto put = [&](uint32_t value, int bytes) {
        // A payload starts behind the byte that holds the current code, or behind the payload of
        // that byte's first code if there is one. Bytes go in with the lowest first.
        p = std::max(p, k / 8 + 1);
        for (int j = 0; j < bytes; ++j) b[p++] = static_cast<uint8_t>(value >> (8 * j));
    };
    while (i < n) {
        // At a byte border the next code must skip payloads already written. For {32767, 0, 0} the
        // first byte is followed by FC 7F, so k moves from 8 to 24 and the third value's code
        // opens byte 3.
        if (k % 8 == 0 && k < 8 * p) k = 8 * p;
        const int64_t v = x[i];
        // The first value has no predecessor; the i > 0 checks below keep an opening 0 from being
        // coded as a repeat.
        const int64_t u = i > 0 ? x[i - 1] : 0;
        uint32_t code = 0;
        size_t used = 1;
        size_t r = 0;
        while (i > 0 && i + r < n && r < 255 && x[i + r] == u) ++r;
        if (r == 1) {
            code = 4;
            // Writes no payload but still counts the code's byte as used, which affects only the
            // length: a string ending in a repeat gets a whole zero byte after it, even when the
            // code is a high nibble.
            p = std::max(p, k / 8 + 1);
        } else if (r > 1) {
            code = 12;
            put(static_cast<uint32_t>(r), 1);
            used = r;
        } else if (i > 0 && v == u + 1) {
            code = 11;
        } else if (i > 0 && v == u - 1) {
            code = 15;
        } else if (v >= -3 && v <= 3) {
            // Codes 0 to 3 are the values themselves and 5 to 7 stand for -1 to -3; 4 is left out
            // because it means a repeat.
            code = static_cast<uint32_t>(v >= 0 ? v : 4 - v);
        } else if (v < -32768 || v > 32767) {
            code = 8;
            put(static_cast<uint32_t>(v), 4);
        } else if (v > 0) {
            // Values up to 3 were taken above, so the payload starts from 4 - 3 = 1. 258 gives 255
            // and fits one byte; 259 gives 256 and needs two.
            code = v - 3 <= 255 ? 9 : 10;
            put(static_cast<uint32_t>(v - 3), code == 9 ? 1 : 2);
        } else {
            // Here v is at most -4, so -v - 4 starts at 0. -259 gives 255 in one byte, -260 gives
            // 256 in two.
            code = -v - 4 <= 255 ? 13 : 14;
            put(static_cast<uint32_t>(-v - 4), code == 13 ? 1 : 2);
        }
        b[k / 8] |= static_cast<uint8_t>(k % 8 == 0 ? code << 4 : code);
        last = k;
        k += 4;
        i += used;
    }
    // Leaves a zero byte after the last payload, or at least a zero nibble after the last code.
    // For {5} p is 2, giving length 3; for {1, 2, 3, 4} last is 12, giving 24 / 8 = 3.
    const size_t length = std::max(p + 1, (last + 12) / 8);
    // Equal length must also go raw, since the decoder takes a string of exactly 4 * n bytes as
    // raw. An empty vector ends here too, with no bytes.
    if (length >= 4 * n) return raw(x);
    b.resize(length);
    return b;
}

}  // namespace

TEST(AlignedEncoder, CodeStringsMatchThePlainCoder)
{
    // One buffer for every vector, as the storage keeps it: bytes a string
    // does not write must not leak from the one before.
    std::mt19937 rng(11);
    std::vector<uint8_t> buffer;
    const int32_t far[] = {4, 258, 259, -4, -259, -260, 32767, -32768, 32768, -32769, 2147483647, -2147483647 - 1};
    for (int it = 0; it < 20000; ++it) {
        // Sizes run from 0 to 23, so the empty vector is covered as well.
        std::vector<int32_t> v(rng() % 24);
        for (size_t j = 0; j < v.size(); ++j) {
            const uint32_t pick = rng() % 8;
            if (j > 0 && pick < 3) {
                const int64_t step = int64_t{v[j - 1]} + (pick == 0 ? 0 : pick == 1 ? 1 : -1);  // runs and steps
                v[j] = static_cast<int32_t>(std::clamp<int64_t>(step, INT32_MIN, INT32_MAX));
            } else if (pick < 6) {
                v[j] = static_cast<int32_t>(rng() % 12) - 4;
            } else if (pick == 6) {
                v[j] = far[rng() % std::size(far)];
            } else {
                // Reaches past the 16-bit range at both ends, so this branch yields two-byte and
                // four-byte payloads.
                v[j] = static_cast<int32_t>(rng() % 70000) - 35000;
            }
        }
        // The smallest buffer the encoder keeps (the meta variables' one).
        buffer.assign((v.size() + 1) / 2 + 4 * v.size() + 4, static_cast<uint8_t>(rng()));
        const ByteView code = AlignedEncoder::compress(v.data(), v.size(), buffer);
        ASSERT_EQ(std::vector<uint8_t>(code.data, code.data + code.length), plainCode(v)) << it;
        ASSERT_EQ(decompressed(std::vector<uint8_t>(code.data, code.data + code.length), v.size()), v) << it;
    }
}

namespace {

/// The values of a code string decoded the plain way, nibble by nibble,
/// or nothing when the string is corrupt: the reference for decompress.
std::optional<std::vector<int32_t>> plainValues(const std::vector<uint8_t>& s, size_t n)
{
    std::vector<int32_t> out(n, 0);
    if (n == 0) return out;
    // The length alone marks the raw form, so this check has to come before any code is read.
    if (s.size() == 4 * n) {
        std::memcpy(out.data(), s.data(), s.size());
        return out;
    }
    size_t k = 0, p = 0, i = 0;
    int64_t u = 0;
    while (i < n) {
        if (k % 8 == 0 && k < 8 * p) k = 8 * p;
        // Codes past the end read as 0, so a string that stops early yields zeros for the
        // remaining values and is not corrupt by that alone.
        const uint8_t byte = k / 8 < s.size() ? s[k / 8] : 0;
        const uint32_t code = k % 8 == 0 ? byte >> 4 : byte & 15;
        int64_t payload = 0;
        const int bytes = code == 8 ? 4 : code == 10 || code == 14 ? 2 : code == 9 || code == 12 || code == 13 ? 1 : 0;
        if (bytes > 0) {
            p = std::max(p, k / 8 + 1);
            // Payloads of one or two bytes must be there in full, but a four-byte one needs only
            // its first byte; the rest read as zero. Thus {0x80, 0x05} with n = 1 decodes to 5.
            if (p + (bytes == 4 ? 1 : bytes) > s.size()) return std::nullopt;
            uint32_t g = 0;
            for (int b = 0; b < bytes; ++b) g |= uint32_t{p + b < s.size() ? s[p + b] : uint8_t{0}} << (8 * b);
            p += bytes;
            // Only the four-byte payload carries a sign; the shorter ones are distances from 3 or
            // -4 and stay unsigned.
            payload = bytes == 4 ? int64_t{static_cast<int32_t>(g)} : int64_t{g};
        }
        int64_t v = 0;
        if (code <= 3) v = code;
        if (code == 4) v = u;
        if (code >= 5 && code <= 7) v = 4 - int64_t{code};
        if (code == 8) v = payload;
        if (code == 9 || code == 10) v = payload + 3;
        // Added as unsigned so that a step up from INT32_MAX wraps to INT32_MIN without signed
        // overflow. As u starts at 0, this code in first place gives 1.
        if (code == 11) v = static_cast<int32_t>(static_cast<uint32_t>(u) + 1);
        if (code == 13 || code == 14) v = -payload - 4;
        if (code == 15) v = static_cast<int32_t>(static_cast<uint32_t>(u) - 1);
        if (code == 12) {
            // compress writes a lone repeat as code 4, so a run below 2 counts as corrupt, as does
            // one reaching past n.
            if (payload < 2 || i + static_cast<size_t>(payload) > n) return std::nullopt;
            // Writes one copy fewer than the run length; the shared store after this block adds
            // the last.
            for (int64_t j = 1; j < payload; ++j) out[i++] = static_cast<int32_t>(u);
            v = u;
        }
        out[i++] = static_cast<int32_t>(v);
        u = v;
        k += 4;
    }
    return out;
}

}  // namespace

TEST(AlignedEncoder, AnyStringDecodesAsThePlainDecoderReadsIt)
{
    // Random strings, mostly not made by compress: same values, or a Bug
    // exactly where the plain decoder finds the string corrupt.
    std::mt19937 rng(29);
    int corrupt = 0;
    for (int it = 0; it < 20000; ++it) {
        const size_t n = 1 + rng() % 12;
        // Lengths go up to 2 * n + 2, which equals 4 * n only for n = 1, so the raw form comes up
        // just there.
        std::vector<uint8_t> s(rng() % (2 * n + 3));
        // Two bytes in three get a low nibble of 0 to 4, codes without a payload, so that enough
        // strings stay decodable.
        for (auto& b : s) b = static_cast<uint8_t>(rng() % 3 == 0 ? rng() : (rng() % 16) << 4 | rng() % 16 % 5);
        const auto expected = plainValues(s, n);
        std::vector<int32_t> got(n, 0);
        bool threw = false;
        try {
            AlignedEncoder::decompress(got.data(), {s.data(), static_cast<uint32_t>(s.size())}, n);
        } catch (const Bug&) {
            threw = true;
        }
        // Both decoders must agree on which strings are corrupt; the values are compared only when
        // neither rejects the string.
        ASSERT_EQ(threw, !expected.has_value()) << it;
        if (expected) {
            ASSERT_EQ(got, *expected) << it;
        }
        corrupt += threw ? 1 : 0;
    }
    // Guards the generator: if nearly all strings were corrupt, or nearly none, one half of the
    // comparison would hardly be tried.
    EXPECT_GT(corrupt, 1000);
    EXPECT_LT(corrupt, 19000);
}

TEST(AlignedEncoder, TrailingZeroCodesMayMatchALongerVector)
{
    const auto bytes = compressed({5, 3});
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x93, 0x02, 0x00}));
    // The third value's code 0 falls into the closing zero byte, so both vectors give 93 02 00 and
    // only the count tells them apart.
    EXPECT_EQ(bytes, compressed({5, 3, 0}));
    EXPECT_EQ(decompressed(bytes, 2), (std::vector<int32_t>{5, 3}));
    EXPECT_EQ(decompressed(bytes, 3), (std::vector<int32_t>{5, 3, 0}));
}

TEST(AlignedEncoder, CorruptStringsRaiseAnBug)
{
    const std::vector<uint8_t> runTooLong = {0xC0, 0x09, 0x00};  // run of 9 with 3 values
    EXPECT_THROW(decompressed(runTooLong, 3), Bug);
    // Code 9 asks for a payload byte at index 1, but the string ends after one byte.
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
    // A field must hold indices 0 to count - 1: five locations need 3 bits for index 4, and a
    // single location needs none.
    const WidthRow rows[] = {{1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {8, 3}, {9, 4}, {16777215, 24}};
    storage::DiscreteLayout layout;
    for (const WidthRow& r : rows) layout.locationCounts.push_back(r.locations);
    AlignedEncoder encoder(layout);
    EXPECT_FALSE(encoder.isUnpacked());
    for (size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(encoder.width(i), rows[i].bits) << rows[i].locations;

    // The highest index of each process, which needs the full width of its field.
    const uint32_t local[] = {0, 1, 2, 3, 4, 7, 8, 16777214};
    const ByteView v = encoder.encodeLocations(local);
    // The widths add up to 39 bits, rounded up to 5 bytes.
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
    // The widths are 2, 3 and 1, so the fields start at bits 0, 2 and 5: 3 + 20 + 32 = 55.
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
    // One process with 2^24 locations switches the whole layout to four bytes per process, the
    // two-location one included; 16777215 locations still pack.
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

// Location vectors against plain bit-by-bit packing, on generated layouts on
// both sides of 64 bits (those of at most 64 go through one word).
TEST(AlignedEncoder, LocationVectorsMatchPlainBitPacking)
{
    std::mt19937 rng(23);
    const uint32_t counts[] = {1, 2, 3, 5, 8, 9, 17, 300, 70000, 16777215};
    int wordSized = 0;
    for (int it = 0; it < 3000; ++it) {
        storage::DiscreteLayout layout;
        const uint32_t processes = 1 + rng() % 12;
        // The first seven counts need at most 5 bits, so twelve processes stay within 60 bits.
        // Only every third round draws from all ten and can pass 64.
        for (uint32_t i = 0; i < processes; ++i) layout.locationCounts.push_back(counts[rng() % (it % 3 == 0 ? 10 : 7)]);
        AlignedEncoder encoder(layout);
        std::vector<uint32_t> local(processes);
        std::vector<uint8_t> plain;
        size_t bit = 0;
        for (uint32_t i = 0; i < processes; ++i) {
            local[i] = static_cast<uint32_t>(rng() % layout.locationCounts[i]);
            for (uint32_t b = 0; b < encoder.width(i); ++b, ++bit) {
                // A byte is added only when a bit needs it, so a layout of single-location
                // processes leaves plain empty.
                if (bit % 8 == 0) plain.push_back(0);
                plain.back() |= static_cast<uint8_t>(((local[i] >> b) & 1) << (bit % 8));
            }
        }
        wordSized += bit <= 64 ? 1 : 0;
        if (it % 30 == 0) {
            // The storage's own handle, made from the word: the plain bytes'
            // little-endian number under 2^29, tagged with its length.
            storage::SimpleIntStorage<AlignedEncoder> store(layout);
            uint64_t number = 0;
            for (size_t b = 0; b < plain.size() && b < 8; ++b) number |= uint64_t{plain[b]} << (8 * b);
            // The handle has 29 bits for the number, two above them for length - 1, and the top
            // bit as tag. Bytes 01 02 give number 0x0201 and handle 0xA0000201; vectors that do
            // not fit expect 0.
            const bool own = !plain.empty() && plain.size() <= 4 && number < (1u << 29);
            const uint32_t handle =
                own ? 0x80000000u | static_cast<uint32_t>(plain.size() - 1) << 29 | static_cast<uint32_t>(number) : 0;
            ASSERT_EQ(store.ownLocations(local.data()), handle) << it;
        }
        for (int twice = 0; twice < 2; ++twice) {  // the second over the first's buffer
            const ByteView v = encoder.encodeLocations(local.data());
            ASSERT_EQ(std::vector<uint8_t>(v.data, v.data + v.length), plain) << it;
            std::vector<uint32_t> back(processes, 99);
            encoder.decodeLocations(back.data(), v);
            ASSERT_EQ(back, local) << it;
        }
    }
    // Makes sure that layouts on both sides of the 64-bit border came up often enough.
    EXPECT_GT(wordSized, 1000);
    EXPECT_LT(wordSized, 2900);
}
