/*
 * Keeps every diagram node unique: the make functions look a node up by its contents in a hash
 * table of its pool and level, and allocate only when it is missing, so equal nodes have equal
 * addresses. Nodes are reference counted; at zero a node is marked dead and lets go of its
 * children, but stays in its table, where a later make can find and revive it until a collection
 * frees it. Pools, tables, caches and counters live in the one Instance, which cdd_init must set
 * up before levels are added and nodes made. References returned by the make functions are
 * uncounted: the caller takes its own.
 */
#include "games/cdd/kernel.h"

// Inlined: the hash of a node of a few entries costs less than the call.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "games/cdd/instance.h"
#include "games/cdd/node_pool.h"
#include "games/cdd/page_source.h"

namespace cdd {

namespace {


/// The word of a terminal: the terminal level with a saturated count, so that
/// it is never released.
constexpr uint32_t terminalWord = cdd_TERMINAL_LEVEL | (cdd_MAX_COUNT << 20);

// The static terminal.
Node terminalNode{nullptr, terminalWord, 0};

const char* errorText(ErrorCode code)
{
    switch (code) {
    case ErrorCode::MemoryExhausted: return "memory exhausted";
    case ErrorCode::DoubleRelease: return "release of a node without references";
    case ErrorCode::AlreadyRunning: return "the library is already running";
    case ErrorCode::NullDiagram: return "null diagram";
    case ErrorCode::TooWide: return "node wider than the width limit";
    case ErrorCode::LabelledTerminals: return "two different labelled terminals met";
    }
    return "unknown error";
}

void printGc(const GcRecord& r)
{
    std::fprintf(stderr, "Garbage collection #%d: %d nodes / %d free", static_cast<int>(r.number),
                 static_cast<int>(r.totalNodes), static_cast<int>(r.freeNodes));
    std::fprintf(stderr, " / %.1fs / %.1fs total\n", static_cast<double>(r.duration) / 1000000.0,
                 static_cast<double>(r.totalTime) / 1000000.0);
}

// Durations are clock() ticks, divided by the million ticks a second that POSIX fixes: 1500000
// prints as 1.5s.
void printResize(const ResizeRecord& r)
{
    std::fprintf(stderr, "Rehash #%d: level %d / %d buckets / %d keys / %d max / %.1fs / %.1fs total\n",
                 static_cast<int>(r.number), static_cast<int>(r.level), static_cast<int>(r.buckets),
                 static_cast<int>(r.keys), static_cast<int>(r.capacity),
                 static_cast<double>(r.duration) / 1000000.0, static_cast<double>(r.totalTime) / 1000000.0);
}

// Must give the same value as the hash computed in cdd_make_clock_node from the new entries:
// doubleTable places nodes by this one, look-ups search by the other. The entries start right
// behind the node header, hence n + 1.
uint32_t clockHash(const Node* n, uint32_t width)
{
    const uint64_t h = XXH3_64bits_withSeed(n + 1, size_t{width} * sizeof(Entry), width);
    return static_cast<uint32_t>(h >> 32) ^ static_cast<uint32_t>(h);
}

// Wraps modulo 2^32 on purpose. Tables take their bucket from the top bits, which the
// multiplications fill from the low ones.
uint32_t boolHashOf(cdd_node low, cdd_node high)
{
    return (static_cast<uint32_t>(low) * 0xC00005u + static_cast<uint32_t>(high)) * 4256249u;
}

// The unnamed width parameter is there to fit the hash signature shared by the pools.
uint32_t boolHash(const Node* n, uint32_t)
{
    const BoolBody* b = reinterpret_cast<const BoolBody*>(n + 1);
    return boolHashOf(b->low, b->high);
}

// Key comparison: <0, 0, >0 as the node's key is below, equal to or above the new key.
// Byte order as memcmp, a word at a time: chains are short and their nodes
// mostly differ in the first word, where a library call costs more than the test.
int compareClock(const Node* n, const Entry* entries, uint32_t k)
{
    const char* x = reinterpret_cast<const char*>(n + 1);
    const char* y = reinterpret_cast<const char*>(entries);
    // Counts in 8-byte words: with 16-byte entries, k = 3 compares 6 words.
    for (size_t w = 0; w < size_t{k} * (sizeof(Entry) / 8); ++w) {
        uint64_t u, v;
        std::memcpy(&u, x + w * 8, 8);
        std::memcpy(&v, y + w * 8, 8);
        // On a little-endian machine the swap makes the first byte in memory the most significant,
        // which gives memcmp's order. Search and insertion depend on the same total order, so a
        // change here must hold for both.
        if (u != v)
            return __builtin_bswap64(u) < __builtin_bswap64(v) ? -1 : 1;
    }
    return 0;
}

int compareBool(const Node* n, cdd_node low, cdd_node high)
{
    const BoolBody* b = reinterpret_cast<const BoolBody*>(n + 1);
    if (b->low != low)
        return b->low < low ? -1 : 1;
    if (b->high != high)
        return b->high < high ? -1 : 1;
    return 0;
}

// Makes the table on first use, so a pool pays only for levels that have nodes of its width. The
// level must already have a slot, which growLevelTables or the pool's creation provides. Chains
// end in the pool's sentinel, never in null.
UniqueTable* tableFor(Pool* pool, uint32_t level)
{
    UniqueTable*& t = pool->tables[level];
    if (t == nullptr) {
        t = new UniqueTable();
        t->level = level;
        t->buckets = new Node*[t->bucketCount];
        for (uint32_t b = 0; b < t->bucketCount; ++b)
            t->buckets[b] = pool->sentinel;
    }
    return t;
}

// Buckets are the top bits of the hash, so one bit less of shift splits bucket b into 2b and 2b +
// 1. With shift 28, hash 0xB4000000 lies in bucket 11; with shift 27 it goes to 22, since bit 27
// is clear, while 0xBC000000 goes to 23. Nodes are relinked, not moved, so references to them stay
// good.
void doubleTable(Pool* pool, UniqueTable* t)
{
    Instance& in = cdd_instance();
    const clock_t start = clock();
    const uint32_t newCount = t->bucketCount * 2;
    const uint32_t newShift = t->shift - 1;
    Node** buckets = new Node*[newCount];
    for (uint32_t b = 0; b < t->bucketCount; ++b) {
        // Appending at the tails keeps each half in its old order, and so sorted; the searches
        // stop early and would miss nodes in an unsorted chain.
        Node** tail0 = &buckets[2 * b];
        Node** tail1 = &buckets[2 * b + 1];
        for (Node* n = t->buckets[b]; n != pool->sentinel; n = n->link) {
            const uint32_t h = pool->hash(n, pool->width);
            if ((h >> newShift) & 1u) {
                *tail1 = n;
                tail1 = &n->link;
            } else {
                *tail0 = n;
                tail0 = &n->link;
            }
        }
        *tail0 = pool->sentinel;
        *tail1 = pool->sentinel;
    }
    delete[] t->buckets;
    t->buckets = buckets;
    t->bucketCount = newCount;
    t->shift = newShift;
    t->capacity *= 2;
    const clock_t duration = clock() - start;
    ++in.doublings;
    in.doublingTime += duration;
    if (in.resize)
        in.resize(ResizeRecord{t->level, t->bucketCount, t->keys, t->capacity, in.doublings,
                               static_cast<int64_t>(duration), static_cast<int64_t>(in.doublingTime)});
}

// The pool of nodes with k entries, made on first use. Pre: k is at most maxWidth, the last slot
// of pools.
Pool* widthPool(uint32_t k)
{
    Instance& in = cdd_instance();
    Pool*& pool = in.pools[k];
    if (pool == nullptr) {
        // A 16-byte header and k entries of 16 bytes: 64 bytes for k = 3.
        pool = node_pool_create((k + 1) * 16, k, clockHash, in.levels.size());
        if (k > in.largestWidth)
            in.largestWidth = k;
    }
    return pool;
}

// Pools made earlier need slots for the new levels too; those made later are created with the
// current level count.
void growLevelTables(size_t levels)
{
    Instance& in = cdd_instance();
    in.boolPool->tables.resize(levels, nullptr);
    for (Pool* p : in.pools)
        if (p != nullptr)
            p->tables.resize(levels, nullptr);
}

// A node's word holds its level in the low bits, the reference count from bit 20 and the dead flag
// in bit 31.
void clearDeadFlag(Node* n) { n->word &= ~0x80000000u; }

}  // namespace

// Never destroyed: pages and handles outlive static destruction safely.
Instance* detail::instance = new Instance();

// Formats into a fixed buffer, so that raising an error allocates no memory for the text, even
// when memory has run out.
DiagramError::DiagramError(ErrorCode code) noexcept : errorCode(code)
{
    std::snprintf(msg, sizeof msg, "CDD Error: %d (%s)", static_cast<int>(code), errorText(code));
}

// Never returns: callers go on as if the condition they tested cannot hold any more.
void cdd_report_error(ErrorCode code) { throw DiagramError(code); }

// Both constants are the same node, told apart by bit 0 of the reference. Negation flips that bit,
// which node alignment leaves free.
cdd_node cdd_false() { return reinterpret_cast<cdd_node>(&terminalNode); }
cdd_node cdd_true() { return reinterpret_cast<cdd_node>(&terminalNode) | 1u; }

bool cdd_is_labelled_terminal(cdd_node r) { return cdd_is_terminal(r) && cdd_untag(r) != &terminalNode; }
// The tag reads the other way round on labelled terminals: untagged they count as true and tagged
// as false, while the plain terminal is false untagged.
bool cdd_is_true_leaf(cdd_node r) { return r == cdd_true() || (cdd_is_labelled_terminal(r) && !cdd_tagged(r)); }
bool cdd_is_false_leaf(cdd_node r) { return r == cdd_false() || (cdd_is_labelled_terminal(r) && cdd_tagged(r)); }
// Labelled terminals keep their number in the field where inner nodes keep their birth mark.
uint32_t cdd_terminal_number(cdd_node r) { return cdd_untag(r)->terminal; }

uint32_t cdd_node_width(const Node* n) { return node_width(n); }

// Starts with no levels, so callers add clocks and boolean levels next. The running flag is set
// last: when an allocation fails, MemoryExhausted is thrown and the library still counts as
// stopped.
void cdd_init(uint32_t max_width, uint32_t cache_size, uint32_t stack_size)
{
    Instance& in = cdd_instance();
    if (in.running)
        cdd_report_error(ErrorCode::AlreadyRunning);
    try {
        in.maxWidth = max_width < 2 ? 2 : max_width;
        in.gc = printGc;
        in.resize = printResize;
        in.preGc = nullptr;
        in.clocks = in.boolLevels = in.largestWidth = 0;
        in.pages = in.collections = in.doublings = 0;
        in.nodeRoom = 0;
        in.collectionTime = in.doublingTime = 0;
        in.cacheLookups = in.cacheHits = 0;
        in.levels.clear();
        in.pairs.clear();
        // Slots are taken modulo the cache size, so a size of zero would divide by zero.
        const uint32_t entries = cache_size == 0 ? 1 : cache_size;
        in.applyCache.assign(entries, ApplyCacheEntry{0, 0, 0, 0, 0});
        in.renameCache.assign(entries, UnaryCacheEntry{0, 0, 0});
        in.existsCache.assign(entries, UnaryCacheEntry{0, 0, 0});
        in.eliminationCache.assign(entries, EliminationCacheEntry{0, 0, 0, 0, 0, 0, 0});
        in.generation = 0;
        in.lastApply = LastApply{};
        in.quantifyCachesUsed = false;
        in.reduceCache.assign(4096, ReduceCacheEntry{0, 0, 0});
        in.feasibleCache.clear();
        in.feasibleZones.clear();
        in.feasibleClocks = 0;
        in.work.clear();
        in.work.reserve(stack_size);
        in.pending.clear();
        in.pending.reserve(stack_size);
        // One slot for every width from 0 to maxWidth; the pools themselves come with the first
        // node of their width.
        in.pools.assign(in.maxWidth + 1, nullptr);
        // 32 bytes hold the header and the two child references. Width 0 is what marks the boolean
        // pool: forChildren tells the node kinds apart by it.
        in.boolPool = node_pool_create(32, 0, boolHash, 0);
    } catch (const std::bad_alloc&) {
        cdd_report_error(ErrorCode::MemoryExhausted);
    }
    in.running = true;
}

// Starts with default sizes and without the printing handlers that cdd_init installs. An instance
// already running keeps its sizes and handlers.
void cdd_ensure_running()
{
    if (cdd_is_running())
        return;
    cdd_init(64, 10000, 10000);
    cdd_set_pre_gc_handler(nullptr);
    cdd_set_gc_handler(nullptr);
    cdd_set_resize_handler(nullptr);
}

bool cdd_is_running() { return cdd_instance().running; }

// Stops the library and gives its memory back; a second call does nothing. References to inner
// nodes are void afterwards, which is why cdd_t tests cdd_is_running before it releases.
void cdd_shutdown()
{
    Instance& in = cdd_instance();
    if (!in.running)
        return;
    // Swapping with an empty vector frees the storage, which clear() would keep.
    std::vector<ApplyCacheEntry>().swap(in.applyCache);
    std::vector<UnaryCacheEntry>().swap(in.renameCache);
    std::vector<UnaryCacheEntry>().swap(in.existsCache);
    std::vector<EliminationCacheEntry>().swap(in.eliminationCache);
    std::vector<ReduceCacheEntry>().swap(in.reduceCache);
    std::vector<FeasibleEntry>().swap(in.feasibleCache);
    std::vector<raw_bound_t>().swap(in.feasibleZones);
    in.feasibleClocks = 0;
    node_pool_destroy(in.boolPool);
    in.boolPool = nullptr;
    for (Pool*& p : in.pools) {
        if (p != nullptr)
            node_pool_destroy(p);
        p = nullptr;
    }
    std::vector<Pool*>().swap(in.pools);
    page_free_all();
    std::vector<Entry>().swap(in.work);
    std::vector<Node*>().swap(in.pending);
    std::vector<LevelInfo>().swap(in.levels);
    std::vector<uint32_t>().swap(in.pairs);
    // Labelled terminals come from new, not from a pool, so they are deleted one by one.
    for (Node* t : in.labelled)
        delete t;
    std::vector<Node*>().swap(in.labelled);
    in.clocks = in.boolLevels = 0;
    in.running = false;
}

void cdd_shutdown_if_running()
{
    if (cdd_is_running())
        cdd_shutdown();
}

// Appends below the existing levels and returns the index of the first new one; for n = 0 that is
// the index the next level will get.
int cdd_add_bool_levels(uint32_t n)
{
    Instance& in = cdd_instance();
    const int first = static_cast<int>(in.levels.size());
    for (uint32_t k = 0; k < n; ++k)
        in.levels.push_back(LevelInfo{LevelType::Boolean, 0, 0, 0});
    in.boolLevels += n;
    growLevelTables(in.levels.size());
    return first;
}

// Each new clock c gets one level for each clock j below it. Starting from none, three clocks give
// the pairs (1,0), (2,0), (2,1) with indices 0, 1, 2; a fourth adds (3,0) at 3. A pair's index
// does not depend on the number of clocks, so clocks can be added later without disturbing older
// pairs, even with boolean levels in between.
void cdd_add_clocks(uint32_t n)
{
    Instance& in = cdd_instance();
    const uint32_t c1 = in.clocks + n;
    in.pairs.resize(size_t{c1} * (c1 == 0 ? 0 : c1 - 1) / 2, 0);
    for (uint32_t c = in.clocks; c < c1; ++c) {
        for (uint32_t j = 0; j < c; ++j) {
            const uint32_t pair = c * (c - 1) / 2 + j;
            in.pairs[pair] = static_cast<uint32_t>(in.levels.size());
            in.levels.push_back(LevelInfo{LevelType::ClockDifference, c, j, pair});
        }
    }
    in.clocks = c1;
    growLevelTables(in.levels.size());
}

// The saturated count keeps these terminals from ever being released. Numbers go on from those
// already given.
void cdd_add_int_levels(uint32_t n)
{
    Instance& in = cdd_instance();
    for (uint32_t k = 0; k < n; ++k)
        in.labelled.push_back(new Node{nullptr, terminalWord, static_cast<uint32_t>(in.labelled.size())});
}

// Pre: k was given out by cdd_add_int_levels; otherwise at() throws std::out_of_range.
cdd_node cdd_int_terminal(uint32_t k) { return reinterpret_cast<cdd_node>(cdd_instance().labelled.at(k)); }

uint32_t cdd_level_count() { return static_cast<uint32_t>(cdd_instance().levels.size()); }
uint32_t cdd_clock_count() { return cdd_instance().clocks; }
uint32_t cdd_bool_level_count() { return cdd_instance().boolLevels; }
uint32_t cdd_int_level_count() { return static_cast<uint32_t>(cdd_instance().labelled.size()); }
const LevelInfo& cdd_level_info(uint32_t level) { return cdd_instance().levels[level]; }
// Pre: i > j. For i = 3 and j = 1 the index is 3 + 1 = 4.
uint32_t cdd_pair_level(uint32_t i, uint32_t j) { return cdd_instance().pairs[i * (i - 1) / 2 + j]; }
uint32_t cdd_max_width() { return cdd_instance().maxWidth; }

void cdd_set_pre_gc_handler(PreGcHandler fn) { cdd_instance().preGc = fn; }
void cdd_set_gc_handler(GcHandler fn) { cdd_instance().gc = fn; }
void cdd_set_resize_handler(ResizeHandler fn) { cdd_instance().resize = fn; }
// Accepts a handler for callers that set one, and drops it.
void cdd_set_unused_handler(void (*)()) {}

int cdd_version_minor() { return 3; }

const char* cdd_release_text()
{
    // The buffer is static, so the pointer stays good; each call writes the same text again.
    static char text[100];
    std::snprintf(text, sizeof text, "Velmor clock difference diagrams, release %d.%d", 0, 3);
    return text;
}

namespace {

// The width given at start-up is where the library starts, not a limit: a
// region with more intervals of one clock difference (a game with many moves
// guarded by distinct points of one clock) makes a wider pool. Only a node
// whose size would not fit the pool's 32-bit node size is refused.
[[gnu::noinline, gnu::cold]] void growWidth(Instance& in, uint32_t k)
{
    if (k > cdd_WIDTH_LIMIT)
        cdd_report_error(ErrorCode::TooWide);
    try {
        in.pools.resize(size_t{k} + 1, nullptr);
    } catch (const std::bad_alloc&) {
        cdd_report_error(ErrorCode::MemoryExhausted);
    }
    // Only after the resize: if that fails, maxWidth still matches the slots there are.
    in.maxWidth = k;
}

}  // namespace

// Returns the unique node with these k entries, uncounted. The entries are taken as they are:
// neighbours with equal children are not merged here, so a caller that leaves them makes a second
// node for the same function.
cdd_node cdd_make_clock_node(uint32_t level, const Entry* entries, uint32_t k)
{
    Instance& in = cdd_instance();
    if (k > in.maxWidth) [[unlikely]]
        growWidth(in, k);
    // A single interval covers the whole line and decides nothing, so its child stands for the
    // node.
    if (k == 1)
        return entries[0].child;
    Pool* pool = widthPool(k);
    UniqueTable* t = tableFor(pool, level);
    const uint64_t h64 = XXH3_64bits_withSeed(entries, size_t{k} * sizeof(Entry), k);
    const uint32_t h = static_cast<uint32_t>(h64 >> 32) ^ static_cast<uint32_t>(h64);
    // Chains run from larger keys to smaller. The search passes nodes above the new key and stops
    // at the first that is not, so the link returned is where the key sits or has to be inserted;
    // cmp is 0 only on a match.
    auto search = [&](int& cmp) {
        Node** link = &t->buckets[h >> t->shift];
        cmp = -1;
        while (*link != pool->sentinel && (cmp = compareClock(*link, entries, k)) > 0)
            link = &(*link)->link;
        // At the end of a chain cmp still holds the last node's result, or none: it is set to mean
        // not found.
        if (*link == pool->sentinel)
            cmp = -1;
        return link;
    };
    int cmp;
    Node** link = search(cmp);
    if (cmp == 0) {
        // A count of zero means a dead node or one nobody has counted yet; cdd_revive tells them
        // apart by the dead flag.
        if (node_count(*link) == 0)
            cdd_revive(reinterpret_cast<cdd_node>(*link));
        return reinterpret_cast<cdd_node>(*link);
    }
    // Children are counted before the allocation, which may run a collection: one without
    // references could be freed there.
    for (uint32_t e = 0; e < k; ++e)
        cdd_ref(entries[e].child);
    const uint32_t before = in.collections;
    Node* alloc = node_pool_alloc(pool);
    // A collection may have taken nodes out of this chain, leaving link inside a freed one, so the
    // place is looked up again.
    if (in.collections != before)
        link = search(cmp);
    alloc->link = *link;
    *link = alloc;
    // Count zero without the dead flag: the node is uncounted but its children's counts are held.
    alloc->word = level;
    // The birth mark lets cache entries of earlier collections be told from this node; it also
    // starts without the reduced mark.
    alloc->terminal = in.collections;
    std::memcpy(node_entries(alloc), entries, size_t{k} * sizeof(Entry));
    if (++t->keys > t->capacity)
        doubleTable(pool, t);
    return reinterpret_cast<cdd_node>(alloc);
}

// Returns the unique boolean node, uncounted. A stored low child is never tagged, so a function
// and its negation share one node and differ in the reference's tag. For low = true and high =
// false, the node stored is (false, true) and the result carries the tag.
cdd_node cdd_make_bool_node(uint32_t level, cdd_node low, cdd_node high)
{
    Instance& in = cdd_instance();
    // Both branches agree, so the level decides nothing.
    if (low == high)
        return low;
    cdd_node tag = 0;
    if (cdd_tagged(low)) {
        low = cdd_not(low);
        high = cdd_not(high);
        tag = 1;
    }
    Pool* pool = in.boolPool;
    UniqueTable* t = tableFor(pool, level);
    const uint32_t h = boolHashOf(low, high);
    auto search = [&](int& cmp) {
        Node** link = &t->buckets[h >> t->shift];
        cmp = -1;
        while (*link != pool->sentinel && (cmp = compareBool(*link, low, high)) > 0)
            link = &(*link)->link;
        if (*link == pool->sentinel)
            cmp = -1;
        return link;
    };
    int cmp;
    Node** link = search(cmp);
    if (cmp == 0) {
        if (node_count(*link) == 0)
            cdd_revive(reinterpret_cast<cdd_node>(*link));
        return reinterpret_cast<cdd_node>(*link) | tag;
    }
    cdd_ref(low);
    cdd_ref(high);
    const uint32_t before = in.collections;
    Node* alloc = node_pool_alloc(pool);
    // As for clock nodes, a collection during the allocation makes the place found before
    // unusable.
    if (in.collections != before)
        link = search(cmp);
    alloc->link = *link;
    *link = alloc;
    alloc->word = level;
    alloc->terminal = in.collections;
    *node_bool(alloc) = BoolBody{low, high};
    if (++t->keys > t->capacity)
        doubleTable(pool, t);
    return reinterpret_cast<cdd_node>(alloc) | tag;
}

namespace {

// Calls f(child) for every child of an inner node.
template <class F>
void forChildren(Node* n, F f)
{
    Pool* pool = node_pool_of(n);
    if (pool->width == 0) {
        f(node_bool(n)->low);
        f(node_bool(n)->high);
    } else {
        const Entry* e = node_entries(n);
        for (uint32_t k = 0; k < pool->width; ++k)
            f(e[k].child);
    }
}

}  // namespace

// Drops one reference. Works through a stack instead of recursing, so deep diagrams do not exhaust
// the call stack; base marks where this call's share of the common stack begins.
void cdd_release(cdd_node r)
{
    Instance& in = cdd_instance();
    const size_t base = in.pending.size();
    in.pending.push_back(cdd_untag(r));
    while (in.pending.size() > base) {
        Node* n = in.pending.back();
        in.pending.pop_back();
        const uint32_t count = node_count(n);
        if (count == 0) {
            // The stack is cut back before the throw, so that nothing of this call is left for the
            // next user.
            in.pending.resize(base);
            cdd_report_error(ErrorCode::DoubleRelease);
        }
        // A saturated count no longer tells how many references there are, so it is never lowered.
        // Terminals stop here too, before anything asks for their pool.
        if (count == cdd_MAX_COUNT)
            continue;
        n->word -= 1u << 20;
        if (count != 1)
            continue;
        // The last reference went: the node becomes dead and gives up its hold on its children.
        // Its contents stay readable, which is what reviving it needs.
        n->word |= 0x80000000u;
        Pool* pool = node_pool_of(n);
        ++pool->dead;
        --pool->live;
        ++pool->tables[node_level(n)]->dead;
        forChildren(n, [&](cdd_node c) { in.pending.push_back(cdd_untag(c)); });
    }
}

// Brings a dead node back with the counts of its children, and theirs in turn where they had died.
// The node's own count stays zero: the caller takes the reference.
void cdd_revive(cdd_node r)
{
    Instance& in = cdd_instance();
    Node* top = cdd_untag(r);
    if (!node_dead(top))
        return;  // found again before any release: its children still hold their counts
    const size_t base = in.pending.size();
    in.pending.push_back(top);
    while (in.pending.size() > base) {
        Node* n = in.pending.back();
        in.pending.pop_back();
        clearDeadFlag(n);
        // Its children may have been freed and their places reused while it
        // was dead: it is born again for the caches (cdd_cache_valid), and
        // keeps its reduced mark only when no collection ran since its birth
        // (its children are then the ones it was marked with).
        n->terminal = in.collections | (node_epoch(n) == in.collections ? n->terminal & cdd_REDUCED_MARK : 0u);
        Pool* pool = node_pool_of(n);
        --pool->dead;
        ++pool->live;
        --pool->tables[node_level(n)]->dead;
        forChildren(n, [&](cdd_node c) {
            Node* child = cdd_untag(c);
            // Tested before the count is raised, so that a child met twice is pushed once: with
            // low and high the same dead node but for the tag, the first visit pushes it and makes
            // its count 1, the second only makes it 2.
            if (node_dead(child) && node_count(child) == 0)
                in.pending.push_back(child);
            cdd_ref(c);
        });
    }
}

// Zero is no node's address, so entries with zeroed operands match nothing. For reductions and
// feasible nodes clearing the key alone is enough; the stored results and zones are simply left to
// be overwritten.
void cdd_flush_caches()
{
    Instance& in = cdd_instance();
    for (ApplyCacheEntry& e : in.applyCache)
        e = ApplyCacheEntry{0, 0, 0, 0, 0};
    for (auto* cache : {&in.renameCache, &in.existsCache})
        for (UnaryCacheEntry& e : *cache)
            e = UnaryCacheEntry{0, 0, 0};
    for (EliminationCacheEntry& e : in.eliminationCache)
        e = EliminationCacheEntry{0, 0, 0, 0, 0, 0, 0};
    in.quantifyCachesUsed = false;
    for (ReduceCacheEntry& e : in.reduceCache)
        e.a = 0;
    for (FeasibleEntry& e : in.feasibleCache)
        e.node = nullptr;
}

uint32_t cdd_generation() { return cdd_instance().generation; }

// The two zeros are the live and total node counts, summed below over the boolean pool and the
// width pools that exist.
Statistics cdd_statistics()
{
    Instance& in = cdd_instance();
    Statistics s{in.pages, in.collections, 0, 0, in.cacheLookups, in.cacheHits, in.doublings};
    auto add = [&](const Pool* p) {
        if (p != nullptr) {
            s.liveNodes += p->live;
            s.totalNodes += p->total;
        }
    };
    add(in.boolPool);
    for (const Pool* p : in.pools)
        add(p);
    return s;
}

}  // namespace cdd
