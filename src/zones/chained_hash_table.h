#pragma once
// Intrusive chained hash table. Records begin with a ChainedHashNode header and
// carry their own 32-bit hash; the table links them into 2^k buckets chosen by
// the k highest hash bits and doubles when it holds more than two records per
// bucket, without recomputing any hash. The records belong to the caller, who
// finds a record by walking bucketOf(hash) and comparing keys itself.
//
// Not thread-safe.

#include <cstddef>
#include <cstdint>

struct ChainedHashNode {
    ChainedHashNode* next;
    uint32_t hash;
};

class ChainedHashTable {
public:
    /// 4096 buckets.
    ChainedHashTable();
    /// 2^bits buckets; bits from 1 to 31, else RuntimeException.
    explicit ChainedHashTable(int bits);
    ~ChainedHashTable();
    ChainedHashTable(const ChainedHashTable&) = delete;
    ChainedHashTable& operator=(const ChainedHashTable&) = delete;

    /// Drops every record (they stay the caller's) and starts over with 2^bits buckets.
    void reset(int bits);

    /// Links the record at the head of its bucket, growing the table when the
    /// count passes the capacity. Pre: the record is not in the table.
    void insert(ChainedHashNode* record);
    /// Unlinks the record and sets its next to null. Pre: it is in the table.
    void remove(ChainedHashNode* record);
    /// remove, looking for the record from `from` on: a record of its chain
    /// that the caller knows to come before it (null: the chain's head). When
    /// it is not found that way, the whole chain is walked as by remove.
    void removeAfter(ChainedHashNode* from, ChainedHashNode* record);
    /// Detaches and returns the chain of bucket `index` (null when empty).
    ChainedHashNode* takeBucket(size_t index);
    /// Empties every bucket; the bucket count stays.
    void clear();

    /// Head of the chain that holds records with this hash (newest first).
    ChainedHashNode* bucketOf(uint32_t hash) const { return buckets[hash >> shift]; }
    size_t bucketIndex(uint32_t hash) const { return hash >> shift; }
    ChainedHashNode* bucket(size_t index) const { return buckets[index]; }
    uint64_t size() const { return count; }
    uint64_t getBucketCount() const { return bucketCount; }
    uint64_t getCapacity() const { return capacity; }
    int32_t getShift() const { return shift; }

    /// Visits the records bucket by bucket (0 upwards), each chain from its head.
    /// The table must not change while iterating.
    class iterator {
    public:
        explicit iterator(const ChainedHashTable& table);
        /// False at the end; else out = the current record, and moves on.
        bool next(ChainedHashNode*& out);

    private:
        void seek();
        const ChainedHashTable* table;
        uint64_t nextBucket;
        uint64_t bucketCount;
        ChainedHashNode* current;
    };

private:
    void setUp(int bits);
    void grow();

    ChainedHashNode** buckets;
    uint64_t bucketCount;
    uint64_t capacity;
    int32_t shift;
    uint64_t count;
};
