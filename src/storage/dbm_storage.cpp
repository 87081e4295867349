/*
 * Stores difference-bound matrices once each and hands out counted handles to them. A store hashes
 * into a bucket, compares with the zones chained there, and either adds a reference or encodes the
 * matrix into a new block and links it; load and the comparisons go through a cache of decoded
 * matrices first. A table belongs to one storage, without locks, or is shared by several, and then
 * lookup and linking happen under the hash's stripe lock. Growth and sweeps lock stripes
 * themselves, so they must start with no stripe held. A handle stays readable as long as its
 * reference is held.
 */
#include "storage/dbm_storage.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "storage/storage_errors.h"
#include "zones/hash_buckets.h"
#include "zones/mingraph.h"

namespace storage {

using dbm::raw_bound_t;

namespace {
constexpr raw_bound_t LE_ZERO = 1;  // the raw bound <= 0

// Gives the rehash of an unshared table a node's info word in place of its hash. Bits 16-31 are
// enough, since the smallest table already fixes bits 0-15 by the bucket.
struct InfoOf {
    uint32_t operator()(AbstractZoneStorage::Node* node) const { return AbstractZoneStorage::infoOf(node); }
};

/// Bucket arrays from malloc. Every store lands on a bucket at random: an
/// array of 2 MiB or more is aligned to huge pages and asks for them, so that
/// its addresses cost no walk of the page tables (the state set's buckets
/// do the same).
struct BucketArrays {
    static constexpr size_t hugePage = size_t{1} << 21;
    template <class Node>
    Node** allocate(uint64_t count) const
    {
        const size_t bytes = count * sizeof(Node*);
        // aligned_alloc wants a size that is a multiple of the alignment, so the bytes are rounded
        // up to whole 2 MiB: 2^18 buckets take exactly one such page, while the first 65,536
        // buckets take 512 KiB and come from malloc.
        void* at = bytes >= hugePage ? std::aligned_alloc(hugePage, (bytes + hugePage - 1) & ~(hugePage - 1))
                                     : std::malloc(bytes);
        if (at == nullptr) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
        // Only advice: the result is ignored, because with ordinary pages the array works just the
        // same.
        if (bytes >= hugePage) madvise(at, bytes, MADV_HUGEPAGE);
#endif
        return static_cast<Node**>(at);
    }
    // Memory from malloc and from aligned_alloc both goes back through free, so the count is not
    // needed to tell them apart.
    template <class Node>
    void release(Node** array, uint64_t /*count*/) const
    {
        std::free(array);
    }
};

// Length of a whole block, header included, read from the encoded zone itself. It must therefore
// be taken while the block is still owned, before deallocate.
size_t blockWords(ZoneHandle handle) { return AbstractZoneStorage::headerWords + dbm::mingraph_size(handle); }
}  // namespace

// ------------------------------------------------------------------ table

AbstractZoneStorage::Table::Table(std::shared_ptr<base::DataAllocator> allocator, uint8_t growthShift, bool shared)
    : allocator(std::move(allocator)),
      growthShift(growthShift),
      buckets(BucketArrays{}.allocate<Node>(uint64_t{initialMask} + 1)),
      locks(shared ? std::make_unique<Stripe[]>(stripes) : nullptr)
{
    // The array arrives uninitialised, and a chain ends at a null link, so each bucket has to be
    // cleared before the first lookup.
    std::fill_n(buckets, uint64_t{initialMask} + 1, nullptr);
    // Each stripe starts on the table's own array; its mask already has the matching initial
    // value.
    if (locks)
        for (uint32_t i = 0; i < stripes; ++i) locks[i].buckets = buckets;
}

AbstractZoneStorage::Table::~Table()
{
    // An allocator of this table alone goes with it in one piece; a shared
    // one gets every block back, one per distinct zone however many states
    // held it.
    if (allocator.use_count() > 1) {
        for (uint64_t b = 0; b <= mask; ++b) {
            for (Node* n = buckets[b]; n != nullptr;) {
                // The next link lies inside the block, so it is read before the block goes back.
                Node* following = n->next;
                allocator->deallocate(reinterpret_cast<uint32_t*>(n), blockWords(n->encoded));
                n = following;
            }
        }
    }
    BucketArrays{}.release(buckets, uint64_t{mask} + 1);
}

// The base takes the raw allocator pointer before the member initialiser moves the shared pointer
// into the table; bases are initialised first, so the move cannot empty it too early. The table
// then keeps the allocator alive.
AbstractZoneStorage::AbstractZoneStorage(std::shared_ptr<base::DataAllocator> allocator, uint8_t growthShift)
    : ZoneStorage(allocator.get(), headerWords),
      table(std::make_shared<Table>(std::move(allocator), growthShift, false))
{
}

AbstractZoneStorage::AbstractZoneStorage(std::shared_ptr<Table> shared)
    : ZoneStorage(shared->allocator.get(), headerWords), table(std::move(shared))
{
    // A table without locks has no list of members, as its counts are changed directly.
    if (!table->locks) return;
    std::lock_guard<std::mutex> guard(table->membersLock);
    table->members.push_back(this);
}

// Leaves the shared table as if this storage had never kept anything aside: pending counts are
// added and spare blocks returned. The zones it linked stay in the table for the other storages.
AbstractZoneStorage::~AbstractZoneStorage()
{
    if (!table->locks) return;
    // Must come before the storage leaves the member list, or its pending counts would be lost to
    // size() for good.
    settleCounts();
    {
        std::lock_guard<std::mutex> guard(table->membersLock);
        table->members.erase(std::find(table->members.begin(), table->members.end(), this));
    }
    std::lock_guard<std::mutex> guard(table->allocatorLock);
    // Starts at 1 because requests of zero units go straight to the allocator and list 0 stays
    // empty.
    for (size_t units = 1; units < cachedUnits; ++units)
        for (uint64_t* b = freeBlocks[units]; b != nullptr;) {
            uint64_t* following = reinterpret_cast<uint64_t*>(*b);
            table->allocator->deallocate(reinterpret_cast<uint32_t*>(b), 2 * units);
            b = following;
        }
}

// Takes a block from this storage's free list for the size, so most new zones need no allocator
// lock. The lists have no lock of their own: only the storage's own thread may come here.
uint32_t* AbstractZoneStorage::allocateShared(size_t words, void* context)
{
    AbstractZoneStorage& storage = *static_cast<AbstractZoneStorage*>(context);
    Table& t = *storage.table;
    // Rounds up to units of two words, 8 bytes, so that even the smallest block can hold the link
    // to the next free one: 13 words become 7 units, a block of 14 words.
    const size_t units = (words + 1) / 2;
    // Up to 126 words make at most 63 units and come from the lists; 127 words make 64 units and
    // go to the allocator directly.
    if (units == 0 || units >= cachedUnits) {
        std::lock_guard<std::mutex> guard(t.allocatorLock);
        return t.allocator->allocate(words);
    }
    uint64_t*& head = storage.freeBlocks[units];
    if (head == nullptr) {
        std::lock_guard<std::mutex> guard(t.allocatorLock);
        // The head moves with each block, so if the allocator throws midway, the blocks already
        // taken are still on the list.
        for (uint32_t k = 0; k < cacheRefill; ++k) {
            auto* b = reinterpret_cast<uint64_t*>(t.allocator->allocate(2 * units));
            *b = reinterpret_cast<uint64_t>(head);
            head = b;
        }
    }
    uint64_t* b = head;
    head = reinterpret_cast<uint64_t*>(*b);
    // The next new zone's block, most likely out of the cache (a freed
    // one): fetched now, its writes and the stripe's unlock after them
    // wait less.
    if (head != nullptr) prefetchToWrite(head);
    return reinterpret_cast<uint32_t*>(b);
}

// Run by the storage's own thread, which alone writes the pending counts; plain loads and stores
// are therefore enough to clear them.
void AbstractZoneStorage::settleCounts()
{
    Table& t = *table;
    // May be negative after a sweep. The cast to unsigned wraps, and so does the addition: -2
    // becomes 2^64 - 2, which lowers the table's count by 2.
    const int64_t zones = unsettledCount.load(std::memory_order_relaxed);
    const int64_t bytes = unsettledBytes.load(std::memory_order_relaxed);
    // Added to the table's counts, then cleared: a size() meanwhile may count them twice, never miss them.
    if (zones != 0) t.count.fetch_add(static_cast<uint64_t>(zones), std::memory_order_relaxed);
    if (bytes != 0) t.blockBytes.fetch_add(static_cast<uint64_t>(bytes), std::memory_order_relaxed);
    unsettledCount.store(0, std::memory_order_relaxed);
    unsettledBytes.store(0, std::memory_order_relaxed);
}

// Counts linked zones, including those in a shared table that have no reference left and wait for
// a sweep. Pending counts below zero wrap in the cast and still sum correctly modulo 2^64.
uint64_t AbstractZoneStorage::size() const
{
    uint64_t count = table->count.load(std::memory_order_relaxed);
    if (!table->locks) return count;
    std::lock_guard<std::mutex> guard(table->membersLock);
    for (const AbstractZoneStorage* s : table->members)
        count += static_cast<uint64_t>(s->unsettledCount.load(std::memory_order_relaxed));
    return count;
}

// Adds the bucket array to the bytes of linked blocks, for example 65,537 - 1 = 65,536 buckets of
// 8 bytes, 524,288 in all, in a new table. Spare blocks on the free lists and the decode caches
// are not included.
uint64_t AbstractZoneStorage::bytesUsed() const
{
    uint64_t bytes = table->blockBytes.load(std::memory_order_relaxed);
    if (table->locks) {
        std::lock_guard<std::mutex> guard(table->membersLock);
        for (const AbstractZoneStorage* s : table->members)
            bytes += static_cast<uint64_t>(s->unsettledBytes.load(std::memory_order_relaxed));
    }
    // Read atomically because a growing thread may store a new mask at the same moment.
    return bytes + (uint64_t{std::atomic_ref<uint32_t>(table->mask).load(std::memory_order_relaxed)} + 1) * sizeof(Node*);
}

// Has to agree with allocatorContext: the shared function casts its context to a storage, the
// other one to the allocator, so the two must be passed as a pair.
dbm::mingraph_allocator_t AbstractZoneStorage::allocatorFunction() const
{
    if (table->locks) return &allocateShared;
    return [](size_t words, void* context) { return static_cast<base::DataAllocator*>(context)->allocate(words); };
}

ZoneHandle AbstractZoneStorage::link(uint32_t* block, uint32_t hash, const ZoneSummary& summary)
{
    Table& t = *table;
    Node* node = reinterpret_cast<Node*>(block);
    node->summary = summary;
    Node*& head = bucketOf(hash);
    // Tag and a first reference in one word: hash 0xABCD1234 gives 0xABCD0001.
    node->info = (hash & 0xFFFF0000u) | 1u;
    node->next = head;
    // The back link names the bucket slot itself for a first node, so detach needs no special case
    // for the head of a chain.
    node->pprev = &head;
    if (head != nullptr) head->pprev = &node->next;
    head = node;
    // Bytes rounded up to whole 8-byte units, as in detach, so that linking and unlinking a zone
    // cancel out: 13 words count as 56 bytes.
    const uint64_t bytes = (blockWords(node->encoded) + 1) / 2 * 8;
    if (t.locks) {
        unsettle(1, static_cast<int64_t>(bytes));
        // The shared counts, and with them the test for growth, are touched only once this storage
        // has 64 zones pending.
        if (unsettledCount.load(std::memory_order_relaxed) < settleEvery) return node->encoded;
        settleCounts();
        // The stripe's mask: the table's changes while others store.
        const uint32_t mask = t.locks[hash & (Table::stripes - 1)].mask;
        // Only notes that growth is due. The caller still holds a stripe, and grow locks every
        // stripe in turn, so growing here would wait for itself.
        if (mask < maxMask && t.count.load(std::memory_order_relaxed) > (mask >> t.growthShift)) growthDue = true;
        return node->encoded;
    }
    const uint64_t count = t.count.fetch_add(1, std::memory_order_relaxed) + 1;
    t.blockBytes.fetch_add(bytes, std::memory_order_relaxed);
    // With growth shift 0 the first doubling comes at the 65,536th zone, with shift 1 at the
    // 32,768th. The reference to the bucket must not be used after this, as the array may be
    // replaced.
    if (t.growthAllowed && count > (t.mask >> t.growthShift)) {
        grow();
    }
    return node->encoded;
}

void AbstractZoneStorage::grow()
{
    Table& t = *table;
    // Cleared first: if another thread is already growing the table, this one drops the matter,
    // and a later link sets the flag again if need be.
    growthDue = false;
    if (!t.locks) {
        hash_buckets_double_linked(t.buckets, t.mask, InfoOf{}, BucketArrays{});
        t.growthAllowed = t.mask < maxMask;
        return;
    }
    // One grower at a time; the acquire pairs with the release at the end, so the next grower sees
    // the mask and array the last one left.
    if (t.growing.exchange(true, std::memory_order_acquire)) return;
    // The table's mask and buckets change only here, under the flag.
    const uint64_t n = uint64_t{t.mask} + 1;
    const uint64_t count = t.count.load(std::memory_order_relaxed);
    // For example, with 80,000 zones a growth also sweeps when more than 10,000 of them are
    // unreferenced.
    const bool sweeping = Table::sweepDivisor * t.dead.load(std::memory_order_relaxed) > count;
    Node** fresh = nullptr;
    // Tested again under the flag, since another thread may have doubled the table after link
    // found it full.
    if (n - 1 < maxMask && count > ((n - 1) >> t.growthShift)) {
        try {
            fresh = BucketArrays{}.allocate<Node>(2 * n);
            std::fill_n(fresh, 2 * n, nullptr);
        } catch (const std::bad_alloc&) {
            // Longer chains, same answers: a later link tries again.
        }
    }
    // Stripe by stripe: the others store on meanwhile, each stripe's
    // chains in the array its stripe names (a bucket keeps its stripe).
    Node* swept = nullptr;
    for (uint32_t i = 0; i < Table::stripes; ++i) {
        Table::Stripe& stripe = t.locks[i];
        stripe.lock.lock();
        // Done before the chains move, so that dead nodes are not carried into the new array.
        if (sweeping) unlinkDead(i, swept);
        if (fresh != nullptr) {
            // The buckets of stripe i are i, i + 256, i + 512 and so on; their chains may be
            // touched only while that stripe is held.
            for (uint64_t b = i; b < n; b += Table::stripes) {
                for (Node* node = t.buckets[b]; node != nullptr;) {
                    Node* following = node->next;
                    // Doubling sends bucket b to b or b + n, by the hash bit worth n. As n runs
                    // from 2^16 to 2^25, that bit lies in the tag kept in the info word, clear of
                    // the reference count. With n = 65,536, b = 5 and info 0xABCD0001 the bit is
                    // set, and the node goes to bucket 65,541.
                    Node*& head = fresh[b + (infoOf(node) & n)];
                    node->next = head;
                    // The old back link pointed into the old array or at a node that has moved, so
                    // it is set anew for each node.
                    node->pprev = &head;
                    if (head != nullptr) head->pprev = &node->next;
                    head = node;
                    node = following;
                }
            }
            // Array and mask change together under the stripe's lock, because bucketOf combines
            // the two.
            stripe.buckets = fresh;
            stripe.mask = static_cast<uint32_t>(2 * n - 1);
        }
        stripe.lock.unlock();
    }
    if (fresh != nullptr) {
        // Every stripe names the new array: no thread reads the old one.
        // Atomic: prefetchBucket reads them without a lock.
        BucketArrays{}.release(t.buckets, n);
        std::atomic_ref<Node**>(t.buckets).store(fresh, std::memory_order_relaxed);
        std::atomic_ref<uint32_t>(t.mask).store(static_cast<uint32_t>(2 * n - 1), std::memory_order_relaxed);
        t.growthAllowed = t.mask < maxMask;
    }
    // After the last stripe is released, so storing threads do not wait on the stripes while
    // blocks are freed one by one.
    freeSwept(swept);
    settleCounts();
    t.growing.store(false, std::memory_order_release);
}

void AbstractZoneStorage::sweep()
{
    // Stripe by stripe: the other threads store on meanwhile (a sweep
    // under every stripe held them all up, for 10 ms and more a sweep in a
    // table of a million zones). One sweep at a time.
    Table& t = *table;
    // Leaving without work loses nothing: unreferenced zones stay linked and counted for a later
    // sweep.
    if (t.sweeping.exchange(true, std::memory_order_acquire)) return;
    Node* swept = nullptr;
    for (uint32_t i = 0; i < Table::stripes; ++i) {
        t.locks[i].lock.lock();
        unlinkDead(i, swept);
        t.locks[i].lock.unlock();
    }
    freeSwept(swept);
    settleCounts();
    t.sweeping.store(false, std::memory_order_release);
}

// Works on the array and mask the stripe itself names, so it is right both before and after a
// growth has moved this stripe, even when a sweep and a growth overlap.
void AbstractZoneStorage::unlinkDead(uint32_t stripe, Node*& swept)
{
    Table& t = *table;
    // The stripe's buckets keep it whatever the mask (see Table::stripes).
    const Table::Stripe& s = t.locks[stripe];
    for (uint64_t b = stripe; b <= s.mask; b += Table::stripes) {
        for (Node* n = s.buckets[b]; n != nullptr;) {
            Node* following = n->next;
            // A count that is 0 stays 0: whoever stores the zone again waits for the stripe.
            if ((std::atomic_ref<uint32_t>(n->info).load(std::memory_order_acquire) & 0xFFFF) == 0) {
                // The zone was added to this count when its last reference went; it leaves the
                // count along with the table.
                t.dead.fetch_sub(1, std::memory_order_relaxed);
                // Must come before the next link is reused for the swept list, since detach joins
                // the neighbours through it.
                detach(n);
                n->next = swept;
                swept = n;
            }
            n = following;
        }
    }
}

// Expects nodes that are already unlinked and reads their sizes from their own blocks. With an
// empty list the epoch stays as it is, so the decode caches keep their matrices. The allocator
// lock is held until the epoch has moved on, so whoever takes one of these blocks from the
// allocator afterwards finds the new epoch.
void AbstractZoneStorage::freeSwept(Node* swept)
{
    if (swept == nullptr) return;
    Table& t = *table;
    std::lock_guard<std::mutex> guard(t.allocatorLock);
    for (Node* n = swept; n != nullptr;) {
        Node* following = n->next;
        t.allocator->deallocate(reinterpret_cast<uint32_t*>(n), blockWords(n->encoded));
        n = following;
    }
    // Blocks may now come back for other zones: every decode cache forgets.
    t.epoch.fetch_add(1, std::memory_order_release);
}

// In a shared table the caller holds the node's stripe, as this rewrites the neighbours' links.
// The node's own links are left as they were.
void AbstractZoneStorage::detach(Node* node)
{
    Table& t = *table;
    *node->pprev = node->next;
    if (node->next != nullptr) node->next->pprev = node->pprev;
    const uint64_t bytes = (blockWords(node->encoded) + 1) / 2 * 8;
    if (t.locks) {
        // Settled once the sweep is done.
        unsettle(-1, -static_cast<int64_t>(bytes));
        return;
    }
    t.count.fetch_sub(1, std::memory_order_relaxed);
    t.blockBytes.fetch_sub(bytes, std::memory_order_relaxed);
}

// Takes neither a stripe nor the allocator lock, so it is for a table without locks; shared tables
// go through unlinkDead and freeSwept instead.
void AbstractZoneStorage::unlink(Node* node)
{
    detach(node);
    table->allocator->deallocate(reinterpret_cast<uint32_t*>(node), blockWords(node->encoded));
}

// ------------------------------------------------------------ copy storage

/// Holds the stripe of a hash in a shared table while a store looks up and
/// links; grows the table once the stripe is released when linking made it due.
class DBMStorage::StripeGuard {
public:
    StripeGuard(DBMStorage& storage, uint32_t hash) : storage(storage)
    {
        if (storage.table->locks) {
            // The low 8 bits of the hash pick the stripe, the same bits that bucketOf uses.
            held = &storage.table->locks[hash & (Table::stripes - 1)].lock;
            held->lock();
        }
    }
    ~StripeGuard()
    {
        if (held == nullptr) return;
        // Unlocked before growing, because grow takes this stripe too.
        held->unlock();
        if (storage.growthDue) storage.grow();
    }
    StripeGuard(const StripeGuard&) = delete;
    StripeGuard& operator=(const StripeGuard&) = delete;

private:
    DBMStorage& storage;
    WordLock* held = nullptr;
};

DBMStorage::DBMStorage(std::shared_ptr<base::DataAllocator> allocator, uint8_t growthShift, bool allow16)
    : AbstractZoneStorage(std::move(allocator), growthShift), allow16(allow16), scratch(13 * 13, 0)
{
}

DBMStorage::DBMStorage(std::shared_ptr<Table> shared, bool allow16)
    : AbstractZoneStorage(std::move(shared)), allow16(allow16), scratch(13 * 13, 0)
{
}

// Needed in a shared table only: without locks there are no sweeps, and release drops the single
// entry of the zone it frees.
void DBMStorage::syncCache() const
{
    if (!table->locks) return;
    const uint32_t now = table->epoch.load(std::memory_order_acquire);
    if (now == seenEpoch) return;
    for (CacheEntry& e : cache) e.key = nullptr;
    seenEpoch = now;
}

// The pointer leads into the cache slot, so it holds only until putCache fills that slot for
// another handle with the same remainder modulo 1021.
const raw_bound_t* DBMStorage::cached(ZoneHandle handle) const
{
    syncCache();
    const CacheEntry& e = cache[reinterpret_cast<uintptr_t>(handle) % cacheSlots];
    return e.key == handle ? e.matrix.data() : nullptr;
}

void DBMStorage::putCache(ZoneHandle handle, const raw_bound_t* matrix, uint32_t dim)
{
    syncCache();
    CacheEntry& e = cache[reinterpret_cast<uintptr_t>(handle) % cacheSlots];
    // A linked zone's words do not change, so an entry under the same handle already holds this
    // matrix.
    if (e.key == handle) return;
    if (e.dim != dim) {
        e.matrix.assign(size_t{dim} * dim, 0);
        e.dim = dim;
    }
    std::memcpy(e.matrix.data(), matrix, size_t{dim} * dim * sizeof(raw_bound_t));
    e.key = handle;
}

// Must run before the block is given back: the next zone may get the same address, and the slot
// would then answer with the old matrix.
void DBMStorage::dropCache(ZoneHandle handle)
{
    CacheEntry& e = cache[reinterpret_cast<uintptr_t>(handle) % cacheSlots];
    if (e.key == handle) e.key = nullptr;
}

// One buffer per storage: each call hands out the same memory, and a larger dimension may move it.
// Dimension 14 makes room for 16 x 16 bounds, so 15 and 16 need no further allocation.
raw_bound_t* DBMStorage::scratchFor(uint32_t dim)
{
    if (dim > scratchCapacity) {
        scratchCapacity = dim + 2;
        scratch.assign(size_t{scratchCapacity} * scratchCapacity, 0);
    }
    return scratch.data();
}

// A null handle stands for the zone of dimension 1, for which store makes no block.
uint32_t DBMStorage::dimension(ZoneHandle handle) { return handle == nullptr ? 1 : dbm::mingraph_dimension(handle); }

// The handle must not be null. A mismatch stops here, before any code walks one matrix by the
// other's dimension.
uint32_t DBMStorage::checkedDimension(const dbm::dbm_t& zone, ZoneHandle handle, const char* mismatch) const
{
    const uint32_t dim = dbm::mingraph_dimension(handle);
    if (dim != zone.getDimension() || dim < 2) {
        throwBug(mismatch);
    }
    return dim;
}

// The mask covers at least bits 0-15 and the tag is bits 16-31, so zones are compared only when
// the whole 32-bit hash agrees. In a shared table the caller holds the stripe.
template <typename Equal>
AbstractZoneStorage::Node* DBMStorage::find(uint32_t hash, Equal equal) const
{
    const uint32_t tag = hash & 0xFFFF0000u;
    for (Node* n = bucketOf(hash); n != nullptr; n = n->next) {
        if ((infoOf(n) & 0xFFFF0000u) == tag && equal(n->encoded)) return n;
    }
    return nullptr;
}

ZoneHandle DBMStorage::found(Node* node, const dbm::dbm_t& zone)
{
    if (table->locks) {
        // Under the stripe, so no sweep runs; releases may run meanwhile.
        std::atomic_ref<uint32_t> info(node->info);
        const uint32_t references = info.load(std::memory_order_relaxed) & 0xFFFF;
        // Going from 0 to 1 takes back a zone that was waiting for a sweep, so it is no longer
        // counted as dead. At 0xFFFF the count stops, as one more would carry into the tag; such a
        // zone is kept as long as the table.
        if (references != saturated && (info.fetch_add(1, std::memory_order_relaxed) & 0xFFFF) == 0)
            table->dead.fetch_sub(1, std::memory_order_relaxed);
    } else if ((node->info & 0xFFFF) != saturated) {
        ++node->info;
    }
    putCache(node->encoded, zone(), zone.getDimension());
    return node->encoded;
}

ZoneHandle DBMStorage::added(uint32_t* block, uint32_t hash, const dbm::dbm_t& zone, const ZoneSummary* summary)
{
    // A summary from the caller spares computing it here; it must be that of this same zone, since
    // it is stored in the node and later answers mayInclude and mayLieIn.
    ZoneHandle handle = link(block, hash, summary != nullptr ? *summary : ZoneSummary::of(zone(), zone.getDimension()));
    putCache(handle, zone(), zone.getDimension());
    return handle;
}

// Equal zones must come with equal hashes, or they are stored twice. The null handle returned for
// dimension 1 is a valid result, while a zone without a matrix throws.
ZoneHandle DBMStorage::storeWith(const dbm::dbm_t& zone, uint32_t hash, const ZoneSummary* summary)
{
    const uint32_t dim = zone.getDimension();
    if (dim == 1) return nullptr;
    const raw_bound_t* m = zone();
    if (m == nullptr) throwBug("Cannot store an empty zone");
    // Held from the search to the link, so that two threads storing the same zone cannot both miss
    // it and add it twice.
    StripeGuard guard(*this, hash);
    if (Node* n = find(hash, [&](ZoneHandle e) { return dbm::mingraph_equal(m, dim, e); })) return found(n, zone);
    // The encoder leaves nine words free at the front of the block; link fills them in afterwards.
    uint32_t* block = dbm::mingraph_encode(m, dim, false, allow16, headerWords, allocatorContext(), allocatorFunction());
    return added(block, hash, zone, summary);
}

ZoneHandle MinDBMStorage::storeWith(const dbm::dbm_t& zone, uint32_t hash, const ZoneSummary* summary)
{
    const uint32_t dim = zone.getDimension();
    if (dim == 1) return nullptr;
    const raw_bound_t* m = zone();
    if (m == nullptr) throwBug("Cannot store an empty zone");
    // Most stores of a long search meet a zone already stored. The minimal
    // graph is needed only to encode a new zone: a stored zone that is not
    // decoded in the cache is unpacked to compare with, which costs less than
    // the analysis (and found caches that matrix anyway).
    StripeGuard guard(*this, hash);
    // The comparison below reads cache slots directly, without cached(), so stale entries have to
    // be cleared before it starts.
    syncCache();
    if (Node* node = find(hash, [&](ZoneHandle e) {
            const CacheEntry& c = cache[reinterpret_cast<uintptr_t>(e) % cacheSlots];
            // Two full matrices compare bound by bound; otherwise the stored zone is unpacked into
            // the scratch buffer, and the cache slot is left alone until a match is found.
            if (c.key == e && c.dim == dim) return std::equal(m, m + size_t{dim} * dim, c.matrix.data());
            return dbm::mingraph_equal_full(m, dim, e, scratchFor(dim));
        })) {
        return found(node, zone);
    }
    size_t n = 0;
    const uint32_t* graph = zone.getMinGraph(n);
    // The encoder works from this copy rather than from the words the zone returned; the vector
    // keeps its memory from one store to the next.
    bits.assign(graph, graph + dbm::dbm_min_graph_words(dim));
    uint32_t* block = dbm::mingraph_encode_analysed(m, dim, bits.data(), n, allow16, headerWords, allocatorContext(),
                                                    allocatorFunction());
    return added(block, hash, zone, summary);
}

// Always leaves the caller with its own copy of the matrix, as the cache slot or scratch buffer it
// comes from may be overwritten by the next call.
uint32_t DBMStorage::load(dbm::dbm_t& zone, ZoneHandle handle)
{
    if (handle == nullptr) {
        zone.copyFrom(&LE_ZERO, 1);
        return 1;
    }
    const uint32_t dim = dbm::mingraph_dimension(handle);
    if (const raw_bound_t* m = cached(handle)) {
        zone.copyFrom(m, dim);
        return dim;
    }
    raw_bound_t* s = scratchFor(dim);
    // The decoder returns the dimension it found, which is checked before the matrix is cached or
    // copied.
    if (dbm::mingraph_decode(s, handle) != dim) throwBug("Corrupt stored zone");
    putCache(handle, s, dim);
    zone.copyFrom(s, dim);
    return dim;
}

// Gives up one reference. In an unshared table the last one frees the block at once, so the handle
// must not be used afterwards. In a shared table the call may start a sweep, so the caller must
// hold no stripe.
void DBMStorage::release(ZoneHandle handle)
{
    if (handle == nullptr) return;
    Node* node = nodeOf(handle);
    if (table->locks) {
        // Stays linked until a sweep (see the header).
        std::atomic_ref<uint32_t> info(node->info);
        const uint32_t references = info.load(std::memory_order_relaxed) & 0xFFFF;
        // A saturated count no longer tells how many references exist, so it is never lowered.
        if (references == saturated) return;
        if (references == 0) throwBug("Release of a zone that is not stored");
        // Release: what this thread read of the zone comes before a sweep
        // that sees the count at 0 and gives the block to another zone.
        if ((info.fetch_sub(1, std::memory_order_release) & 0xFFFF) == 1) {
            const uint64_t dead = table->dead.fetch_add(1, std::memory_order_relaxed) + 1;
            // Both limits must be passed: with 100,000 zones the sweep starts at 12,501
            // unreferenced ones, and in a small table not before 4,096.
            if (dead >= Table::minimumSweep && Table::sweepDivisor * dead > table->count.load(std::memory_order_relaxed))
                sweep();
        }
        return;
    }
    const uint32_t references = node->info & 0xFFFF;
    if (references == saturated) return;
    if (references == 0) throwBug("Release of a zone that is not stored");
    --node->info;
    if (references == 1) {
        dropCache(handle);
        unlink(node);
    }
}

dbm::relation_t DBMStorage::relationTo(const raw_bound_t* matrix, uint32_t dim, ZoneHandle handle,
                                       const dbm::dbm_t* analysable)
{
    if (const raw_bound_t* m = cached(handle)) return static_cast<dbm::relation_t>(dbm::dbm_relation(matrix, m, dim));
    raw_bound_t* s = scratchFor(dim);
    // Used as a mark: the first diagonal bound of a full decode is <= 0, raw value 1, so a 0 still
    // here afterwards means the comparison ended without a whole matrix to cache.
    s[0] = 0;
    // Captures nothing, so it can be passed as a plain function pointer; the zone travels as the
    // untyped context, and its const is restored inside. The minimal graph is computed only if the
    // comparison asks for it.
    const auto graphOf = [](void* zone) {
        size_t count = 0;
        return static_cast<const dbm::dbm_t*>(zone)->getMinGraph(count);
    };
    const int r = analysable == nullptr ? dbm::mingraph_relation(matrix, dim, handle, s)
                                        : dbm::mingraph_relation_analysed(matrix, dim, handle, s, graphOf,
                                                                          const_cast<dbm::dbm_t*>(analysable));
    if (s[0] == LE_ZERO) putCache(handle, s, dim);
    return static_cast<dbm::relation_t>(r);
}

dbm::relation_t DBMStorage::relationOf(const dbm::dbm_t& zone, ZoneHandle handle, bool analyse)
{
    if (handle == nullptr) return dbm::dbm_EQUAL;
    const uint32_t dim = checkedDimension(zone, handle, "Cannot compare a zone with a stored zone of another dimension");
    if (zone() == nullptr) throwBug("Cannot compare an empty zone");
    return relationTo(zone(), dim, handle, analyse ? &zone : nullptr);
}

dbm::relation_t DBMStorage::relation(const raw_bound_t* matrix, uint32_t dim, ZoneHandle handle)
{
    const uint32_t stored = handle == nullptr ? 1 : dbm::mingraph_dimension(handle);
    // Checked before the null handle is answered, so EQUAL comes back for a null handle only when
    // the matrix has dimension 1 as well.
    if (dim != stored) throwBug("Cannot compare a zone with a stored zone of another dimension");
    if (handle == nullptr) return dbm::dbm_EQUAL;
    if (matrix == nullptr) throwBug("Cannot compare an empty zone");
    return relationTo(matrix, dim, handle);
}

// Asks only whether the zone lies within the stored one, so both EQUAL and SUBSET count as yes.
// Without a cached matrix it works on the encoded form with no scratch buffer, and caches nothing.
bool DBMStorage::includes(ZoneHandle handle, const dbm::dbm_t& zone)
{
    if (handle == nullptr) return true;
    const uint32_t dim = checkedDimension(zone, handle, "Cannot compare a zone with a stored zone of another dimension");
    if (zone() == nullptr) throwBug("Cannot compare an empty zone");
    if (const raw_bound_t* m = cached(handle)) return dbm::dbm_is_subset_eq(zone(), m, dim);
    return dbm::mingraph_relation_subset(zone(), dim, handle, nullptr) != dbm::dbm_DIFFERENT;
}

dbm::relation_t DBMStorage::relation(ZoneHandle a, ZoneHandle b)
{
    if (a == nullptr) return b == nullptr ? dbm::dbm_EQUAL : dbm::dbm_SUBSET;
    if (b == nullptr) return dbm::dbm_SUPERSET;
    const uint32_t dim = dbm::mingraph_dimension(a);
    if (dim != dbm::mingraph_dimension(b)) throwBug("Stored zones of different dimensions");
    const raw_bound_t* ma = cached(a);
    const raw_bound_t* mb = cached(b);
    if (ma != nullptr && mb != nullptr) return static_cast<dbm::relation_t>(dbm::dbm_relation(ma, mb, dim));
    // This matrix lies in a cache slot that b may share; relationTo caches b only after it has
    // compared, so the matrix is still whole when it is read.
    if (ma != nullptr) return relationTo(ma, dim, b);
    if (mb != nullptr) {
        // The answer tells how b relates to a, so it is turned round: if b is a SUPERSET of a,
        // then a is a SUBSET of b. The other results read the same both ways.
        const dbm::relation_t r = relationTo(mb, dim, a);
        return r == dbm::dbm_SUPERSET ? dbm::dbm_SUBSET : r == dbm::dbm_SUBSET ? dbm::dbm_SUPERSET : r;
    }
    // There is only one scratch buffer, so the first matrix needs memory of its own. The
    // comparison uses these two copies, not the cache, where both handles may fall into one slot.
    std::vector<raw_bound_t> first(size_t{dim} * dim);
    dbm::mingraph_decode(first.data(), a);
    raw_bound_t* second = scratchFor(dim);
    dbm::mingraph_decode(second, b);
    putCache(a, first.data(), dim);
    putCache(b, second, dim);
    return static_cast<dbm::relation_t>(dbm::dbm_relation(first.data(), second, dim));
}

// The result is written into the zone, and the stored one stays unchanged. An empty zone simply
// becomes the stored one; a null handle leaves the zone as it is.
void DBMStorage::convexUnion(dbm::dbm_t& zone, ZoneHandle handle)
{
    if (handle == nullptr) return;
    if (zone.isEmpty()) {
        load(zone, handle);
        return;
    }
    const uint32_t dim = checkedDimension(zone, handle, "Cannot widen a zone by a stored zone of another dimension");
    raw_bound_t* m = zone.getCopy();
    if (const raw_bound_t* c = cached(handle)) {
        dbm::dbm_convex_union(m, c, dim);
    } else {
        dbm::mingraph_convex_union(m, dim, handle, scratchFor(dim));
    }
}

// ---------------------------------------------------------------- factory

std::shared_ptr<ZoneStorage> makeZoneStorage(std::shared_ptr<base::DataAllocator> allocator, uint8_t growthShift,
                                             ZoneStorageKind kind)
{
    // The last argument allows the 16-bit encoding. The default case serves copy16 and any value
    // not listed.
    switch (kind) {
    case ZoneStorageKind::copy: return std::make_shared<DBMStorage>(std::move(allocator), growthShift, false);
    case ZoneStorageKind::minimalGraph:
        return std::make_shared<MinDBMStorage>(std::move(allocator), growthShift, false);
    case ZoneStorageKind::minimalGraph16:
        return std::make_shared<MinDBMStorage>(std::move(allocator), growthShift, true);
    default: return std::make_shared<DBMStorage>(std::move(allocator), growthShift, true);
    }
}

// Keeps the kind beside the table, so that storages made over it choose the same encoding; a
// search in a chain then meets blocks written the same way.
class SharedZoneTable {
public:
    std::shared_ptr<AbstractZoneStorage::Table> table;
    ZoneStorageKind kind;
};

std::shared_ptr<SharedZoneTable> makeSharedZoneTable(ZoneStorageKind kind)
{
    // Growth shift 0 doubles the table once it holds more zones than its mask, and true creates
    // the stripe locks. The allocator is made here for this table.
    return std::make_shared<SharedZoneTable>(SharedZoneTable{
        std::make_shared<AbstractZoneStorage::Table>(std::make_shared<base::DataAllocator>(), 0, true), kind});
}

// Each call gives a storage with its own decode cache and scratch buffer, meant for one thread. It
// shares ownership of the table, which therefore outlives the SharedZoneTable if need be.
std::shared_ptr<ZoneStorage> makeZoneStorage(const std::shared_ptr<SharedZoneTable>& shared)
{
    switch (shared->kind) {
    case ZoneStorageKind::copy: return std::make_shared<DBMStorage>(shared->table, false);
    case ZoneStorageKind::minimalGraph: return std::make_shared<MinDBMStorage>(shared->table, false);
    case ZoneStorageKind::minimalGraph16: return std::make_shared<MinDBMStorage>(shared->table, true);
    default: return std::make_shared<DBMStorage>(shared->table, true);
    }
}

// Returns string literals, so the caller owns nothing and may keep the pointer.
const char* zoneStorageName(ZoneStorageKind kind)
{
    switch (kind) {
    case ZoneStorageKind::copy: return "DBM copy without diagonal";
    case ZoneStorageKind::copy16: return "DBM copy on int16 without diagonal";
    case ZoneStorageKind::minimalGraph: return "DBM minimal graph reduction";
    case ZoneStorageKind::minimalGraph16: return "DBM minimal graph reduction on int16";
    default: return "Unsupported ZoneStorage chosen";
    }
}

}  // namespace storage
