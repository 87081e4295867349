/*
 * Exercises a chained table whose nodes sit inside the caller's records, a set of pointers with
 * tombstones, and free functions that double a bucket array. The chained table and the bucket
 * functions link the caller's own objects, so the tests keep those in arrays or vectors that stay
 * put while linked. The table takes a bucket from the top bits of the hash, the free functions
 * from the low bits under a mask, and hashes are chosen for the bucket they land in. Expected
 * orders rest on new nodes going to the head of a chain.
 */
#include "zones/chained_hash_table.h"
#include "zones/exceptions.h"
#include "zones/hash_buckets.h"
#include "zones/pointer_hash_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

namespace {

// The base carries the hash and the chain link; key only labels a record so that a test can state
// the order it finds. Casting a node back to Record is valid because these tests insert nothing
// else into the tables.
struct Record : ChainedHashNode {
    int key;
};

// Hashes come from a linear congruential sequence with a fixed start, so each run spreads the
// records over the buckets in the same way.
std::vector<Record> makeRecords(size_t n)
{
    std::vector<Record> records(n);
    uint32_t h = 0x9E3779B9u;
    for (size_t i = 0; i < n; ++i) {
        h = h * 1664525u + 1013904223u;
        records[i].hash = h;
        records[i].key = static_cast<int>(i);
    }
    return records;
}

// Compares addresses, not hashes or keys, so another record with an equal hash does not count as
// found. An empty chain gives false.
bool inChain(const ChainedHashNode* head, const ChainedHashNode* record)
{
    for (; head != nullptr; head = head->next) {
        if (head == record) return true;
    }
    return false;
}

/// A bucket array of mask + 1 chains holding the nodes, node i with hash i * step.
template <class Node>
Node** chainNodes(std::vector<Node>& nodes, uint32_t mask, uint32_t step)
{
    // The trailing parentheses set the heads to null, which is what ends each chain. The caller
    // frees the array with delete[]. Since mask selects low bits, it must be a power of two minus
    // one.
    Node** buckets = new Node*[mask + 1]();
    for (uint32_t i = 0; i < nodes.size(); ++i) {
        nodes[i].hash = i * step;
        // A reference to the slot itself, so that pprev can hold its address and the assignment at
        // the end of the loop changes the array.
        Node*& head = buckets[nodes[i].hash & mask];
        nodes[i].next = head;
        if constexpr (std::is_same_v<Node, LinkedHashBucketNode>) {
            nodes[i].pprev = &head;
            // The former head is now reached through the new node's next, no longer through the
            // bucket slot, so its back link has to move there.
            if (head != nullptr) head->pprev = &nodes[i].next;
        }
        head = &nodes[i];
    }
    return buckets;
}

}  // namespace

TEST(ChainedHashTable, GrowsPastTwoRecordsPerBucketAndKeepsEveryRecordFindable)
{
    ChainedHashTable table;
    EXPECT_EQ(table.getBucketCount(), 4096u);
    std::vector<Record> records = makeRecords(8193);
    for (size_t i = 0; i < 8192; ++i) table.insert(&records[i]);
    EXPECT_EQ(table.getBucketCount(), 4096u);
    EXPECT_EQ(table.getShift(), 20);
    // Record 8193 is the first past 2 * 4096, so the table doubles. One more top bit then selects
    // the bucket, which lowers the shift from 20 to 19.
    table.insert(&records[8192]);
    EXPECT_EQ(table.getBucketCount(), 8192u);
    EXPECT_EQ(table.getShift(), 19);
    EXPECT_EQ(table.getCapacity(), 16384u);
    EXPECT_EQ(table.size(), 8193u);
    for (const Record& r : records) {
        ASSERT_TRUE(inChain(table.bucket(r.hash >> 19), &r)) << r.key;
        ASSERT_EQ(table.bucketOf(r.hash), table.bucket(r.hash >> 19));
    }
}

TEST(ChainedHashTable, GrowthReversesChainsAndIterationGoesBucketByBucket)
{
    ChainedHashTable table(1);  // 2 buckets, grows past 4 records
    Record r[5];
    // With 2 buckets the top bit decides, and only 0x80000000 goes to bucket 1. With 4 buckets the
    // top two bits decide: 0x40000000 and 0x60000000 go to bucket 1, 0x80000000 to bucket 2, the
    // other two stay in bucket 0.
    const uint32_t hashes[5] = {0x00000000u, 0x40000000u, 0x00000001u, 0x80000000u, 0x60000000u};
    for (int i = 0; i < 5; ++i) {
        r[i].hash = hashes[i];
        r[i].key = i;
    }
    for (int i = 0; i < 4; ++i) table.insert(&r[i]);
    // Bucket 0 holds 2, 1, 0 (newest first), bucket 1 holds 3.
    table.insert(&r[4]);  // chain 4, 2, 1, 0 splits into 0, 2 and 1, 4 (reversed); 3 moves to bucket 2
    ASSERT_EQ(table.getBucketCount(), 4u);
    std::vector<int> order;
    ChainedHashTable::iterator it(table);
    for (ChainedHashNode* n; it.next(n);) order.push_back(static_cast<Record*>(n)->key);
    EXPECT_EQ(order, (std::vector<int>{0, 2, 1, 4, 3}));
}

TEST(ChainedHashTable, RemoveTakeBucketClearAndEmptyIteration)
{
    ChainedHashTable table;
    ChainedHashNode* n = nullptr;
    ChainedHashTable::iterator empty(table);
    EXPECT_FALSE(empty.next(n));

    Record a, b, c;
    a.hash = 0;  // bucket 0
    b.hash = 0x00000010u;  // bucket 0
    c.hash = 0xFFF00000u;  // bucket 4095
    table.insert(&a);
    table.insert(&b);
    table.insert(&c);
    std::vector<ChainedHashNode*> seen;
    ChainedHashTable::iterator it(table);
    while (it.next(n)) seen.push_back(n);
    EXPECT_EQ(seen, (std::vector<ChainedHashNode*>{&b, &a, &c}));

    table.remove(&b);
    EXPECT_EQ(b.next, nullptr);
    EXPECT_EQ(table.size(), 2u);
    // Taking an empty bucket gives null and must leave the count alone, while taking bucket 4095
    // below lowers it by the one record there.
    EXPECT_EQ(table.takeBucket(1), nullptr);
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(table.takeBucket(4095), &c);
    EXPECT_EQ(table.size(), 1u);
    table.clear();
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(table.bucket(0), nullptr);
    EXPECT_EQ(table.getBucketCount(), 4096u);
    // The argument is the base-2 logarithm of the bucket count, as 1 gives 2 buckets. For 0 the
    // shift would be 32, which is undefined on a 32-bit hash.
    EXPECT_THROW(ChainedHashTable(0), RuntimeException);
    EXPECT_THROW(ChainedHashTable(32), RuntimeException);
}

// The chain of one bucket is e, d, c, b, a (newest first); the walk may start
// before the record, at it, after it or at the head, and must unlink it alone.
TEST(ChainedHashTable, RemoveAfterAStartingRecordUnlinksOnlyTheRecord)
{
    struct Row {
        const char* name;
        int from;  // index into the records, -1: null
        int record;
        std::vector<int> left;
    };
    // Records 0..4 are a..e.
    const std::vector<Row> rows{
        {"just before", 3, 2, {4, 3, 1, 0}},
        {"two before", 4, 2, {4, 3, 1, 0}},
        {"the head itself", 4, 4, {3, 2, 1, 0}},
        {"null: from the head", -1, 0, {4, 3, 2, 1}},
        {"after it: the whole chain", 1, 3, {4, 2, 1, 0}},
        {"the last after the head", 3, 0, {4, 3, 2, 1}},
    };
    for (const Row& row : rows) {
        ChainedHashTable table;
        Record r[5];
        for (int i = 0; i < 5; ++i) {
            r[i].hash = static_cast<uint32_t>(i);  // all in bucket 0
            r[i].key = i;
            table.insert(&r[i]);
        }
        Record other;  // another bucket, untouched
        other.hash = 0xFFF00000u;
        other.key = 9;
        table.insert(&other);
        // In the row that starts after the record, record 1 lies behind record 3 in the chain 4,
        // 3, 2, 1, 0. A walk from there meets only 0, so the search has to begin again at the
        // head.
        table.removeAfter(row.from < 0 ? nullptr : &r[row.from], &r[row.record]);
        std::vector<int> left;
        for (ChainedHashNode* n = table.bucket(0); n != nullptr; n = n->next) left.push_back(static_cast<Record*>(n)->key);
        EXPECT_EQ(left, row.left) << row.name;
        EXPECT_EQ(r[row.record].next, nullptr) << row.name;
        EXPECT_EQ(table.size(), 5u) << row.name;
        EXPECT_EQ(table.bucket(4095), &other) << row.name;
    }
}

TEST(PointerHashSet, InsertEraseAndDoubling)
{
    PointerHashSet set;
    EXPECT_EQ(set.getCapacity(), 2u);
    std::vector<uint64_t> storage(64);
    const void* p = &storage[0];
    const void* q = &storage[1];
    EXPECT_TRUE(set.insert(p));
    EXPECT_EQ(set.getCapacity(), 2u);
    EXPECT_TRUE(set.insert(q));
    // The second pointer would fill both slots, so the set doubles to 4.
    EXPECT_EQ(set.getCapacity(), 4u);
    EXPECT_FALSE(set.insert(p));
    EXPECT_TRUE(set.contains(q));
    EXPECT_TRUE(set.erase(p));
    EXPECT_FALSE(set.erase(p));
    EXPECT_FALSE(set.contains(p));
    EXPECT_TRUE(set.insert(p));
    EXPECT_EQ(set.size(), 2u);
    // Two of the 64 addresses, p and q, are already present; a size of 64 shows that they are not
    // counted twice.
    for (auto& w : storage) set.insert(&w);
    EXPECT_EQ(set.size(), 64u);
    for (auto& w : storage) EXPECT_TRUE(set.contains(&w));
    set.clear();
    EXPECT_EQ(set.size(), 0u);
    EXPECT_FALSE(set.contains(q));
}

TEST(PointerHashSet, TombstonesAreReusedButDuplicatesBehindThemAreFound)
{
    PointerHashSet set;
    // Three pointers with the same home slot in a set of capacity 8.
    alignas(64) static uint64_t block[32];
    // Eight words are 64 bytes, so on this alignment the three addresses agree in their low six
    // bits.
    const void* a = &block[0];
    const void* b = &block[8];
    const void* c = &block[16];
    // Erasing does not shrink the set, so a, b and c go into one of capacity 8 that has already
    // seen erasures.
    for (int i = 1; i <= 3; ++i) set.insert(&block[i]);  // grows to 8
    for (int i = 1; i <= 3; ++i) set.erase(&block[i]);
    ASSERT_EQ(set.getCapacity(), 8u);
    EXPECT_TRUE(set.insert(a));
    EXPECT_TRUE(set.insert(b));
    EXPECT_TRUE(set.insert(c));
    EXPECT_TRUE(set.erase(b));       // tombstone between a and c
    // Insert must probe on past a free tombstone before using it, or c would be stored twice.
    EXPECT_FALSE(set.insert(c));     // found behind the tombstone
    EXPECT_TRUE(set.insert(b));      // takes the tombstone
    EXPECT_EQ(set.size(), 3u);
    EXPECT_TRUE(set.contains(b));
    EXPECT_TRUE(set.contains(c));
}

TEST(PointerHashSet, EqualityIgnoresCapacity)
{
    std::vector<uint64_t> storage(8);
    PointerHashSet small;
    PointerHashSet large;
    for (auto& w : storage) large.insert(&w);
    for (size_t i = 2; i < storage.size(); ++i) large.erase(&storage[i]);
    small.insert(&storage[1]);
    small.insert(&storage[0]);
    EXPECT_NE(small.getCapacity(), large.getCapacity());
    EXPECT_TRUE(small == large);
    small.erase(&storage[0]);
    // Now {1, 5} stands against {0, 1}: the sizes agree, so only a comparison of the members can
    // tell the sets apart.
    small.insert(&storage[5]);
    EXPECT_FALSE(small == large);
}

TEST(HashBuckets, DoublingSplitsEachBucketByTheNextHashBit)
{
    std::vector<HashBucketNode> nodes(16);
    uint32_t mask = 3;
    // Bucket 1 starts with hashes 5, 25, 45 and 65. Under mask 7, 25 and 65 stay in bucket 1 while
    // 5 and 45 move to bucket 5, which is 1 + 4.
    HashBucketNode** buckets = chainNodes(nodes, mask, 5);
    hash_buckets_double(buckets, mask);
    EXPECT_EQ(mask, 7u);
    size_t total = 0;
    for (uint32_t b = 0; b <= mask; ++b) {
        for (HashBucketNode* n = buckets[b]; n != nullptr; n = n->next, ++total) EXPECT_EQ(n->hash & 7u, b);
    }
    EXPECT_EQ(total, nodes.size());
    delete[] buckets;
}

TEST(HashBuckets, LinkedDoublingKeepsBackLinks)
{
    std::vector<LinkedHashBucketNode> nodes(40);
    uint32_t mask = 3;
    LinkedHashBucketNode** buckets = chainNodes(nodes, mask, 7);
    hash_buckets_double_linked(buckets, mask);
    hash_buckets_double_linked(buckets, mask);
    EXPECT_EQ(mask, 15u);
    size_t total = 0;
    for (uint32_t b = 0; b <= mask; ++b) {
        // link is the address of the pointer that led to n: the bucket slot for the first node,
        // the predecessor's next for later ones. A pprev still aimed at a slot of the smaller
        // array would fail here.
        LinkedHashBucketNode** link = &buckets[b];
        for (LinkedHashBucketNode* n = *link; n != nullptr; link = &n->next, n = n->next, ++total) {
            EXPECT_EQ(n->hash & mask, b);
            EXPECT_EQ(n->pprev, link);
        }
    }
    EXPECT_EQ(total, nodes.size());
    // Unlinking through pprev works after doubling.
    LinkedHashBucketNode* victim = &nodes[9];
    *victim->pprev = victim->next;
    if (victim->next != nullptr) victim->next->pprev = victim->pprev;
    for (LinkedHashBucketNode* n = buckets[victim->hash & mask]; n != nullptr; n = n->next) EXPECT_NE(n, victim);
    delete[] buckets;
}
