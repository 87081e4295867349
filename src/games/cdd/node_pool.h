#pragma once
// Node pools: one pool per node size (boolean nodes, and clock-difference
// nodes of each width), filled page by page with a free list, and the lazy
// collection that returns dead nodes to the free list when a pool runs dry
// and more than a fifth of its nodes are dead. Library-internal.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <vector>

#include "games/cdd/kernel.h"

namespace cdd {

struct Pool;

/// One page: this header, then its nodes (pool_nodes_per_page).
struct PageHeader {
    PageHeader* next;
    Pool* pool;
};
static_assert(sizeof(PageHeader) == 16);

/// Unique table of one level in one pool: chains in descending key order,
/// each ending at the pool's sentinel.
struct UniqueTable {
    uint32_t level;
    uint32_t dead = 0;
    uint32_t keys = 0;
    uint32_t capacity = 1024;
    uint32_t shift = 24;
    uint32_t bucketCount = 256;
    Node** buckets = nullptr;
};

using NodeHash = uint32_t (*)(const Node* n, uint32_t width);

struct Pool {
    uint32_t nodeSize;
    uint32_t width;  // entries of a clock node; 0 for the boolean pool
    uint32_t freeCount = 0;
    uint32_t pageCount = 0;
    uint32_t total = 0;
    uint32_t dead = 0;
    uint32_t live = 0;
    uint32_t collections = 0;
    clock_t time = 0;
    Node* freeList = nullptr;
    PageHeader* pages = nullptr;
    Node* sentinel = nullptr;
    NodeHash hash;
    std::vector<UniqueTable*> tables;  // one per level, null until used
};

/// Nodes a page holds for a node size: as many as fit in 4096 bytes after
/// the header, or one in a larger page when not even one fits.
constexpr uint32_t pool_nodes_per_page(uint32_t nodeSize)
{
    return nodeSize <= 4096 - 16 ? (4096 - 16) / nodeSize : 1;
}

/// Bytes of a page for a node size: 4096, or the header and one node rounded
/// up to a multiple of 4096. The one node starts at byte 16 either way, so
/// clearing the low 12 bits of its address still finds the header.
constexpr size_t pool_page_bytes(uint32_t nodeSize)
{
    return nodeSize <= 4096 - 16 ? 4096 : (size_t{nodeSize} + 16 + 4095) / 4096 * 4096;
}

/// The pool owning a node (through its page header).
inline Pool* node_pool_of(const Node* n)
{
    return reinterpret_cast<const PageHeader*>(reinterpret_cast<uintptr_t>(n) & ~uintptr_t{4095})->pool;
}

/// True when a pool with these figures collects instead of taking a page.
constexpr bool pool_wants_collection(uint32_t dead, uint32_t total)
{
    return uint64_t{dead} * 100 > uint64_t{total} * 20;
}

/// A pool with one page; its first node is the zero-filled sentinel.
Pool* node_pool_create(uint32_t nodeSize, uint32_t width, NodeHash hash, size_t levels);
/// A node off the free list (collecting or taking a page first when empty).
Node* node_pool_alloc(Pool* pool);
/// Frees the count-0 nodes of the tables holding dead nodes.
void node_pool_collect(Pool* pool);
/// Frees the pool's tables; its pages go back with every other pool's (page_free_all).
void node_pool_destroy(Pool* pool) noexcept;

/// Empties cache entries that refer to nodes of count 0.
void cdd_clean_caches();
/// The same for the rename, quantification and elimination caches only.
void clean_quantify_caches();
/// Cleans the caches and collects every pool that has few free and many dead nodes.
void cdd_collect_garbage();

}  // namespace cdd
