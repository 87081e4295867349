/*
 * Shares one body among equal matrices through chained buckets. intern hashes the matrix, then
 * either links the body at the head of its chain or hands back the equal one found there; unlink
 * reverses the linking. The info word, the chain links and count must change together.
 */
#include "zones/dbm_table.h"

#include "zones/hash_buckets.h"

#include <xxhash.h>

#include <cstring>

namespace dbm {

namespace {

constexpr uint32_t initialMask = 0x7FFF;
constexpr uint32_t largestMask = 0x3FFFFFF;

}  // namespace

DBMTable::DBMTable() : count(0), mask(initialMask), shift(0), mayGrow(true), buckets(new idbm_t*[initialMask + 1]())
{
}

uint32_t DBMTable::hash(const raw_bound_t* matrix, cindex_t dim)
{
    const XXH64_hash_t h = XXH3_64bits(matrix, size_t{dim} * dim * sizeof(raw_bound_t));
    return static_cast<uint32_t>(h) ^ static_cast<uint32_t>(h >> 32);
}

void DBMTable::unlink(idbm_t* body) noexcept
{
    *body->pprev = body->next;
    if (body->next != nullptr) body->next->pprev = body->pprev;
    body->info &= ~idbm_t::hashedBit;
    --count;
}

idbm_t* DBMTable::intern(idbm_t* body)
{
    if (body->isHashed()) return body;
    const cindex_t dim = body->getDimension();
    const uint32_t folded = hash(body->matrix(), dim);
    // Written before the search, so that one word compare rules out another dimension and memcmp
    // reads equal lengths.
    body->info = idbm_t::hashedBit | (folded & idbm_t::hashMask) | dim;

    idbm_t*& head = buckets[folded & mask];
    const size_t bytes = size_t{dim} * dim * sizeof(raw_bound_t);
    for (idbm_t* other = head; other != nullptr; other = other->next) {
        if (other->info == body->info && std::memcmp(other->matrix(), body->matrix(), bytes) == 0) {
            ++other->refCount;
            if (other->minGraphCount < 0 && body->minGraphCount >= 0) idbm_t::copyMinGraph(body, other);
            // This body was not linked, so its hashed bit must not survive for other holders.
            body->info &= ~idbm_t::hashedBit;
            if (--body->refCount == 0) DBMAllocator::instance().deallocate(body);
            return other;
        }
    }

    body->next = head;
    // pprev names the slot that points here, bucket or next field, so unlink needs no search.
    body->pprev = &head;
    if (head != nullptr) head->pprev = &body->next;
    head = body;
    // With shift 0 the 32768th body triggers the first doubling, as 32768 > 0x7FFF.
    if (++count > (mask >> shift) && mayGrow) {
        hash_buckets_double_linked(buckets, mask, [](const idbm_t* b) { return b->info; });
        mayGrow = mask <= largestMask - 1;
    }
    return body;
}

}  // namespace dbm
