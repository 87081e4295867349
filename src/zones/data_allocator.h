#pragma once
// Pool allocator for arrays of 32-bit words, used by the zone stores for their
// encoded zones. Memory comes from 32 MiB pools cut front to back; a released
// block goes on the free list of its exact size (in 8-byte units) and is reused
// last-freed first by a request of the same size. Releasing the most recent cut
// gives the space back to the pool. Memory returns to the system only when the
// allocator is destroyed (or, all pools but the newest, on reset()).
//
// Not thread-safe: each user keeps its own allocator.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace base {

class DataAllocator : public std::enable_shared_from_this<DataAllocator> {
public:
    /// Units (8 bytes) of one pool; a single request may not exceed this.
    static constexpr size_t poolUnits = 0x400000;
    /// Largest request in 32-bit words.
    static constexpr size_t maxWords = 2 * poolUnits;

    /// Allocates the first pool. Throws std::bad_alloc.
    DataAllocator();
    virtual ~DataAllocator();
    DataAllocator(const DataAllocator&) = delete;
    DataAllocator& operator=(const DataAllocator&) = delete;

    /// A block of n words (8-byte aligned), null for n = 0.
    /// Throws std::length_error for n > maxWords, std::bad_alloc when out of memory.
    uint32_t* allocate(size_t n);
    /// Returns a block; n must be the word count it was allocated with. n = 0: nothing.
    void deallocate(uint32_t* block, size_t n);

    /// The allocation as a function of (words, context), for the minimal-graph writers.
    static uint32_t* allocateWords(size_t n, DataAllocator* context) { return context->allocate(n); }
    static void deallocateWords(uint32_t* block, size_t n, DataAllocator* context)
    {
        context->deallocate(block, n);
    }

    /// Frees every pool but the newest, empties it and every free list.
    /// Every block handed out before becomes invalid.
    void reset();
    /// True iff p lies in the used part of some pool and is not on free list `units`.
    bool isAllocated(const void* p, size_t units) const;
    /// Writes the memory report to `file`.
    void printStats(FILE* file) const;

private:
    using Unit = uint64_t;
    struct FreeBlock {
        FreeBlock* next;
    };

    void growFreeLists(size_t heads);
    void pushFree(Unit* block, size_t units);
    void newPool();
    size_t poolCount() const;

    FreeBlock** freeLists;
    uint64_t freeListCount;
    Unit* pools;  // newest pool; word 0 links to the previous one
    Unit* next;
    Unit* end;
};

}  // namespace base

/// A plain heap array of n 32-bit words; throws std::bad_array_new_length when
/// n exceeds 0x1FFFFFFFFFFFFFFE.
int32_t* base_allocate_words(size_t n);
void base_release_words(int32_t* words);
