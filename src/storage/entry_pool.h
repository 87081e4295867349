#pragma once
// Pool of small blocks (8 to 263 bytes) for the entries of the coloured state
// set: 2 MiB blocks carved front to back, one free list per size, reused last
// freed first. A request that no longer fits the current block puts the rest
// (when at least 8 bytes) on the free list of its size and starts a new block.
// Memory goes back to the system only when the pool is destroyed.
//
// A block of a multiple of 8 bytes also has a 32-bit link: its block's number
// and its offset in 8-byte units, so that the set's chains and table hold
// half-width links. Blocks are aligned to their size and start with their
// number, so a block's link is found from its address alone. Link 0 is none
// (it would be a block's number field). At most 2^14 blocks (32 GiB).
// Blocks after the first eight lie in huge pages where the system gives them:
// chains lead from entry to entry all over the pool, and each step would
// otherwise walk the page tables. A smaller set keeps small pages, where the
// huge page it fills last would be a large share of its memory.
// Not thread-safe.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace storage {

class EntryPool {
public:
    static constexpr size_t blockBytes = 1 << 21;
    static constexpr size_t minBytes = 8;
    static constexpr size_t maxBytes = 263;
    using Link = uint32_t;

    EntryPool() : freeLists(maxBytes + 1, nullptr) {}
    ~EntryPool();
    EntryPool(const EntryPool&) = delete;
    EntryPool& operator=(const EntryPool&) = delete;

    /// A block of n bytes (8 <= n <= 263, a multiple of 8 keeps blocks
    /// aligned). Throws Bug for other sizes, std::bad_alloc.
    void* allocate(size_t n);
    /// Gives back a block of n bytes.
    void deallocate(void* block, size_t n);

    /// The link of a block handed out (of a multiple of 8 bytes).
    Link linkOf(const void* block) const
    {
        const auto address = reinterpret_cast<uintptr_t>(block);
        const uintptr_t base = address & ~uintptr_t{blockBytes - 1};
        return *reinterpret_cast<const uint32_t*>(base) << offsetBits | static_cast<Link>((address - base) >> 3);
    }
    /// The block of a link (not 0).
    void* at(Link link) const { return blocks[link >> offsetBits] + (size_t{link & offsetMask} << 3); }

    /// Bytes handed out and not given back.
    uint64_t bytesInUse() const { return inUse; }
    /// Bytes taken from the system.
    uint64_t bytesReserved() const { return blocks.size() * blockBytes; }

private:
    static constexpr unsigned offsetBits = 18;  // 2 MiB in 8-byte units
    static constexpr Link offsetMask = (Link{1} << offsetBits) - 1;
    static constexpr size_t maxBlocks = size_t{1} << (32 - offsetBits);
    static constexpr size_t headerBytes = 8;
    static constexpr size_t smallPagedBlocks = 8;
    struct Free {
        Free* next;
    };
    std::vector<char*> blocks;
    size_t offset = blockBytes;  // carved bytes of the newest block
    std::vector<Free*> freeLists;
    uint64_t inUse = 0;
};

}  // namespace storage
