#include "storage/dbm_storage.h"

#include <algorithm>
#include <cstring>

#include "storage/storage_errors.h"
#include "zones/hash_buckets.h"
#include "zones/mingraph.h"

namespace storage {

using dbm::raw_bound_t;

namespace {
constexpr raw_bound_t LE_ZERO = 1;  // the raw bound <= 0

struct InfoOf {
    uint32_t operator()(const AbstractZoneStorage::Node* node) const { return node->info; }
};

size_t blockWords(ZoneHandle handle) { return AbstractZoneStorage::headerWords + dbm::mingraph_size(handle); }
}  // namespace

// ------------------------------------------------------------------ table

AbstractZoneStorage::AbstractZoneStorage(std::shared_ptr<base::DataAllocator> allocator, uint8_t growthShift)
    : ZoneStorage(allocator.get(), headerWords),
      allocator(std::move(allocator)),
      growthShift(growthShift),
      buckets(new Node*[uint64_t{initialMask} + 1]())
{
}

AbstractZoneStorage::~AbstractZoneStorage()
{
    // An allocator of this storage alone goes with it in one piece; a shared
    // one gets every block back, one per distinct zone however many states
    // held it.
    if (allocator.use_count() > 1) {
        for (uint64_t b = 0; b <= mask; ++b) {
            for (Node* n = buckets[b]; n != nullptr;) {
                Node* following = n->next;
                allocator->deallocate(reinterpret_cast<uint32_t*>(n), blockWords(n->encoded));
                n = following;
            }
        }
    }
    delete[] buckets;
}

ZoneHandle AbstractZoneStorage::link(uint32_t* block, uint32_t hash, const ZoneSummary& summary)
{
    Node* node = reinterpret_cast<Node*>(block);
    node->summary = summary;
    Node*& head = buckets[hash & mask];
    node->info = (hash & 0xFFFF0000u) | 1u;
    node->next = head;
    node->pprev = &head;
    if (head != nullptr) head->pprev = &node->next;
    head = node;
    ++count;
    blockBytes += (blockWords(node->encoded) + 1) / 2 * 8;
    if (growthAllowed && count > (mask >> growthShift)) {
        hash_buckets_double_linked(buckets, mask, InfoOf{});
        growthAllowed = mask < maxMask;
    }
    return node->encoded;
}

void AbstractZoneStorage::unlink(Node* node)
{
    *node->pprev = node->next;
    if (node->next != nullptr) node->next->pprev = node->pprev;
    --count;
    const size_t words = blockWords(node->encoded);
    blockBytes -= (words + 1) / 2 * 8;
    allocator->deallocate(reinterpret_cast<uint32_t*>(node), words);
}

// ------------------------------------------------------------ copy storage

DBMStorage::DBMStorage(std::shared_ptr<base::DataAllocator> allocator, uint8_t growthShift, bool allow16)
    : AbstractZoneStorage(std::move(allocator), growthShift), allow16(allow16), scratch(13 * 13, 0)
{
}

const raw_bound_t* DBMStorage::cached(ZoneHandle handle) const
{
    const CacheEntry& e = cache[reinterpret_cast<uintptr_t>(handle) % cacheSlots];
    return e.key == handle ? e.matrix.data() : nullptr;
}

void DBMStorage::putCache(ZoneHandle handle, const raw_bound_t* matrix, uint32_t dim)
{
    CacheEntry& e = cache[reinterpret_cast<uintptr_t>(handle) % cacheSlots];
    if (e.key == handle) return;
    if (e.dim != dim) {
        e.matrix.assign(size_t{dim} * dim, 0);
        e.dim = dim;
    }
    std::memcpy(e.matrix.data(), matrix, size_t{dim} * dim * sizeof(raw_bound_t));
    e.key = handle;
}

void DBMStorage::dropCache(ZoneHandle handle)
{
    CacheEntry& e = cache[reinterpret_cast<uintptr_t>(handle) % cacheSlots];
    if (e.key == handle) e.key = nullptr;
}

raw_bound_t* DBMStorage::scratchFor(uint32_t dim)
{
    if (dim > scratchCapacity) {
        scratchCapacity = dim + 2;
        scratch.assign(size_t{scratchCapacity} * scratchCapacity, 0);
    }
    return scratch.data();
}

uint32_t DBMStorage::dimension(ZoneHandle handle) { return handle == nullptr ? 1 : dbm::mingraph_dimension(handle); }

uint32_t DBMStorage::checkedDimension(const dbm::dbm_t& zone, ZoneHandle handle, const char* mismatch) const
{
    const uint32_t dim = dbm::mingraph_dimension(handle);
    if (dim != zone.getDimension() || dim < 2) {
        throwBug(mismatch);
    }
    return dim;
}

template <typename Equal>
AbstractZoneStorage::Node* DBMStorage::find(uint32_t hash, Equal equal) const
{
    const uint32_t tag = hash & 0xFFFF0000u;
    for (Node* n = buckets[hash & mask]; n != nullptr; n = n->next) {
        if ((n->info & 0xFFFF0000u) == tag && equal(n->encoded)) return n;
    }
    return nullptr;
}

ZoneHandle DBMStorage::found(Node* node, const dbm::dbm_t& zone)
{
    if ((node->info & 0xFFFF) != saturated) ++node->info;
    putCache(node->encoded, zone(), zone.getDimension());
    return node->encoded;
}

ZoneHandle DBMStorage::added(uint32_t* block, uint32_t hash, const dbm::dbm_t& zone)
{
    ZoneHandle handle = link(block, hash, ZoneSummary::of(zone(), zone.getDimension()));
    putCache(handle, zone(), zone.getDimension());
    return handle;
}

ZoneHandle DBMStorage::store(const dbm::dbm_t& zone, uint32_t hash)
{
    const uint32_t dim = zone.getDimension();
    if (dim == 1) return nullptr;
    const raw_bound_t* m = zone();
    if (m == nullptr) throwBug("Cannot store an empty zone");
    if (Node* n = find(hash, [&](ZoneHandle e) { return dbm::mingraph_equal(m, dim, e); })) return found(n, zone);
    uint32_t* block = dbm::mingraph_encode(m, dim, false, allow16, headerWords, allocator.get(),
                                           &base::DataAllocator::allocateWords);
    return added(block, hash, zone);
}

ZoneHandle MinDBMStorage::store(const dbm::dbm_t& zone, uint32_t hash)
{
    const uint32_t dim = zone.getDimension();
    if (dim == 1) return nullptr;
    const raw_bound_t* m = zone();
    if (m == nullptr) throwBug("Cannot store an empty zone");
    // Most stores of a long search meet a zone already stored. The minimal
    // graph is needed only to encode a new zone: a stored zone that is not
    // decoded in the cache is unpacked to compare with, which costs less than
    // the analysis (and found caches that matrix anyway).
    if (Node* node = find(hash, [&](ZoneHandle e) {
            const CacheEntry& c = cache[reinterpret_cast<uintptr_t>(e) % cacheSlots];
            if (c.key == e && c.dim == dim) return std::equal(m, m + size_t{dim} * dim, c.matrix.data());
            return dbm::mingraph_equal_full(m, dim, e, scratchFor(dim));
        })) {
        return found(node, zone);
    }
    size_t n = 0;
    const uint32_t* graph = zone.getMinGraph(n);
    bits.assign(graph, graph + dbm::dbm_min_graph_words(dim));
    uint32_t* block = dbm::mingraph_encode_analysed(m, dim, bits.data(), n, allow16, headerWords, allocator.get(),
                                                    &base::DataAllocator::allocateWords);
    return added(block, hash, zone);
}

uint32_t DBMStorage::load(dbm::dbm_t& zone, ZoneHandle handle)
{
    if (handle == nullptr) {
        zone.copyFrom(&LE_ZERO, 1);
        return 1;
    }
    const uint32_t dim = dbm::mingraph_dimension(handle);
    if (const raw_bound_t* m = cached(handle)) {
        zone.copyFrom(m, dim);
        return dim;
    }
    raw_bound_t* s = scratchFor(dim);
    if (dbm::mingraph_decode(s, handle) != dim) throwBug("Corrupt stored zone");
    putCache(handle, s, dim);
    zone.copyFrom(s, dim);
    return dim;
}

void DBMStorage::release(ZoneHandle handle)
{
    if (handle == nullptr) return;
    Node* node = nodeOf(handle);
    const uint32_t references = node->info & 0xFFFF;
    if (references == saturated) return;
    if (references == 0) throwBug("Release of a zone that is not stored");
    --node->info;
    if (references == 1) {
        dropCache(handle);
        unlink(node);
    }
}

dbm::relation_t DBMStorage::relationTo(const raw_bound_t* matrix, uint32_t dim, ZoneHandle handle)
{
    if (const raw_bound_t* m = cached(handle)) return static_cast<dbm::relation_t>(dbm::dbm_relation(matrix, m, dim));
    raw_bound_t* s = scratchFor(dim);
    s[0] = 0;
    const int r = dbm::mingraph_relation(matrix, dim, handle, s);
    if (s[0] == LE_ZERO) putCache(handle, s, dim);
    return static_cast<dbm::relation_t>(r);
}

dbm::relation_t DBMStorage::relation(const dbm::dbm_t& zone, ZoneHandle handle)
{
    if (handle == nullptr) return dbm::dbm_EQUAL;
    const uint32_t dim = checkedDimension(zone, handle, "Cannot compare a zone with a stored zone of another dimension");
    if (zone() == nullptr) throwBug("Cannot compare an empty zone");
    return relationTo(zone(), dim, handle);
}

dbm::relation_t DBMStorage::relation(const raw_bound_t* matrix, uint32_t dim, ZoneHandle handle)
{
    const uint32_t stored = handle == nullptr ? 1 : dbm::mingraph_dimension(handle);
    if (dim != stored) throwBug("Cannot compare a zone with a stored zone of another dimension");
    if (handle == nullptr) return dbm::dbm_EQUAL;
    if (matrix == nullptr) throwBug("Cannot compare an empty zone");
    return relationTo(matrix, dim, handle);
}

bool DBMStorage::includes(ZoneHandle handle, const dbm::dbm_t& zone)
{
    if (handle == nullptr) return true;
    const uint32_t dim = checkedDimension(zone, handle, "Cannot compare a zone with a stored zone of another dimension");
    if (zone() == nullptr) throwBug("Cannot compare an empty zone");
    if (const raw_bound_t* m = cached(handle)) return dbm::dbm_is_subset_eq(zone(), m, dim);
    return dbm::mingraph_relation_subset(zone(), dim, handle, nullptr) != dbm::dbm_DIFFERENT;
}

dbm::relation_t DBMStorage::relation(ZoneHandle a, ZoneHandle b)
{
    if (a == nullptr) return b == nullptr ? dbm::dbm_EQUAL : dbm::dbm_SUBSET;
    if (b == nullptr) return dbm::dbm_SUPERSET;
    const uint32_t dim = dbm::mingraph_dimension(a);
    if (dim != dbm::mingraph_dimension(b)) throwBug("Stored zones of different dimensions");
    const raw_bound_t* ma = cached(a);
    const raw_bound_t* mb = cached(b);
    if (ma != nullptr && mb != nullptr) return static_cast<dbm::relation_t>(dbm::dbm_relation(ma, mb, dim));
    if (ma != nullptr) return relationTo(ma, dim, b);
    if (mb != nullptr) {
        const dbm::relation_t r = relationTo(mb, dim, a);
        return r == dbm::dbm_SUPERSET ? dbm::dbm_SUBSET : r == dbm::dbm_SUBSET ? dbm::dbm_SUPERSET : r;
    }
    std::vector<raw_bound_t> first(size_t{dim} * dim);
    dbm::mingraph_decode(first.data(), a);
    raw_bound_t* second = scratchFor(dim);
    dbm::mingraph_decode(second, b);
    putCache(a, first.data(), dim);
    putCache(b, second, dim);
    return static_cast<dbm::relation_t>(dbm::dbm_relation(first.data(), second, dim));
}

void DBMStorage::convexUnion(dbm::dbm_t& zone, ZoneHandle handle)
{
    if (handle == nullptr) return;
    if (zone.isEmpty()) {
        load(zone, handle);
        return;
    }
    const uint32_t dim = checkedDimension(zone, handle, "Cannot widen a zone by a stored zone of another dimension");
    raw_bound_t* m = zone.getCopy();
    if (const raw_bound_t* c = cached(handle)) {
        dbm::dbm_convex_union(m, c, dim);
    } else {
        dbm::mingraph_convex_union(m, dim, handle, scratchFor(dim));
    }
}

// ---------------------------------------------------------------- factory

std::shared_ptr<ZoneStorage> makeZoneStorage(std::shared_ptr<base::DataAllocator> allocator, uint8_t growthShift,
                                             uint32_t kind)
{
    switch (kind) {
    case 0: return std::make_shared<DBMStorage>(std::move(allocator), growthShift, false);
    case 2: return std::make_shared<MinDBMStorage>(std::move(allocator), growthShift, false);
    case 3: return std::make_shared<MinDBMStorage>(std::move(allocator), growthShift, true);
    default: return std::make_shared<DBMStorage>(std::move(allocator), growthShift, true);
    }
}

const char* zoneStorageName(uint32_t kind)
{
    switch (kind) {
    case 0: return "DBM copy without diagonal";
    case 1: return "DBM copy on int16 without diagonal";
    case 2: return "DBM minimal graph reduction";
    case 3: return "DBM minimal graph reduction on int16";
    default: return "Unsupported ZoneStorage chosen";
    }
}

}  // namespace storage
