#include "storage/css.h"

#include <sys/mman.h>

// The library's inline form (XXH_INLINE_ prefix, the same values): the keys'
// parts are short, where a call through the library costs as much as the hash.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <limits>
#include <new>

#include "runtime/errors.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "storage/zone_hash.h"

namespace storage {

const ColorSet anyColor;

namespace {

uint32_t fold(uint64_t h) { return static_cast<uint32_t>(h ^ (h >> 32)); }

uint32_t hashBytes(const void* data, size_t bytes) { return fold(XXH3_64bits_withSeed(data, bytes, 0)); }

/// Bob Jenkins' 96-bit mix; the hash is the final c.
uint32_t mix(uint32_t a, uint32_t b, uint32_t c)
{
    a -= b; a -= c; a ^= c >> 13;
    b -= c; b -= a; b ^= a << 8;
    c -= a; c -= b; c ^= b >> 13;
    a -= b; a -= c; a ^= c >> 12;
    b -= c; b -= a; b ^= a << 16;
    c -= a; c -= b; c ^= b >> 5;
    a -= b; a -= c; a ^= c >> 3;
    b -= c; b -= a; b ^= a << 10;
    c -= a; c -= b; c ^= b >> 15;
    return c;
}

/// Runs up to this many entries are compared without summarising the zone.
constexpr uint32_t shortRun = 4;

/// The zone's summary, and its strict order into `strict`.
ZoneSummary summaryOf(const dbm::dbm_t& zone, uint64_t& strict)
{
    strict = 0;
    return zone.isEmpty() ? ZoneSummary{} : ZoneSummary::of(zone(), zone.getDimension(), strict);
}

/// The zone's summary, and its detail into `detail`.
template <typename Detail>
ZoneSummary summaryOf(const dbm::dbm_t& zone, Detail& detail)
{
    detail.sums = zone.isEmpty() ? ColumnSums{} : ColumnSums::of(zone(), zone.getDimension());
    return summaryOf(zone, detail.strict);
}

uint32_t entryHash(const CSS::Key& key) { return key.entryHash; }

/// The states of the storage's System have a cost.
bool costed(const DiscreteStorage& discrete)
{
    const System* system = discrete.getSystem();
    return system != nullptr && system->stateCost() != nullptr;
}

}  // namespace

CSS::CSS(bool reduce, std::shared_ptr<base::DataAllocator> allocator, std::shared_ptr<DiscreteStorage> discrete)
    : buckets(4096),
      counters{~0u},
      entrySizes{0},
      discrete(std::move(discrete)),
      zones(makeZoneStorage(std::move(allocator), 0, searchZoneStorage(reduce))),
      pool(std::make_shared<EntryPool>())
{
    if (!this->discrete) throw Bug("Coloured state set without a discrete storage");
    if (this->discrete->getLayout().metaCount != 0 || costed(*this->discrete)) tailBytes = 8;
}

CSS::CSS(std::shared_ptr<ZoneStorage> zones, std::shared_ptr<DiscreteStorage> discrete)
    : buckets(4096),
      counters{~0u},
      entrySizes{0},
      discrete(std::move(discrete)),
      zones(std::move(zones)),
      pool(std::make_shared<EntryPool>())
{
    if (!this->discrete) throw Bug("Coloured state set without a discrete storage");
    if (!this->zones) throw Bug("Coloured state set without a zone storage");
    if (this->discrete->getLayout().metaCount != 0 || costed(*this->discrete)) tailBytes = 8;
}

CSS::~CSS()
{
    // The entry pool and the zone storage (which gives its blocks back by
    // itself) go with the set in one piece, and so does a discrete storage of
    // the set alone. Only a shared discrete storage gets its references back
    // entry by entry.
    if (discrete.use_count() == 1) return;
    dropHint();
    for (const Link head : buckets) {
        for (Entry* e = entryAt(head); e != nullptr; e = entryAt(e->next)) {
            discrete->releaseVariables(e->variables);
            discrete->releaseMetaVariables(metaOf(e));
            discrete->releaseLocations(e->locations);
        }
    }
}

uint32_t CSS::newColor(size_t entryBytes)
{
    if (!hasColorRoom(counters.size())) throw Bug("Too many colours in the state set");
    // Whole 8-byte units: blocks of the pool then have links.
    if (entryBytes < sizeof(Entry) || blockBytes(entryBytes) > EntryPool::maxBytes) throw Bug("Invalid entry size");
    counters.push_back(0);
    entrySizes.push_back(static_cast<uint32_t>(blockBytes(entryBytes)));
    return static_cast<uint32_t>(counters.size() - 1);
}

CSS::Key CSS::makeKey(SymbolicState* state)
{
    const uint32_t* local = discrete->localIndices(*state);
    const size_t n = discrete->getLayout().locationCounts.size();
    const uint32_t locationHash = hashBytes(local, n * sizeof(uint32_t));
    const uint32_t variableHash = hashBytes(state->ints.data(), state->ints.size() * sizeof(int32_t));
    return Key{locationHash, variableHash, state, discrete->ownLocations(local), discrete->ownVariables(state->ints.data()),
               mix(locationHash, variableHash, 0)};
}

bool CSS::sameLocations(const Key& key, DiscreteHandle stored)
{
    return key.locations != 0 ? key.locations == stored : discrete->equalLocations(*key.state, stored);
}

bool CSS::sameVariables(const Key& key, DiscreteHandle stored)
{
    return key.variables != 0 ? key.variables == stored : discrete->equalVariables(*key.state, stored);
}

// ------------------------------------------------------------------ table

CSS::Buckets::Buckets(size_t n) : count(n)
{
    // Fresh pages read as zero: empty chains and tags.
    const size_t used = n * (sizeof(Link) + 1);
    // Every lookup lands on a bucket at random: in huge pages, where the
    // system gives them, its address costs no walk of the page tables. A
    // table that large is touched all over anyway.
    constexpr size_t hugePage = size_t{1} << 21;
    const bool huge = used >= hugePage;
    bytes = huge ? used + hugePage : used;
    void* at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) throw std::bad_alloc();
    mapped = at;
    uintptr_t start = reinterpret_cast<uintptr_t>(at);
    if (huge) {
        start = (start + hugePage - 1) & ~uintptr_t{hugePage - 1};
        madvise(reinterpret_cast<void*>(start), used, MADV_HUGEPAGE);
    }
    links = reinterpret_cast<Link*>(start);
    tags = reinterpret_cast<uint8_t*>(links + n);
}

CSS::Buckets::~Buckets()
{
    if (mapped != nullptr) munmap(mapped, bytes);
}

void CSS::Buckets::swap(Buckets& other) noexcept
{
    std::swap(tags, other.tags);
    std::swap(mapped, other.mapped);
    std::swap(links, other.links);
    std::swap(count, other.count);
    std::swap(bytes, other.bytes);
}

void CSS::link(Entry* entry, const dbm::dbm_t& zone, const Detail* known)
{
    // Entries of one discrete part stay next to each other in their chain, so
    // that findNext stops at the end of the run instead of walking the chain.
    const size_t bucket = bucketOf(entry->hash);
    Link* slot = &buckets[bucket];
    // Without an entry of the same hash in the chain there is no run to join.
    if ((buckets.tags[bucket] & tagOf(entry->hash)) != 0) {
        for (Entry* e = entryAt(*slot); e != nullptr; e = entryAt(e->next)) {
            if (e->locations == entry->locations && e->variables == entry->variables) {
                slot = &e->next;
                break;
            }
        }
    }
    buckets.tags[bucket] |= tagOf(entry->hash);
    entry->next = *slot;
    *slot = pool->linkOf(entry);
    if (!runs.empty()) {
        if (RunIndex* r = indexOf(entry->locations, entry->variables)) {
            Detail detail;
            if (known != nullptr)
                detail = *known;
            else
                summaryOf(zone, detail);
            r->add(zones->summary(zoneOf(entry)), detail, entry);
        }
    }
    ++count;
    if (count > capacity && holds == 0) grow();
}

void CSS::grow()
{
    while (count > capacity) {
        Buckets fresh(buckets.size() * 2);
        --shift;
        // Buckets are taken in order and each spreads over two neighbours of
        // the new table, so only the entries miss: the chains' first entries
        // a few buckets ahead are fetched while this one is moved.
        constexpr size_t ahead = 16;
        const size_t n = buckets.size();
        for (size_t b = 0; b < n; ++b) {
            if (b + ahead < n && buckets[b + ahead] != 0) __builtin_prefetch(entryAt(buckets[b + ahead]));
            Link head = buckets[b];
            while (head != 0) {
                Entry* e = entryAt(head);
                const Link following = e->next;
                const size_t to = e->hash >> shift;
                Link& slot = fresh[to];
                fresh.tags[to] |= tagOf(e->hash);
                e->next = slot;
                slot = head;
                head = following;
            }
        }
        buckets.swap(fresh);
        capacity *= 2;
    }
}

// ---------------------------------------------------------------- lookups

CSS::Iterator CSS::find(const Key& key, const ColorSet& filter)
{
    const uint32_t hash = entryHash(key);
    Iterator it{&filter, nullptr, bucketOf(hash), 0, 0};
    if (!filter.empty() && filter.size() <= 2) {
        it.listed = true;
        it.first = *filter.begin();
        it.second = *filter.rbegin();
    }
    // Most keys that are not stored stop at the tag, without touching the
    // chain: its entries lie in as many places in memory.
    uint8_t& tag = buckets.tags[it.bucket];
    if ((tag & tagOf(hash)) == 0) return it;
    uint8_t seen = 0;
    for (Link* slot = &buckets[it.bucket]; *slot != 0; slot = &entryAt(*slot)->next) {
        Entry* e = entryAt(*slot);
        seen |= tagOf(e->hash);
        if (e->hash == hash && inFilter(it, e->color()) && sameLocations(key, e->locations) &&
            sameVariables(key, e->variables)) {
            it.current = e;
            it.locations = e->locations;
            it.variables = e->variables;
            it.link = slot;
            return it;
        }
    }
    // The whole chain was walked: the tag forgets the entries removed since.
    tag = seen;
    return it;
}

void CSS::prefetchChain(const Key& key) const
{
    const uint32_t hash = entryHash(key);
    const size_t bucket = bucketOf(hash);
    if ((buckets.tags[bucket] & tagOf(hash)) == 0) return;
    if (Entry* e = entryAt(buckets[bucket])) __builtin_prefetch(e);
}

void CSS::findNext(Iterator& it)
{
    Entry* e = entryAt(it.current->next);
    while (e != nullptr && e->locations == it.locations && e->variables == it.variables &&
           !inFilter(it, e->color())) {
        e = entryAt(e->next);
    }
    if (e != nullptr && !(e->locations == it.locations && e->variables == it.variables)) e = nullptr;
    it.current = e;
}

void CSS::seek(Iterator& it)
{
    while (it.current == nullptr && ++it.bucket < buckets.size()) it.current = entryAt(buckets[it.bucket]);
}

CSS::Iterator CSS::begin(const ColorSet& filter)
{
    Iterator it{&filter, entryAt(buckets[0]), 0, 0, 0};
    seek(it);
    while (it.current != nullptr && !inFilter(filter, it.current->color())) next(it);
    return it;
}

void CSS::next(Iterator& it)
{
    do {
        it.current = entryAt(it.current->next);
        seek(it);
    } while (it.current != nullptr && !inFilter(*it.filter, it.current->color()));
}

// -------------------------------------------------------------- coverage

CSS::Coverage CSS::relateAndEliminate(dbm::fed_t& zone, int32_t cost, Entry* entry, uint32_t anyCost)
{
    for (auto it = zone.beginMutable(); !it.atEnd();) {
        switch (zones->relation(*it, zoneOf(entry))) {
        case dbm::dbm_SUBSET:
            if (costOf(entry) <= cost) {
                it.remove();
                continue;
            }
            break;
        case dbm::dbm_EQUAL:
            if (costOf(entry) > cost) return Coverage::eliminated;
            it.remove();
            continue;
        case dbm::dbm_SUPERSET:
            if (costOf(entry) >= cost || entry->color() == anyCost) return Coverage::eliminated;
            break;
        case dbm::dbm_DIFFERENT: break;
        }
        ++it;
    }
    return zone.isEmpty() ? Coverage::covered : Coverage::none;
}

bool CSS::isIncluded(const Key& key, dbm::fed_t& zone, const ColorSet& eliminate, const ColorSet& compare,
                     uint32_t anyCost)
{
    const int32_t cost = key.state->cost();
    dropHint();
    dropCarried();
    // A zone of one piece (the usual case) is summarised once its run proves
    // long, and the summary then rejects most stored zones of the run without
    // touching their matrices.
    const bool single = zone.size() == 1;
    const Iterator first = find(key, compare);
    if (first.current == nullptr) {
        if (single) carryHash(zone.const_dbmt());
        return false;
    }
    RunIndex* index = single && !runs.empty() ? indexOf(first.locations, first.variables) : nullptr;
    if (index != nullptr) {
        Detail detail;
        const ZoneSummary summary = summaryOf(zone.const_dbmt(), detail);
        if (coveredByIndex(*index, first, zone, cost, summary, detail)) return true;
        setHint(key, first);
        carry(zone.const_dbmt(), summary, detail);
        return eliminateByIndex(*index, first, zone, cost, summary, detail, eliminate, anyCost);
    }
    bool summarised = false;
    uint32_t visited = 0;
    ZoneSummary summary;
    Detail detail;
    // Most zones that arrive are covered. Inclusion needs only the stored
    // constraints, while finding stored zones to eliminate may unpack each
    // one, so the whole run is tried for a cover first.
    for (Iterator it = first; it.current != nullptr; findNext(it)) {
        Entry* e = it.current;
        if (costOf(e) > cost) continue;
        if (single && ++visited > shortRun) {
            if (!summarised) {
                summary = summaryOf(zone.const_dbmt(), detail);
                summarised = true;
            }
            if (!zones->mayInclude(zoneOf(e), summary)) continue;
        }
        for (auto piece = zone.beginMutable(); !piece.atEnd();) {
            if (zones->includes(zoneOf(e), *piece)) {
                piece.remove();
            } else {
                ++piece;
            }
        }
        if (zone.isEmpty()) return true;
    }
    setHint(key, first);
    if (summarised) {
        carry(zone.const_dbmt(), summary, detail);
    } else if (single) {
        carryHash(zone.const_dbmt());
    }
    // A run that proved long gets its index, which the elimination pass and
    // every later test of the run then sweep instead of the chain.
    if (summarised && visited > indexedRun)
        return eliminateByIndex(makeIndex(first.current), first, zone, cost, summary, detail, eliminate, anyCost);
    // The run again, as findNext walks it (nothing was removed above), with
    // the link to each entry at hand, so that a removal need not search the
    // chain for it.
    Link* link = first.link;
    for (Entry* e = first.current; e != nullptr && e->locations == first.locations && e->variables == first.variables;
         e = entryAt(*link)) {
        // A stored zone that cannot lie within the piece relates to it only
        // as a strict superset or not at all. A superset at a cost no higher
        // would have covered the piece in the loop above, so nothing can
        // happen: skip the matrix test.
        if (inFilter(first, e->color()) && !(summarised && !zones->mayLieIn(zoneOf(e), summary))) {
            switch (relateAndEliminate(zone, cost, e, anyCost)) {
            case Coverage::eliminated:
                if (!eliminate.empty() && eliminate.count(e->color()) != 0) {
                    if (dominations != nullptr) dominations->dominated(e);
                    remove(e, link);
                    continue;
                }
                break;
            case Coverage::covered: return true;
            case Coverage::none: break;
            }
        }
        link = &e->next;
    }
    return false;
}

void CSS::carry(const dbm::dbm_t& zone, const ZoneSummary& summary, const Detail& detail)
{
    carryHash(zone);
    carried.summary = summary;
    carried.detail = detail;
    carried.summarised = true;
}

void CSS::carryHash(const dbm::dbm_t& zone)
{
    carried.zone = zone;
    carried.summarised = false;
    carried.hash = zoneHash(zone);
    zones->prefetchBucket(carried.hash);
}

void CSS::setHint(const Key& key, const Iterator& found)
{
    hint = Hint{key.state, discrete->addLocationsReference(found.locations),
                discrete->addVariablesReference(found.variables)};
}

// ------------------------------------------------------------ run indexes

CSS::RunIndex* CSS::indexOf(DiscreteHandle locations, DiscreteHandle variables)
{
    // Indexes never leave the map and its nodes never move, so a remembered
    // answer stays right until makeIndex adds the key.
    const uint64_t key = runKey(locations, variables);
    RunSlot& slot = runSlotOf(key);
    if (slot.known && slot.key == key) return slot.index;
    auto it = runs.find(key);
    slot = RunSlot{key, it == runs.end() ? nullptr : &it->second, true};
    return slot.index;
}

CSS::RunIndex& CSS::makeIndex(const Entry* member)
{
    // An index lists every entry of the run, of every colour. An emptied
    // index stays: its discrete handles may come back for another discrete
    // part, whose entries are then all appended to it, so it stays right.
    const uint64_t key = runKey(member->locations, member->variables);
    RunIndex& r = runs[key];
    r.clear();
    runSlotOf(key) = RunSlot{key, &r, true};
    Entry* e = entryAt(buckets[bucketOf(member->hash)]);
    while (e != nullptr && !(e->locations == member->locations && e->variables == member->variables))
        e = entryAt(e->next);
    // Stored zones keep no strict order: the index takes it from the
    // matrices of the run's first members here, and from each zone it is
    // given later as the zone is stored, when its matrix is at hand.
    dbm::dbm_t scratch(1);
    for (; e != nullptr && e->locations == member->locations && e->variables == member->variables;
         e = entryAt(e->next)) {
        if ((e->colorWord & deadBit) != 0) continue;
        Detail detail;
        zones->load(scratch, zoneOf(e));
        summaryOf(scratch, detail);
        r.add(zones->summary(zoneOf(e)), detail, e);
    }
    return r;
}

void CSS::unindex(const Entry* entry)
{
    RunIndex* r = indexOf(entry->locations, entry->variables);
    if (r == nullptr) return;
    const size_t at = r->find(zones->summary(zoneOf(entry)), entry);
    if (at >= r->members.size()) throw Bug("Entry missing from its run's index");
    r->removeAt(at);
}

namespace {

constexpr uint64_t laneTops = 0x8080808080808080ULL;
constexpr size_t sweepBlock = 32;
// mayLieWithin over up to 32 members at once, with the strict orders
// (st; null for a run that keeps none) tested as the orders are: bit k is
// member k's answer, with the member inside the zone (within) or around it.
// Branch-free, in 64-bit lanes, so that the loops vectorise; the AVX2 clone
// takes four members a step. Most runs keep no strict orders, and their
// loops leave that test out.
__attribute__((target_clones("avx2", "default"))) uint32_t sweepBlockOf(const uint64_t* up, const uint64_t* ord,
                                                                        const uint64_t* st, size_t n,
                                                                        const ZoneSummary& zone, uint64_t strict,
                                                                        bool within)
{
    uint64_t pass[sweepBlock];
    const uint64_t zoneUpper = zone.upper;
    const uint64_t zoneOrder = zone.order;
    if (within) {
        const uint64_t outer = zoneUpper | laneTops;
        if (st == nullptr) {
            for (size_t k = 0; k < n; ++k) {
                const uint64_t bad = (zoneOrder & ~ord[k]) | (~(outer - up[k]) & laneTops);
                pass[k] = bad == 0 ? ~uint64_t{0} : 0;
            }
        } else {
            for (size_t k = 0; k < n; ++k) {
                const uint64_t bad =
                    (zoneOrder & ~ord[k]) | (strict & ~st[k]) | (~(outer - up[k]) & laneTops);
                pass[k] = bad == 0 ? ~uint64_t{0} : 0;
            }
        }
    } else if (st == nullptr) {
        for (size_t k = 0; k < n; ++k) {
            const uint64_t bad = (ord[k] & ~zoneOrder) | (~((up[k] | laneTops) - zoneUpper) & laneTops);
            pass[k] = bad == 0 ? ~uint64_t{0} : 0;
        }
    } else {
        for (size_t k = 0; k < n; ++k) {
            const uint64_t bad =
                (ord[k] & ~zoneOrder) | (st[k] & ~strict) | (~((up[k] | laneTops) - zoneUpper) & laneTops);
            pass[k] = bad == 0 ? ~uint64_t{0} : 0;
        }
    }
    uint32_t mask = 0;
    for (size_t k = 0; k < n; ++k) mask |= static_cast<uint32_t>(pass[k] & 1) << k;
    return mask;
}

}  // namespace

void CSS::RunIndex::clear()
{
    members.clear();
    slots.clear();
    leaves.clear();
    nodes.clear();
    std::fill(std::begin(roots), std::end(roots), noRoot);
    rooted[0] = rooted[1] = 0;
    grouped = false;
    strictKept = false;
    misses = 0;
    lastCover = ~0u;
}


uint32_t CSS::RunIndex::leafOf(uint64_t order) const
{
    const uint32_t root = roots[groupOf(order)];
    if (root == noRoot) return noRoot;
    const Node* n = &nodes[root];
    while (n->bit != leafNode) n = &nodes[((order >> n->bit) & 1) != 0 ? n->high : n->low];
    return n->low;
}

namespace {

/// Lanes where b >= a (lanes of at most 127): 0xFF, else 0.
uint64_t lanesAtLeast(uint64_t a, uint64_t b) { return ((((b | laneTops) - a) & laneTops) >> 7) * 0xFF; }

}  // namespace

bool CSS::RunIndex::Bounds::rulesOut(const ZoneSummary& zone, bool within) const
{
    // The summary test against the most favourable member the bounds allow:
    // to lie within the zone, every order bit some member has and the lowest
    // lanes; to hold it, the bits every member has and the highest lanes.
    if (within) return !mayLieWithin(ZoneSummary{uppersMin, ordersOr}, zone);
    return !mayLieWithin(zone, ZoneSummary{uppersMax, ordersAnd});
}

void CSS::RunIndex::Bounds::widen(uint64_t upper, uint64_t order)
{
    ordersOr |= order;
    ordersAnd &= order;
    const uint64_t below = lanesAtLeast(upper, uppersMin);  // lanes the member lowers
    uppersMin = (upper & below) | (uppersMin & ~below);
    const uint64_t above = lanesAtLeast(uppersMax, upper);  // lanes the member raises
    uppersMax = (upper & above) | (uppersMax & ~above);
}

void CSS::RunIndex::place(uint32_t leaf, uint64_t upper, uint64_t order, uint64_t strict, const ColumnSums& sums,
                          uint32_t zone, uint32_t member)
{
    Leaf& l = leaves[leaf];
    nodes[l.node].bounds.widen(upper, order);
    slots[member] = Slot{leaf, static_cast<uint32_t>(l.refs.size())};
    l.uppers.push_back(upper);
    l.orders.push_back(order);
    l.stricts.push_back(strict);
    l.refs.push_back(Ref{member, zone, sums});
}

void CSS::RunIndex::add(const ZoneSummary& summary, const Detail& detail, Entry* e)
{
    const auto member = static_cast<uint32_t>(members.size());
    members.push_back(e);
    slots.push_back(Slot{});
    insert(summary.upper, summary.order, detail.strict, detail.sums, e->zone, member);
    if (!grouped && members.size() >= groupedRun) regroup();
}

void CSS::RunIndex::insert(uint64_t upper, uint64_t order, uint64_t strict, const ColumnSums& sums, uint32_t zone,
                           uint32_t member)
{
    const uint32_t group = groupOf(order);
    uint32_t leaf = 0;
    if (roots[group] == noRoot) {
        // The first member of its group: the group's trie starts as one leaf.
        leaf = static_cast<uint32_t>(leaves.size());
        roots[group] = static_cast<uint32_t>(nodes.size());
        rooted[group / 64] |= uint64_t{1} << (group % 64);
        leaves.push_back(Leaf{});
        leaves[leaf].node = static_cast<uint32_t>(nodes.size());
        nodes.push_back(Node{Bounds{}, leafNode, leaf, 0});
    } else {
        // Down the path the order spells, widening every node on it.
        Node* n = &nodes[roots[group]];
        while (n->bit != leafNode) {
            n->bounds.widen(upper, order);
            n = &nodes[((order >> n->bit) & 1) != 0 ? n->high : n->low];
        }
        leaf = n->low;
    }
    place(leaf, upper, order, strict, sums, zone, member);
    if (leaves[leaf].refs.size() > leaves[leaf].splitAt) split(leaf);
}

void CSS::RunIndex::regroup()
{
    std::vector<Leaf> old;
    old.swap(leaves);
    nodes.clear();
    std::fill(std::begin(roots), std::end(roots), noRoot);
    rooted[0] = rooted[1] = 0;
    grouped = true;
    for (const Leaf& l : old) {
        for (size_t k = 0; k < l.refs.size(); ++k)
            insert(l.uppers[k], l.orders[k], l.stricts[k], l.refs[k].sums, l.refs[k].zone, l.refs[k].member);
    }
}

void CSS::RunIndex::split(uint32_t leaf)
{
    // The bit that halves the leaf most evenly; members with equal orders
    // cannot be told apart, so such a leaf waits until it has doubled.
    const size_t n = leaves[leaf].refs.size();
    // Only bits that some members have and others lack can split: the
    // members' orders share most of their bits, which are not counted.
    uint64_t some = 0;
    uint64_t every = ~uint64_t{0};
    for (const uint64_t o : leaves[leaf].orders) {
        some |= o;
        every &= o;
    }
    int best = -1;
    size_t bestSkew = n;
    for (uint64_t varying = some & ~every; varying != 0; varying &= varying - 1) {
        const int bit = std::countr_zero(varying);
        size_t ones = 0;
        for (const uint64_t o : leaves[leaf].orders) ones += (o >> bit) & 1;
        const size_t skew = ones * 2 > n ? ones * 2 - n : n - ones * 2;
        if (skew < bestSkew) {
            best = bit;
            bestSkew = skew;
        }
    }
    if (best < 0) {
        leaves[leaf].splitAt = static_cast<uint32_t>(n * 2);
        return;
    }
    const auto high = static_cast<uint32_t>(leaves.size());
    const auto lowNode = static_cast<uint32_t>(nodes.size());
    leaves.push_back(Leaf{});
    Leaf old = std::move(leaves[leaf]);
    leaves[leaf] = Leaf{};
    leaves[leaf].node = lowNode;
    leaves[high].node = lowNode + 1;
    // The split node keeps its bounds, which hold for both halves.
    nodes[old.node].bit = static_cast<int8_t>(best);
    nodes[old.node].low = lowNode;
    nodes[old.node].high = lowNode + 1;
    nodes.push_back(Node{Bounds{}, leafNode, leaf, 0});
    nodes.push_back(Node{Bounds{}, leafNode, high, 0});
    for (size_t k = 0; k < n; ++k) {
        const uint32_t to = ((old.orders[k] >> best) & 1) != 0 ? high : leaf;
        place(to, old.uppers[k], old.orders[k], old.stricts[k], old.refs[k].sums, old.refs[k].zone, old.refs[k].member);
    }
}

void CSS::RunIndex::removeAt(size_t i)
{
    // Out of its leaf: the leaf's last member takes its place there.
    const Slot s = slots[i];
    Leaf& l = leaves[s.leaf];
    const size_t last = l.refs.size() - 1;
    l.uppers[s.position] = l.uppers[last];
    l.orders[s.position] = l.orders[last];
    l.stricts[s.position] = l.stricts[last];
    l.refs[s.position] = l.refs[last];
    slots[l.refs[s.position].member].position = s.position;
    l.uppers.pop_back();
    l.orders.pop_back();
    l.stricts.pop_back();
    l.refs.pop_back();
    // Out of the members: the last member takes its place.
    const size_t back = members.size() - 1;
    if (i != back) {
        members[i] = members[back];
        slots[i] = slots[back];
        leaves[slots[i].leaf].refs[slots[i].position].member = static_cast<uint32_t>(i);
    }
    members.pop_back();
    slots.pop_back();
}

size_t CSS::RunIndex::find(const ZoneSummary& summary, const Entry* e) const
{
    const uint32_t leaf = leafOf(summary.order);
    if (leaf == noRoot) return members.size();
    for (const Ref& r : leaves[leaf].refs) {
        if (members[r.member] == e) return r.member;
    }
    return members.size();
}

template <typename Visit>
bool CSS::RunIndex::sweepLeaf(const Leaf& l, const ZoneSummary& zone, uint64_t strict, bool within,
                              Visit& visit) const
{
    for (size_t begin = 0; begin < l.refs.size(); begin += sweepBlock) {
        const size_t count = std::min(sweepBlock, l.refs.size() - begin);
        const uint64_t* stricts = strictKept ? l.stricts.data() + begin : nullptr;
        for (uint32_t mask = sweepBlockOf(l.uppers.data() + begin, l.orders.data() + begin, stricts, count, zone,
                                          strictKept ? strict : 0, within);
             mask != 0; mask &= mask - 1) {
            const size_t k = begin + static_cast<size_t>(std::countr_zero(mask));
            if (visit(l.refs[k].member, l.refs[k].zone, l.refs[k].sums)) return true;
        }
    }
    return false;
}

template <typename Visit>
bool CSS::RunIndex::walk(uint32_t root, uint32_t spare, const ZoneSummary& zone, uint64_t strict, bool within,
                         Visit& visit) const
{
    struct Step {
        uint32_t node;
        uint32_t spare;  // bits the path may still take against the zone
    };
    // A path splits on each bit once at most: 65 steps suffice.
    Step stack[72];
    size_t depth = 0;
    stack[depth++] = Step{root, spare};
    while (depth > 0) {
        const Step step = stack[--depth];
        const Node& n = nodes[step.node];
        if (n.bounds.rulesOut(zone, within)) continue;
        if (n.bit == leafNode) {
            if (sweepLeaf(leaves[n.low], zone, strict, within, visit)) return true;
            continue;
        }
        // Within: taking a bit the zone lacks spends one; around: leaving out
        // a bit the zone has does. The child that agrees with the zone goes
        // on the stack last, so that the path the zone's own bits spell, where
        // a zone of the same order lies, is swept first.
        if (((zone.order >> n.bit) & 1) != 0) {
            if (!within && step.spare > 0) stack[depth++] = Step{n.low, step.spare - 1};
            stack[depth++] = Step{n.high, step.spare};
        } else {
            if (within && step.spare > 0) stack[depth++] = Step{n.high, step.spare - 1};
            stack[depth++] = Step{n.low, step.spare};
        }
    }
    return false;
}

template <typename Visit>
bool CSS::RunIndex::sweep(const ZoneSummary& zone, uint64_t strict, bool within, Visit visit) const
{
    // A member within the zone has every order bit the zone has: a set bit
    // of the zone rules out the subtree without it. With c bits in all, it
    // has exactly c - own bits the zone has not, so a path that takes more
    // subtrees with a bit the zone lacks leads to no such member. A member
    // holding the zone has only order bits the zone has, exactly own - c
    // fewer: a clear bit rules out the subtree with it, and a path may skip
    // at most own - c of the zone's bits. With c = own both mean the zone's
    // own order: one path.
    if (!grouped) {
        // The one trie holds every count, and no path runs out of bits to
        // spend (a path splits on each bit once at most).
        return roots[0] != noRoot && walk(roots[0], 64, zone, strict, within, visit);
    }
    const auto own = static_cast<uint32_t>(std::popcount(zone.order));
    if (within) {
        for (uint32_t word = own / 64; word < 2; ++word) {
            uint64_t pending = rooted[word];
            if (word == own / 64) pending &= ~uint64_t{0} << (own % 64);
            for (; pending != 0; pending &= pending - 1) {
                const uint32_t group = word * 64 + static_cast<uint32_t>(std::countr_zero(pending));
                if (walk(roots[group], group - own, zone, strict, within, visit)) return true;
            }
        }
        return false;
    }
    // Stored zones that hold a new one mostly hold it in the same order: the
    // zone's own count first, then the counts below it, nearest first.
    for (uint32_t word = own / 64 + 1; word-- > 0;) {
        uint64_t pending = rooted[word];
        if (word == own / 64 && own % 64 != 63) pending &= (uint64_t{1} << (own % 64 + 1)) - 1;
        for (; pending != 0;) {
            const auto top = static_cast<uint32_t>(63 - std::countl_zero(pending));
            pending &= ~(uint64_t{1} << top);
            const uint32_t group = word * 64 + top;
            if (walk(roots[group], own - group, zone, strict, within, visit)) return true;
        }
    }
    return false;
}

bool CSS::coveredByIndex(RunIndex& index, const Iterator& filter, dbm::fed_t& zone, int32_t cost,
                         const ZoneSummary& summary, const Detail& detail)
{
    // Without cost records every entry's cost is 0: the entry is needed
    // only for its colour, once its zone holds the new one.
    const bool costed = tailBytes != 0 || !asideExtras.empty();
    // The run's last cover first: when it holds the zone the sweep is spared.
    if (index.lastCover < index.members.size()) {
        const Entry* e = index.members[index.lastCover];
        const ZoneHandle stored = zoneOf(e);
        if (costOf(e) <= cost && inFilter(filter, e->color()) &&
            mayLieWithin(detail.sums, index.sumsOf(index.lastCover)) && zones->mayInclude(stored, summary) &&
            zones->includes(stored, zone.const_dbmt())) {
            zone.setEmpty();
            return true;
        }
    }
    const bool covered = index.sweep(summary, detail.strict, false, [&](uint32_t i, uint32_t stored,
                                                                         const ColumnSums& sums) {
        if (costed && costOf(index.members[i]) > cost) return false;
        // A member the sums rule out is still a miss of the summaries.
        if (!mayLieWithin(detail.sums, sums) || !zones->includes(zones->handleAt(stored), zone.const_dbmt())) {
            ++index.misses;
            return false;
        }
        const Entry* e = index.members[i];
        if (costOf(e) > cost || !inFilter(filter, e->color())) return false;
        index.lastCover = i;
        zone.setEmpty();
        return true;
    });
    // Zones of a run mostly come in the same order as their neighbours, and
    // then only the strict order tells a gap from a touch. Where the summaries
    // let through as many zones that do not hold the new one as the run has
    // members, the strict orders pay for their test in every sweep.
    if (!index.keepsStrict() && index.misses >= std::max<size_t>(index.members.size(), indexedRun)) index.keepStrict();
    return covered;
}

bool CSS::eliminateByIndex(RunIndex& index, const Iterator& filter, dbm::fed_t& zone, int32_t cost,
                           const ZoneSummary& summary, const Detail& detail, const ColorSet& eliminate,
                           uint32_t anyCost)
{
    const Entry* member = filter.current;
    bool covered = false;
    // As in the chain walk: a stored zone that cannot lie within the piece
    // is no candidate for elimination.
    picked.clear();
    index.sweep(summary, detail.strict, true, [&](uint32_t i, uint32_t stored, const ColumnSums& sums) {
        if (mayLieWithin(sums, detail.sums)) picked.push_back(uint64_t{i} << 32 | stored);
        return false;
    });
    // Newest first, as the run was stored: which waiting entry a new zone
    // displaces depends on it. Going down, a removal only moves a member
    // already looked at into the removed one's place, so the others keep
    // their place and zone.
    std::sort(picked.begin(), picked.end(), std::greater<>());
    // Without cost records every entry's cost is 0.
    const bool costFree = tailBytes == 0 && asideExtras.empty() && cost == 0;
    for (const uint64_t p : picked) {
        const auto i = static_cast<uint32_t>(p >> 32);
        Coverage coverage = Coverage::none;
        Entry* e = nullptr;
        if (costFree) {
            // Every cost is 0: the relation alone decides, as in
            // relateAndEliminate, and most candidates relate to the zone not
            // at all. The entry is loaded only for those that do. A zone that
            // gets here is mostly stored next: its minimal graph, which that
            // store needs, shows most candidates within it without unpacking them.
            const dbm::relation_t r =
                zones->relationBeforeStore(zone.const_dbmt(), zones->handleAt(static_cast<uint32_t>(p)));
            if (r == dbm::dbm_DIFFERENT) continue;
            e = index.members[i];
            if (!inFilter(filter, e->color())) continue;
            if (r == dbm::dbm_SUPERSET) {
                coverage = Coverage::eliminated;
            } else {
                zone.setEmpty();
                coverage = Coverage::covered;
            }
        } else {
            e = index.members[i];
            if (!inFilter(filter, e->color())) continue;
            coverage = relateAndEliminate(zone, cost, e, anyCost);
        }
        switch (coverage) {
        case Coverage::eliminated:
            if (!eliminate.empty() && eliminate.count(e->color()) != 0) {
                if (dominations != nullptr) dominations->dominated(e);
                index.removeAt(i);
                retire(e);
                ++index.dead;
            }
            break;
        case Coverage::covered: covered = true; break;
        case Coverage::none: break;
        }
        if (covered) break;
    }
    if (index.dead >= 16 && index.dead >= index.members.size() / 2) purgeDead(member, index);
    return covered;
}

void CSS::retire(Entry* e)
{
    --counters[e->color()];
    zones->release(zoneOf(e));
    e->zone = 0;
    releaseExtra(e);
    e->colorWord |= deadBit;
}

void CSS::purgeDead(const Entry* member, RunIndex& index)
{
    const DiscreteHandle locations = member->locations;
    const DiscreteHandle variables = member->variables;
    Link* link = &buckets[bucketOf(member->hash)];
    while (index.dead != 0 && *link != 0) {
        Entry* e = entryAt(*link);
        if ((e->colorWord & deadBit) == 0 || e->locations != locations || e->variables != variables) {
            link = &e->next;
        } else {
            unlinkDead(e, link);
        }
    }
    if (index.dead != 0) throw Bug("Dead entries missing from their run");
}

void CSS::unlinkDead(Entry* e, Link* link)
{
    if (RunIndex* r = indexOf(e->locations, e->variables)) --r->dead;
    *link = e->next;
    e->next = 0;
    --count;
    discrete->releaseVariables(e->variables);
    discrete->releaseLocations(e->locations);
    if (e->isQueued()) {
        e->colorWord = queuedBit;  // deleted, still referred to by an order
    } else {
        pool->deallocate(e, entrySizes[e->blockColor()]);
    }
}

// ------------------------------------------------------------- changing

void CSS::dropHint()
{
    if (hint.state != nullptr) {
        discrete->releaseLocations(hint.locations);
        discrete->releaseVariables(hint.variables);
    }
    hint = Hint{};
}

void CSS::insert(const Key& key, const dbm::dbm_t& zone, uint32_t color, Entry* block)
{
    SymbolicState& s = *key.state;
    // Most models have no meta variables: the hash of nothing, once.
    static const uint32_t noMetaHash = hashBytes(nullptr, 0);
    const uint32_t metaHash = s.metas.empty() ? noMetaHash : hashBytes(s.metas.data(), s.metas.size() * sizeof(int32_t));
    // The summary and hash isIncluded took, when they were of this very zone.
    const bool known = !zone.isEmpty() && carried.zone.sameAs(zone);
    const uint32_t zh = known ? carried.hash : zoneHash(zone);
    // The bucket came in while the run was searched: now its first zone.
    if (known) zones->prefetchChain(zh);
    // The hint's references pass to the new entry.
    const bool hinted = hint.state == key.state && sameVariables(key, hint.variables) &&
                        sameLocations(key, hint.locations);
    if (!hinted) dropHint();
    const Hint given = hint;
    hint = Hint{};
    const StoreResult variables = hinted           ? StoreResult{given.variables, true}
                                  : key.variables != 0 ? StoreResult{key.variables, true}
                                                       : discrete->storeVariables(s, key.variableHash, false);
    const StoreResult meta = discrete->storeMetaVariables(s, metaHash, false);
    const StoreResult locations = hinted           ? StoreResult{given.locations, true}
                                  : key.locations != 0 ? StoreResult{key.locations, true}
                                                       : discrete->storeLocations(s, key.locationHash, false);
    block->variables = variables.handle;
    block->locations = locations.handle;
    block->colorWord = color | queuedBit;  // first: the record's place depends on the colour
    setExtra(block, meta.handle, s.cost());
    const bool summarised = known && carried.summarised;
    block->zone = zones->linkOf(summarised ? zones->store(zone, zh, carried.summary) : zones->store(zone, zh));
    block->hash = entryHash(key);
    link(block, zone, summarised ? &carried.detail : nullptr);
    dropCarried();
    ++counters[color];
}

CSS::Entry* CSS::store(const Key& key, const dbm::dbm_t& zone, uint32_t color, size_t bytes)
{
    Entry* block = allocateEntry(bytes);
    try {
        insert(key, zone, color, block);
    } catch (...) {
        freeEntry(block, bytes);
        throw;
    }
    return block;
}

void CSS::release(Entry* entry)
{
    discrete->releaseVariables(entry->variables);
    discrete->releaseLocations(entry->locations);
    releaseExtra(entry);
    zones->release(zoneOf(entry));
    if (entry->isQueued()) {
        entry->colorWord = queuedBit;  // deleted, still referred to by an order
        if (queuedRemovals != nullptr) queuedRemovals->push_back(entry);
    } else {
        pool->deallocate(entry, entrySizes[entry->color()]);
    }
}

void CSS::remove(Entry* entry, Link* link)
{
    if (entry->color() == 0) throw Bug("Removal of a deleted entry");
    if (!runs.empty()) unindex(entry);
    --counters[entry->color()];
    if (link == nullptr) {
        link = &buckets[bucketOf(entry->hash)];
        while (*link != 0 && entryAt(*link) != entry) link = &entryAt(*link)->next;
        if (*link == 0) throw Bug("Entry is not in the state set");
    }
    *link = entry->next;
    entry->next = 0;
    --count;
    release(entry);
}

void CSS::recolorEntry(Entry* entry, uint32_t color)
{
    if (color == 0) {
        remove(entry);
        return;
    }
    const uint32_t old = entry->color();
    if (old == color) return;
    if (old == 0) throw Bug("Recolouring a deleted entry");
    if (entrySizes[old] != entrySizes[color]) throw Bug("Recolouring between entry sizes");
    --counters[old];
    entry->colorWord = (entry->colorWord & ~colorMask) | color;
    ++counters[color];
}

void CSS::recolor(const ColorSet& colors, uint32_t color)
{
    if (colors.empty()) return;
    // The walk recolours entries of the colours and unlinks dead ones, nothing
    // else: a list that stored nothing, let go while others still share the
    // set, would otherwise visit every entry of theirs for no change.
    bool held = false;
    for (const uint32_t c : colors) held = held || (c < counters.size() && counters[c] != 0);
    if (!held) {
        for (const auto& run : runs) held = held || run.second.dead != 0;
        if (!held) return;
    }
    for (Link& head : buckets) {
        Link* link = &head;
        while (*link != 0) {
            Entry* e = entryAt(*link);
            if ((e->colorWord & deadBit) != 0) {
                unlinkDead(e, link);
            } else if (colors.count(e->color()) == 0) {
                link = &e->next;
            } else if (color == 0) {
                remove(e, link);
            } else {
                recolorEntry(e, color);
                link = &e->next;
            }
        }
    }
}

void CSS::load(void* reference, SymbolicState& state) { loadZone(loadDiscrete(reference, state), state); }

void CSS::loadZone(ZoneHandle handle, SymbolicState& state)
{
    dbm::dbm_t zone(1);
    zones->load(zone, handle);
    state.zone = zone;
}

ZoneHandle CSS::loadDiscrete(void* reference, SymbolicState& state)
{
    Entry* e = entryOf(reference);
    if (e->color() == 0) throw Bug("Load of a deleted entry");
    discrete->loadLocations(state, e->locations);
    discrete->loadVariables(state, e->variables);
    discrete->loadMetaVariables(state, metaOf(e));
    return zoneOf(e);
}

void CSS::dropMeta(void* reference)
{
    dropMetaOf(entryOf(reference));
}

// ---------------------------------------------------------- extra records

void CSS::putExtra(Entry* e, uint32_t x)
{
    if (tailBytes != 0) {
        *tailOf(e) = x;
    } else if (x != 0) {
        asideExtras[e] = x;
    } else if (!asideExtras.empty()) {
        asideExtras.erase(e);
    }
}

void CSS::setExtra(Entry* e, DiscreteHandle meta, int32_t cost)
{
    if (meta == 0 && cost == 0) {
        putExtra(e, 0);
        return;
    }
    uint32_t x = 0;
    if (freeExtras.empty()) {
        if (extras.size() > std::numeric_limits<uint32_t>::max()) throw Bug("Too many entries with meta variables or cost");
        extras.push_back(Extra{meta, cost});
        x = static_cast<uint32_t>(extras.size() - 1);
    } else {
        x = freeExtras.back();
        freeExtras.pop_back();
        extras[x] = Extra{meta, cost};
    }
    putExtra(e, x);
}

void CSS::dropMetaOf(Entry* e)
{
    const uint32_t x = extraOf(e);
    if (x == 0) return;
    discrete->releaseMetaVariables(extras[x].meta);
    extras[x].meta = 0;
    if (extras[x].cost == 0) {
        freeExtras.push_back(x);
        putExtra(e, 0);
    }
}

void CSS::releaseExtra(Entry* e)
{
    const uint32_t x = extraOf(e);
    if (x == 0) return;
    discrete->releaseMetaVariables(extras[x].meta);
    freeExtras.push_back(x);
    putExtra(e, 0);
}

void CSS::hull(dbm::fed_t& zone, void* reference)
{
    Entry* e = entryOf(reference);
    zone.convexHull();
    if (zone.isEmpty()) {
        dbm::dbm_t z(zone.getDimension());
        zones->convexUnion(z, zoneOf(e));
        zone = z;
        return;
    }
    dbm::dbm_t z = zone.const_dbmt();
    zones->convexUnion(z, zoneOf(e));
    zone = z;
}

CSS::Memory CSS::memory() const
{
    return Memory{pool->bytesInUse(), extras.capacity() * sizeof(Extra) + freeExtras.capacity() * sizeof(uint32_t),
                  buckets.size() * (sizeof(Link) + sizeof(uint8_t)), zones->bytesUsed(), discrete->bytesUsed()};
}

}  // namespace storage
