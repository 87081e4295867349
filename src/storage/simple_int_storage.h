#pragma once
// The discrete storage of storage/discrete_storage.h, one class per encoder.
//
// Entry: the byte string (up to 8 bytes inline, longer ones in a buffer of
// the storage), its reference count and the hash it was stored under; a free
// entry keeps the next free handle in its string bytes. Each map is an open
// table of slots (hash << 32 | handle; 0 is empty) probed linearly and kept
// at most 13/16 full, with backward-shift removal, so a lookup reads the
// slots of its hash and touches only entries whose whole hash matches: usually
// one cache miss for a part that is not there, two (and its long string) for
// one that is. Long strings up to 263 bytes are carved from 64 KiB chunks
// (one free list per length), so a store allocates only when it opens a new
// chunk, a new block or a larger table.
//
// A part whose encoding is at most 4 bytes and below 2^29 (as a little-endian
// number) is its own handle: bit 31 set, bits 29-30 its length - 1, the bytes
// below. Such a part is never interned or counted, so the small discrete
// parts of most models cost no entry, no map node and no cache miss. The
// handle is a function of the bytes, so equal parts still get equal handles.

#include <array>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "storage/discrete_storage.h"

namespace storage {

/// A byte string: inline up to 8 bytes, else an owned heap buffer.
struct ByteString {
    static constexpr uint32_t inlineBytes = 8;
    union {
        uint8_t bytes[inlineBytes];
        uint8_t* heap;
    };
    uint32_t length;  // bit 31: the heap buffer is owned

    uint32_t size() const { return length & 0x7FFFFFFF; }
    bool onHeap() const { return (length & 0x80000000u) != 0; }
    const uint8_t* data() const { return onHeap() ? heap : bytes; }
};

template <typename Encoder>
class SimpleIntStorage : public DiscreteStorage {
public:
    struct Entry {
        ByteString string;
        uint32_t references;  // 0: free
        uint32_t hash;
    };
    static_assert(sizeof(Entry) == 24, "entries stay small");
    static constexpr uint64_t blockSize = 120000;

    explicit SimpleIntStorage(const DiscreteLayout& layout);
    ~SimpleIntStorage() override;

    using DiscreteStorage::equalLocations;
    using DiscreteStorage::equalVariables;
    using DiscreteStorage::loadLocations;
    using DiscreteStorage::loadMetaVariables;
    using DiscreteStorage::loadVariables;
    using DiscreteStorage::storeLocations;
    using DiscreteStorage::storeMetaVariables;
    using DiscreteStorage::storeVariables;

    void loadLocations(uint32_t* local, DiscreteHandle handle) override;
    StoreResult storeLocations(const uint32_t* local, uint32_t hash, bool lookupOnly) override;
    bool equalLocations(const uint32_t* local, DiscreteHandle handle) override;
    void loadVariables(int32_t* values, DiscreteHandle handle) override;
    void loadMetaVariables(int32_t* values, DiscreteHandle handle) override;
    StoreResult storeVariables(const int32_t* values, uint32_t hash, bool lookupOnly) override;
    StoreResult storeMetaVariables(const int32_t* values, uint32_t hash, bool lookupOnly) override;
    bool equalVariables(const int32_t* values, DiscreteHandle handle) override;
    void clear() override;
    void releaseLocations(DiscreteHandle handle) override { releaseFrom(handle, Map::locations); }
    void releaseVariables(DiscreteHandle handle) override { releaseFrom(handle, Map::variables); }
    void releaseMetaVariables(DiscreteHandle handle) override { releaseFrom(handle, Map::variables); }
    DiscreteHandle addLocationsReference(DiscreteHandle handle) override { return addReference(handle); }
    DiscreteHandle addVariablesReference(DiscreteHandle handle) override { return addReference(handle); }
    bool isUniqueLocations(DiscreteHandle handle) override { return isUnique(handle); }
    bool isUniqueVariables(DiscreteHandle handle) override { return isUnique(handle); }
    bool isUniqueMetaVariables(DiscreteHandle handle) override { return isUnique(handle); }
    void releaseFrom(DiscreteHandle handle, Map map) override;
    DiscreteHandle ownLocations(const uint32_t* local) override
    {
        if (layout.locationCounts.empty()) return 0;
        if constexpr (std::is_same_v<Encoder, AlignedEncoder>) {
            // The handle straight from the packed word, without its bytes.
            const uint32_t length = coder.locationBytes();
            if (coder.packsInOneWord() && length != 0 && length <= 4) {
                // The word localIndices packed, when local is what it returned.
                const uint64_t word = packedFresh && local == locals.data() ? packedWord : coder.locationWord(local);
                const uint64_t value = word & ((uint64_t{1} << (8 * length)) - 1);
                return ownHandleOf(static_cast<uint32_t>(value), length);  // at most 4 bytes
            }
        }
        return ownHandle(coder.encodeLocations(local));
    }
    DiscreteHandle ownVariables(const int32_t* values) override
    {
        return layout.integerCount == 0 ? 0 : ownHandle(variableCode(values));
    }

    void prefetchLocations(uint32_t hash) const override { prefetchSlot(locationMap, hash); }
    void prefetchVariables(uint32_t hash) const override { prefetchSlot(variableMap, hash); }

    uint64_t entryCount() const override { return liveEntries; }
    uint64_t bytesUsed() const override;

    /// Reference count of a live entry (tests).
    uint32_t referenceCount(DiscreteHandle handle) { return live(handle).references; }
    /// The part is held without a heap buffer: in the handle or in its entry (tests).
    bool isInline(DiscreteHandle handle) { return isOwnHandle(handle) || !live(handle).string.onHeap(); }
    /// The part is its own handle (nothing stored).
    static bool isOwnHandle(DiscreteHandle handle) { return (handle & ownBit) != 0; }
    uint64_t blockCount() const { return blocks.size(); }
    const Encoder& encoder() const { return coder; }

private:
    static constexpr DiscreteHandle ownBit = 0x80000000u;
    static constexpr uint32_t ownValueBits = 29;
    /// The encoding of the values. A state's variables are encoded for the
    /// own-handle test when its successor is put, and again for the lookups
    /// and the store when the held successors are stored, after the others
    /// of its expansion: a compressing encoder keeps the codes of recent
    /// arrays, by address, with a copy of the values each was made from
    /// (comparing them costs less than compressing them again).
    ByteView variableCode(const int32_t* values);
    /// The handle that is the part itself, or 0 when the part does not fit.
    static DiscreteHandle ownHandle(ByteView s);
    /// The own handle of a part of 1-4 bytes read as a number; 0 when the
    /// number does not fit beside the length.
    static DiscreteHandle ownHandleOf(uint32_t value, uint32_t length)
    {
        return value < (1u << ownValueBits) ? ownBit | (length - 1) << ownValueBits | value : 0;
    }
    /// The bytes of a part: an own handle's written into `scratch` (4 at
    /// least), a stored part's in its entry.
    ByteView bytesOf(DiscreteHandle handle, uint8_t* scratch);
    /// The part of the handle is the encoding s.
    bool holds(DiscreteHandle handle, ByteView s);
    /// An own handle is shared by every equal part, so it is never unique.
    bool isUnique(DiscreteHandle handle) { return !isOwnHandle(handle) && live(handle).references == 1; }
    Entry& entry(DiscreteHandle handle) { return blocks[(handle - 1) / blockSize][(handle - 1) % blockSize]; }
    /// The entry of a live handle; an internal error for anything else.
    Entry& live(DiscreteHandle handle);
    struct HandleMap {
        std::vector<uint64_t> slots;  // a power of two, or none yet; hash << 32 | handle, 0 empty
        uint64_t count = 0;           // live entries
    };
    static uint64_t slotOf(uint32_t hash, DiscreteHandle handle) { return uint64_t{hash} << 32 | handle; }
    static void prefetchSlot(const HandleMap& map, uint32_t hash)
    {
        if (!map.slots.empty()) __builtin_prefetch(&map.slots[hash & (map.slots.size() - 1)]);
    }
    StoreResult intern(ByteView s, uint32_t hash, HandleMap& map, bool lookupOnly);
    void grow(HandleMap& map);
    /// Takes the handle's slot out of the map, shifting back the slots
    /// after it that would otherwise no longer be reached from their hash.
    void unmap(HandleMap& map, DiscreteHandle handle, uint32_t hash);
    DiscreteHandle takeHandle();
    /// The next free handle kept in a free entry.
    static DiscreteHandle nextFree(const Entry& e);
    static void setNextFree(Entry& e, DiscreteHandle next);
    DiscreteHandle addReference(DiscreteHandle handle);
    bool equal(const Entry& e, ByteView s) const;
    void freeString(ByteString& s);
    uint8_t* takeBuffer(uint32_t length);

    std::vector<Entry*> blocks;
    HandleMap locationMap;
    HandleMap variableMap;
    DiscreteHandle handleCount = 0;
    DiscreteHandle freeHandle = 0;
    uint64_t liveEntries = 0;
    uint64_t heapBytes = 0;
    Encoder coder;
    // The codes of recent variable arrays, in sets of two ways picked by the
    // array's address: slot i keeps its array's address (null: empty), the
    // code, and the values in codedValues[i * n...]; a code of raw values
    // points at that copy, never at the caller's array.
    struct CodeSlot {
        const int32_t* source = nullptr;
        ByteView code{nullptr, 0};
        uint64_t used = 0;  // codeClock at the last hit or fill: the older way of a set goes first
    };
    // Arrays of at most fewValues are compressed each time, from a copy
    // (a raw code points at it) into fewCode: no kept codes for them.
    static constexpr size_t fewValues = 2;
    std::array<int32_t, fewValues> fewCopy{};
    std::array<uint8_t, (fewValues + 1) / 2 + 4 * fewValues + 1> fewCode{};
    uint64_t codeClock = 0;
    std::vector<CodeSlot> codeSlots;  // a power of two
    std::vector<int32_t> codedValues;
    std::vector<uint8_t> codeBytes;   // codeStride bytes a slot
    size_t codeStride = 0;
    // The values last loaded and their stored code (a copy).
    std::vector<int32_t> loadedValues;
    std::vector<uint8_t> loadedBytes;
    ByteView loadedCode{nullptr, 0};
    bool loadedFilled = false;
    // Buffers of 9 to 263 bytes: carved from chunks, released ones on one
    // list per length (the link in their first bytes).
    std::vector<uint8_t*> freeBuffers;
    std::vector<std::unique_ptr<uint8_t[]>> chunks;
    uint8_t* carve = nullptr;  // the rest of the newest chunk
    size_t carveLeft = 0;
};

extern template class SimpleIntStorage<CopyEncoder>;
extern template class SimpleIntStorage<AlignedEncoder>;

}  // namespace storage
