#pragma once
// Pool allocator for arrays of 32-bit words, used by the zone stores for their
// encoded zones. Memory comes from 32 MiB pools cut front to back. A released
// block merges with the free blocks it touches (a search frees many zones of
// one size and later asks for others: without merging their space would stay
// unused but resident) and goes on the free list of its size in 8-byte units,
// one list per size below 64 units and one for larger blocks. A request takes
// the last freed block of its size, else the front of the smallest larger
// one (the larger list: the first that fits), else cuts. A free block that
// reaches the cut gives its space back to the pool. One free unit between
// blocks is on no list until a neighbour frees. Memory returns to the system
// only when the allocator is destroyed (or, all pools but the newest, on reset()).
//
// A block also has a 32-bit link (linkOf, at), for holders of many blocks that
// would rather not keep a pointer each: pools are aligned and numbered, and a
// link is a pool's number with a unit offset in it. Link 0 is none. At most
// 1023 pools (32 GiB) are live at once; std::bad_alloc beyond.
//
// Not thread-safe: each user keeps its own allocator, or several lock it
// around allocate and deallocate; linkOf and at of blocks handed out may run
// meanwhile (the table of pools never moves).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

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

    using Link = uint32_t;
    /// The link of a block handed out (never 0).
    Link linkOf(const void* block) const
    {
        const auto address = reinterpret_cast<uintptr_t>(block);
        const uintptr_t base = address & ~uintptr_t{poolAlignment - 1};
        const Unit number = reinterpret_cast<const Unit*>(base)[1];
        return static_cast<Link>(number << offsetBits | ((address - base) / sizeof(Unit) - headerUnits));
    }
    /// The block of a link (not 0).
    uint32_t* at(Link link) const
    {
        return reinterpret_cast<uint32_t*>(numbered[link >> offsetBits] + headerUnits + (link & offsetMask));
    }

    /// Frees every pool but the newest, empties it and every free list.
    /// Every block handed out before becomes invalid.
    void reset();
    /// True iff p lies in the used part of some pool and in no free block
    /// (`units`, the block's size, is not needed).
    bool isAllocated(const void* p, size_t units) const;
    /// Writes the memory report to `file`.
    void printStats(FILE* file) const;

private:
    using Unit = uint64_t;
    // A pool: the previous pool, its number, then poolUnits units.
    static constexpr size_t headerUnits = 2;
    static constexpr size_t poolAlignment = size_t{1} << 26;  // the first power of two above a pool
    static constexpr unsigned offsetBits = 22;
    static constexpr Link offsetMask = (Link{1} << offsetBits) - 1;
    static constexpr size_t maxPools = size_t{1} << (32 - offsetBits);
    static_assert(poolUnits == size_t{1} << offsetBits, "a unit offset fills the low bits of a link");
    static_assert((headerUnits + poolUnits) * sizeof(uint64_t) <= poolAlignment, "a pool lies in one aligned span");
    /// Free lists: one per size below this (in units), one for the larger blocks.
    static constexpr size_t sizedLists = 64;
    // A free block of two or more units: unit 0 holds its size and the next
    // block's link, unit 1 the previous block's link, the high half of its
    // last unit its size again. A free unit alone holds its size in both halves.
    // Each pool has a bitmap with the first and last unit of every free block
    // set, so a released block finds the free blocks it touches.
    struct Span {
        Unit* pool;      // the pool's first word
        uint64_t* bits;  // its bitmap
        size_t first;    // the block's first unit after the pool header
    };

    void newPool();
    void freePool(Unit* pool);
    size_t poolCount() const;
    Span spanOf(const Unit* block) const;
    static bool isFreeUnit(const uint64_t* bits, size_t unit) { return (bits[unit / 64] >> (unit % 64) & 1) != 0; }
    static uint32_t* halves(Unit* unit) { return reinterpret_cast<uint32_t*>(unit); }
    static const uint32_t* halves(const Unit* unit) { return reinterpret_cast<const uint32_t*>(unit); }
    Unit* unitAt(Link link) const { return reinterpret_cast<Unit*>(at(link)); }
    static size_t listOf(size_t units) { return units < sizedLists ? units : sizedLists; }
    /// Makes units [first, first + units) of the span's pool a free block.
    void putFree(const Span& span, size_t first, size_t units);
    /// Takes the free block at `first` off its list (a lone unit is on none) and its bitmap marks.
    void takeFree(const Span& span, size_t first, size_t units);
    /// A free block of at least `units` units (off its list), or null; its size into `size`.
    Unit* takeFit(size_t units, size_t& size);

    Link heads[sizedLists + 1] = {};  // 0 and 1 stay empty
    uint64_t filled = 0;              // bit s: heads[s] is not empty (s < 64)
    uint64_t strayUnits = 0;          // free units on no list
    Unit* pools;  // newest pool; word 0 links to the previous one
    Unit* next;
    Unit* end;
    std::vector<Unit*> numbered{nullptr};  // live pools by number; number 0 is never used
    std::vector<uint64_t*> bitmaps{nullptr};  // by pool number
    std::vector<Unit> freeNumbers;
};

}  // namespace base

/// A plain heap array of n 32-bit words; throws std::bad_array_new_length when
/// n exceeds 0x1FFFFFFFFFFFFFFE.
int32_t* base_allocate_words(size_t n);
void base_release_words(int32_t* words);
