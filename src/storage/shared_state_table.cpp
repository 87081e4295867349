#include "storage/shared_state_table.h"

#include <xxhash.h>

#include <cstddef>
#include <cstring>
#include <new>
#include <thread>

#include "runtime/errors.h"
#include "storage/zone_hash.h"
#include "storage/zone_summary.h"

namespace storage {

namespace {

constexpr uint8_t linkedFlag = 1;  // in its entry's list
constexpr uint8_t queuedFlag = 2;  // not yet taken

/// Stored zones of one discrete part compared without summaries first.
constexpr uint32_t shortRun = 4;

uint32_t fold(uint64_t h) { return static_cast<uint32_t>(h ^ (h >> 32)); }

/// The hash the zone storages file a zone under (as the state set's).
uint32_t zoneHash(const dbm::dbm_t& zone)
{
    const uint32_t dim = zone.getDimension();
    if (zone.isEmpty()) return (dim << 1) | 1;
    const size_t bytes = sizeof(dbm::raw_bound_t) * dim * dim;
    uint64_t h = 0;
    return xxh3Avx2(zone(), bytes, h) ? fold(h) : fold(XXH3_64bits_withSeed(zone(), bytes, 0));
}

constexpr uint32_t initialBuckets = 64;

}  // namespace

void SharedStateTable::SpinLock::lock()
{
    for (uint32_t spins = 0;;) {
        if (!held.exchange(true, std::memory_order_acquire)) return;
        // A holder that the system preempted is waited for without burning the core.
        while (held.load(std::memory_order_relaxed))
            if (++spins > 64) std::this_thread::yield();
    }
}

SharedStateTable::SharedStateTable(std::shared_ptr<SharedZoneTable> zones, uint32_t keyWords)
    : words(keyWords == 0 ? 1 : keyWords), shared(std::move(zones)), stripes(new Stripe[stripeCount]),
      buckets(new std::atomic<uintptr_t>[stripeCount])
{
    reader = makeZoneStorage(shared);
    for (uint32_t k = 0; k < stripeCount; ++k) buckets[k].store(tagged(newBuckets(initialBuckets - 1, nullptr)));
}

SharedStateTable::Buckets* SharedStateTable::newBuckets(uint32_t mask, Buckets* older)
{
    const size_t bytes = offsetof(Buckets, heads) + (size_t{mask} + 1) * sizeof(std::atomic<Entry*>);
    auto* made = static_cast<Buckets*>(::operator new(bytes, std::align_val_t{64}));
    made->mask = mask;
    made->older = older;
    for (uint32_t b = 0; b <= mask; ++b) new (&made->heads[b]) std::atomic<Entry*>(nullptr);
    return made;
}

SharedStateTable::~SharedStateTable()
{
    for (uint32_t k = 0; k < stripeCount; ++k) {
        for (Buckets* a = arrayOf(buckets[k].load()); a != nullptr;) {
            Buckets* older = a->older;
            ::operator delete(a, std::align_val_t{64});
            a = older;
        }
    }
}

std::shared_ptr<ZoneStorage> SharedStateTable::zoneStorage() const { return makeZoneStorage(shared); }

ZoneHandle SharedStateTable::zoneOf(const Node* n) const { return reader->handleAt(n->zone); }

char* SharedStateTable::newBlock()
{
    // Not zeroed: every piece is written before it is read.
    std::unique_ptr<char[]> made(new char[blockBytes]);
    char* at = made.get();
    std::lock_guard<std::mutex> guard(blocksLock);
    blocks.push_back(std::move(made));
    return at;
}

// ------------------------------------------------------------------ access

SharedStateTable::Access::Access(SharedStateTable& table) : table(table), zones(makeZoneStorage(table.shared)) {}

void* SharedStateTable::Access::cut(size_t bytes)
{
    bytes = (bytes + 7) & ~size_t{7};
    if (bytes > blockLeft) {
        block = table.newBlock();
        blockLeft = blockBytes;
    }
    void* at = block;
    block += bytes;
    blockLeft -= bytes;
    return at;
}

SharedStateTable::Node* SharedStateTable::Access::newNode()
{
    if (freeNodes != nullptr) {
        Node* n = freeNodes;
        freeNodes = n->next;
        return n;
    }
    return static_cast<Node*>(cut(sizeof(Node)));
}

void SharedStateTable::Access::freeNode(Node* node)
{
    node->next = freeNodes;
    freeNodes = node;
}

uint32_t SharedStateTable::Access::prepare(const int32_t* key)
{
    const uint32_t hash = fold(XXH3_64bits(key, sizeof(int32_t) * table.words));
    const uintptr_t word = table.buckets[hash & (stripeCount - 1)].load(std::memory_order_acquire);
    __builtin_prefetch(&arrayOf(word)->heads[(hash / stripeCount) & maskOf(word)]);
    return hash;
}

void SharedStateTable::Access::prefetchChain(uint32_t hash) const
{
    const uintptr_t word = table.buckets[hash & (stripeCount - 1)].load(std::memory_order_acquire);
    if (const Entry* e = arrayOf(word)->heads[(hash / stripeCount) & maskOf(word)].load(std::memory_order_acquire))
        __builtin_prefetch(e);
}

SharedStateTable::Entry* SharedStateTable::Access::find(const int32_t* key, uint32_t hash)
{
    const size_t keyBytes = sizeof(int32_t) * table.words;
    std::atomic<uintptr_t>& arrays = table.buckets[hash & (stripeCount - 1)];
    Stripe& s = table.stripes[hash & (stripeCount - 1)];
    const uint32_t spread = hash / stripeCount;
    auto lookup = [&](uintptr_t word) -> Entry* {
        for (Entry* e = arrayOf(word)->heads[spread & maskOf(word)].load(std::memory_order_acquire); e != nullptr;
             e = e->next.load(std::memory_order_acquire))
            if (e->hash == hash && std::memcmp(keyOf(e), key, keyBytes) == 0) return e;
        return nullptr;
    };
    // Most discrete parts are met again: no lock, no write to the stripe.
    if (Entry* e = lookup(arrays.load(std::memory_order_acquire))) return e;
    std::lock_guard<SpinLock> guard(s.lock);
    if (Entry* e = lookup(arrays.load(std::memory_order_relaxed))) return e;
    Buckets* a = arrayOf(arrays.load(std::memory_order_relaxed));
    auto* e = new (cut(sizeof(Entry) + keyBytes)) Entry{{nullptr}, nullptr, hash, {}};
    std::memcpy(const_cast<int32_t*>(keyOf(e)), key, keyBytes);
    if (++s.count > a->mask + 1) {
        // Doubles the stripe's buckets: chains stay short.
        Buckets* grown = newBuckets(2 * a->mask + 1, a);
        for (uint32_t b = 0; b <= a->mask; ++b) {
            for (Entry* c = a->heads[b].load(std::memory_order_relaxed); c != nullptr;) {
                Entry* following = c->next.load(std::memory_order_relaxed);
                std::atomic<Entry*>& head = grown->heads[(c->hash / stripeCount) & grown->mask];
                c->next.store(head.load(std::memory_order_relaxed), std::memory_order_release);
                head.store(c, std::memory_order_relaxed);
                c = following;
            }
        }
        arrays.store(tagged(grown), std::memory_order_release);
        a = grown;
    }
    std::atomic<Entry*>& head = a->heads[spread & a->mask];
    e->next.store(head.load(std::memory_order_relaxed), std::memory_order_relaxed);
    head.store(e, std::memory_order_release);
    return e;
}

Placement SharedStateTable::Access::put(const int32_t* key, uint32_t hash, dbm::fed_t& zone, uint16_t worker, int32_t record,
                                        uint8_t mark, uint16_t current, uint16_t next, std::vector<Node*>& added)
{
    if (zone.isEmpty()) return Placement::none;
    Entry* e = find(key, hash);
    released.clear();
    Placement placed = Placement::none;
    {
        std::lock_guard<SpinLock> guard(e->lock);
        // Most zones that arrive are covered: the whole list is tried for a
        // cover before any stored zone is compared for deletion.
        const bool single = zone.size() == 1;
        uint32_t visited = 0;
        bool summarised = false;
        ZoneSummary summary;
        ++counts.puts;
        for (const Node* n = e->zones; n != nullptr; n = n->next) {
            ++counts.compared;
            const ZoneHandle h = zones->handleAt(n->zone);
            if (single && ++visited > shortRun) {
                if (!summarised) {
                    summary = ZoneSummary::of(zone.const_dbmt()(), zone.getDimension());
                    summarised = true;
                }
                if (!zones->mayInclude(h, summary)) continue;
            }
            for (auto piece = zone.beginMutable(); !piece.atEnd();) {
                if (zones->includes(h, *piece)) {
                    piece.remove();
                } else {
                    ++piece;
                }
            }
            if (zone.isEmpty()) return Placement::none;
        }
        placed = Placement::next;
        // Every piece left is stored; a stored zone within one of them goes.
        for (Node** link = &e->zones; *link != nullptr;) {
            Node* n = *link;
            const ZoneHandle h = zones->handleAt(n->zone);
            bool within = false;
            if (!(summarised && !zones->mayLieIn(h, summary)))
                for (const dbm::dbm_t& piece : zone)
                    if ((zones->relation(piece, h) & dbm::dbm_SUPERSET) != 0) {
                        within = true;
                        break;
                    }
            if (!within) {
                link = &n->next;
                continue;
            }
            *link = n->next;
            released.push_back(h);
            --count;
            n->flags &= static_cast<uint8_t>(~linkedFlag);
            if ((n->flags & queuedFlag) == 0) {
                freeNode(n);
            } else if (n->level == current) {
                // Its taker frees it; the new zone is explored in its place.
                placed = Placement::current;
            }
        }
        const uint16_t level = placed == Placement::current ? current : next;
        for (const dbm::dbm_t& piece : zone) {
            Node* n = newNode();
            *n = Node{e->zones, e, 0, record, worker, level, linkedFlag | queuedFlag, mark};
            n->zone = zones->linkOf(zones->store(piece, zoneHash(piece)));
            e->zones = n;
            ++count;
            added.push_back(n);
        }
    }
    for (ZoneHandle h : released) zones->release(h);
    return placed;
}

const int32_t* SharedStateTable::Access::take(Node* node, dbm::dbm_t& zone, uint16_t& worker, int32_t& record,
                                              uint8_t& mark)
{
    Entry* e = node->entry;
    ZoneHandle gone = nullptr;
    {
        std::lock_guard<SpinLock> guard(e->lock);
        if ((node->flags & queuedFlag) == 0) throw Bug("A stored state taken twice");
        if ((node->flags & linkedFlag) == 0) {
            freeNode(node);
            return nullptr;
        }
        node->flags &= static_cast<uint8_t>(~queuedFlag);
        const ZoneHandle h = zones->handleAt(node->zone);
        zones->load(zone, h);
        worker = node->worker;
        record = node->record;
        mark = node->mark;
        if (mark == 0) {
            // Explored once and forgotten.
            for (Node** link = &e->zones; *link != nullptr; link = &(*link)->next) {
                if (*link == node) {
                    *link = node->next;
                    break;
                }
            }
            gone = h;
            --count;
            freeNode(node);
        }
    }
    if (gone != nullptr) zones->release(gone);
    return keyOf(e);
}

}  // namespace storage
