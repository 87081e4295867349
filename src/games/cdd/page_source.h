#pragma once
// Pages for the diagram node pools, aligned to 4096 so that a node finds its
// page header by clearing the low 12 bits of its address. A page is 4096
// bytes; a pool whose nodes are too wide for two of them in 4096 bytes takes
// larger pages of one node each (which still starts in the first 4096 bytes).
// Pages of 4096 bytes are cut from blocks of many, one aligned allocation
// each: an aligned allocation per page cost more than filling the page.
// Pages are kept until the library shuts down, which gives them all back.

#include <cstddef>

namespace cdd {

constexpr size_t cdd_PAGE_SIZE = 4096;

/// A fresh page of `bytes` (a multiple of cdd_PAGE_SIZE). Throws DiagramError
/// MemoryExhausted when none can be had.
void* page_allocate(size_t bytes);
/// Gives every page back. Pre: no node is in use any more (shut-down).
void page_free_all() noexcept;

}  // namespace cdd
