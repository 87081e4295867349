#include "storage/shared_state_table.h"

// The library's inline form under its own names (XXH_INLINE_ prefix): keys
// are a few words, hashed at every put and take.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "runtime/errors.h"
#include "storage/word_lock.h"
#include "storage/zone_hash.h"
#include "storage/zone_summary.h"

namespace storage {

namespace {

/// Stored zones of one discrete part compared without summaries first.
constexpr uint32_t shortRun = 4;

/// The hash of a key of `words` words: XXH3 folded to 32 bits.
uint32_t keyHash(const int32_t* key, uint32_t words)
{
    const uint64_t h = XXH3_64bits(key, sizeof(int32_t) * words);
    return static_cast<uint32_t>(h ^ (h >> 32));
}

/// A record's word: its chain link and flags. Takers clear the queued flag
/// without the bucket's lock, so every access to a word is atomic.
std::atomic_ref<uint32_t> wordOf(uint32_t& word) { return std::atomic_ref<uint32_t>(word); }

/// Records of about a MiB a block: the exponent of their count.
uint32_t blockBitsFor(uint32_t recordUnits)
{
    uint32_t bits = 18;
    for (uint32_t u = 1; u < recordUnits && bits > 6; u <<= 1) --bits;
    return bits;
}

}  // namespace

void SharedStateTable::Free::operator()(void* p) const
{
#if defined(__linux__)
    if (mapped != nullptr) {
        munmap(mapped, bytes);
        return;
    }
#endif
    std::free(p);
}

SharedStateTable::SharedStateTable(std::shared_ptr<SharedZoneTable> zones, uint32_t keyWords, TraceReferences traces)
    : words(keyWords == 0 ? 1 : keyWords),
      traceWords(traces == TraceReferences::kept ? 2 : 0),
      recordUnits(static_cast<uint32_t>(sizeof(Record) / sizeof(int32_t)) + traceWords + words),
      blockBits(blockBitsFor(recordUnits)),
      blockRecords(uint32_t{1} << blockBits),
      maxBlocks(uint32_t{1} << (indexBits - blockBits)),
      shared(std::move(zones)),
      blocks(new std::atomic<int32_t*>[maxBlocks]())
{
    static_assert(sizeof(Record) % sizeof(int32_t) == 0 && alignof(Record) == alignof(int32_t));
    reader = makeZoneStorage(shared);
    // Zero words are empty buckets, so lazily zeroed pages serve. Each put
    // and take lands on a bucket at random: in huge pages, where the system
    // gives them, the bucket's address costs no walk of the page tables.
    const size_t bytes = bucketCount * sizeof(std::atomic<Index>);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr size_t hugePage = size_t{1} << 21;
    void* mapped = mmap(nullptr, bytes + hugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped != MAP_FAILED) {
        const uintptr_t aligned = (reinterpret_cast<uintptr_t>(mapped) + hugePage - 1) & ~uintptr_t{hugePage - 1};
        madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
        buckets = std::unique_ptr<std::atomic<Index>[], Free>(reinterpret_cast<std::atomic<Index>*>(aligned),
                                                              Free{mapped, bytes + hugePage});
        return;
    }
#endif
    void* made = std::calloc(bucketCount, sizeof(std::atomic<Index>));
    if (made == nullptr) throw std::bad_alloc();
    buckets.reset(static_cast<std::atomic<Index>*>(made));
}

SharedStateTable::~SharedStateTable()
{
#if defined(__linux__)
    for (const Region& r : regions) munmap(r.mapped, r.bytes);
#else
    for (uint32_t b = 1; b < blocksMade; ++b) delete[] blocks[b].load();
#endif
}

std::shared_ptr<ZoneStorage> SharedStateTable::zoneStorage() const { return makeZoneStorage(shared); }

uint32_t SharedStateTable::newBlock()
{
    std::lock_guard<std::mutex> guard(blocksLock);
    if (blocksMade == maxBlocks) throw std::bad_alloc();
    const size_t blockBytes = sizeof(int32_t) * blockRecords * recordUnits;
#if defined(__linux__)
    // Blocks are cut in turn from regions of several MiB, whichever thread
    // asks. Past the first region the regions lie in huge pages where the
    // system gives them: a page fault and table entry for each 4 KiB of
    // records cost the workers more than writing the records. Neighbouring
    // blocks go to different threads, so a huge page is soon filled
    // whichever thread touched it first; small searches keep small pages.
    if (regionLeft == 0) {
        constexpr size_t hugePage = size_t{1} << 21;
        const size_t count = std::max<size_t>(1, regionBytes / blockBytes);
        const size_t bytes = count * blockBytes + hugePage;
        void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) throw std::bad_alloc();
        regions.push_back(Region{mapped, bytes});
        const uintptr_t aligned = (reinterpret_cast<uintptr_t>(mapped) + hugePage - 1) & ~uintptr_t{hugePage - 1};
#if defined(MADV_HUGEPAGE)
        if (regions.size() > 1) madvise(reinterpret_cast<void*>(aligned), count * blockBytes, MADV_HUGEPAGE);
#endif
        regionNext = reinterpret_cast<int32_t*>(aligned);
        regionLeft = count;
    }
    blocks[blocksMade].store(regionNext, std::memory_order_relaxed);
    regionNext += blockBytes / sizeof(int32_t);
    --regionLeft;
#else
    // Not zeroed: every record is written before it is read.
    blocks[blocksMade].store(new int32_t[blockBytes / sizeof(int32_t)], std::memory_order_relaxed);
#endif
    return blocksMade++;
}

void SharedStateTable::lock(std::atomic<Index>& bucket) const
{
    // A holder gives the bucket back within a few hundred cycles unless it
    // stores a new zone or the system preempted it: then the waiter sleeps
    // (yielding in a loop cost a system call each turn, tens of thousands
    // a second at Fischer N = 12 on 8 threads).
    for (uint32_t spins = 0; spins < 100; ++spins) {
        if (tryLock(bucket)) return;
        spinPause();
    }
    for (;;) {
        Index head = bucket.load(std::memory_order_relaxed);
        if ((head & lockBit) == 0) {
            // Taken with the sleepers' mark: others may still sleep on it.
            if (bucket.compare_exchange_weak(head, head | lockBit | sleepersBit, std::memory_order_acquire,
                                             std::memory_order_relaxed))
                return;
            continue;
        }
        if ((head & sleepersBit) == 0 &&
            !bucket.compare_exchange_weak(head, head | sleepersBit, std::memory_order_relaxed,
                                          std::memory_order_relaxed))
            continue;
        sleepOnWord(bucket, head | sleepersBit);
    }
}

void SharedStateTable::unlock(std::atomic<Index>& bucket, Index first) const
{
    if ((bucket.exchange(first, std::memory_order_release) & sleepersBit) != 0) wakeOneOnWord(bucket);
}

// ------------------------------------------------------------------ access

SharedStateTable::Access::Access(SharedStateTable& table) : table(table), zones(makeZoneStorage(table.shared)) {}

SharedStateTable::Index SharedStateTable::Access::newRecord()
{
    if (freeRecords == 0 && spill != 0) {
        freeRecords = spill;
        freeCount = spillCount;
        spill = 0;
        spillCount = 0;
    }
    if (freeRecords == 0 && table.pooled.load(std::memory_order_relaxed) != 0) {
        std::lock_guard<std::mutex> guard(table.poolLock);
        if (!table.pool.empty()) {
            freeRecords = table.pool.back();
            freeCount = freeRun;
            table.pool.pop_back();
            table.pooled.store(static_cast<uint32_t>(table.pool.size()), std::memory_order_relaxed);
        }
    }
    if (freeRecords != 0) {
        const Index i = freeRecords;
        freeRecords = table.at(i)->word & indexMask;
        --freeCount;
        // The next one is read and written at the next new record: fetched meanwhile.
        if (freeRecords != 0) prefetchToWrite(table.at(freeRecords));
        return i;
    }
    if (block == 0 || used == table.blockRecords) {
        block = table.newBlock();
        used = 0;
    }
    return (block << table.blockBits) | used++;
}

void SharedStateTable::Access::freeRecord(Index index)
{
    Record* r = table.at(index);
    if (freeCount < freeRun) {
        r->word = freeRecords;
        freeRecords = index;
        ++freeCount;
        return;
    }
    r->word = spill;
    spill = index;
    if (++spillCount < freeRun) return;
    // A whole run: records this thread frees faster than it stores serve the others.
    std::lock_guard<std::mutex> guard(table.poolLock);
    table.pool.push_back(spill);
    table.pooled.store(static_cast<uint32_t>(table.pool.size()), std::memory_order_relaxed);
    spill = 0;
    spillCount = 0;
}

uint32_t SharedStateTable::Access::prepare(const int32_t* key) const
{
    const uint32_t hash = keyHash(key, table.words);
    prefetchToWrite(&table.bucketOf(hash));
    return hash;
}

void SharedStateTable::Access::prefetchChain(uint32_t hash) const
{
    if (const Index i = table.bucketOf(hash).load(std::memory_order_relaxed) & indexMask; i != 0)
        __builtin_prefetch(table.at(i));
}

void SharedStateTable::Access::prefetchRecord(Index index) const
{
    // take changes its word: fetched to be read, it came twice.
    prefetchToWrite(table.at(index));
}

void SharedStateTable::Access::prefetchBucket(Index index)
{
    // Its zone is decoded once taken, and was mostly stored by another
    // thread: not in this one's cache. Only a record taken to be forgotten
    // needs its bucket. Its zone, mark and key stay as they are while it is
    // queued: no lock needed to read them.
    const Record* r = table.at(index);
    if (const ZoneHandle h = zones->handleAt(r->zone); h != nullptr) {
        __builtin_prefetch(h);
        __builtin_prefetch(h + 16);
    }
    if ((wordOf(const_cast<Record*>(r)->word).load(std::memory_order_relaxed) & markFlag) != 0) return;
    hintedHash = keyHash(table.keyOf(r), table.words);
    hinted = index;
    prefetchToWrite(&table.bucketOf(hintedHash));
}

uint32_t SharedStateTable::Access::hashOf(Index index) const
{
    if (index == hinted) return hintedHash;
    return keyHash(table.keyOf(table.at(index)), table.words);
}

Placement SharedStateTable::Access::put(const int32_t* key, uint32_t hash, dbm::fed_t& zone, uint16_t worker,
                                        int32_t record, uint8_t mark, uint16_t current, uint16_t next,
                                        std::vector<Index>& added, bool wait)
{
    if (zone.isEmpty()) return Placement::none;
    const size_t keyBytes = sizeof(int32_t) * table.words;
    std::atomic<Index>& bucket = table.bucketOf(hash);
    if (!wait && !table.tryLock(bucket)) return Placement::busy;
    if (wait) table.lock(bucket);
    released.clear();
    Placement placed = Placement::none;
    // The chain's head, the lock bit aside; `first` is its new head when
    // the chain changes, written with the unlock.
    Index first = bucket.load(std::memory_order_relaxed) & indexMask;
    try {
        const uint32_t words = table.words;
        auto samePart = [&](const Record* r) {
            const int32_t* stored = table.keyOf(r);
            for (uint32_t w = 0; w < words; ++w)
                if (stored[w] != key[w]) return false;
            return true;
        };
        // Most zones that arrive are covered: the whole chain is tried for a
        // cover before any stored zone is compared for deletion.
        const bool single = zone.size() == 1;
        uint32_t visited = 0;
        bool summarised = false;
        ZoneSummary summary;
        ++counts.puts;
        bool covered = false;
        for (Index i = first; i != 0 && !covered; i = wordOf(table.at(i)->word).load(std::memory_order_relaxed) & indexMask) {
            const Record* r = table.at(i);
            if (!samePart(r)) continue;
            ++counts.compared;
            const ZoneHandle h = zones->handleAt(r->zone);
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
            covered = zone.isEmpty();
        }
        if (!covered) {
            placed = Placement::next;
            // The first piece's bucket in the zone table is fetched while the
            // chain is swept below.
            const uint32_t firstHash = zoneHash(*zone.begin());
            zones->prefetchBucket(firstHash);
            // Every piece left is stored; a stored zone within one of them goes.
            // A stored zone that cannot lie within the one piece is not
            // unpacked to find out; its summary is in its zone's entry, and
            // the piece's is needed anyway to store it as a new entry.
            if (single && !summarised) {
                summary = ZoneSummary::of(zone.const_dbmt()(), zone.getDimension());
                summarised = true;
            }
            // A link is `first` or a record's word: its flags stay (`first` has none).
            for (Index* link = &first; (wordOf(*link).load(std::memory_order_relaxed) & indexMask) != 0;) {
                const Index i = wordOf(*link).load(std::memory_order_relaxed) & indexMask;
                Record* r = table.at(i);
                bool within = false;
                ZoneHandle h = nullptr;
                if (samePart(r)) {
                    h = zones->handleAt(r->zone);
                    if (!(summarised && !zones->mayLieIn(h, summary)))
                        for (const dbm::dbm_t& piece : zone)
                            if ((zones->relation(piece, h) & dbm::dbm_SUPERSET) != 0) {
                                within = true;
                                break;
                            }
                }
                if (!within) {
                    link = &r->word;
                    continue;
                }
                // The chain's links change under the bucket's lock only; a
                // taker may clear the queued flag of the word meanwhile.
                const Index after = wordOf(r->word).load(std::memory_order_relaxed) & indexMask;
                std::atomic_ref<uint32_t> linked = wordOf(*link);
                for (uint32_t w = linked.load(std::memory_order_relaxed);
                     !linked.compare_exchange_weak(w, (w & ~indexMask) | after, std::memory_order_relaxed);) {
                }
                --count;
                const uint32_t before = wordOf(r->word).fetch_and(~linkedFlag, std::memory_order_acq_rel);
                if ((before & queuedFlag) == 0) {
                    released.push_back(h);
                    freeRecord(i);
                } else if (((before & oddFlag) != 0) == ((current & 1) != 0)) {
                    // Its taker frees it and its zone; the new zone is explored in its place.
                    placed = Placement::current;
                }
            }
            const uint16_t level = placed == Placement::current ? current : next;
            const uint32_t flags =
                linkedFlag | queuedFlag | ((level & 1) != 0 ? oddFlag : 0) | (mark != 0 ? markFlag : 0);
            bool firstPiece = true;
            for (const dbm::dbm_t& piece : zone) {
                const uint32_t h = firstPiece ? firstHash : zoneHash(piece);
                firstPiece = false;
                const uint32_t z =
                    zones->linkOf(summarised ? zones->store(piece, h, summary) : zones->store(piece, h));
                const Index i = newRecord();
                Record* r = table.at(i);
                *r = Record{first | flags, z};
                if (table.traceWords != 0) {
                    table.traceOf(r)[0] = worker;
                    table.traceOf(r)[1] = record;
                }
                std::memcpy(const_cast<int32_t*>(table.keyOf(r)), key, keyBytes);
                first = i;
                ++count;
                added.push_back(i);
            }
        }
    } catch (...) {
        table.unlock(bucket, first);
        throw;
    }
    table.unlock(bucket, first);
    for (ZoneHandle h : released) zones->release(h);
    return placed;
}

bool SharedStateTable::Access::take(Index index, int32_t* key, dbm::dbm_t& zone, uint16_t& worker, int32_t& record,
                                    uint8_t& mark)
{
    Record* r = table.at(index);
    std::atomic_ref<uint32_t> word = wordOf(r->word);
    const uint32_t seen = word.load(std::memory_order_acquire);
    if ((seen & queuedFlag) == 0) throw Bug("A stored state taken twice");
    const ZoneHandle h = zones->handleAt(r->zone);
    if ((seen & markFlag) == 0) return takeForgotten(index, key, zone, worker, record, mark);
    // While the record is queued no other thread frees it or its zone, and
    // its zone and key stay: they are copied out without the bucket's lock.
    // Clearing the queued flag then decides with a put that deletes it:
    // whichever of the two comes second frees it.
    if ((seen & linkedFlag) != 0) {
        zones->load(zone, h);
        std::memcpy(key, table.keyOf(r), sizeof(int32_t) * table.words);
        worker = table.traceWords != 0 ? static_cast<uint16_t>(table.traceOf(r)[0]) : 0;
        record = table.traceWords != 0 ? table.traceOf(r)[1] : -1;
    }
    if ((word.fetch_and(~queuedFlag, std::memory_order_acq_rel) & linkedFlag) == 0) {
        freeRecord(index);
        zones->release(h);
        return false;
    }
    mark = 1;
    return true;
}

bool SharedStateTable::Access::takeForgotten(Index index, int32_t* key, dbm::dbm_t& zone, uint16_t& worker,
                                             int32_t& record, uint8_t& mark)
{
    Record* r = table.at(index);
    // The record's key stays while it is queued: no other thread frees it.
    std::atomic<Index>& bucket = table.bucketOf(hashOf(index));
    hinted = 0;  // the record may be freed and come back with another key
    table.lock(bucket);
    Index first = bucket.load(std::memory_order_relaxed) & indexMask;
    const ZoneHandle h = zones->handleAt(r->zone);
    if ((wordOf(r->word).load(std::memory_order_relaxed) & linkedFlag) == 0) {
        table.unlock(bucket, first);
        freeRecord(index);
        zones->release(h);
        return false;
    }
    try {
        zones->load(zone, h);
    } catch (...) {
        table.unlock(bucket, first);
        throw;
    }
    std::memcpy(key, table.keyOf(r), sizeof(int32_t) * table.words);
    worker = table.traceWords != 0 ? static_cast<uint16_t>(table.traceOf(r)[0]) : 0;
    record = table.traceWords != 0 ? table.traceOf(r)[1] : -1;
    mark = 0;
    // Explored once and forgotten. Under the lock no put changes the chain,
    // but takers may clear queued flags of its words.
    const Index after = wordOf(r->word).load(std::memory_order_relaxed) & indexMask;
    for (Index* link = &first; (wordOf(*link).load(std::memory_order_relaxed) & indexMask) != 0;
         link = &table.at(wordOf(*link).load(std::memory_order_relaxed) & indexMask)->word) {
        if ((wordOf(*link).load(std::memory_order_relaxed) & indexMask) == index) {
            std::atomic_ref<uint32_t> linked = wordOf(*link);
            for (uint32_t w = linked.load(std::memory_order_relaxed);
                 !linked.compare_exchange_weak(w, (w & ~indexMask) | after, std::memory_order_relaxed);) {
            }
            break;
        }
    }
    --count;
    freeRecord(index);
    table.unlock(bucket, first);
    zones->release(h);
    return true;
}

}  // namespace storage
