#pragma once
// Pool of small blocks (8 to 263 bytes) for the entries of the coloured state
// set: 1 MiB blocks carved front to back, one free list per size, reused last
// freed first. A request that no longer fits the current block puts the rest
// (when at least 8 bytes) on the free list of its size and starts a new block.
// Memory goes back to the system only when the pool is destroyed.
// Not thread-safe.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace storage {

class EntryPool {
public:
    static constexpr size_t blockBytes = 1 << 20;
    static constexpr size_t minBytes = 8;
    static constexpr size_t maxBytes = 263;

    EntryPool() : freeLists(maxBytes + 1, nullptr) {}
    ~EntryPool();
    EntryPool(const EntryPool&) = delete;
    EntryPool& operator=(const EntryPool&) = delete;

    /// A block of n bytes (8 <= n <= 263, a multiple of 8 keeps blocks
    /// aligned). Throws Bug for other sizes, std::bad_alloc.
    void* allocate(size_t n);
    /// Gives back a block of n bytes.
    void deallocate(void* block, size_t n);

    /// Bytes handed out and not given back.
    uint64_t bytesInUse() const { return inUse; }
    /// Bytes taken from the system.
    uint64_t bytesReserved() const { return blocks.size() * blockBytes; }

private:
    struct Free {
        Free* next;
    };
    std::vector<char*> blocks;
    size_t offset = blockBytes;
    std::vector<Free*> freeLists;
    uint64_t inUse = 0;
};

}  // namespace storage
