#include "runtime/transition.h"

#include "runtime/edge.h"
#include "zones/chained_hash_table.h"

#include <xxhash.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <ostream>

namespace {

// One allocation per transition: chain link, hash, then the null-terminated array.
struct Entry {
    ChainedHashNode node;
    Edge* edges[1];
};

constexpr size_t entryHeader = offsetof(Entry, edges);

struct InternTable {
    ChainedHashTable table;
    ~InternTable() { freeAll(); }
    void freeAll()
    {
        for (size_t b = 0; b < table.getBucketCount(); ++b) {
            ChainedHashNode* n = table.takeBucket(b);
            while (n) {
                ChainedHashNode* next = n->next;
                std::free(n);
                n = next;
            }
        }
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

}  // namespace

Transition Transition::intern(Edge* const* edges)
{
    const size_t k = countEdges(edges);
    const size_t bytes = sizeof(Edge*) * (k + 1);
    const XXH64_hash_t h = XXH3_64bits(edges, bytes);
    const auto hash = static_cast<uint32_t>(h) ^ static_cast<uint32_t>(h >> 32);
    CacheSlot& slot = cache[hash & (cacheSlots - 1)];
    const uint64_t now = generation.load(std::memory_order_acquire);
    if (slot.generation == now && slot.entry->node.hash == hash && equals(slot.entry->edges, edges))
        return Transition(slot.entry->edges);
    std::lock_guard<std::mutex> guard(tableLock);
    InternTable& t = internTable();
    for (ChainedHashNode* n = t.table.bucketOf(hash); n; n = n->next) {
        if (n->hash != hash)
            continue;
        auto* e = reinterpret_cast<Entry*>(n);
        if (equals(e->edges, edges)) {
            slot = CacheSlot{e, now};
            return Transition(e->edges);
        }
    }
    auto* e = static_cast<Entry*>(std::malloc(entryHeader + bytes));
    if (!e)
        throw std::bad_alloc();
    e->node.next = nullptr;
    e->node.hash = hash;
    std::memcpy(e->edges, edges, bytes);
    t.table.insert(&e->node);
    slot = CacheSlot{e, now};
    return Transition(e->edges);
}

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
