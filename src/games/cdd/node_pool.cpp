/*
 * Hands out fixed-size diagram nodes and takes back those nobody refers to. Each pool cuts its
 * pages into nodes of one size and strings the free ones on a list; allocation pops that list, and
 * when it is empty sweeps the pool if enough nodes are dead, then adds a page if the list is still
 * empty. A sweep unlinks nodes with count 0 from the pool's unique tables. Operation caches refer
 * to nodes without counting them, so stale entries must be dropped or recognised once slots are
 * reused.
 */
#include "games/cdd/node_pool.h"

#include <cstdio>
#include <cstring>
#include <ostream>

#include "games/cdd/instance.h"
#include "games/cdd/page_source.h"

namespace cdd {

namespace {

// Affects speed only: how many buckets ahead of the walk a chain head is prefetched.
constexpr uint32_t COLLECT_AHEAD = 8;

// Threads a new page's nodes onto the free list in address order.
void addPage(Pool* pool)
{
    Instance& in = cdd_instance();
    auto* page = static_cast<PageHeader*>(page_allocate(pool_page_bytes(pool->nodeSize)));
    page->next = pool->pages;
    page->pool = pool;
    pool->pages = page;
    const uint32_t count = pool_nodes_per_page(pool->nodeSize);
    char* first = reinterpret_cast<char*>(page + 1);
    for (uint32_t k = 0; k < count; ++k) {
        Node* n = reinterpret_cast<Node*>(first + size_t{k} * pool->nodeSize);
        n->word = 0;
        // The page's last node links to the old free list, so nodes already free are kept.
        n->link = k + 1 < count ? reinterpret_cast<Node*>(first + size_t{k + 1} * pool->nodeSize) : pool->freeList;
    }
    pool->freeList = reinterpret_cast<Node*>(first);
    pool->freeCount += count;
    pool->total += count;
    ++pool->pageCount;
    ++in.pages;
    in.nodeRoom += count;
}

// Pre: the free list is not empty. The body still holds whatever was there before, so the caller
// must fill it.
Node* pop(Pool* pool)
{
    Node* n = pool->freeList;
    pool->freeList = n->link;
    --pool->freeCount;
    ++pool->live;
    return n;
}

// Gives back the references an unreleased node (left at count 0 by a plain
// decrement) still holds on its children.
void dropChildren(Pool* pool, Node* n)
{
    // Width 0 marks the boolean pool; any other width is the exact entry count of each node in the
    // pool.
    if (pool->width == 0) {
        cdd_release(node_bool(n)->low);
        cdd_release(node_bool(n)->high);
    } else {
        const Entry* e = node_entries(n);
        for (uint32_t k = 0; k < pool->width; ++k)
            cdd_release(e[k].child);
    }
}

}  // namespace

Pool* node_pool_create(uint32_t nodeSize, uint32_t width, NodeHash hash, size_t levels)
{
    auto* pool = new Pool();
    pool->nodeSize = nodeSize;
    pool->width = width;
    pool->hash = hash;
    pool->tables.assign(levels, nullptr);
    try {
        addPage(pool);
    } catch (...) {
        delete pool;
        throw;
    }
    pool->sentinel = pop(pool);
    // The sentinel ends the bucket chains of this pool, so walks compare with it instead of null.
    // It never returns to the free list and stays counted as live.
    std::memset(pool->sentinel, 0, nodeSize);
    return pool;
}

// May sweep the pool, so an uncounted node of this pool can be lost here: callers must protect
// results they still need.
Node* node_pool_alloc(Pool* pool)
{
    if (pool->freeList == nullptr) {
        if (pool_wants_collection(pool->dead, pool->total)) {
            // The apply and reduction caches need no cleaning: their entries
            // check the birth marks of their nodes (cdd_cache_valid). Walking
            // them before every collection cost more than the collection.
            clean_quantify_caches();
            // Cleaning has to come first, because it judges entries by their nodes' counts, and a
            // slot reused after the sweep could show a new node's count.
            node_pool_collect(pool);
        }
        if (pool->freeList == nullptr)
            addPage(pool);
    }
    return pop(pool);
}

void node_pool_collect(Pool* pool)
{
    Instance& in = cdd_instance();
    // Timing is for the report handler: a process-time read is a system call,
    // dearer than a small collection, so it is skipped when nobody reports.
    const bool timed = in.gc != nullptr;
    const clock_t start = timed ? clock() : 0;
    if (in.preGc)
        in.preGc();
    std::vector<Node*>& orphans = in.orphans;
    orphans.clear();
    for (UniqueTable* t : pool->tables) {
        // Tables without dead nodes are skipped, so unreleased nodes with count 0 stay there until
        // a sweep finds a dead one beside them.
        if (t == nullptr || t->dead == 0)
            continue;
        for (uint32_t b = 0; b < t->bucketCount; ++b) {
            // Chains start at nodes all over the pages: ask for a few heads
            // ahead, so that their misses overlap with this chain's walk.
            if (b + COLLECT_AHEAD < t->bucketCount)
                __builtin_prefetch(t->buckets[b + COLLECT_AHEAD]);
            // link addresses the pointer that leads to the current node, so bucket heads and inner
            // nodes are unlinked alike. With counts A 1, B 0, C 2, it moves to A's link, which is
            // then set to C; link stays put, so C is tested next.
            Node** link = &t->buckets[b];
            while (*link != pool->sentinel) {
                Node* n = *link;
                if (node_count(n) != 0) {
                    link = &n->link;
                    continue;
                }
                *link = n->link;
                --t->keys;
                // A dead node is counted under dead and has already released its children. An
                // unreleased one is still counted as live and holds its children, so it is
                // remembered for later.
                if (node_dead(n)) {
                    --pool->dead;
                    --t->dead;
                } else {
                    orphans.push_back(n);
                    --pool->live;
                }
                n->word = 0;
                // Cache entries that recorded this node's birth mark no longer match it.
                n->terminal = cdd_FREE_EPOCH;
                n->link = pool->freeList;
                pool->freeList = n;
                ++pool->freeCount;
            }
        }
    }
    // Orphans still hold their children; the released children die and wait
    // for a later collection. Their bodies are intact until reused below.
    for (Node* n : orphans)
        dropChildren(pool, n);
    ++pool->collections;
    ++in.collections;
    const clock_t duration = timed ? clock() - start : 0;
    pool->time += duration;
    in.collectionTime += duration;
    if (in.gc)
        in.gc(GcRecord{pool->total, pool->freeCount, static_cast<int64_t>(duration),
                       static_cast<int64_t>(in.collectionTime), in.collections});
}

// Frees the tables and their bucket arrays, but not the pages that hold the nodes.
void node_pool_destroy(Pool* pool) noexcept
{
    for (UniqueTable* t : pool->tables) {
        if (t != nullptr) {
            delete[] t->buckets;
            delete t;
        }
    }
    delete pool;
}

void cdd_clean_caches()
{
    auto zero = [](cdd_node r) { return node_count(cdd_untag(r)) == 0; };
    Instance& in = cdd_instance();
    for (size_t k = in.applyCache.size(); k-- > 0;) {
        ApplyCacheEntry& e = in.applyCache[k];
        if (e.a == 0)
            continue;
        // b may be 0 when unused and must be tested before its count is read, since 0 untags to a
        // null pointer.
        if (zero(e.a) || zero(e.result) || (e.b != 0 && zero(e.b)))
            e = ApplyCacheEntry{0, 0, 0, 0, 0};
    }
    for (ReduceCacheEntry& e : in.reduceCache)
        if (e.a != 0 && (zero(e.a) || zero(e.result)))
            e.a = 0;
    clean_quantify_caches();
}

void clean_quantify_caches()
{
    auto zero = [](cdd_node r) { return node_count(cdd_untag(r)) == 0; };
    Instance& in = cdd_instance();
    if (!in.quantifyCachesUsed)
        return;
    for (auto* cache : {&in.renameCache, &in.existsCache}) {
        for (size_t k = cache->size(); k-- > 0;) {
            UnaryCacheEntry& e = (*cache)[k];
            // Nodes with count 0 may be swept next, so a result naming one cannot be kept.
            if (e.a != 0 && (zero(e.a) || zero(e.result)))
                e = UnaryCacheEntry{0, 0, 0};
        }
    }
    // Its entries are short-lived within one quantification; not worth sorting out.
    for (EliminationCacheEntry& e : in.eliminationCache)
        e = EliminationCacheEntry{0, 0, 0, 0, 0, 0, 0};
}

void cdd_collect_garbage()
{
    Instance& in = cdd_instance();
    const clock_t start = clock();
    cdd_clean_caches();
    in.collectionTime += clock() - start;
    auto worth = [](const Pool* p) {
        // True when at most a fifth of the pool is free and enough nodes are dead: of 1000 nodes,
        // 200 free passes (20000 >= 20000), 201 does not. The products are 64-bit because
        // freeCount * 100 would overflow 32 bits from about 43 million nodes.
        return uint64_t{p->total} * 20 >= uint64_t{p->freeCount} * 100 && pool_wants_collection(p->dead, p->total);
    };
    if (worth(in.boolPool))
        node_pool_collect(in.boolPool);
    // Children released by one sweep may lie in a pool already passed; those wait for a later
    // collection.
    for (uint32_t w = 2; w <= in.largestWidth; ++w)
        if (in.pools[w] != nullptr && worth(in.pools[w]))
            node_pool_collect(in.pools[w]);
}

void cdd_print_dot_nodes(std::ostream& out)
{
    Instance& in = cdd_instance();
    char line[128];
    std::snprintf(line, sizeof line, "\"%p\" [true]\n", static_cast<void*>(cdd_untag(cdd_true())));
    out << line;
    // Walks one level's table in one pool, skipping nodes with count 0, which may still be chained
    // there until a sweep. A pool without a table for the level prints nothing.
    auto nodesOf = [&](const Pool* pool, uint32_t level, auto print) {
        if (pool == nullptr || level >= pool->tables.size() || pool->tables[level] == nullptr)
            return;
        const UniqueTable* t = pool->tables[level];
        for (uint32_t b = 0; b < t->bucketCount; ++b)
            for (const Node* n = t->buckets[b]; n != pool->sentinel; n = n->link)
                if (node_count(n) != 0)
                    print(n);
    };
    for (uint32_t level = 0; level < in.levels.size(); ++level) {
        const LevelInfo& info = in.levels[level];
        nodesOf(in.boolPool, level, [&](const Node* n) {
            std::snprintf(line, sizeof line, "\"%p\" [level %d]\n", static_cast<const void*>(n),
                          static_cast<int>(level));
            out << line;
        });
        for (uint32_t w = 2; w <= in.largestWidth && w < in.pools.size(); ++w) {
            nodesOf(in.pools[w], level, [&](const Node* n) {
                std::snprintf(line, sizeof line, "\"%p\" [level %d : %d-%d]\n", static_cast<const void*>(n),
                              static_cast<int>(level), static_cast<int>(info.i), static_cast<int>(info.j));
                out << line;
            });
        }
    }
}

}  // namespace cdd
