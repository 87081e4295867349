#include "games/cdd/page_source.h"

#include <cstdlib>
#include <vector>

#include "games/cdd/kernel.h"

namespace cdd {

namespace {

constexpr size_t BLOCK_PAGES = 64;

struct Blocks {
    std::vector<void*> taken;  // every allocation, blocks and large pages
    char* next = nullptr;      // the next unused page of the current block
    size_t left = 0;           // its unused pages
};

Blocks& blocks()
{
    static Blocks* b = new Blocks();
    return *b;
}

void* aligned(size_t bytes)
{
    Blocks& b = blocks();
    b.taken.reserve(b.taken.size() + 1);  // before the allocation, so that it cannot leak
    void* p = nullptr;
    if (posix_memalign(&p, cdd_PAGE_SIZE, bytes) != 0 || p == nullptr)
        cdd_report_error(ErrorCode::MemoryExhausted);
    b.taken.push_back(p);
    return p;
}

}  // namespace

void* page_allocate(size_t bytes)
{
    if (bytes != cdd_PAGE_SIZE)
        return aligned(bytes);
    Blocks& b = blocks();
    if (b.left == 0) {
        b.next = static_cast<char*>(aligned(BLOCK_PAGES * cdd_PAGE_SIZE));
        b.left = BLOCK_PAGES;
    }
    void* page = b.next;
    b.next += cdd_PAGE_SIZE;
    --b.left;
    return page;
}

void page_free_all() noexcept
{
    Blocks& b = blocks();
    for (void* p : b.taken)
        std::free(p);
    b.taken.clear();
    b.next = nullptr;
    b.left = 0;
}

}  // namespace cdd
