#pragma once
// Encoders of the discrete parts of states into byte strings, for the discrete
// storage (storage/discrete_storage.h). Equal parts give equal byte strings,
// which is all the storage's hashing and equality rely on.
//
// A location vector is given as one local location index per process (the
// location's position among its process's locations). Integer and meta
// variables are signed 32-bit values.
//
// CopyEncoder: 4 bytes per process (little-endian local index); variables as
// their own bytes (the string points at the caller's array).
//
// AlignedEncoder: process i takes w_i = ceil(log2 L_i) bits of a packed string
// (L_i its number of locations, fields from bit 0 of byte 0 up, little-endian);
// a process with more than 16,777,215 locations switches all location vectors
// to the copy form. Variables get one 4-bit code each (two a byte, the first in
// the high half) with 0, 1, 2 or 4 payload bytes after the code byte:
//   0-3 the value 0..3; 4 same as before; 5-7 the value -1..-3;
//   8 32-bit payload; 9/10 value g + 3 with 1/2-byte g; 11 previous + 1;
//   12 r copies of the previous value (1-byte r, 2..255);
//   13/14 value -(g + 4) with 1/2-byte g; 15 previous - 1;
// "previous" is 0 before the first value. When the code string would not be
// shorter than 4n bytes the values are stored raw; a string of exactly 4n
// bytes always decodes as raw values.
//
// Both keep preallocated buffers sized for the worst case: an encoding
// allocates nothing, and calls must not overlap (single-threaded).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace storage {

/// The shape of the discrete part of the states of one system.
struct DiscreteLayout {
    std::vector<uint32_t> locationCounts;  // number of locations of each process
    uint32_t integerCount = 0;
    uint32_t metaCount = 0;
};

/// An encoded part: bytes owned by the encoder's buffer or the caller's array.
struct ByteView {
    const uint8_t* data;
    uint32_t length;
};

class CopyEncoder {
public:
    explicit CopyEncoder(const DiscreteLayout& layout);

    ByteView encodeLocations(const uint32_t* local);
    void decodeLocations(uint32_t* local, ByteView bytes) const;
    ByteView encodeVariables(const int32_t* values) const
    {
        return {reinterpret_cast<const uint8_t*>(values), variableBytes};
    }
    ByteView encodeMeta(const int32_t* values) const { return {reinterpret_cast<const uint8_t*>(values), metaBytes}; }
    void decodeVariables(int32_t* out, ByteView bytes) const;
    void decodeMeta(int32_t* out, ByteView bytes) const;

protected:
    uint64_t processCount;
    uint32_t variableBytes;
    uint32_t metaBytes;
    std::vector<uint8_t> locationBuffer;
};

class AlignedEncoder : public CopyEncoder {
public:
    /// Throws Bug when a buffer would exceed 2^31 - 1 bytes.
    explicit AlignedEncoder(const DiscreteLayout& layout);

    ByteView encodeLocations(const uint32_t* local);
    void decodeLocations(uint32_t* local, ByteView bytes) const;
    ByteView encodeVariables(const int32_t* values) { return compress(values, integerCount, variableBuffer); }
    ByteView encodeMeta(const int32_t* values) { return compress(values, metaCount, metaBuffer); }
    void decodeVariables(int32_t* out, ByteView bytes) const { decompress(out, bytes, integerCount); }
    void decodeMeta(int32_t* out, ByteView bytes) const { decompress(out, bytes, metaCount); }

    /// The code string of n values in the buffer, or the values themselves
    /// (4n bytes) when the code string would not be shorter.
    static ByteView compress(const int32_t* values, uint64_t n, std::vector<uint8_t>& buffer)
    {
        return compress(values, n, buffer.data(), buffer.size());
    }
    /// The same into `size` bytes at `buffer`; Bug when fewer than
    /// (n + 1) / 2 + 4n + 1, the longest code string.
    static ByteView compress(const int32_t* values, uint64_t n, uint8_t* buffer, size_t size);
    /// Decodes n values; a string of 4n bytes is copied. Throws Bug on a string
    /// that does not describe n values.
    static void decompress(int32_t* out, ByteView bytes, uint64_t n);

    /// Width in bits of the location field of process i (tests, statistics).
    uint32_t width(size_t process) const
    {
        return static_cast<uint32_t>(bitEnds[process] - (process == 0 ? 0 : bitEnds[process - 1]));
    }
    bool isUnpacked() const { return unpacked; }
    /// Location vectors are packed through one word of at most 64 bits.
    bool packsInOneWord() const { return oneWord; }
    /// That word (pre: packsInOneWord): the bytes of encodeLocations, little-endian.
    uint64_t locationWord(const uint32_t* local) const
    {
        uint64_t word = 0;
        for (uint64_t i = 0; i < processCount; ++i) word |= uint64_t{local[i]} << starts[i];
        return word;
    }
    /// Where field i of that word starts (pre: packsInOneWord).
    const std::vector<uint32_t>& fieldStarts() const { return starts; }
    /// Bytes of a packed location vector.
    uint32_t locationBytes() const { return static_cast<uint32_t>(((bitEnds.empty() ? 0 : bitEnds.back()) + 7) / 8); }

private:
    std::vector<uint64_t> bitEnds;
    // Location vectors of at most 64 bits go through one word: field i
    // starts at bit starts[i] (0 for an empty field) and keeps masks[i].
    bool oneWord = false;
    std::vector<uint32_t> starts;
    std::vector<uint32_t> masks;
    uint64_t integerCount;
    uint64_t metaCount;
    bool unpacked = false;
    std::vector<uint8_t> packedBuffer;
    std::vector<uint8_t> variableBuffer;
    std::vector<uint8_t> metaBuffer;
};

}  // namespace storage
