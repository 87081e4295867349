#pragma once
// The stored states of one search that several threads run together.
//
// One entry per discrete part (a fixed number of words, hashed with XXH3),
// found through a table of lock stripes; each entry keeps the list of its
// stored zones under a small lock of its own. Entries are never removed and
// their keys never change, so a lookup first walks its chain without the
// stripe's lock; only a miss takes it, looks again and inserts. Growth
// relinks a stripe's entries into a new bucket array under the lock (the old
// arrays stay until the table goes): a walk that meets it may miss, never
// loops, and then looks again under the lock. The thread that generates a
// state stores it itself (put): under the entry's lock the stored zones that
// include a piece of the new zone drop that piece (equal zones: the stored one
// stays), and each piece left deletes the stored zones it includes. Zones live
// in a shared zone table (storage/zone_storage.h), through one storage per
// thread, and stay referenced until that table goes.
//
// A stored zone is a node. A new node is queued (the caller puts it into a
// waiting queue of its own choice) and labelled with a level; take() hands
// it out: under the entry's lock it loses its queued mark and its zone is
// loaded. A node deleted while queued stays in memory until taken: take()
// then answers null and frees it. A node stored with mark 0 leaves the table
// when taken (explored states that need not stay stored).
//
// Memory: entries and nodes are cut from blocks that the table owns, in
// each thread's own run of blocks; a freed node goes to the freeing thread's
// list. Nothing is allocated per state once the blocks and buckets have grown.
//
// Threads: every call of an Access runs on that Access's thread only; the
// table itself must outlive its accesses. forEach and the destructor run
// while no thread stores or takes.

#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "storage/zone_storage.h"
#include "zones/federation.h"

namespace storage {

/// Where put placed the nodes it stored.
enum class Placement {
    none,     ///< every piece was covered: nothing stored
    next,     ///< in the following level
    current,  ///< in the current level: a deleted zone was still queued there
};

class SharedStateTable {
public:
    struct Entry;
    struct Node;

    /// keyWords: the words of every discrete part (at least 1).
    SharedStateTable(std::shared_ptr<SharedZoneTable> zones, uint32_t keyWords);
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
        uint32_t prepare(const int32_t* key);
        /// Fetches the first entry of the hash's chain: a put that follows
        /// some other work then finds it in the cache.
        void prefetchChain(uint32_t hash) const;
        /// Stores the pieces of `zone` (closed, non-empty pieces) that no
        /// stored zone of `key` (of the hash that prepare gave) covers; the pieces covered leave `zone`. The
        /// new nodes, queued with the trace reference (worker, record) and the
        /// mark, are appended to `added`. They get level `next`, or `current`
        /// when a zone they delete was still queued in level `current`.
        Placement put(const int32_t* key, uint32_t hash, dbm::fed_t& zone, uint16_t worker, int32_t record, uint8_t mark,
                      uint16_t current, uint16_t next, std::vector<Node*>& added);
        /// Hands out a queued node: null when it was deleted meanwhile (it
        /// is freed here). Else its key (valid as long as the table),
        /// `zone` := its zone, and its trace reference and mark.
        const int32_t* take(Node* node, dbm::dbm_t& zone, uint16_t& worker, int32_t& record, uint8_t& mark);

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
        Entry* find(const int32_t* key, uint32_t hash);
        Node* newNode();
        void freeNode(Node* node);
        void* cut(size_t bytes);

        SharedStateTable& table;
        std::shared_ptr<ZoneStorage> zones;
        Node* freeNodes = nullptr;
        char* block = nullptr;
        size_t blockLeft = 0;
        int64_t count = 0;
        Counts counts{0, 0};
        std::vector<ZoneHandle> released;  // of one put, given back after the entry's lock
    };

    /// Calls f(key, zone handle) for every stored zone; the handle is read
    /// through `zones` (a storage over the same shared zone table).
    template <typename F>
    void forEach(F&& f) const
    {
        for (uint32_t k = 0; k < stripeCount; ++k) {
            const Buckets* a = arrayOf(buckets[k].load(std::memory_order_acquire));
            for (uint32_t b = 0; b <= a->mask; ++b)
                for (const Entry* e = a->heads[b].load(std::memory_order_acquire); e != nullptr;
                     e = e->next.load(std::memory_order_acquire))
                    for (const Node* n = e->zones; n != nullptr; n = n->next) f(keyOf(e), zoneOf(n));
        }
    }
    /// A storage over the table's zones, for reading forEach's handles.
    std::shared_ptr<ZoneStorage> zoneStorage() const;

    /// A spin lock of one byte: held for a few comparisons at a time.
    class SpinLock {
    public:
        void lock();
        void unlock() { held.store(false, std::memory_order_release); }

    private:
        std::atomic<bool> held{false};
    };

    struct Entry {
        std::atomic<Entry*> next;  // in the bucket's chain; changed under the stripe's lock
        Node* zones;  // under `lock`
        uint32_t hash;
        SpinLock lock;
    };
    struct Node {
        Node* next;  // in the entry's list, under its lock
        Entry* entry;
        uint32_t zone;  // the zone storage's link of the zone
        int32_t record;
        uint16_t worker;
        uint16_t level;
        uint8_t flags;  // linkedFlag, queuedFlag; under the entry's lock
        uint8_t mark;
    };
    static_assert(sizeof(Node) == 32, "nodes stay small");

private:
    static const int32_t* keyOf(const Entry* e) { return reinterpret_cast<const int32_t*>(e + 1); }
    ZoneHandle zoneOf(const Node* n) const;

    static constexpr uint32_t stripeCount = 1024;
    /// A stripe's chains; replaced whole when the stripe grows.
    struct Buckets {
        uint32_t mask;
        Buckets* older;  // kept for walks that may still read them
        std::atomic<Entry*> heads[1];  // mask + 1 of them
    };
    static Buckets* newBuckets(uint32_t mask, Buckets* older);
    /// A stripe's chains as one word: the array's address (64-byte aligned)
    /// with the bits of its mask in the low six bits, so that a lookup finds
    /// its bucket without reading the array's header.
    static uintptr_t tagged(const Buckets* a) { return reinterpret_cast<uintptr_t>(a) | std::bit_width(a->mask); }
    static Buckets* arrayOf(uintptr_t word) { return reinterpret_cast<Buckets*>(word & ~uintptr_t{63}); }
    static uint32_t maskOf(uintptr_t word) { return (uint32_t{1} << (word & 63)) - 1; }
    struct alignas(64) Stripe {
        SpinLock lock;
        uint32_t count = 0;
    };

    /// A new block of blockBytes, owned by the table.
    char* newBlock();
    static constexpr size_t blockBytes = size_t{1} << 20;

    uint32_t words;
    std::shared_ptr<SharedZoneTable> shared;
    std::shared_ptr<ZoneStorage> reader;
    std::unique_ptr<Stripe[]> stripes;
    /// Each stripe's chains, apart from the stripes' locks and counts: read
    /// by every lookup, written only when a stripe grows.
    std::unique_ptr<std::atomic<uintptr_t>[]> buckets;
    std::mutex blocksLock;
    std::vector<std::unique_ptr<char[]>> blocks;

    friend class Access;
};

}  // namespace storage
