#pragma once
// The library's one instance: levels, pools, caches, the work stack and the
// counters. Library-internal; the other files of the library reach it
// through cdd_instance().

#include <cstdint>
#include <vector>

#include "games/cdd/kernel.h"
#include "games/cdd/node_pool.h"

namespace cdd {

struct ApplyCacheEntry {
    cdd_node result;
    cdd_node a;
    cdd_node b;
    uint32_t op;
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

    /// Entries of nodes under construction; grows as needed.
    std::vector<Entry> work;
    /// Pending nodes of release and revive.
    std::vector<Node*> pending;

    uint32_t pages = 0;
    uint32_t collections = 0;
    clock_t collectionTime = 0;
    uint32_t doublings = 0;
    clock_t doublingTime = 0;

    PreGcHandler preGc = nullptr;
    GcHandler gc = nullptr;
    ResizeHandler resize = nullptr;
};

Instance& cdd_instance();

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
