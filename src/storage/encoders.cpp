#include "storage/encoders.h"

#include <algorithm>
#include <cstring>

#include "storage/storage_errors.h"

namespace storage {

namespace {
constexpr uint64_t maxBuffer = 2147483647;
constexpr uint32_t maxPackedLocations = 16777215;

inline void putLE32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

/// Little-endian number of up to `size` bytes at p, bytes past `end` read as 0.
inline uint32_t getLE(const uint8_t* p, const uint8_t* end, int size)
{
    uint32_t v = 0;
    for (int b = 0; b < size && p + b < end; ++b) v |= uint32_t{p[b]} << (8 * b);
    return v;
}

uint32_t widthOf(uint32_t locations)
{
    uint32_t w = 0;
    while ((uint64_t{1} << w) < locations) ++w;
    return w;
}
}  // namespace

// ------------------------------------------------------------------- copy

CopyEncoder::CopyEncoder(const DiscreteLayout& layout)
    : processCount(layout.locationCounts.size()),
      variableBytes(4 * layout.integerCount),
      metaBytes(4 * layout.metaCount)
{
    if (4 * processCount > maxBuffer) throwBug("Location vector could not fit into compressed node");
    locationBuffer.assign(4 * processCount, 0);
}

ByteView CopyEncoder::encodeLocations(const uint32_t* local)
{
    for (uint64_t i = 0; i < processCount; ++i) putLE32(&locationBuffer[4 * i], local[i]);
    return {locationBuffer.data(), static_cast<uint32_t>(locationBuffer.size())};
}

void CopyEncoder::decodeLocations(uint32_t* local, ByteView bytes) const
{
    if (bytes.length != 4 * processCount) throwBug("Corrupt stored location vector");
    for (uint64_t i = 0; i < processCount; ++i) local[i] = getLE(bytes.data + 4 * i, bytes.data + bytes.length, 4);
}

void CopyEncoder::decodeVariables(int32_t* out, ByteView bytes) const
{
    if (bytes.length != variableBytes) throwBug("Corrupt stored variables");
    if (bytes.length != 0) std::memcpy(out, bytes.data, bytes.length);
}

void CopyEncoder::decodeMeta(int32_t* out, ByteView bytes) const
{
    if (bytes.length != metaBytes) throwBug("Corrupt stored variables");
    if (bytes.length != 0) std::memcpy(out, bytes.data, bytes.length);
}

// ---------------------------------------------------------------- aligned

AlignedEncoder::AlignedEncoder(const DiscreteLayout& layout)
    : CopyEncoder(layout), integerCount(layout.integerCount), metaCount(layout.metaCount)
{
    uint64_t end = 0;
    for (uint32_t count : layout.locationCounts) {
        if (count > maxPackedLocations) {
            unpacked = true;
            break;
        }
        end += widthOf(count);
        bitEnds.push_back(end);
    }
    if (unpacked) bitEnds.clear();
    oneWord = !unpacked && (bitEnds.empty() || bitEnds.back() <= 64);
    if (oneWord) {
        uint64_t start = 0;
        for (const uint64_t bitEnd : bitEnds) {
            const auto w = static_cast<uint32_t>(bitEnd - start);
            starts.push_back(w == 0 ? 0 : static_cast<uint32_t>(start));
            masks.push_back(w == 0 ? 0 : static_cast<uint32_t>((uint64_t{1} << w) - 1));
            start = bitEnd;
        }
    }
    // One word more than a vector takes: the one-word form stores 8 bytes.
    packedBuffer.assign(4 * processCount + 8, 0);
    const uint64_t n = integerCount, m = metaCount;
    if (2 * ((n + 1) / 2) + 4 * n + 4 > maxBuffer) throwBug("State variables could not fit into compressed node");
    variableBuffer.assign(2 * ((n + 1) / 2) + 4 * n + 4, 0);
    if ((m + 1) / 2 + 4 * m + 4 > maxBuffer) throwBug("Meta variables could not fit into compressed node");
    metaBuffer.assign((m + 1) / 2 + 4 * m + 4, 0);
}

ByteView AlignedEncoder::encodeLocations(const uint32_t* local)
{
    if (unpacked) return CopyEncoder::encodeLocations(local);
    if (processCount == 0) return {packedBuffer.data(), 0};
    const uint64_t bits = bitEnds.empty() ? 0 : bitEnds.back();
    const size_t length = (bits + 7) / 8;
    if (oneWord) {
        const uint64_t word = locationWord(local);
        for (size_t b = 0; b < 8; ++b) packedBuffer[b] = static_cast<uint8_t>(word >> (8 * b));
        return {packedBuffer.data(), static_cast<uint32_t>(length)};
    }
    // Fields gather in a register and leave it four bytes at a time: a field
    // is at most 24 bits wide, so fewer than 32 pending bits plus one field
    // always fit in 64.
    uint8_t* out = packedBuffer.data();
    uint64_t pending = 0;
    uint32_t filled = 0;
    uint64_t start = 0;
    for (uint64_t i = 0; i < processCount; ++i) {
        pending |= uint64_t{local[i]} << filled;
        filled += static_cast<uint32_t>(bitEnds[i] - start);
        start = bitEnds[i];
        if (filled >= 32) {
            putLE32(out, static_cast<uint32_t>(pending));
            out += 4;
            pending >>= 32;
            filled -= 32;
        }
    }
    for (; filled > 0; filled = filled > 8 ? filled - 8 : 0) {
        *out++ = static_cast<uint8_t>(pending);
        pending >>= 8;
    }
    return {packedBuffer.data(), static_cast<uint32_t>(length)};
}

void AlignedEncoder::decodeLocations(uint32_t* local, ByteView bytes) const
{
    if (unpacked) {
        CopyEncoder::decodeLocations(local, bytes);
        return;
    }
    const uint8_t* end = bytes.data + bytes.length;
    if (oneWord) {
        // Bytes past the string read as 0, as below.
        uint64_t word = 0;
        for (uint32_t b = 0; b < bytes.length && b < 8; ++b) word |= uint64_t{bytes.data[b]} << (8 * b);
        for (uint64_t i = 0; i < processCount; ++i) local[i] = static_cast<uint32_t>(word >> starts[i]) & masks[i];
        return;
    }
    uint64_t start = 0;
    for (uint64_t i = 0; i < processCount; ++i) {
        const uint32_t w = static_cast<uint32_t>(bitEnds[i] - start);
        const uint32_t word = getLE(bytes.data + start / 8, end, 4) >> (start % 8);
        local[i] = w == 0 ? 0 : word & ((uint32_t{1} << w) - 1);
        start = bitEnds[i];
    }
}

ByteView AlignedEncoder::compress(const int32_t* x, uint64_t n, uint8_t* b, size_t size)
{
    // At worst two values take one code byte and eight payload bytes (a
    // payload moves the next code byte past it), and the string ends one byte
    // after its last payload: (n + 1) / 2 + 4n + 1 bytes. Both of the
    // constructor's buffers hold that, so the loop checks nothing.
    if (size < (n + 1) / 2 + 4 * n + 1) throwBug("State variable compression overflow");
    // Bytes are written, not or-ed in: a code in a high half clears its
    // byte, and every byte below max(p, the last code's byte + 1) is a code
    // or payload byte; the one byte the string may have past them is
    // cleared at the end.
    // "previous" starts out of the 32-bit range, so that the first value is
    // never a repeat or a step. A code byte at a time: its two codes, their
    // payloads after it, and the next code byte past both.
    uint64_t c = 0, p = 0, i = 0;
    int64_t u = int64_t{1} << 40;
    auto next = [&]() -> uint32_t {
        const int64_t v = x[i];
        const int64_t step = v - u;
        ++i;
        u = v;
        if (step == 0) {
            uint64_t r = 1;
            while (i < n && r < 255 && x[i] == v) {
                ++r;
                ++i;
            }
            // A lone repeat takes no payload but still moves p, as the
            // string's length has always followed it.
            p = std::max(p, c + 1);
            if (r == 1) return 4;
            b[p++] = static_cast<uint8_t>(r);
            return 12;
        }
        if (step == 1) return 11;
        if (step == -1) return 15;
        if (static_cast<uint64_t>(v + 3) <= 6) return static_cast<uint32_t>(v >= 0 ? v : 4 - v);
        p = std::max(p, c + 1);
        if (v < -32768 || v > 32767) {
            const auto g = static_cast<uint32_t>(v);
            b[p] = static_cast<uint8_t>(g);
            b[p + 1] = static_cast<uint8_t>(g >> 8);
            b[p + 2] = static_cast<uint8_t>(g >> 16);
            b[p + 3] = static_cast<uint8_t>(g >> 24);
            p += 4;
            return 8;
        }
        const auto g = static_cast<uint32_t>(v >= 4 ? v - 3 : -v - 4);
        b[p++] = static_cast<uint8_t>(g);
        if (g > 255) b[p++] = static_cast<uint8_t>(g >> 8);
        return (v >= 4 ? 9 : 13) + (g > 255 ? 1 : 0);
    };
    // The end of the string is worked out from the nibble the last code
    // took (last: 8c for the high half, 8c + 4 for the low one).
    uint64_t last = 0;
    while (i < n) {
        const uint32_t high = next();
        if (i == n) {
            b[c] = static_cast<uint8_t>(high << 4);
            last = 8 * c;
            break;
        }
        const uint32_t low = next();
        b[c] = static_cast<uint8_t>(high << 4 | low);
        last = 8 * c + 4;
        c = std::max(c + 1, p);
    }
    const uint64_t length = std::max(p + 1, (last + 12) / 8);
    // The string ends at most one byte past both: clear that byte.
    const uint64_t written = std::max(p, last / 8 + 1);
    if (written < length) b[written] = 0;
    if (length < 4 * n) return {b, static_cast<uint32_t>(length)};
    return {reinterpret_cast<const uint8_t*>(x), static_cast<uint32_t>(4 * n)};
}

void AlignedEncoder::decompress(int32_t* out, ByteView s, uint64_t n)
{
    if (n == 0) return;
    if (s.length == 4 * n) {
        std::memcpy(out, s.data, s.length);
        return;
    }
    // A code byte at a time: its two codes share it, their payloads follow
    // it, and the next code byte comes after both (or right after it).
    // Codes without a payload are one table lookup and an add from the value
    // before, with no jump through a switch; bytes past the string read as 0.
    // base[c] + (u & take[c]): 0-3 the value, 4 a repeat, 5-7 -1 to -3, 11
    // and 15 a step up or down from the value before.
    static constexpr uint32_t base[16] = {0, 1, 2, 3, 0, ~0u, ~1u, ~2u, 0, 0, 0, 1, 0, 0, 0, ~0u};
    static constexpr uint32_t take[16] = {0, 0, 0, 0, ~0u, 0, 0, 0, 0, 0, 0, ~0u, 0, 0, 0, ~0u};
    constexpr uint32_t withPayload = (1u << 8) | (1u << 9) | (1u << 10) | (1u << 12) | (1u << 13) | (1u << 14);
    const uint8_t* end = s.data + s.length;
    uint64_t c = 0, p = 0, i = 0;
    uint32_t u = 0;
    auto payload = [&](int bytes) {
        p = std::max(p, c + 1);
        if (p + (bytes == 4 ? 1 : bytes) > s.length) throwBug("Corrupt stored variables");
        const uint32_t v = getLE(s.data + p, end, bytes);
        p += bytes;
        return v;
    };
    auto one = [&](uint32_t code) {
        uint32_t v;
        if (((withPayload >> code) & 1) == 0) {
            v = base[code] + (u & take[code]);
        } else {
            switch (code) {
            case 8: v = payload(4); break;
            case 9: v = payload(1) + 3; break;
            case 10: v = payload(2) + 3; break;
            case 12: {
                const uint32_t r = payload(1);
                if (r < 2 || i + r > n) throwBug("Corrupt stored variables");
                for (uint32_t j = 1; j < r; ++j) out[i++] = static_cast<int32_t>(u);
                v = u;
                break;
            }
            case 13: v = 0u - payload(1) - 4; break;
            default: v = 0u - payload(2) - 4; break;
            }
        }
        out[i++] = static_cast<int32_t>(v);
        u = v;
    };
    for (;;) {
        const uint8_t byte = c < s.length ? s.data[c] : 0;
        one(byte >> 4u);
        if (i >= n) break;
        one(byte & 15u);
        if (i >= n) break;
        c = std::max(c + 1, p);
    }
}

}  // namespace storage
