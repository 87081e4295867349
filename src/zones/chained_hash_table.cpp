/*
 * Keeps caller-owned records in singly linked chains, one per bucket, where the bucket is the top
 * bits of the record's stored hash. insert pushes at a chain's head and lets grow double the table
 * once count passes capacity, while remove and removeAfter relink a chain around a record. The
 * lookups depend on shift and bucketCount matching the bucket array, so setUp and grow change them
 * together. A record's hash must not change while it is linked, or the table would search the
 * wrong chain.
 */
#include "zones/chained_hash_table.h"

#include "zones/exceptions.h"

#include <algorithm>
#include <new>

ChainedHashTable::ChainedHashTable() : ChainedHashTable(12) {}

ChainedHashTable::ChainedHashTable(int bits) : buckets(nullptr) { setUp(bits); }

ChainedHashTable::~ChainedHashTable() { delete[] buckets; }

void ChainedHashTable::setUp(int bits)
{
    // The bucket index is a shift by 32 - bits; 0 or 32 would be undefined.
    if (bits < 1 || bits > 31) throw RuntimeException("ChainedHashTable: %d bucket bits is outside 1..31", bits);
    // Allocated before the old array goes, so a failed allocation leaves the table as it was.
    ChainedHashNode** fresh = new ChainedHashNode*[size_t{1} << bits]();
    delete[] buckets;
    buckets = fresh;
    bucketCount = uint64_t{1} << bits;
    capacity = bucketCount * 2;
    shift = 32 - bits;
    count = 0;
}

void ChainedHashTable::reset(int bits) { setUp(bits); }

void ChainedHashTable::insert(ChainedHashNode* record)
{
    ChainedHashNode*& head = buckets[record->hash >> shift];
    record->next = head;
    head = record;
    if (++count > capacity) grow();
}

void ChainedHashTable::grow()
{
    if (shift == 0) return;  // every hash bit already picks a bucket
    const uint64_t newCount = bucketCount * 2;
    if (newCount > 0x0FFFFFFFFFFFFFFFull) throw std::bad_array_new_length();
    ChainedHashNode** fresh = new ChainedHashNode*[newCount]();
    const int32_t newShift = shift - 1;
    for (uint64_t i = 0; i < bucketCount; ++i) {
        ChainedHashNode* node = buckets[i];
        while (node != nullptr) {
            ChainedHashNode* following = node->next;
            // Bucket i splits into 2i and 2i + 1 by the next hash bit: with shift 29, hash
            // 0xB0000000 sits in bucket 5 and moves to 2 * 5 + 1 = 11. Pushing at the head
            // reverses the order of records that stay together.
            ChainedHashNode*& head = fresh[2 * i + ((node->hash >> newShift) & 1u)];
            node->next = head;
            head = node;
            node = following;
        }
    }
    delete[] buckets;
    buckets = fresh;
    bucketCount = newCount;
    capacity *= 2;
    shift = newShift;
}

void ChainedHashTable::remove(ChainedHashNode* record)
{
    ChainedHashNode** link = &buckets[record->hash >> shift];
    while (*link != record) link = &(*link)->next;
    *link = record->next;
    record->next = nullptr;
    --count;
}

void ChainedHashTable::removeAfter(ChainedHashNode* from, ChainedHashNode* record)
{
    if (from != nullptr && from != record) {
        for (ChainedHashNode** link = &from->next; *link != nullptr; link = &(*link)->next) {
            if (*link != record) continue;
            *link = record->next;
            record->next = nullptr;
            --count;
            return;
        }
    }
    // Reached when from is null, is the record itself, or no longer comes before it, as after grow
    // has reversed a chain.
    remove(record);
}

ChainedHashNode* ChainedHashTable::takeBucket(size_t index)
{
    ChainedHashNode* chain = buckets[index];
    buckets[index] = nullptr;
    for (ChainedHashNode* n = chain; n != nullptr; n = n->next) --count;
    return chain;
}

void ChainedHashTable::clear()
{
    // The records keep their old next pointers, which insert overwrites.
    std::fill(buckets, buckets + bucketCount, nullptr);
    count = 0;
}

ChainedHashTable::iterator::iterator(const ChainedHashTable& table)
    : table(&table), nextBucket(0), bucketCount(table.bucketCount), current(nullptr)
{
    seek();
}

void ChainedHashTable::iterator::seek()
{
    while (current == nullptr && nextBucket < bucketCount) current = table->buckets[nextBucket++];
}

bool ChainedHashTable::iterator::next(ChainedHashNode*& out)
{
    if (current == nullptr) return false;
    out = current;
    current = current->next;
    seek();
    return true;
}
