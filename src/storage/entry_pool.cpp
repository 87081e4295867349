#include "storage/entry_pool.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

#include "storage/storage_errors.h"

namespace storage {

namespace {

// Blocks are mapped, aligned to their size, straight from the system: the
// heap would keep the alignment slack between them and hand it to other
// allocations, which then spread over pages the blocks would have filled.
char* mapBlock(size_t bytes)
{
    void* raw = mmap(nullptr, 2 * bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + bytes - 1) & ~uintptr_t{bytes - 1};
    if (aligned > start) munmap(raw, aligned - start);
    const uintptr_t end = start + 2 * bytes;
    if (end > aligned + bytes) munmap(reinterpret_cast<void*>(aligned + bytes), end - aligned - bytes);
    return reinterpret_cast<char*>(aligned);
}

}  // namespace

EntryPool::~EntryPool()
{
    for (char* b : blocks) munmap(b, blockBytes);
}

void* EntryPool::allocate(size_t n)
{
    if (n < minBytes || n > maxBytes) throwBug("Entry block size out of range");
    if (Free* f = freeLists[n]) {
        freeLists[n] = f->next;
        inUse += n;
        return f;
    }
    if (blockBytes - offset < n) {
        if (blocks.size() == maxBlocks) throw std::bad_alloc();
        blocks.reserve(blocks.size() + 1);  // the push below cannot throw and leak the block
        char* fresh = mapBlock(blockBytes);
        if (blocks.size() >= smallPagedBlocks) madvise(fresh, blockBytes, MADV_HUGEPAGE);
        *reinterpret_cast<uint32_t*>(fresh) = static_cast<uint32_t>(blocks.size());
        const size_t rest = blockBytes - offset;
        if (!blocks.empty() && rest >= minBytes) {
            Free* f = reinterpret_cast<Free*>(blocks.back() + offset);
            f->next = freeLists[rest];
            freeLists[rest] = f;
        }
        blocks.push_back(fresh);
        offset = headerBytes;
    }
    void* block = blocks.back() + offset;
    offset += n;
    inUse += n;
    return block;
}

void EntryPool::deallocate(void* block, size_t n)
{
    Free* f = static_cast<Free*>(block);
    f->next = freeLists[n];
    freeLists[n] = f;
    inUse -= n;
}

}  // namespace storage
