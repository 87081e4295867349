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
//
// Shared table (shareZoneTable): several storages, one per search thread, find
// and add zones in one table, so a zone met by several threads is stored once.
// Each keeps its own decode cache and scratch. Chains and reference counts are
// guarded by lock stripes (a bucket's stripe is its low index bits, the same
// whatever the mask), the allocator by a lock of its own (each storage takes
// small blocks a handful of a size at a time, and adds the zones it linked to
// the table's counts every few dozen), and growth takes
// every stripe in turn, moving that stripe's chains to the doubled array.
// Zones read through a handle need no lock: their words never
// change once linked. References are counted atomically; a zone whose last
// reference goes stays linked (a store may take it again) until a sweep, run
// once such zones are an eighth of the table, unlinks them stripe by stripe,
// then frees them all and bumps the table's epoch: a storage forgets its
// decode cache when it sees a new epoch, so a block given to another zone is
// never read as the old one.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "storage/word_lock.h"
#include "storage/zone_storage.h"
#include "storage/zone_summary.h"
#include "zones/dbm_raw.h"
#include "zones/mingraph.h"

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

    /// The buckets and the blocks, of one storage or shared by several.
    struct Table {
        Table(std::shared_ptr<base::DataAllocator> allocator, uint8_t growthShift, bool shared);
        ~Table();
        Table(const Table&) = delete;
        Table& operator=(const Table&) = delete;

        static constexpr uint32_t stripes = 256;
        static_assert(stripes - 1 <= initialMask, "a bucket keeps its stripe when the table grows");
        /// A stripe's lock, and the bucket array its chains lie in (the
        /// table's, or while the table grows its new one once the stripe's
        /// chains moved there).
        struct alignas(64) Stripe {
            WordLock lock;
            uint32_t mask = initialMask;
            Node** buckets = nullptr;
        };

        // Shared table: what every thread changes at each new zone or
        // reference lies apart from what every store reads, in lines of
        // their own; in one line, each store waited for the line to come
        // back from the thread that linked last.
        std::shared_ptr<base::DataAllocator> allocator;
        alignas(64) std::atomic<uint64_t> count{0};
        std::atomic<uint64_t> blockBytes{0};
        alignas(64) uint32_t mask = initialMask;
        uint8_t growthShift;
        bool growthAllowed = true;
        Node** buckets;
        std::unique_ptr<Stripe[]> locks;  ///< null: one storage, one thread
        alignas(64) std::mutex allocatorLock;
        /// Shared table: its storages, whose unsettled counts add to the table's.
        std::mutex membersLock;
        std::vector<AbstractZoneStorage*> members;
        /// Shared table: linked zones without references, and sweeps so far.
        alignas(64) std::atomic<uint64_t> dead{0};
        alignas(64) std::atomic<uint32_t> epoch{0};
        std::atomic<bool> sweeping{false};
        std::atomic<bool> growing{false};
        /// Fewer unreferenced zones are not worth a sweep.
        static constexpr uint64_t minimumSweep = 4096;
        /// A sweep runs once unreferenced zones exceed the count divided by
        /// this. At half, they grew as large as the referenced ones: the
        /// guarded CSMA/CD search on 8 threads peaked a fifth higher.
        static constexpr uint64_t sweepDivisor = 8;
    };

    AbstractZoneStorage(std::shared_ptr<base::DataAllocator> allocator, uint8_t growthShift);
    /// A storage over the table of another one (see shareZoneTable).
    explicit AbstractZoneStorage(std::shared_ptr<Table> table);
    ~AbstractZoneStorage() override;

    uint64_t size() const override;
    uint64_t bytesUsed() const override;

    /// Reference count of a stored zone (0xFFFF when saturated). Pre: not null.
    static uint32_t referenceCount(ZoneHandle handle) { return infoOf(nodeOf(handle)) & 0xFFFF; }
    /// The info word: in a shared table, threads change its count while others read its tag.
    static uint32_t infoOf(Node* node)
    {
        return std::atomic_ref<uint32_t>(node->info).load(std::memory_order_relaxed);
    }
    uint64_t bucketCount() const { return uint64_t{table->mask} + 1; }
    const std::shared_ptr<Table>& sharedTable() const { return table; }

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
    void prefetchBucket(uint32_t hash) const override
    {
        if (!table->locks) {
            __builtin_prefetch(&table->buckets[hash & table->mask]);
            return;
        }
        // A shared table may grow meanwhile: the table's array and mask, read
        // without a lock (the stripe's line is the one other threads lock),
        // may be old or not match, and then the hint goes astray (a prefetch
        // never faults), not the store.
        Table& t = *table;
        const auto at = reinterpret_cast<uintptr_t>(std::atomic_ref<Node**>(t.buckets).load(std::memory_order_relaxed));
        const uint32_t mask = std::atomic_ref<uint32_t>(t.mask).load(std::memory_order_relaxed);
        __builtin_prefetch(reinterpret_cast<const void*>(at + sizeof(Node*) * (hash & mask)));
        prefetchToWrite(&t.locks[hash & (Table::stripes - 1)]);
    }
    void prefetchChain(uint32_t hash) const override
    {
        if (table->locks) return;
        if (const Node* head = table->buckets[hash & table->mask]) __builtin_prefetch(head);
    }

protected:
    static Node* nodeOf(ZoneHandle handle)
    {
        return reinterpret_cast<Node*>(reinterpret_cast<uintptr_t>(handle) - offsetof(Node, encoded));
    }
    /// Links a new block (encoded zone already written) under the hash. In a
    /// shared table the caller holds the hash's stripe; growth then waits
    /// until it is released (see grow).
    ZoneHandle link(uint32_t* block, uint32_t hash, const ZoneSummary& summary);
    /// Unlinks the node and gives its block back.
    void unlink(Node* node);
    /// Unlinks the node, keeping its block.
    void detach(Node* node);
    /// Doubles the table when it is due. A shared table moves the chains
    /// stripe by stripe, one held at a time (the caller holds none), and
    /// also sweeps when enough zones are unreferenced (sweepDivisor); one
    /// thread grows, the others store on meanwhile.
    void grow();
    /// The bucket of a hash; in a shared table the caller holds its stripe.
    Node*& bucketOf(uint32_t hash) const
    {
        Table& t = *table;
        if (!t.locks) return t.buckets[hash & t.mask];
        const Table::Stripe& s = t.locks[hash & (Table::stripes - 1)];
        return s.buckets[hash & s.mask];
    }
    /// Frees the linked zones without references, one stripe held at a
    /// time (the caller holds none); none when another thread sweeps.
    void sweep();
    /// Unlinks the zones without references of one stripe (held) into the list `swept` (through their next links).
    void unlinkDead(uint32_t stripe, Node*& swept);
    /// Gives the blocks of `swept` back; every decode cache then forgets.
    void freeSwept(Node* swept);
    /// Blocks for encoded zones: in a shared table from this storage's
    /// cache (`storage`), else from the table's allocator.
    static uint32_t* allocateShared(size_t words, void* storage);
    void* allocatorContext()
    {
        return table->locks ? static_cast<void*>(this) : static_cast<void*>(table->allocator.get());
    }
    dbm::mingraph_allocator_t allocatorFunction() const;
    /// Adds the zones linked or detached since the last call to the table's
    /// counts; a shared table's counts are shared lines that every thread
    /// would otherwise change at each new zone.
    void settleCounts();

    std::shared_ptr<Table> table;
    bool growthDue = false;  // link found the table full; grow once the stripe is released
    /// Shared table: zones linked and their bytes, not yet in the table's
    /// counts; changed by this storage's thread only, read by size().
    std::atomic<int64_t> unsettledCount{0};
    std::atomic<int64_t> unsettledBytes{0};
    void unsettle(int64_t zones, int64_t bytes)
    {
        unsettledCount.store(unsettledCount.load(std::memory_order_relaxed) + zones, std::memory_order_relaxed);
        unsettledBytes.store(unsettledBytes.load(std::memory_order_relaxed) + bytes, std::memory_order_relaxed);
    }
    static constexpr int64_t settleEvery = 64;
    /// Shared table: free blocks of each size in units (below cachedUnits)
    /// taken from the allocator a handful at a time under its lock, chained
    /// through their first words; given back when the storage goes.
    static constexpr size_t cachedUnits = 64;
    static constexpr uint32_t cacheRefill = 16;
    std::array<uint64_t*, cachedUnits> freeBlocks{};
};

/// The copy kinds 0 and 1, and the base of the minimal-graph kinds.
class DBMStorage : public AbstractZoneStorage {
public:
    static constexpr size_t cacheSlots = 1021;

    DBMStorage(std::shared_ptr<base::DataAllocator> allocator, uint8_t growthShift, bool allow16);
    DBMStorage(std::shared_ptr<Table> table, bool allow16);

    uint32_t load(dbm::dbm_t& zone, ZoneHandle handle) override;
    ZoneHandle store(const dbm::dbm_t& zone, uint32_t hash) override { return storeWith(zone, hash, nullptr); }
    ZoneHandle store(const dbm::dbm_t& zone, uint32_t hash, const ZoneSummary& summary) override
    {
        return storeWith(zone, hash, &summary);
    }
    void release(ZoneHandle handle) override;
    dbm::relation_t relation(const dbm::dbm_t& zone, ZoneHandle handle) override
    {
        return relationOf(zone, handle, false);
    }
    dbm::relation_t relationBeforeStore(const dbm::dbm_t& zone, ZoneHandle handle) override
    {
        return relationOf(zone, handle, true);
    }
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
    class StripeGuard;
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
    /// Links a fresh block and caches the zone's matrix; `summary`: the
    /// zone's, or null to take it here.
    ZoneHandle added(uint32_t* block, uint32_t hash, const dbm::dbm_t& zone, const ZoneSummary* summary);
    /// store, with the zone's summary when the caller has it (else null).
    virtual ZoneHandle storeWith(const dbm::dbm_t& zone, uint32_t hash, const ZoneSummary* summary);

    const dbm::raw_bound_t* cached(ZoneHandle handle) const;
    /// Shared table: forgets every cached matrix after a sweep.
    void syncCache() const;
    void putCache(ZoneHandle handle, const dbm::raw_bound_t* matrix, uint32_t dim);
    void dropCache(ZoneHandle handle);
    dbm::raw_bound_t* scratchFor(uint32_t dim);
    /// The stored zone's dimension; Bug with the text when the zone's differs.
    uint32_t checkedDimension(const dbm::dbm_t& zone, ZoneHandle handle, const char* mismatch) const;
    /// Relation of a plain matrix to a stored zone, caching a full decode;
    /// `analysable`: the matrix's zone, whose minimal graph may be taken then.
    dbm::relation_t relationTo(const dbm::raw_bound_t* matrix, uint32_t dim, ZoneHandle handle,
                               const dbm::dbm_t* analysable = nullptr);
    /// relation, or with analyse relationBeforeStore.
    dbm::relation_t relationOf(const dbm::dbm_t& zone, ZoneHandle handle, bool analyse);

    bool allow16;
    uint32_t scratchCapacity = 13;
    std::vector<dbm::raw_bound_t> scratch;
    mutable std::array<CacheEntry, cacheSlots> cache;
    mutable uint32_t seenEpoch = 0;
};

/// The minimal-graph kinds 2 and 3: only store differs.
class MinDBMStorage : public DBMStorage {
public:
    using DBMStorage::DBMStorage;

protected:
    ZoneHandle storeWith(const dbm::dbm_t& zone, uint32_t hash, const ZoneSummary* summary) override;

private:
    std::vector<uint32_t> bits;  // a private copy of the zone's minimal graph
};

}  // namespace storage
