#include "runtime/transition.h"
#include "runtime/transition_table.h"

#include "runtime/edge.h"
#include "zones/chained_hash_table.h"

#include <xxhash.h>

#include <cstdlib>
#include <cstring>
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
// interned is a look at a few address ranges.
struct InternTable {
    static constexpr size_t chunkBytes = 64 * 1024;
    ChainedHashTable table;
    std::vector<char*> chunks;  // each chunkBytes, or larger for one big entry
    std::vector<std::pair<uintptr_t, uintptr_t>> ranges;
    std::vector<Entry*> numbered;  // entry n at index n - 1
    size_t used = chunkBytes;  // bytes cut from the newest chunk

    ~InternTable() { freeAll(); }
    void* allocate(size_t bytes)
    {
        bytes = (bytes + 7) & ~size_t{7};
        if (chunks.empty() || used + bytes > ranges.back().second - ranges.back().first) {
            const size_t size = bytes > chunkBytes ? bytes : chunkBytes;
            auto* chunk = static_cast<char*>(std::malloc(size));
            if (!chunk)
                throw std::bad_alloc();
            chunks.push_back(chunk);
            ranges.emplace_back(reinterpret_cast<uintptr_t>(chunk), reinterpret_cast<uintptr_t>(chunk) + size);
            used = 0;
        }
        void* at = chunks.back() + used;
        used += bytes;
        return at;
    }
    bool owns(const void* p) const
    {
        const auto a = reinterpret_cast<uintptr_t>(p);
        for (const auto& [begin, end] : ranges)
            if (a >= begin && a < end)
                return true;
        return false;
    }
    void freeAll()
    {
        for (size_t b = 0; b < table.getBucketCount(); ++b)
            table.takeBucket(b);
        for (char* c : chunks)
            std::free(c);
        chunks.clear();
        ranges.clear();
        numbered.clear();
        used = chunkBytes;
    }
};

InternTable& internTable()
{
    static InternTable t;
    return t;
}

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
    InternTable& t = internTable();
    for (ChainedHashNode* n = t.table.bucketOf(hash); n; n = n->next) {
        if (n->hash != hash)
            continue;
        auto* e = reinterpret_cast<Entry*>(n);
        if (equals(e->edges, edges))
            return Transition(e->edges);
    }
    auto* e = static_cast<Entry*>(t.allocate(entryHeader + bytes));
    e->node.next = nullptr;
    e->node.hash = hash;
    t.numbered.push_back(e);
    e->number = t.numbered.size();
    std::memcpy(e->edges, edges, bytes);
    t.table.insert(&e->node);
    return Transition(e->edges);
}

uint64_t Transition::number(Transition t)
{
    return reinterpret_cast<const Entry*>(reinterpret_cast<const char*>(t.edges) - entryHeader)->number;
}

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

bool isInternedTransition(Transition t) { return t.data() != nullptr && internTable().owns(t.data()); }

void Transition::clearTable() { internTable().freeAll(); }

uint64_t Transition::tableSize() { return internTable().table.size(); }
uint64_t Transition::tableBuckets() { return internTable().table.getBucketCount(); }
