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
constexpr size_t reservedHashes = 102400;
constexpr uint32_t pooledMax = 263;
}  // namespace

template <typename Encoder>
SimpleIntStorage<Encoder>::SimpleIntStorage(const DiscreteLayout& layout)
    : DiscreteStorage(layout), coder(layout), freeBuffers(pooledMax + 1, nullptr)
{
    size_t n = 1;
    while (n < reservedHashes) n <<= 1;
    locationMap.buckets.assign(n, 0);
    variableMap.buckets.assign(n, 0);
}

template <typename Encoder>
SimpleIntStorage<Encoder>::~SimpleIntStorage()
{
    clear();
    for (uint8_t* head : freeBuffers) {
        while (head != nullptr) {
            uint8_t* next;
            std::memcpy(&next, head, sizeof next);
            delete[] head;
            head = next;
        }
    }
}

template <typename Encoder>
DiscreteHandle SimpleIntStorage<Encoder>::ownHandle(ByteView s)
{
    if (s.length == 0 || s.length > 4) return 0;
    uint32_t value = 0;
    for (uint32_t i = 0; i < s.length; ++i) value |= uint32_t{s.data[i]} << (8 * i);
    if (value >= (1u << ownValueBits)) return 0;
    return ownBit | (s.length - 1) << ownValueBits | value;
}

template <typename Encoder>
ByteView SimpleIntStorage<Encoder>::bytesOf(DiscreteHandle handle, uint8_t* scratch)
{
    if (!isOwnHandle(handle)) {
        const Entry& e = live(handle);
        return {e.string.data(), e.string.size()};
    }
    const uint32_t length = ((handle >> ownValueBits) & 3) + 1;
    for (uint32_t i = 0; i < 4; ++i) scratch[i] = static_cast<uint8_t>(handle >> (8 * i));
    scratch[3] &= (1u << (ownValueBits - 24)) - 1;
    return {scratch, length};
}

template <typename Encoder>
bool SimpleIntStorage<Encoder>::holds(DiscreteHandle handle, ByteView s)
{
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
    return e.string.size() == s.length && (s.length == 0 || std::memcmp(e.string.data(), s.data, s.length) == 0);
}

template <typename Encoder>
DiscreteHandle SimpleIntStorage<Encoder>::takeHandle()
{
    if (freeHandle != 0) {
        const DiscreteHandle h = freeHandle;
        freeHandle = entry(h).next;
        return h;
    }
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
    if (length <= pooledMax && freeBuffers[length] != nullptr) {
        uint8_t* b = freeBuffers[length];
        std::memcpy(&freeBuffers[length], b, sizeof(uint8_t*));
        return b;
    }
    heapBytes += length;
    return new uint8_t[length];  // the caller writes all of it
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

template <typename Encoder>
StoreResult SimpleIntStorage<Encoder>::intern(ByteView s, uint32_t hash, HandleMap& map, bool lookupOnly)
{
    if (const DiscreteHandle own = ownHandle(s)) return {own, true};
    DiscreteHandle& bucket = map.buckets[hash & (map.buckets.size() - 1)];
    for (DiscreteHandle h = bucket; h != 0;) {
        Entry& e = entry(h);
        if (e.hash == hash && equal(e, s)) {
            if (!lookupOnly) ++e.references;
            return {h, true};
        }
        h = e.next;
    }
    if (lookupOnly) return {0, false};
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
    e.next = bucket;
    bucket = h;
    ++liveEntries;
    if (++map.count > map.buckets.size()) grow(map);
    return {h, false};
}

template <typename Encoder>
void SimpleIntStorage<Encoder>::grow(HandleMap& map)
{
    std::vector<DiscreteHandle> fresh(map.buckets.size() * 2, 0);
    const size_t mask = fresh.size() - 1;
    for (DiscreteHandle head : map.buckets) {
        while (head != 0) {
            Entry& e = entry(head);
            const DiscreteHandle following = e.next;
            DiscreteHandle& slot = fresh[e.hash & mask];
            e.next = slot;
            slot = head;
            head = following;
        }
    }
    map.buckets.swap(fresh);
}

template <typename Encoder>
void SimpleIntStorage<Encoder>::releaseFrom(DiscreteHandle handle, Map which)
{
    if (handle == 0 || isOwnHandle(handle)) return;
    Entry& e = live(handle);
    if (e.references > 1) {
        --e.references;
        return;
    }
    HandleMap& map = which == Map::locations ? locationMap : variableMap;
    DiscreteHandle* link = &map.buckets[e.hash & (map.buckets.size() - 1)];
    while (*link != 0 && *link != handle) link = &entry(*link).next;
    if (*link == 0) throwBug("Discrete storage entry is not in its chain");
    *link = e.next;
    --map.count;
    e.references = 0;
    e.next = freeHandle;
    freeHandle = handle;
    freeString(e.string);
    --liveEntries;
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
    for (HandleMap* map : {&locationMap, &variableMap}) {
        std::fill(map->buckets.begin(), map->buckets.end(), 0);
        map->count = 0;
    }
    // Entries past handleCount were never handed out and hold nothing.
    for (DiscreteHandle h = 1; h <= handleCount; ++h) freeString(entry(h).string);
    for (Entry* block : blocks) delete[] block;
    blocks.clear();
    handleCount = 0;
    freeHandle = 0;
    liveEntries = 0;
}

template <typename Encoder>
uint64_t SimpleIntStorage<Encoder>::bytesUsed() const
{
    return blocks.size() * blockSize * sizeof(Entry) +
           (locationMap.buckets.size() + variableMap.buckets.size()) * sizeof(DiscreteHandle) + heapBytes;
}

// ------------------------------------------------------------- the parts

template <typename Encoder>
StoreResult SimpleIntStorage<Encoder>::storeLocations(const uint32_t* local, uint32_t hash, bool lookupOnly)
{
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
    coder.decodeVariables(values, bytesOf(handle, scratch));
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

template <typename Encoder>
ByteView SimpleIntStorage<Encoder>::variableCode(const int32_t* values)
{
    if constexpr (std::is_same_v<Encoder, AlignedEncoder>) {
        const size_t n = layout.integerCount;
        if (coded && std::equal(values, values + n, codedValues.data())) return code;
        coded = false;  // the buffer is rewritten below
        code = coder.encodeVariables(values);
        codedValues.assign(values, values + n);
        coded = true;
        return code;
    } else {
        return coder.encodeVariables(values);
    }
}

template class SimpleIntStorage<CopyEncoder>;
template class SimpleIntStorage<AlignedEncoder>;

// ---------------------------------------------------------------- factory

std::shared_ptr<DiscreteStorage> makeDiscreteStorage(const DiscreteLayout& layout, int32_t kind)
{
    if (kind == 0) return std::make_shared<SimpleIntStorage<CopyEncoder>>(layout);
    return std::make_shared<SimpleIntStorage<AlignedEncoder>>(layout);
}

const char* discreteStorageName(int32_t kind)
{
    return kind == 0 ? "HashMap + Copy integers" : "HashMap + Compress integers";
}

}  // namespace storage
