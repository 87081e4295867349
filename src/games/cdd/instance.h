#pragma once
// The library's one instance: levels, pools, caches, the work stack and the
// counters. Library-internal; the other files of the library reach it
// through cdd_instance().

#include <cstdint>
#include <vector>

#include "games/cdd/kernel.h"
#include "games/cdd/node_pool.h"
#include "games/cdd/operations.h"

namespace cdd {

struct ApplyCacheEntry {
    cdd_node result;
    cdd_node a;
    cdd_node b;
    uint32_t op;
    uint32_t epoch;  // collections so far when stored
};

/// Rename and quantification caches: valid for one top-level call, told
/// apart by the generation.
struct UnaryCacheEntry {
    cdd_node result;
    cdd_node a;
    uint32_t generation;
};

struct EliminationCacheEntry {
    cdd_node result;
    cdd_node a;
    raw_bound_t lower;
    raw_bound_t upper;
    uint32_t p;
    uint32_t q;
    uint32_t generation;
};

/// A top-level reduction: a reduces to result.
struct ReduceCacheEntry {
    cdd_node a;
    cdd_node result;
    uint32_t epoch;  // collections so far when stored
};

/// A node every path of which is feasible under the path zone stored with
/// it (see reduce.cpp).
struct FeasibleEntry {
    const Node* node;
    uint32_t epoch;  // collections so far when stored
    // The zone's bounds on the node's own difference, both ways: most
    // look-ups that fail fail on them, without reading the matrix.
    raw_bound_t upper;
    raw_bound_t lower;
};

/// The last top-level apply, for the reduction of its result: the operands
/// are the nodes it shares most with.
struct LastApply {
    cdd_node result = 0;
    cdd_node a = 0;
    cdd_node b = 0;
    uint32_t epoch = 0;  // collections so far then: a later one may have freed them
};

struct Instance {
    bool running = false;
    uint32_t maxWidth = 0;
    uint32_t largestWidth = 0;
    uint32_t clocks = 0;
    uint32_t boolLevels = 0;
    std::vector<LevelInfo> levels;
    std::vector<uint32_t> pairs;  // pair index -> level
    std::vector<Node*> labelled;

    Pool* boolPool = nullptr;
    std::vector<Pool*> pools;  // by width, maxWidth + 1 slots

    std::vector<ApplyCacheEntry> applyCache;
    uint64_t cacheLookups = 0;
    uint64_t cacheHits = 0;
    std::vector<UnaryCacheEntry> renameCache;
    std::vector<UnaryCacheEntry> existsCache;
    std::vector<EliminationCacheEntry> eliminationCache;
    std::vector<ReduceCacheEntry> reduceCache;  // power-of-two size
    std::vector<FeasibleEntry> feasibleCache;     // power-of-two size, sized on first use
    std::vector<raw_bound_t> feasibleZones;       // one clocks x clocks matrix per entry
    uint32_t feasibleClocks = 0;                  // the clock count the zones were sized for
    /// Bumped by every top-level rename and quantification.
    uint32_t generation = 0;
    /// Whether the rename, quantification and elimination caches may hold
    /// entries: cleaning skips them otherwise (most users never fill them).
    bool quantifyCachesUsed = false;

    /// Entries of nodes under construction; grows as needed.
    std::vector<Entry> work;
    /// Pending nodes of release and revive.
    std::vector<Node*> pending;
    /// A collection's unreleased nodes (kept to allocate nothing per collection).
    std::vector<Node*> orphans;

    uint32_t pages = 0;
    uint64_t nodeRoom = 0;  // nodes of every page taken, free or not
    LastApply lastApply;
    /// Off only to compare the cached reductions with the plain walk.
    bool reduceCacheOn = true;
    /// Off only to compare with path frames closed as soon as they are entered.
    bool lazyFramesOn = true;
    uint32_t collections = 0;
    clock_t collectionTime = 0;
    uint32_t doublings = 0;
    clock_t doublingTime = 0;

    PreGcHandler preGc = nullptr;
    GcHandler gc = nullptr;
    ResizeHandler resize = nullptr;
};

namespace detail {
extern Instance* instance;
}

inline Instance& cdd_instance() { return *detail::instance; }

/// Birth mark of a free node (see kernel.h).
constexpr uint32_t cdd_FREE_EPOCH = 0x7FFFFFFFu;
/// The reduced mark, beside the birth mark (see kernel.h).
constexpr uint32_t cdd_REDUCED_MARK = 0x80000000u;

/// Collections so far when an inner node was made or revived.
inline uint32_t node_epoch(const Node* n) { return n->terminal & ~cdd_REDUCED_MARK; }

/// Whether r is known to be its own reduction: a terminal, or a node marked
/// by a reduction that returned it.
inline bool cdd_known_reduced(cdd_node r)
{
    const Node* n = cdd_untag(r);
    return node_level(n) == cdd_TERMINAL_LEVEL || (n->terminal & cdd_REDUCED_MARK) != 0;
}

/// Marks an inner node as its own reduction. Pre: it is.
inline void cdd_mark_reduced(cdd_node r)
{
    Node* n = cdd_untag(r);
    if (node_level(n) != cdd_TERMINAL_LEVEL)
        n->terminal |= cdd_REDUCED_MARK;
}

/// Whether a cache entry stored after `epoch` collections may still use r:
/// nodes are freed only by collections, so a node made (or revived) no later
/// than the entry's epoch is the one the entry saw, with the same meaning: a
/// live node keeps its descendants alive. A freed node is marked; a node made
/// later at its address, or revived after its children may have been freed,
/// carries a later count. Terminals never go.
inline bool cdd_cache_valid(cdd_node r, uint32_t epoch)
{
    const Node* n = cdd_untag(r);
    return node_level(n) == cdd_TERMINAL_LEVEL || node_epoch(n) <= epoch;
}

/// The same for a cached result, which a hit revives: a released result
/// whose children a collection since the entry may have freed is not used.
inline bool cdd_cache_result_valid(cdd_node r, uint32_t epoch)
{
    const Node* n = cdd_untag(r);
    return node_level(n) == cdd_TERMINAL_LEVEL ||
           (node_epoch(n) <= epoch && (!node_dead(n) || epoch == cdd_instance().collections));
}

/// Entries of a clock node (its pool's width).
inline uint32_t node_width(const Node* n) { return node_pool_of(n)->width; }

// Reads the entries of an operand at level L: its own when it lies on L,
// else the single entry (itself, infinity). Children carry the operand's tag.
struct EntryView {
    const Entry* entries;
    uint32_t count;
    cdd_node tag;
    Entry single;

    EntryView(cdd_node r, uint32_t level)
    {
        if (cdd_level(r) == level) {
            Node* n = cdd_untag(r);
            entries = node_entries(n);
            count = node_width(n);
            tag = r & 1u;
        } else {
            single = Entry{r, cdd_INFINITY};
            entries = &single;
            count = 1;
            tag = 0;
        }
    }
    EntryView(const EntryView&) = delete;
    cdd_node child(uint32_t k) const { return entries[k].child ^ tag; }
    raw_bound_t bound(uint32_t k) const { return entries[k].bound; }
};

/// The result of apply's terminal cases for a op b, or 0 when none applies.
inline cdd_node apply_terminal_case(cdd_node a, cdd_node b, ApplyOp op)
{
    const cdd_node F = cdd_false();
    const cdd_node T = cdd_true();
    if (op == ApplyOp::And) {
        if (a == b || b == T)
            return a;
        if (b == F || a == F || a == cdd_not(b))
            return F;
        if (a == T)
            return b;
    } else {
        if (a == b)
            return F;
        if (a == cdd_not(b))
            return T;
        if (a == F)
            return b;
        if (b == F)
            return a;
        if (a == T)
            return cdd_not(b);
        if (b == T)
            return cdd_not(a);
    }
    return 0;
}

/// Apply cache slot of the ordered operands (a <= b).
inline size_t apply_cache_slot(cdd_node a, cdd_node b, ApplyOp op)
{
    return ((uint64_t{a} + static_cast<uint64_t>(op)) * 0xC00005u + uint64_t{b}) * 4256249u %
           cdd_instance().applyCache.size();
}

/// Protects a reference for a scope (also when an exception leaves it).
class Hold {
public:
    explicit Hold(cdd_node r) : node(r) { cdd_ref(node); }
    ~Hold() { cdd_unprotect(node); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    /// Protects r instead of the reference held so far.
    void reset(cdd_node r)
    {
        cdd_ref(r);
        cdd_unprotect(node);
        node = r;
    }
    cdd_node get() const { return node; }

private:
    cdd_node node;
};

/// Pushes an entry on the work stack.
inline void work_push(cdd_node child, raw_bound_t bound) { cdd_instance().work.push_back(Entry{child, bound}); }

/// Restores the work stack's top when a scope ends, also by an exception.
class WorkScope {
public:
    WorkScope() : base(cdd_instance().work.size()) {}
    ~WorkScope() { cdd_instance().work.resize(base); }
    WorkScope(const WorkScope&) = delete;
    WorkScope& operator=(const WorkScope&) = delete;
    size_t start() const { return base; }
    uint32_t size() const { return static_cast<uint32_t>(cdd_instance().work.size() - base); }
    Entry* entries() const { return cdd_instance().work.data() + base; }

private:
    size_t base;
};

}  // namespace cdd
