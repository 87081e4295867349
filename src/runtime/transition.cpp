#include "runtime/transition.h"
#include "runtime/transition_table.h"

#include "runtime/edge.h"
#include "zones/chained_hash_table.h"

#include <xxhash.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <ostream>
#include <utility>
#include <vector>

namespace {

// One allocation per transition: chain link, hash, number, then the
// null-terminated array.
struct Entry {
    ChainedHashNode node;
    uint64_t number;
    Edge* edges[1];
};

constexpr size_t entryHeader = offsetof(Entry, edges);

// Entries are cut from chunks of their own, so that whether an array is
// interned is a look at a few address ranges. Search workers ask that without
// the table lock: the ranges sit in blocks that are only appended to (under
// the lock) and published by a release store of the count, so a reader sees
// every range whose entries it can hold.
struct RangeBlock {
    static constexpr size_t capacity = 64;
    std::pair<uintptr_t, uintptr_t> ranges[capacity];
    std::atomic<size_t> count{0};
    std::atomic<RangeBlock*> next{nullptr};
};

struct InternTable {
    static constexpr size_t chunkBytes = 64 * 1024;
    ChainedHashTable table;
    std::vector<char*> chunks;  // each chunkBytes, or larger for one big entry
    RangeBlock firstRanges;
    RangeBlock* lastRanges = &firstRanges;
    size_t newestSize = 0;  // bytes of the newest chunk
    std::vector<Entry*> numbered;  // entry n at index n - 1, under the table lock
    size_t used = chunkBytes;  // bytes cut from the newest chunk

    ~InternTable() { freeAll(); }
    void addRange(uintptr_t begin, uintptr_t end)
    {
        RangeBlock* b = lastRanges;
        size_t n = b->count.load(std::memory_order_relaxed);
        if (n == RangeBlock::capacity) {
            auto* fresh = new RangeBlock;
            b->next.store(fresh, std::memory_order_release);
            lastRanges = b = fresh;
            n = 0;
        }
        b->ranges[n] = {begin, end};
        b->count.store(n + 1, std::memory_order_release);
    }
    void* allocate(size_t bytes)
    {
        bytes = (bytes + 7) & ~size_t{7};
        if (chunks.empty() || used + bytes > newestSize) {
            const size_t size = bytes > chunkBytes ? bytes : chunkBytes;
            auto* chunk = static_cast<char*>(std::malloc(size));
            if (!chunk)
                throw std::bad_alloc();
            chunks.push_back(chunk);
            addRange(reinterpret_cast<uintptr_t>(chunk), reinterpret_cast<uintptr_t>(chunk) + size);
            newestSize = size;
            used = 0;
        }
        void* at = chunks.back() + used;
        used += bytes;
        return at;
    }
    /// The range holding address a, or {0, 0}.
    std::pair<uintptr_t, uintptr_t> rangeOf(uintptr_t a) const
    {
        for (const RangeBlock* b = &firstRanges; b; b = b->next.load(std::memory_order_acquire)) {
            const size_t n = b->count.load(std::memory_order_acquire);
            for (size_t i = 0; i < n; ++i)
                if (a >= b->ranges[i].first && a < b->ranges[i].second)
                    return b->ranges[i];
        }
        return {0, 0};
    }
    void freeAll()
    {
        for (size_t b = 0; b < table.getBucketCount(); ++b)
            table.takeBucket(b);
        for (char* c : chunks)
            std::free(c);
        chunks.clear();
        for (RangeBlock* b = firstRanges.next.load(std::memory_order_relaxed); b;) {
            RangeBlock* next = b->next.load(std::memory_order_relaxed);
            delete b;
            b = next;
        }
        firstRanges.next.store(nullptr, std::memory_order_relaxed);
        firstRanges.count.store(0, std::memory_order_relaxed);
        lastRanges = &firstRanges;
        newestSize = 0;
        numbered.clear();
        used = chunkBytes;
    }
};

InternTable& internTable()
{
    static InternTable t;
    return t;
}

// Search workers intern from several threads: the table is guarded, and each
// thread keeps a small direct-mapped cache of the entries it met so that the
// lock is taken only for transitions new to the thread. clearTable bumps the
// generation, which empties every cache.
std::mutex tableLock;
std::atomic<uint64_t> generation{1};

struct CacheSlot {
    Entry* entry = nullptr;
    uint64_t generation = 0;
};
constexpr size_t cacheSlots = 1024;
thread_local CacheSlot cache[cacheSlots];

size_t countEdges(const Edge* const* a)
{
    size_t k = 0;
    while (a[k])
        ++k;
    return k;
}

/// Where a transition's array is looked for: its hash and the thread's
/// cache slot for it.
struct Lookup {
    size_t bytes;
    uint32_t hash;
    CacheSlot& slot;
    uint64_t now;

    explicit Lookup(Edge* const* edges)
        : bytes(sizeof(Edge*) * (countEdges(edges) + 1)),
          hash(hashOf(edges, bytes)),
          slot(cache[hash & (cacheSlots - 1)]),
          now(generation.load(std::memory_order_acquire))
    {
    }

    static uint32_t hashOf(Edge* const* edges, size_t bytes)
    {
        const XXH64_hash_t h = XXH3_64bits(edges, bytes);
        return static_cast<uint32_t>(h) ^ static_cast<uint32_t>(h >> 32);
    }

    /// The entry from the thread's cache, without the lock; null when not there.
    Entry* cached(Edge* const* edges) const
    {
        const bool hit = slot.generation == now && slot.entry->node.hash == hash &&
                         Transition::equals(slot.entry->edges, edges);
        return hit ? slot.entry : nullptr;
    }

    /// The entry from the table (the caller holds its lock), kept in the
    /// cache; null when not interned.
    Entry* stored(Edge* const* edges) const
    {
        for (ChainedHashNode* n = internTable().table.bucketOf(hash); n; n = n->next) {
            auto* e = reinterpret_cast<Entry*>(n);
            if (n->hash == hash && Transition::equals(e->edges, edges)) {
                slot = CacheSlot{e, now};
                return e;
            }
        }
        return nullptr;
    }
};

}  // namespace

Transition Transition::find(Edge* const* edges)
{
    // The cache first, as interning does: search workers would otherwise
    // queue on the table's lock.
    const Lookup at(edges);
    if (Entry* e = at.cached(edges))
        return Transition(e->edges);
    std::lock_guard<std::mutex> guard(tableLock);
    Entry* e = at.stored(edges);
    return e != nullptr ? Transition(e->edges) : Transition();
}

Transition Transition::intern(Edge* const* edges)
{
    const Lookup at(edges);
    if (Entry* e = at.cached(edges))
        return Transition(e->edges);
    std::lock_guard<std::mutex> guard(tableLock);
    if (Entry* e = at.stored(edges))
        return Transition(e->edges);
    InternTable& t = internTable();
    auto* e = static_cast<Entry*>(t.allocate(entryHeader + at.bytes));
    e->node.next = nullptr;
    e->node.hash = at.hash;
    t.numbered.push_back(e);
    e->number = t.numbered.size();
    std::memcpy(e->edges, edges, at.bytes);
    t.table.insert(&e->node);
    at.slot = CacheSlot{e, at.now};
    return Transition(e->edges);
}

uint64_t Transition::number(Transition t)
{
    return reinterpret_cast<const Entry*>(reinterpret_cast<const char*>(t.edges) - entryHeader)->number;
}

// Read without the lock: strategies are built and read by the single-threaded
// game checks only, never while search workers intern.
Transition Transition::byNumber(uint64_t n) { return Transition(internTable().numbered[n - 1]->edges); }

uint64_t Transition::length(Transition t) { return countEdges(t.edges) + 1; }

bool Transition::equals(const Edge* const* a, const Edge* const* b)
{
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    for (size_t i = 0;; ++i) {
        if (a[i] != b[i])
            return false;
        if (!a[i])
            return true;
    }
}

bool Transition::isControllable(Transition t)
{
    for (Edge* const* e = t.edges; *e; ++e)
        if (!(*e)->controllable)
            return false;
    return true;
}

std::ostream& Transition::print(std::ostream& out, Transition t)
{
    for (Edge* const* e = t.edges; *e; ++e) {
        (*e)->print(out, 0);
        out << "\n";
    }
    return out;
}

namespace {

/// The range of the thread's last interned array met, in the generation it
/// was met in: successors ask mostly about arrays of one chunk.
struct OwnedRange {
    uintptr_t first = 0;
    uintptr_t second = 0;
    uint64_t generation = 0;
};
thread_local OwnedRange lastOwned;

}  // namespace

bool isInternedTransition(Transition t)
{
    if (t.data() == nullptr)
        return false;
    const auto a = reinterpret_cast<uintptr_t>(t.data());
    // A clear frees the chunks: a range met before it proves nothing.
    const uint64_t now = generation.load(std::memory_order_acquire);
    if (a >= lastOwned.first && a < lastOwned.second && lastOwned.generation == now)
        return true;
    const std::pair<uintptr_t, uintptr_t> range = internTable().rangeOf(a);
    if (range.first == range.second)
        return false;
    lastOwned = OwnedRange{range.first, range.second, now};
    return true;
}

void Transition::clearTable()
{
    std::lock_guard<std::mutex> guard(tableLock);
    generation.fetch_add(1, std::memory_order_acq_rel);
    internTable().freeAll();
}

uint64_t Transition::tableSize()
{
    std::lock_guard<std::mutex> guard(tableLock);
    return internTable().table.size();
}
uint64_t Transition::tableBuckets() { return internTable().table.getBucketCount(); }
