#pragma once
// Bodies of non-empty zones and their process-wide allocator.
//
// A body is one block: a header, the closed dim x dim matrix of raw bounds and
// the cached minimal-graph bit matrix. Bodies are recycled through per-dimension
// free lists and never given back to the system while the process runs. A body
// is free, owned (not in the DBM table; writable by its single holder) or
// hashed (in the DBM table, see zones/dbm_table.h; never written).
//
// Not thread-safe: the allocator and the table are used from the engine's one thread.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zones/bound.h"

namespace dbm {

class DBMTable;
class ZoneLibrary;

struct idbm_t {
    idbm_t* next;     // next body of the same table chain
    idbm_t** pprev;   // the link that points to this body (bucket slot or previous next)
    uint32_t info;    // bits 0-14 dimension, 15-30 hash bits, 31 hashed
    uint32_t refCount;
    int64_t minGraphCount;  // -1: not computed
    // followed by dim*dim raw bounds, then the minimal-graph bit words

    static constexpr uint32_t dimensionMask = 0x7FFF;
    static constexpr uint32_t hashMask = 0x7FFF8000;
    static constexpr uint32_t hashedBit = 0x80000000;
    static constexpr cindex_t maxDimension = 0x7FFF;

    cindex_t getDimension() const { return info & dimensionMask; }
    bool isHashed() const { return (info & hashedBit) != 0; }
    raw_bound_t* matrix() { return reinterpret_cast<raw_bound_t*>(this + 1); }
    const raw_bound_t* matrix() const { return reinterpret_cast<const raw_bound_t*>(this + 1); }
    uint32_t* minGraphBits()
    {
        const cindex_t dim = getDimension();
        return reinterpret_cast<uint32_t*>(matrix() + size_t{dim} * dim);
    }
    /// Bytes of the block of a body of dimension dim.
    static size_t blockSize(cindex_t dim);

    /// The cached minimal graph: computed on first use (also on a shared or
    /// hashed body; it is not part of the zone's value). count receives the
    /// number of constraints; the bits are valid until the matrix is written.
    const uint32_t* getMinGraph(size_t& count);
    /// Copies the cached count and bits to a body of the same dimension.
    static void copyMinGraph(const idbm_t* from, idbm_t* to);
    /// Called when the reference count has dropped to 0: leaves the table when
    /// hashed and goes back to the allocator.
    static void destroy(idbm_t* body) noexcept;
};
static_assert(sizeof(idbm_t) == 32, "the matrix follows the header directly");

class DBMAllocator {
public:
    /// The process-wide allocator (made on first use, with the shared
    /// dimension-1 body interned in the DBM table).
    static DBMAllocator& instance();

    /// A body of dimension dim, from free list dim when possible. Its fields are
    /// not initialised. Throws std::bad_alloc, or RuntimeException when dim
    /// exceeds idbm_t::maxDimension.
    idbm_t* allocate(cindex_t dim);
    /// Pushes the body on the free list of its dimension. Never allocates.
    void deallocate(idbm_t* body) noexcept;
    /// Frees every body on every free list and drops the lists.
    void releaseAll() noexcept;

    /// The body of the one-clock zone [<= 0], shared by every dimension-1 zone
    /// made by the zero, init and clock-changing operations. The allocator
    /// keeps one reference; a holder that takes it adds its own.
    idbm_t* dimensionOne() const { return one; }
    /// Number of free-list heads (dimensions 0 .. count-1).
    size_t getListCount() const { return freeLists.size(); }

private:
    friend class ZoneLibrary;
    explicit DBMAllocator(DBMTable& table);
    ~DBMAllocator() = delete;  // process-wide, never destroyed

    std::vector<idbm_t*> freeLists;  // linked through the bodies' next fields
    idbm_t* one;
};

/// The federation half of ThreadZonePools (in federation.cpp).
void installThreadFederationPools();
void removeThreadFederationPools() noexcept;

/// Gives the calling thread pools of its own (DBM bodies, the DBM table,
/// federation bodies and list nodes) while it lives, so that threads that
/// each work on their own zones need no locks. Every zone made under it must
/// be released on the same thread before it goes, and no zone may move
/// between threads (copy its matrices instead). One per thread at a time.
class ThreadZonePools {
public:
    ThreadZonePools();
    ~ThreadZonePools();
    ThreadZonePools(const ThreadZonePools&) = delete;
    ThreadZonePools& operator=(const ThreadZonePools&) = delete;
};

}  // namespace dbm
