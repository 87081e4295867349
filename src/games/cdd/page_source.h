#pragma once
// Pages for the diagram node pools: 4096 bytes aligned to 4096, so that a
// node finds its page header by clearing the low 12 bits of its address.
// Pages are kept until the library shuts down.

#include <cstddef>

namespace cdd {

constexpr size_t cdd_PAGE_SIZE = 4096;

/// A fresh page. Throws DiagramError MemoryExhausted when none can be had.
void* page_allocate();
/// Gives a page back (shut-down only).
void page_free(void* page) noexcept;

}  // namespace cdd
