#pragma once
// The zone storages behind makeZoneStorage (storage/zone_storage.h).
//
// Table: buckets of doubly linked chains; a node is one allocator block with a
// nine-word header (next, back link, the zone's ZoneSummary, info word)
// followed by the encoded zone.
// Info word: bits 16-31 the zone hash's bits 16-31 (a tag that lets a search
// skip nodes without looking at their zones), bits 0-15 the reference count.
// A zone sits in bucket hash & mask; the table starts with 65,536 buckets and
// doubles when the count exceeds mask >> growth shift, up to 2^26 buckets.
//
// Decode cache: 1021 direct-mapped slots (slot = handle address mod 1021), each
// holding the full matrix of one recently stored, loaded or compared zone, so
// that inclusion tests against a recently touched zone run on plain matrices.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "storage/zone_storage.h"
#include "storage/zone_summary.h"
#include "zones/dbm_raw.h"

namespace storage {

class AbstractZoneStorage : public ZoneStorage {
public:
    struct Node {
        Node* next;
        Node** pprev;  // the link that points at this node
        ZoneSummary summary;
        uint32_t info;
        uint32_t encoded[1];  // the encoded zone starts here (word 9 of the block)
    };
    static constexpr uint32_t headerWords = 9;
    static_assert(offsetof(Node, encoded) == headerWords * sizeof(uint32_t), "the header is whole words");
    static constexpr uint32_t saturated = 0xFFFF;
    static constexpr uint32_t initialMask = 0xFFFF;
    static constexpr uint32_t maxMask = 0x3FFFFFF;

    AbstractZoneStorage(std::shared_ptr<base::DataAllocator> allocator, uint8_t growthShift);
    ~AbstractZoneStorage() override;

    uint64_t size() const override { return count; }
    uint64_t bytesUsed() const override { return blockBytes + (uint64_t{mask} + 1) * sizeof(Node*); }

    /// Reference count of a stored zone (0xFFFF when saturated). Pre: not null.
    static uint32_t referenceCount(ZoneHandle handle) { return nodeOf(handle)->info & 0xFFFF; }
    uint64_t bucketCount() const { return uint64_t{mask} + 1; }

    bool mayInclude(ZoneHandle handle, const ZoneSummary& zone) const override
    {
        return handle == nullptr || mayLieWithin(zone, nodeOf(handle)->summary);
    }
    bool mayLieIn(ZoneHandle handle, const ZoneSummary& zone) const override
    {
        return handle == nullptr || mayLieWithin(nodeOf(handle)->summary, zone);
    }
    ZoneSummary summary(ZoneHandle handle) const override
    {
        return handle == nullptr ? ZoneSummary{} : nodeOf(handle)->summary;
    }

protected:
    static Node* nodeOf(ZoneHandle handle)
    {
        return reinterpret_cast<Node*>(reinterpret_cast<uintptr_t>(handle) - offsetof(Node, encoded));
    }
    /// Links a new block (encoded zone already written) under the hash.
    ZoneHandle link(uint32_t* block, uint32_t hash, const ZoneSummary& summary);
    /// Unlinks the node and gives its block back.
    void unlink(Node* node);

    std::shared_ptr<base::DataAllocator> allocator;
    uint64_t count = 0;
    uint32_t mask = initialMask;
    uint8_t growthShift;
    bool growthAllowed = true;
    Node** buckets;
    uint64_t blockBytes = 0;
};

/// The copy kinds 0 and 1, and the base of the minimal-graph kinds.
class DBMStorage : public AbstractZoneStorage {
public:
    static constexpr size_t cacheSlots = 1021;

    DBMStorage(std::shared_ptr<base::DataAllocator> allocator, uint8_t growthShift, bool allow16);

    uint32_t load(dbm::dbm_t& zone, ZoneHandle handle) override;
    ZoneHandle store(const dbm::dbm_t& zone, uint32_t hash) override;
    void release(ZoneHandle handle) override;
    dbm::relation_t relation(const dbm::dbm_t& zone, ZoneHandle handle) override;
    dbm::relation_t relation(ZoneHandle first, ZoneHandle second) override;
    dbm::relation_t relation(const dbm::raw_bound_t* matrix, uint32_t dim, ZoneHandle handle) override;
    bool includes(ZoneHandle handle, const dbm::dbm_t& zone) override;
    void convexUnion(dbm::dbm_t& zone, ZoneHandle handle) override;
    uint32_t dimension(ZoneHandle handle) override;

    /// The decode cache holds this handle's matrix.
    bool isCached(ZoneHandle handle) const { return cached(handle) != nullptr; }
    /// Forgets every cached matrix (results stay the same; only decoding work changes).
    void clearCache()
    {
        for (CacheEntry& e : cache) e.key = nullptr;
    }

protected:
    struct CacheEntry {
        ZoneHandle key = nullptr;
        uint32_t dim = 0;
        std::vector<dbm::raw_bound_t> matrix;
    };

    /// The stored node equal to the zone in its chain, or null.
    template <typename Equal>
    Node* find(uint32_t hash, Equal equal) const;
    /// One more reference for a found node; caches the zone's matrix.
    ZoneHandle found(Node* node, const dbm::dbm_t& zone);
    /// Links a fresh block and caches the zone's matrix.
    ZoneHandle added(uint32_t* block, uint32_t hash, const dbm::dbm_t& zone);

    const dbm::raw_bound_t* cached(ZoneHandle handle) const;
    void putCache(ZoneHandle handle, const dbm::raw_bound_t* matrix, uint32_t dim);
    void dropCache(ZoneHandle handle);
    dbm::raw_bound_t* scratchFor(uint32_t dim);
    /// The stored zone's dimension; Bug with the text when the zone's differs.
    uint32_t checkedDimension(const dbm::dbm_t& zone, ZoneHandle handle, const char* mismatch) const;
    /// Relation of a plain matrix to a stored zone, caching a full decode.
    dbm::relation_t relationTo(const dbm::raw_bound_t* matrix, uint32_t dim, ZoneHandle handle);

    bool allow16;
    uint32_t scratchCapacity = 13;
    std::vector<dbm::raw_bound_t> scratch;
    std::array<CacheEntry, cacheSlots> cache;
};

/// The minimal-graph kinds 2 and 3: only store differs.
class MinDBMStorage : public DBMStorage {
public:
    using DBMStorage::DBMStorage;
    ZoneHandle store(const dbm::dbm_t& zone, uint32_t hash) override;

private:
    std::vector<uint32_t> bits;  // a private copy of the zone's minimal graph
};

}  // namespace storage
