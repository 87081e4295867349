#pragma once
// The stored states of one search that several threads run together.
//
// One record per stored zone: the zone, the discrete part it belongs to (a
// fixed number of words, hashed with XXH3), its waiting state and, in a
// traced search, its trace reference. Records of one discrete part share a
// hash and so a bucket; a bucket's chain is guarded by a lock bit in its head
// word, taken by the thread that stores into or takes from the bucket (a
// waiter spins briefly, then sleeps until the holder wakes it). The
// thread that generates a state stores it itself (put): under the bucket's
// lock the stored zones of the part that include a piece of the new zone drop
// that piece (equal zones: the stored one stays), and each piece left deletes
// the stored zones of the part that it includes. Zones live in a shared zone
// table (storage/zone_storage.h), through one storage per thread, and stay
// referenced until that table goes.
//
// A new record is queued (the caller puts its index into a waiting queue of
// its own choice) and labelled with a level; take() hands it out: its
// discrete part and zone are copied out and it loses its queued mark, one
// atomic change of its word and no lock (a queued record and its zone stay
// until taken). A record deleted while queued stays, with its zone, until
// taken: take() then answers false and frees both. A record stored with mark
// 0 leaves the table when taken (explored states that need not stay stored),
// under the bucket's lock.
//
// Memory: a record is two words (its chain link with the flags in the link's
// top bits, and its zone's link), the trace reference when kept, then the
// key; the key's hash is computed again where it is needed rather than kept.
// Records are cut from blocks that the table owns, in each thread's own run
// of blocks (blocks come in turn from mappings of 8 MiB, in huge pages past
// the first where the system gives them), and named by 28-bit record numbers (std::bad_alloc beyond 2^28
// records). A freed record goes to the freeing thread's list; a list grown
// long hands whole runs to a pool of the table, from which any thread takes
// before it cuts new records, so that records freed by one thread serve the
// others. The buckets are one array of a fixed size, 2^21 (zeroed pages, huge
// ones where the system gives them, come as they are touched), so that no
// thread ever waits for a growing table; chains lengthen past a few million
// parts. Nothing is allocated per state.
//
// Threads: every call of an Access runs on that Access's thread only; the
// table itself must outlive its accesses. forEach and the destructor run
// while no thread stores or takes.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "storage/zone_storage.h"
#include "zones/federation.h"

namespace storage {

/// Where put placed the records it stored.
enum class Placement {
    none,     ///< every piece was covered: nothing stored
    next,     ///< in the following level
    current,  ///< in the current level: a deleted zone was still queued there
    busy,     ///< not tried: another thread held the part's bucket (put without waiting)
};

/// What a record keeps besides its zone and discrete part.
enum class TraceReferences {
    none,  ///< an untraced search
    kept,  ///< the (worker, record) of the state's trace record
};

class SharedStateTable {
public:
    /// A stored zone, by its index (never 0).
    using Index = uint32_t;

    /// keyWords: the words of every discrete part (at least 1).
    SharedStateTable(std::shared_ptr<SharedZoneTable> zones, uint32_t keyWords, TraceReferences traces);
    ~SharedStateTable();
    SharedStateTable(const SharedStateTable&) = delete;
    SharedStateTable& operator=(const SharedStateTable&) = delete;

    uint32_t keyWords() const { return words; }

    /// One thread's way into the table.
    class Access {
    public:
        explicit Access(SharedStateTable& table);
        Access(const Access&) = delete;
        Access& operator=(const Access&) = delete;

        /// The hash of a key (keyWords words); its bucket is fetched meanwhile.
        uint32_t prepare(const int32_t* key) const;
        /// Fetches the first record of the hash's bucket: a put that follows
        /// some other work then finds it in the cache.
        void prefetchChain(uint32_t hash) const;
        /// Stores the pieces of `zone` (closed, non-empty pieces) that no
        /// stored zone of `key` (of the hash that prepare gave) covers; the
        /// pieces covered leave `zone`. The new records, queued with the
        /// trace reference (worker, record) and the mark (0 or 1), are
        /// appended to `added`. They get level `next`, or `current` when a
        /// zone they delete was still queued in level `current`. Queued
        /// records are of these two levels only (a level's records are all
        /// taken before the next level's are), so the table tells them apart
        /// by the level's lowest bit. Without `wait`, a bucket that another
        /// thread holds is left at once: busy, and nothing changed.
        Placement put(const int32_t* key, uint32_t hash, dbm::fed_t& zone, uint16_t worker, int32_t record,
                      uint8_t mark, uint16_t current, uint16_t next, std::vector<Index>& added, bool wait = true);
        /// Fetches a queued record, and once the record is in the cache its
        /// zone and, where take needs it (mark 0), its bucket: take then
        /// waits for none of them.
        void prefetchRecord(Index index) const;
        void prefetchBucket(Index index);
        /// Hands out a queued record: false when it was deleted meanwhile
        /// (it is freed here). Else `key` := its discrete part (keyWords
        /// words), `zone` := its zone, and its trace reference ((0, -1)
        /// untraced) and mark.
        bool take(Index index, int32_t* key, dbm::dbm_t& zone, uint16_t& worker, int32_t& record, uint8_t& mark);

        /// Zones stored minus zones deleted through this access.
        int64_t stored() const { return count; }
        /// Puts and the stored zones they compared, since the last call.
        struct Counts {
            uint64_t puts;
            uint64_t compared;
        };
        Counts takeCounts()
        {
            const Counts c = counts;
            counts = {0, 0};
            return c;
        }

    private:
        /// take for a record of mark 0, which leaves its chain: under the bucket's lock.
        bool takeForgotten(Index index, int32_t* key, dbm::dbm_t& zone, uint16_t& worker, int32_t& record,
                           uint8_t& mark);
        Index newRecord();
        void freeRecord(Index index);
        /// The hash of a queued record's key: the one prefetchBucket computed last, or anew.
        uint32_t hashOf(Index index) const;

        SharedStateTable& table;
        std::shared_ptr<ZoneStorage> zones;
        Index freeRecords = 0;  // reused first
        Index spill = 0;        // freed beyond a run's length: goes to the pool whole
        uint32_t freeCount = 0;
        uint32_t spillCount = 0;
        uint32_t block = 0;  // the block records are cut from; 0: none yet
        uint32_t used = 0;   // of its records
        Index hinted = 0;    // the record of the last prefetchBucket, and its hash
        uint32_t hintedHash = 0;
        int64_t count = 0;
        Counts counts{0, 0};
        std::vector<ZoneHandle> released;  // of one put, given back after the bucket's lock
    };

    /// Calls f(key, zone handle) for every stored zone; read the handle
    /// through zoneStorage() (a storage over the same shared zone table).
    template <typename F>
    void forEach(F&& f) const
    {
        for (size_t b = 0; b < bucketCount; ++b)
            for (Index i = buckets[b].load(std::memory_order_acquire) & indexMask; i != 0; i = at(i)->word & indexMask)
                if ((at(i)->word & linkedFlag) != 0) f(keyOf(at(i)), reader->handleAt(at(i)->zone));
    }
    std::shared_ptr<ZoneStorage> zoneStorage() const;

private:
    struct Record {
        uint32_t word;  // the next record in the chain (or a free list), and the flags
        uint32_t zone;  // the zone storage's link of the zone
        // With trace references: the worker (a word) and its record; then the key.
    };
    // Flags, changed under the bucket's lock.
    static constexpr uint32_t indexBits = 28;
    static constexpr uint32_t indexMask = (uint32_t{1} << indexBits) - 1;
    static constexpr uint32_t linkedFlag = uint32_t{1} << 28;  // in its bucket's chain
    static constexpr uint32_t queuedFlag = uint32_t{1} << 29;  // not yet taken
    static constexpr uint32_t oddFlag = uint32_t{1} << 30;     // of an odd level
    static constexpr uint32_t markFlag = uint32_t{1} << 31;    // the mark
    // A bucket's word: its chain's first record, the lock, and whether a
    // thread sleeps on the lock (its holder then wakes one as it unlocks).
    static constexpr Index lockBit = Index{1} << 31;
    static constexpr Index sleepersBit = Index{1} << 30;
    static constexpr size_t bucketBits = 21;
    static constexpr size_t bucketCount = size_t{1} << bucketBits;
    /// Freed records that a thread keeps for itself; beyond, runs of this
    /// many go to the pool.
    static constexpr uint32_t freeRun = 512;

    // A record's index is its block's number and its number in the block;
    // blocks hold 2^blockBits records (about a MiB).
    Record* at(Index i) const
    {
        return reinterpret_cast<Record*>(blocks[i >> blockBits].load(std::memory_order_relaxed) +
                                         size_t{i & (blockRecords - 1)} * recordUnits);
    }
    int32_t* traceOf(Record* r) const { return reinterpret_cast<int32_t*>(r + 1); }
    const int32_t* keyOf(const Record* r) const { return reinterpret_cast<const int32_t*>(r + 1) + traceWords; }
    std::atomic<Index>& bucketOf(uint32_t hash) const { return buckets[hash & (bucketCount - 1)]; }
    void lock(std::atomic<Index>& bucket) const;
    bool tryLock(std::atomic<Index>& bucket) const
    {
        Index head = bucket.load(std::memory_order_relaxed);
        return (head & lockBit) == 0 &&
               bucket.compare_exchange_strong(head, head | lockBit, std::memory_order_acquire, std::memory_order_relaxed);
    }
    /// Unlocks with `first` as the chain's first record.
    void unlock(std::atomic<Index>& bucket, Index first) const;
    /// A new block; answers its number.
    uint32_t newBlock();

    uint32_t words;
    uint32_t traceWords;
    uint32_t recordUnits;
    uint32_t blockBits;
    uint32_t blockRecords;
    uint32_t maxBlocks;
    std::shared_ptr<SharedZoneTable> shared;
    std::shared_ptr<ZoneStorage> reader;
    struct Free {
        void* mapped;  // the mapping the buckets lie in; null (value-initialised): from the heap
        size_t bytes;
        void operator()(void* p) const;
    };
    std::unique_ptr<std::atomic<Index>[], Free> buckets;
    std::unique_ptr<std::atomic<int32_t*>[]> blocks;
    std::mutex blocksLock;
    uint32_t blocksMade = 1;  // block 0 stays unused: index 0 is none
    /// The mappings blocks are cut from, and what is left of the last one.
    struct Region {
        void* mapped;
        size_t bytes;
    };
    static constexpr size_t regionBytes = size_t{8} << 20;
    std::vector<Region> regions;
    int32_t* regionNext = nullptr;
    size_t regionLeft = 0;  // blocks
    /// Runs of freed records (each freeRun long, chained through their
    /// words), for any thread.
    std::mutex poolLock;
    std::vector<Index> pool;
    std::atomic<uint32_t> pooled{0};  // runs in pool, read without the lock

    friend class Access;
};

}  // namespace storage
