#include "storage/entry_pool.h"

#include <cstdlib>
#include <new>

#include "storage/storage_errors.h"

namespace storage {

EntryPool::~EntryPool()
{
    for (char* b : blocks) std::free(b);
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
        char* fresh = static_cast<char*>(std::aligned_alloc(blockBytes, blockBytes));
        if (fresh == nullptr) throw std::bad_alloc();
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
