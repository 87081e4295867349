#include "games/cdd/page_source.h"

#include <cstdlib>

#include "games/cdd/kernel.h"

namespace cdd {

void* page_allocate(size_t bytes)
{
    void* page = nullptr;
    if (posix_memalign(&page, cdd_PAGE_SIZE, bytes) != 0 || page == nullptr)
        cdd_report_error(ErrorCode::MemoryExhausted);
    return page;
}

void page_free(void* page) noexcept { std::free(page); }

}  // namespace cdd
