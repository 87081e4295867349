/*
 * Turns the location, variable and meta variable parts of a state into integer handles and back,
 * with equal parts of one map sharing a handle. A store encodes its values, tries to fit the code
 * into the handle itself, and otherwise interns it under the caller's hash; a load goes from
 * handle to bytes to decoder. The maps hold hashes and handles, while the entries sit in fixed
 * blocks that do not move as the storage grows. References decide how long an entry lives, and
 * releasing the last entry empties the whole storage. Codes of recent variable arrays are kept
 * aside for repeated encoding.
 */
#include "storage/simple_int_storage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

#include "storage/storage_errors.h"

namespace storage {

// ---------------------------------------------------------------- storage

namespace {
// Must be a power of two: probing masks the hash with the slot count minus one, and grow only ever
// doubles it.
constexpr size_t initialSlots = 65536;
// The longest string that is carved from a chunk and recycled. freeBuffers is indexed directly by
// length, hence its pooledMax + 1 lists. It must stay below chunkBytes, or a fresh chunk could not
// satisfy a request.
constexpr uint32_t pooledMax = 263;
constexpr size_t chunkBytes = 65536;
/// A map holds at most this many sixteenths of its slots, so that probe
/// runs stay short.
constexpr uint64_t fullSixteenths = 13;
}  // namespace

template <typename Encoder>
SimpleIntStorage<Encoder>::SimpleIntStorage(const DiscreteLayout& layout)
    : DiscreteStorage(layout), coder(layout), freeBuffers(pooledMax + 1, nullptr)
{
    // The maps' slots come with the first part stored: a search worker that
    // stores its states elsewhere never zeroes them (the workers are set up
    // one after another).
    if constexpr (std::is_same_v<Encoder, AlignedEncoder>) {
        if (coder.packsInOneWord()) packShifts = coder.fieldStarts();
        // Enough slots for the successors of most expansions, within about
        // 16 KiB; large arrays keep the code of one.
        const uint64_t n = layout.integerCount;
        // The room for one code, also given to compress as its capacity. With n = 100 it is 50 +
        // 400 + 1 = 451 bytes; a slot then takes 851 with its values, 32 slots would take 27232,
        // so the loop halves once to 16 slots (13616 bytes).
        codeStride = (n + 1) / 2 + 4 * n + 1;
        size_t slots = 32;
        while (slots > 1 && slots * (codeStride + 4 * n) > 16384) slots /= 2;
        // These vectors keep their size from here on, so the views into them held by the code
        // slots stay valid.
        codeSlots.assign(slots, CodeSlot{});
        codedValues.assign(slots * n, 0);
        codeBytes.assign(slots * codeStride, 0);
        loadedValues.assign(n, 0);
        loadedBytes.assign(codeStride, 0);
    }
}

template <typename Encoder>
SimpleIntStorage<Encoder>::~SimpleIntStorage()
{
    // Blocks and strings longer than pooledMax are held by raw pointers, so they have to be
    // deleted explicitly.
    clear();
}

template <typename Encoder>
DiscreteHandle SimpleIntStorage<Encoder>::ownHandle(ByteView s)
{
    // An empty code also gives 0, which intern takes as "does not fit" and stores as an ordinary
    // entry.
    if (s.length == 0 || s.length > 4) return 0;
    uint32_t value = 0;
    for (uint32_t i = 0; i < s.length; ++i) value |= uint32_t{s.data[i]} << (8 * i);
    return ownHandleOf(value, s.length);
}

// The view is valid only while scratch lives, or for a stored part while its entry keeps its
// reference. The bytes 05 01 have the own handle 0xA0000105: bits 29-30 hold 1, so the length is
// 2, and the low bytes give 05 01 back.
template <typename Encoder>
ByteView SimpleIntStorage<Encoder>::bytesOf(DiscreteHandle handle, uint8_t* scratch)
{
    if (!isOwnHandle(handle)) {
        const Entry& e = live(handle);
        return {e.string.data(), e.string.size()};
    }
    const uint32_t length = ((handle >> ownValueBits) & 3) + 1;
    for (uint32_t i = 0; i < 4; ++i) scratch[i] = static_cast<uint8_t>(handle >> (8 * i));
    // The top byte also carries the own bit and the length; only its low five bits belong to the
    // value.
    scratch[3] &= (1u << (ownValueBits - 24)) - 1;
    return {scratch, length};
}

template <typename Encoder>
bool SimpleIntStorage<Encoder>::holds(DiscreteHandle handle, ByteView s)
{
    // A code that fits in a handle is never interned, so comparing handles settles the first case.
    // If s does not fit, ownHandle gives 0, which differs from any own handle.
    return isOwnHandle(handle) ? ownHandle(s) == handle : equal(live(handle), s);
}

template <typename Encoder>
typename SimpleIntStorage<Encoder>::Entry& SimpleIntStorage<Encoder>::live(DiscreteHandle handle)
{
    if (handle == 0 || handle > handleCount) throwBug("Invalid discrete storage handle");
    Entry& e = entry(handle);
    if (e.references == 0) throwBug("Discrete storage handle is not live");
    return e;
}

template <typename Encoder>
bool SimpleIntStorage<Encoder>::equal(const Entry& e, ByteView s) const
{
    // An empty view may have a null pointer, which memcmp must not be given even for zero bytes.
    return e.string.size() == s.length && (s.length == 0 || std::memcmp(e.string.data(), s.data, s.length) == 0);
}

template <typename Encoder>
DiscreteHandle SimpleIntStorage<Encoder>::nextFree(const Entry& e)
{
    DiscreteHandle next = 0;
    std::memcpy(&next, e.string.bytes, sizeof next);
    return next;
}

// The link overlays the heap pointer in the string's union, so the string has to be freed before
// this is called.
template <typename Encoder>
void SimpleIntStorage<Encoder>::setNextFree(Entry& e, DiscreteHandle next)
{
    std::memcpy(e.string.bytes, &next, sizeof next);
}

template <typename Encoder>
DiscreteHandle SimpleIntStorage<Encoder>::takeHandle()
{
    // Released handles are reused first, the latest one first. Their entries still hold old
    // fields, which intern overwrites in full.
    if (freeHandle != 0) {
        const DiscreteHandle h = freeHandle;
        freeHandle = nextFree(entry(h));
        return h;
    }
    // Keeps bit 31 clear in every counted handle, since that bit marks an own handle.
    if (handleCount == ownBit - 1) throwBug("Too many distinct discrete parts");
    if (handleCount == blocks.size() * blockSize) {
        // Left uninitialised: zeroing a whole block costs a page fault per
        // page up front; each entry is cleared below when first handed out,
        // and only handed-out entries are ever read (live, clear).
        blocks.push_back(nullptr);
        blocks.back() = new Entry[blockSize];
    }
    ++handleCount;
    entry(handleCount) = Entry{};
    return handleCount;
}

template <typename Encoder>
uint8_t* SimpleIntStorage<Encoder>::takeBuffer(uint32_t length)
{
    if (length > pooledMax) {
        heapBytes += length;
        return new uint8_t[length];  // the caller writes all of it
    }
    if (freeBuffers[length] != nullptr) {
        uint8_t* b = freeBuffers[length];
        // The head of the list moves on to the link stored in the buffer. Carved buffers have no
        // particular alignment, hence memcpy; intern asks only for more than 8 bytes, so a pointer
        // fits.
        std::memcpy(&freeBuffers[length], b, sizeof(uint8_t*));
        return b;
    }
    if (carveLeft < length) {
        // The rest of the old chunk is lost until the storage clears.
        chunks.push_back(std::make_unique_for_overwrite<uint8_t[]>(chunkBytes));
        carve = chunks.back().get();
        carveLeft = chunkBytes;
        // The whole chunk is counted once here, so carving and recycling leave heapBytes alone;
        // only longer strings are counted one by one.
        heapBytes += chunkBytes;
    }
    uint8_t* b = carve;
    carve += length;
    carveLeft -= length;
    return b;
}

template <typename Encoder>
void SimpleIntStorage<Encoder>::freeString(ByteString& s)
{
    if (!s.onHeap()) return;
    const uint32_t length = s.size();
    if (length <= pooledMax) {
        std::memcpy(s.heap, &freeBuffers[length], sizeof(uint8_t*));
        freeBuffers[length] = s.heap;
    } else {
        heapBytes -= length;
        delete[] s.heap;
    }
    s.heap = nullptr;
    s.length = 0;
}

// Finds the part or, unless lookupOnly, adds it with one reference; the flag in the result tells
// whether it was already there. A hit takes one more reference, but a pure lookup takes none.
// Equal parts must come with equal hashes, or they would get separate entries. The bytes are
// copied, so s may point into a reused encoder buffer.
template <typename Encoder>
StoreResult SimpleIntStorage<Encoder>::intern(ByteView s, uint32_t hash, HandleMap& map, bool lookupOnly)
{
    if (const DiscreteHandle own = ownHandle(s)) return {own, true};
    if (map.slots.empty()) {
        if (lookupOnly) return {0, false};
        map.slots.assign(initialSlots, 0);
    }
    const size_t mask = map.slots.size() - 1;
    size_t at = hash & mask;
    // Ends because the fill limit always leaves empty slots. On a miss, at is left on the empty
    // slot where the new part goes.
    for (; map.slots[at] != 0; at = (at + 1) & mask) {
        const uint64_t slot = map.slots[at];
        if (static_cast<uint32_t>(slot >> 32) != hash) continue;
        const auto h = static_cast<DiscreteHandle>(slot);
        Entry& e = entry(h);
        if (equal(e, s)) {
            if (!lookupOnly) ++e.references;
            return {h, true};
        }
    }
    if (lookupOnly) return {0, false};
    // Taken before the handle, so that a failed allocation here does not use up a handle.
    uint8_t* buffer = s.length > ByteString::inlineBytes ? takeBuffer(s.length) : nullptr;
    const DiscreteHandle h = takeHandle();
    Entry& e = entry(h);
    if (buffer != nullptr) {
        std::memcpy(buffer, s.data, s.length);
        e.string.heap = buffer;
        e.string.length = s.length | 0x80000000u;
    } else {
        std::memset(e.string.bytes, 0, ByteString::inlineBytes);
        if (s.length != 0) std::memcpy(e.string.bytes, s.data, s.length);
        e.string.length = s.length;
    }
    e.hash = hash;
    e.references = 1;
    map.slots[at] = slotOf(hash, h);
    ++liveEntries;
    // Checked after the insertion: 65536 slots allow 53248 entries, and the next one doubles the
    // table. The slot index is not used after that, so growing cannot invalidate it.
    if (++map.count * 16 > map.slots.size() * fullSixteenths) grow(map);
    return {h, false};
}

// Rehashes from the hash halves of the slots without reading any entry. The handles are already
// distinct, so no comparison is needed either.
template <typename Encoder>
void SimpleIntStorage<Encoder>::grow(HandleMap& map)
{
    std::vector<uint64_t> fresh(map.slots.size() * 2, 0);
    const size_t mask = fresh.size() - 1;
    for (const uint64_t slot : map.slots) {
        if (slot == 0) continue;
        size_t at = static_cast<uint32_t>(slot >> 32) & mask;
        while (fresh[at] != 0) at = (at + 1) & mask;
        fresh[at] = slot;
    }
    map.slots.swap(fresh);
}

// The hash must be the one the part was stored under, because the search starts at its home slot.
// Meeting an empty slot first means a wrong map or hash.
template <typename Encoder>
void SimpleIntStorage<Encoder>::unmap(HandleMap& map, DiscreteHandle handle, uint32_t hash)
{
    const size_t mask = map.slots.size() - 1;
    const uint64_t wanted = slotOf(hash, handle);
    size_t hole = hash & mask;
    while (map.slots[hole] != wanted) {
        if (map.slots[hole] == 0) throwBug("Discrete storage entry is not in its map");
        hole = (hole + 1) & mask;
    }
    // A later slot of the same probe run moves into the hole unless its
    // hash's home lies cyclically after the hole (it is then still reached).
    for (size_t at = (hole + 1) & mask; map.slots[at] != 0; at = (at + 1) & mask) {
        const size_t home = static_cast<uint32_t>(map.slots[at] >> 32) & mask;
        // With 8 slots, hole 7 and at 0, a home of 0 is still reached and stays, while a home of 7
        // would be cut off by the hole and moves. The second form covers runs that wrap past the
        // end like this one.
        const bool reached = hole <= at ? hole < home && home <= at : hole < home || home <= at;
        if (reached) continue;
        map.slots[hole] = map.slots[at];
        hole = at;
    }
    map.slots[hole] = 0;
    --map.count;
}

// Drops one reference. With the last one the slot goes first, as it is found through the entry's
// hash, then the string, and then the entry joins the free list.
template <typename Encoder>
void SimpleIntStorage<Encoder>::releaseFrom(DiscreteHandle handle, Map which)
{
    if (handle == 0 || isOwnHandle(handle)) return;
    Entry& e = live(handle);
    if (e.references > 1) {
        --e.references;
        return;
    }
    unmap(which == Map::locations ? locationMap : variableMap, handle, e.hash);
    e.references = 0;
    freeString(e.string);
    setNextFree(e, freeHandle);
    freeHandle = handle;
    --liveEntries;
    // Gives back blocks and chunks once no part is left, and handles start again from 1. The entry
    // reference e dangles after this call.
    if (locationMap.count == 0 && variableMap.count == 0) clear();
}

template <typename Encoder>
DiscreteHandle SimpleIntStorage<Encoder>::addReference(DiscreteHandle handle)
{
    if (handle != 0 && !isOwnHandle(handle)) ++live(handle).references;
    return handle;
}

template <typename Encoder>
void SimpleIntStorage<Encoder>::clear()
{
    // The tables are zeroed but keep their grown size, so refilling them does not have to grow
    // them again.
    for (HandleMap* map : {&locationMap, &variableMap}) {
        std::fill(map->slots.begin(), map->slots.end(), 0);
        map->count = 0;
    }
    // Entries past handleCount were never handed out and hold nothing; the
    // chunks go in one piece with the shorter strings.
    for (DiscreteHandle h = 1; h <= handleCount; ++h) {
        Entry& e = entry(h);
        if (e.references != 0 && e.string.onHeap() && e.string.size() > pooledMax) freeString(e.string);
    }
    for (Entry* block : blocks) delete[] block;
    blocks.clear();
    chunks.clear();
    std::fill(freeBuffers.begin(), freeBuffers.end(), nullptr);
    carve = nullptr;
    carveLeft = 0;
    heapBytes = 0;
    handleCount = 0;
    freeHandle = 0;
    liveEntries = 0;
}

// Counts whole blocks and chunks, used or not, but not the kept variable codes.
template <typename Encoder>
uint64_t SimpleIntStorage<Encoder>::bytesUsed() const
{
    return blocks.size() * blockSize * sizeof(Entry) +
           (locationMap.slots.size() + variableMap.slots.size()) * sizeof(uint64_t) + heapBytes;
}

// ------------------------------------------------------------- the parts

template <typename Encoder>
StoreResult SimpleIntStorage<Encoder>::storeLocations(const uint32_t* local, uint32_t hash, bool lookupOnly)
{
    // Handle 0 stands for a part the layout does not have. It counts as already present, and
    // loading or releasing it does nothing.
    if (layout.locationCounts.empty()) return {0, true};
    return intern(coder.encodeLocations(local), hash, locationMap, lookupOnly);
}

template <typename Encoder>
StoreResult SimpleIntStorage<Encoder>::storeVariables(const int32_t* values, uint32_t hash, bool lookupOnly)
{
    if (layout.integerCount == 0) return {0, true};
    return intern(variableCode(values), hash, variableMap, lookupOnly);
}

template <typename Encoder>
StoreResult SimpleIntStorage<Encoder>::storeMetaVariables(const int32_t* values, uint32_t hash, bool lookupOnly)
{
    if (layout.metaCount == 0) return {0, true};
    // Meta variables share the map of the variables, so their releases must go to that map too.
    return intern(coder.encodeMeta(values), hash, variableMap, lookupOnly);
}

template <typename Encoder>
void SimpleIntStorage<Encoder>::loadLocations(uint32_t* local, DiscreteHandle handle)
{
    if (handle == 0) return;
    uint8_t scratch[4];
    coder.decodeLocations(local, bytesOf(handle, scratch));
}

template <typename Encoder>
void SimpleIntStorage<Encoder>::loadVariables(int32_t* values, DiscreteHandle handle)
{
    if (handle == 0) return;
    uint8_t scratch[4];
    const ByteView code = bytesOf(handle, scratch);
    coder.decodeVariables(values, code);
    if constexpr (std::is_same_v<Encoder, AlignedEncoder>) {
        // Successors that keep the loaded values find their code here.
        if (code.length <= loadedBytes.size()) {
            // Kept as copies, so they outlive the release of the entry and the scratch bytes of an
            // own handle.
            std::copy(values, values + layout.integerCount, loadedValues.begin());
            std::copy(code.data, code.data + code.length, loadedBytes.begin());
            loadedCode = {loadedBytes.data(), code.length};
            loadedFilled = true;
        }
    }
}

template <typename Encoder>
void SimpleIntStorage<Encoder>::loadMetaVariables(int32_t* values, DiscreteHandle handle)
{
    if (handle == 0) return;
    uint8_t scratch[4];
    coder.decodeMeta(values, bytesOf(handle, scratch));
}

template <typename Encoder>
bool SimpleIntStorage<Encoder>::equalLocations(const uint32_t* local, DiscreteHandle handle)
{
    if (handle == 0) return layout.locationCounts.empty();
    return holds(handle, coder.encodeLocations(local));
}

template <typename Encoder>
bool SimpleIntStorage<Encoder>::equalVariables(const int32_t* values, DiscreteHandle handle)
{
    if (handle == 0) return layout.integerCount == 0;
    return holds(handle, variableCode(values));
}

// The view points into buffers of this storage or the encoder, and a later call may overwrite
// them, so use or copy it before encoding again.
template <typename Encoder>
ByteView SimpleIntStorage<Encoder>::variableCode(const int32_t* values)
{
    if constexpr (std::is_same_v<Encoder, AlignedEncoder>) {
        const size_t n = layout.integerCount;
        if (n <= fewValues) {
            // Compressing a few values costs less than finding their kept code.
            std::copy(values, values + n, fewCopy.begin());
            return AlignedEncoder::compress(fewCopy.data(), n, fewCode.data(), fewCode.size());
        }
        const auto address = reinterpret_cast<uintptr_t>(values);
        // Two ways a set: the few arrays of one expansion are reused all
        // search long, so two of them meeting in one slot would miss forever.
        const size_t ways = std::min<size_t>(2, codeSlots.size());
        // The multiplication spreads the address bits and the masks pick an even index: with 32
        // slots, one of 16 pairs. With a single slot, ways is 1 and first is 0.
        const size_t first = static_cast<size_t>((address >> 3) * 0x9E3779B97F4A7C15ULL >> 40) &
                             (codeSlots.size() - 1) & ~(ways - 1);
        // An array has at most one way: the one to refill when its values changed.
        size_t i = ways == 2 && codeSlots[first + 1].used < codeSlots[first].used ? first + 1 : first;
        for (size_t w = first; w < first + ways; ++w) {
            CodeSlot& slot = codeSlots[w];
            if (slot.source != values) continue;
            // The same array may hold other values by now: the copy tells.
            if (std::equal(values, values + n, codedValues.data() + w * n)) {
                slot.used = ++codeClock;
                return slot.code;
            }
            i = w;
            break;
        }
        // Tried after the slots, as it compares values whatever their address. A hit leaves the
        // slots unchanged, which is harmless because their values are compared before each use.
        if (loadedFilled && std::equal(values, values + n, loadedValues.begin())) return loadedCode;
        CodeSlot& slot = codeSlots[i];
        int32_t* copy = codedValues.data() + i * n;
        std::copy(values, values + n, copy);
        slot.source = values;
        slot.used = ++codeClock;
        slot.code = AlignedEncoder::compress(copy, n, codeBytes.data() + i * codeStride, codeStride);
        return slot.code;
    } else {
        return coder.encodeVariables(values);
    }
}

// The member definitions are in this file and the header declares these instantiations extern, so
// another encoder needs its own line here.
template class SimpleIntStorage<CopyEncoder>;
template class SimpleIntStorage<AlignedEncoder>;

// ---------------------------------------------------------------- factory

std::shared_ptr<DiscreteStorage> makeDiscreteStorage(const DiscreteLayout& layout,
                                                     DiscreteRepresentation representation)
{
    // Any representation other than copied gets the compressing encoder; discreteStorageName makes
    // the same split, so the two must change together.
    if (representation == DiscreteRepresentation::copied)
        return std::make_shared<SimpleIntStorage<CopyEncoder>>(layout);
    return std::make_shared<SimpleIntStorage<AlignedEncoder>>(layout);
}

const char* discreteStorageName(DiscreteRepresentation representation)
{
    return representation == DiscreteRepresentation::copied ? "HashMap + Copy integers"
                                                            : "HashMap + Compress integers";
}

}  // namespace storage
