#pragma once
// CSS, the coloured state set: the one store of symbolic states that every
// passed list and passed/waiting list of a check shares.
//
// An entry holds the handles of one discrete part (locations, integer
// variables, meta variables) and of one zone, the cost of the state and a
// colour. Each list draws colours of its own (newColor) and asks every
// question among the entries of chosen colours; colour 0 means deleted and
// colours are never reused (at most 2^28 - 1 of them: Bug beyond).
//
// A list allocates an entry block (the Entry header followed by its own
// payload) from the set's pool and asks the set to fill and link it; it names
// the entry by the payload's address (the entry reference). A set made while
// states can carry meta variables or a cost ends every block with one more
// word, the index of the entry's record of both (0: none); in other sets an
// entry that needs a record anyway finds it through a side map. The queued bit of
// the colour word says that a waiting order still holds the reference: a
// queued entry that is deleted keeps its block (colour 0) until its list pops
// it and frees it; any other deleted entry goes back to the pool at once.
//
// A long run (more than indexedRun entries of one discrete part) also gets an
// index: the run's entries with their zones' summaries, grouped by the order
// bits of the summaries, so that an inclusion test sweeps only the groups
// whose members can relate to the zone instead of stepping through the chain
// and touching every stored zone. Once made, an index follows every
// insertion and removal of its run.
//
// Lookups compare entry hashes first and then ask the discrete storage; the
// key's location hash is taken over the local location indices, so that
// enumeration order (and what hash collisions lose) is the same in every run.
//
// Coverage: a stored zone covers a new zone when it includes it at a cost no
// higher (SymbolicState::cost); a new zone dominates a stored one when it
// includes it at a cost no higher (equal zones at equal cost: the stored
// entry wins).
//
// Enumeration (begin/next) holds the table still: while an enumerator is
// registered (holdGrowth) insertions never move entries between buckets.
// Deleting the entry an enumerator will hand out next is not allowed.
//
// Made by std::make_shared (lists take shared references from the weak
// self-reference). Single-threaded.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "storage/discrete_storage.h"
#include "storage/entry_pool.h"
#include "storage/zone_storage.h"
#include "zones/federation.h"

class SymbolicState;

namespace storage {

using ColorSet = std::set<uint32_t>;
/// The empty filter: any colour in lookups, nothing in recolor and eliminate.
extern const ColorSet anyColor;

class CSS : public std::enable_shared_from_this<CSS> {
public:
    static constexpr uint32_t queuedBit = 1u << 28;
    static constexpr uint32_t colorMask = queuedBit - 1;
    /// An entry an indexed run eliminated: colour 0 to everyone, its zone
    /// and meta handles given back, still linked (see retire).
    static constexpr uint32_t deadBit = 1u << 29;
    /// Left to the entry's list: cleared when the entry is stored, kept otherwise.
    static constexpr uint32_t listBits = 3u << 30;

    using Link = EntryPool::Link;

    struct Entry {
        Link next;  // 0: none
        uint32_t hash;
        uint32_t colorWord;  // bits 0-27 colour, bit 28 queued, bit 29 dead, bits 30-31 the list's
        DiscreteHandle locations;
        DiscreteHandle variables;
        uint32_t zone;  // the zone storage's link of the zone (zoneOf); 0 for the dimension-1 zone

        uint32_t color() const { return (colorWord & deadBit) != 0 ? 0 : colorWord & colorMask; }
        /// The colour the block was made for (its size), dead or alive.
        uint32_t blockColor() const { return colorWord & colorMask; }
        bool isQueued() const { return (colorWord & queuedBit) != 0; }
        void setQueued(bool on) { colorWord = on ? colorWord | queuedBit : colorWord & ~queuedBit; }
        void* reference() { return this + 1; }
    };
    static_assert(sizeof(Entry) == 24, "entries stay small");

    /// The entry of a reference.
    static Entry* entryOf(void* reference) { return static_cast<Entry*>(reference) - 1; }

    /// What a lookup is about: the two hashes of the state's discrete part.
    struct Key {
        uint32_t locationHash;
        uint32_t variableHash;
        SymbolicState* state;
        // The parts' own handles when they are small enough (else 0): such
        // parts compare as handles, without encoding them again.
        DiscreteHandle locations;
        DiscreteHandle variables;
        // The entry hash, both hashes mixed: taken once, asked for by every
        // prefetch, lookup and insertion of the key.
        uint32_t entryHash;
    };

    struct Iterator {
        const ColorSet* filter;
        Entry* current;
        size_t bucket;
        DiscreteHandle locations;  // findNext: the discrete part looked for
        DiscreteHandle variables;
        // find: a filter of one or two colours, kept here so that walking a
        // long run compares words instead of searching the set.
        bool listed = false;
        uint32_t first = 0;
        uint32_t second = 0;
        Link* link = nullptr;  // find: the link that points at current
    };

    /// reduce: minimal-graph zones (kind 3) instead of copies (kind 1).
    CSS(bool reduce, std::shared_ptr<base::DataAllocator> allocator, std::shared_ptr<DiscreteStorage> discrete);
    /// A set over a given zone storage (a thread's storage over a shared table).
    CSS(std::shared_ptr<ZoneStorage> zones, std::shared_ptr<DiscreteStorage> discrete);
    ~CSS();
    CSS(const CSS&) = delete;
    CSS& operator=(const CSS&) = delete;

    /// A new colour whose entries are blocks of entryBytes (header included).
    /// Throws Bug when colours would no longer fit in 28 bits.
    uint32_t newColor(size_t entryBytes = sizeof(Entry));
    /// With `colors` colours made (colour 0 included), another one still fits in 28 bits.
    static bool hasColorRoom(size_t colors) { return colors <= colorMask; }
    /// Stored entries of the colour (colour 0: all bits set).
    uint32_t counter(uint32_t color) const { return counters[color]; }

    /// The key of a state (hashes over local location indices and variables).
    Key makeKey(SymbolicState* state);

    Iterator find(const Key& key, const ColorSet& filter);
    void findNext(Iterator& it);
    Iterator begin(const ColorSet& filter);
    void next(Iterator& it);

    /// True when stored entries of colours in `compare` cover the state; zones
    /// they cover leave `zone`, and entries of colours in `eliminate` that a
    /// zone of the state dominates are deleted. An entry of the colour
    /// `anyCost` (0: none) that a zone of the state includes is deleted
    /// whatever their costs.
    bool isIncluded(const Key& key, dbm::fed_t& zone, const ColorSet& eliminate, const ColorSet& compare,
                    uint32_t anyCost = 0);
    /// What relateAndEliminate found out about a state's zones and a stored entry.
    enum class Coverage {
        none,        ///< neither covers the other (zones the entry covers were removed)
        eliminated,  ///< a zone of the state dominates the entry
        covered,     ///< the entry covers every zone (zone left empty)
    };
    /// Compares every zone of `zone` with the entry's zone, removing the
    /// zones the entry covers; stops at the first zone that dominates it (a
    /// zone that includes it dominates an entry of the colour `anyCost`
    /// whatever their costs).
    Coverage relateAndEliminate(dbm::fed_t& zone, int32_t cost, Entry* entry, uint32_t anyCost = 0);
    /// Fills and links the block as an entry of the colour, queued.
    void insert(const Key& key, const dbm::dbm_t& zone, uint32_t color, Entry* block);
    /// A new block of `bytes` from the pool, filled and linked as insert does
    /// (queued); the block goes back to the pool when insert throws.
    Entry* store(const Key& key, const dbm::dbm_t& zone, uint32_t color, size_t bytes);
    /// The cost and meta-variable handle an entry was stored with.
    int32_t costOf(const Entry* e) const
    {
        const uint32_t x = extraOf(e);
        return x == 0 ? 0 : extras[x].cost;
    }
    DiscreteHandle metaOf(const Entry* e) const
    {
        const uint32_t x = extraOf(e);
        return x == 0 ? 0 : extras[x].meta;
    }
    /// The entry's stored zone.
    ZoneHandle zoneOf(const Entry* e) const { return zones->handleAt(e->zone); }
    /// Writes the entry's discrete part and zone into the state.
    void load(void* reference, SymbolicState& state);
    /// Writes the entry's discrete part into the state; answers its zone.
    ZoneHandle loadDiscrete(void* reference, SymbolicState& state);
    /// Writes the stored zone into the state.
    void loadZone(ZoneHandle handle, SymbolicState& state);
    /// Deletes the entry (through `link` when given, the link that points at it).
    void remove(Entry* entry, Link* link = nullptr);
    void recolorEntry(Entry* entry, uint32_t color);
    /// Every entry with a colour in the set gets the colour (0 deletes).
    void recolor(const ColorSet& colors, uint32_t color);
    void dropMeta(void* reference);
    /// zone := the convex hull of its zones and the entry's zone.
    void hull(dbm::fed_t& zone, void* reference);

    /// Entry blocks of the pool.
    Entry* allocateEntry(size_t bytes) { return static_cast<Entry*>(pool->allocate(blockBytes(bytes))); }
    void freeEntry(Entry* entry, size_t bytes) { pool->deallocate(entry, blockBytes(bytes)); }
    /// An entry leaving a waiting order: freed when no colour holds it any
    /// more, else it just loses its queued bit.
    void settleEntry(Entry* entry, size_t bytes)
    {
        // A dead entry is still linked: the set frees it when it unlinks it.
        if (entry->color() == 0 && (entry->colorWord & deadBit) == 0)
            freeEntry(entry, bytes);
        else
            entry->setQueued(false);
    }

    /// While set, each queued entry that a removal deletes is also appended to
    /// the vector (its block stays with its list until settled); null stops.
    void watchQueuedRemovals(std::vector<Entry*>* into) { queuedRemovals = into; }
    /// Told of each entry that isIncluded deletes because a zone of the new
    /// state dominates it, before the entry is released.
    class DominationWatch {
    public:
        virtual void dominated(const Entry* entry) = 0;

    protected:
        ~DominationWatch() = default;
    };
    /// null stops.
    void watchDominations(DominationWatch* watch) { dominations = watch; }

    /// While held, the table does not grow (enumerations stay valid).
    void holdGrowth() { ++holds; }
    void releaseGrowth() { --holds; }

    uint64_t size() const { return count; }
    uint64_t bucketCount() const { return buckets.size(); }

    struct Memory {
        uint64_t entries;   // pool bytes in use by entry blocks
        uint64_t extras;    // side records of entries with meta variables or cost
        uint64_t table;     // the bucket array
        uint64_t zones;     // zone storage
        uint64_t discrete;  // discrete storage
    };
    Memory memory() const;

    /// Runs with an index.
    size_t indexedRuns() const { return runs.size(); }
    /// Indexed runs that keep their members' strict orders.
    size_t strictRuns() const
    {
        size_t n = 0;
        for (const auto& run : runs) n += run.second.keepsStrict() ? 1 : 0;
        return n;
    }
    static constexpr uint32_t indexedRun = 16;

    ZoneStorage& zoneStorage() { return *zones; }
    DiscreteStorage& discreteStorage() { return *discrete; }

    /// A memory hint for a coming find of the key: the first entry of its
    /// chain (reading its bucket). It changes nothing.
    void prefetchChain(const Key& key) const;
    /// A memory hint for a coming removal of the entry, which walks its chain
    /// from the bucket. It changes nothing.
    void prefetchRemoval(const Entry* entry) const { __builtin_prefetch(&buckets[bucketOf(entry->hash)]); }
    /// Memory hints for storing the key's discrete parts (those that are not
    /// their own handles) should it be inserted. They change nothing.
    void prefetchParts(const Key& key) const
    {
        if (key.variables == 0) discrete->prefetchVariables(key.variableHash);
        if (key.locations == 0) discrete->prefetchLocations(key.locationHash);
    }

private:
    /// What a run index keeps of a member's zone beyond its summary: the
    /// strict order, which sweeps test with the summaries once it proved
    /// worth it, and the column sums, tested for each member those let through.
    struct Detail {
        uint64_t strict = 0;
        ColumnSums sums;
    };
    static bool inFilter(const ColorSet& filter, uint32_t color)
    {
        return color != 0 && (filter.empty() || filter.count(color) != 0);
    }
    static bool inFilter(const Iterator& it, uint32_t color)
    {
        return it.listed ? color == it.first || color == it.second : inFilter(*it.filter, color);
    }
    size_t bucketOf(uint32_t hash) const { return hash >> shift; }
    /// The tag bit of a hash: from its low bits, which pick no bucket until
    /// the table has 2^29 buckets (and then a bit only matches more often).
    static uint8_t tagOf(uint32_t hash) { return static_cast<uint8_t>(1u << (hash & 7)); }
    /// The key's part equals the stored one (own handles compare as handles).
    bool sameLocations(const Key& key, DiscreteHandle stored);
    bool sameVariables(const Key& key, DiscreteHandle stored);
    /// Links the entry, whose zone is `zone`, into its chain (and its run's
    /// index); `detail`: the zone's when known, else null.
    void link(Entry* entry, const dbm::dbm_t& zone, const Detail* detail);
    Entry* entryAt(Link link) const { return link == 0 ? nullptr : static_cast<Entry*>(pool->at(link)); }

    // The meta variables and cost of entries that have them, by index (0 is
    // no record): most models have neither, and their entries then carry
    // one word for both.
    struct Extra {
        DiscreteHandle meta;
        int32_t cost;
    };
    /// The pool block of a list's entry of `bytes` (header and payload).
    size_t blockBytes(size_t bytes) const { return ((bytes + 7) & ~size_t{7}) + tailBytes; }
    /// The index of the entry's record (0: none). The entry must have its colour.
    uint32_t extraOf(const Entry* e) const
    {
        if (tailBytes != 0) return *tailOf(e);
        if (asideExtras.empty()) return 0;
        const auto it = asideExtras.find(e);
        return it == asideExtras.end() ? 0 : it->second;
    }
    uint32_t* tailOf(const Entry* e) const
    {
        return reinterpret_cast<uint32_t*>(reinterpret_cast<uintptr_t>(e) + entrySizes[e->blockColor()]) - 1;
    }
    void putExtra(Entry* e, uint32_t x);
    /// Gives the entry a record when it needs one (extra 0 otherwise).
    void setExtra(Entry* e, DiscreteHandle meta, int32_t cost);
    /// Releases the entry's meta variables and, with its cost gone too, its record.
    void dropMetaOf(Entry* e);
    /// Releases the meta variables and the record.
    void releaseExtra(Entry* e);
    /// The entries of one long run, newest last, and their zones' summaries,
    /// strict orders (which sweeps test once they proved worth it) and
    /// column sums (which a sweep tests for each member the others let through).
    /// The summaries sit in the leaves of binary tries over the order bits,
    /// one trie for each number of order bits set once the run is long: an inner node splits its
    /// members by one bit, so a query for members whose orders lie within
    /// the zone's (or hold all of the zone's) skips every subtree that the
    /// bit rules out, and every trie whose count is too large (or too small).
    /// In the trie of the zone's own count only an equal order can match,
    /// which lies on the one path the zone's bits spell. Zones of one run
    /// mostly differ in the order of their clocks, often all of them totally
    /// ordered, so most of a long run is never swept.
    class RunIndex {
    public:
        RunIndex() { clear(); }
        std::vector<Entry*> members;
        uint32_t dead = 0;  // retired entries of the run still linked

        /// Pre: detail is that of e's zone.
        void add(const ZoneSummary& summary, const Detail& detail, Entry* e);
        bool keepsStrict() const { return strictKept; }
        /// From now on, sweeps test the strict orders too.
        void keepStrict() { strictKept = true; }
        /// Stored zones the summaries let through in cover queries that did
        /// not hold the zone.
        uint32_t misses = 0;
        /// The place in members of the last member that covered a zone: the
        /// next zone of the run is often covered by it, which a cover query
        /// tries before it sweeps. Removals move members, so it may name
        /// another member by then (or none), which is tried just the same.
        uint32_t lastCover = ~0u;
        void clear();
        /// Drops member i; the last member takes its place.
        void removeAt(size_t i);
        /// The column sums of member i.
        const ColumnSums& sumsOf(size_t i) const { return leaves[slots[i].leaf].refs[slots[i].position].sums; }
        /// The place of e in members (found through its summary), or members.size().
        size_t find(const ZoneSummary& summary, const Entry* e) const;
        /// Calls visit(i, zone, sums) for each member i that may lie within
        /// `zone` (within) or may hold it (not within), by the summaries and
        /// strict orders, with the zone storage's link of its zone and its
        /// column sums, until visit answers true; answers whether it stopped early.
        template <typename Visit>
        bool sweep(const ZoneSummary& zone, uint64_t strict, bool within, Visit visit) const;

    private:
        // Runs of thousands lie far apart in memory: a step down the trie is
        // a cache miss, where a leaf's members are swept as contiguous arrays.
        // Smaller leaves cost more steps, but their nodes' bounds rule out
        // more, and a leaf a query reaches is swept whole.
        static constexpr uint32_t leafCapacity = 64;
        static constexpr int8_t leafNode = -1;
        static constexpr uint32_t noRoot = ~0u;
        static constexpr size_t groups = 65;  // order bits set: 0 to 64
        // Shorter runs keep one trie: a query then looks at one leaf or a
        // few, where one leaf per count would cost more than it spares.
        static constexpr size_t groupedRun = 256;
        /// What every member below a node shares: a sweep that none of
        /// them can pass skips the subtree without reading further. Each
        /// member added widens the bounds of every node on its path; a
        /// removal or a split leaves them as wide as they were, which lets
        /// through more, never less.
        struct Bounds {
            uint64_t ordersOr = 0;              // order bits some member has
            uint64_t ordersAnd = ~uint64_t{0};  // order bits every member has
            uint64_t uppersMin = 0x7F7F7F7F7F7F7F7FULL;  // lane by lane
            uint64_t uppersMax = 0;
            void widen(uint64_t upper, uint64_t order);
            /// No member may lie within the zone (within) or hold it.
            bool rulesOut(const ZoneSummary& zone, bool within) const;
        };
        // The bounds sit in the node, which the walk reads anyway: a subtree
        // they rule out costs no further miss, a leaf's record included.
        struct Node {
            Bounds bounds;
            int8_t bit;       // split bit, leafNode for a leaf
            uint32_t low;     // a leaf's index in leaves; else the child without the bit
            uint32_t high;    // the child with the bit
        };
        struct Ref {
            uint32_t member;
            uint32_t zone;
            ColumnSums sums;
        };
        struct Leaf {
            std::vector<uint64_t> uppers;
            std::vector<uint64_t> orders;
            std::vector<uint64_t> stricts;
            // Each member's index, zone link (Entry::zone) and column sums: a
            // sweep tests a stored zone without loading its entry, which only
            // a hit then needs. Side by side, the zone a sweep lets through
            // costs one miss, its sums included.
            std::vector<Ref> refs;
            uint32_t node = 0;
            uint32_t splitAt = leafCapacity;  // size that tries a split next
        };
        struct Slot {
            uint32_t leaf;
            uint32_t position;
        };
        /// The trie of an order: its count of bits once grouped, else the one trie 0.
        uint32_t groupOf(uint64_t order) const { return grouped ? static_cast<uint32_t>(std::popcount(order)) : 0; }
        /// The leaf of the order in its group's trie, or noRoot when that trie is not there.
        uint32_t leafOf(uint64_t order) const;
        /// Places member (already in members and slots) in its group's trie.
        void insert(uint64_t upper, uint64_t order, uint64_t strict, const ColumnSums& sums, uint32_t zone,
                    uint32_t member);
        /// Puts every member into the trie of its count.
        void regroup();
        void place(uint32_t leaf, uint64_t upper, uint64_t order, uint64_t strict, const ColumnSums& sums,
                   uint32_t zone, uint32_t member);
        void split(uint32_t leaf);
        /// sweep over one trie: paths from `root` that take at most `spare`
        /// bits against the zone.
        template <typename Visit>
        bool walk(uint32_t root, uint32_t spare, const ZoneSummary& zone, uint64_t strict, bool within,
                  Visit& visit) const;
        /// visit over one leaf's members that pass the summary test.
        template <typename Visit>
        bool sweepLeaf(const Leaf& leaf, const ZoneSummary& zone, uint64_t strict, bool within, Visit& visit) const;

        std::vector<Slot> slots;  // of each member
        std::vector<Node> nodes;
        std::vector<Leaf> leaves;
        uint32_t roots[groups];  // the root node of each count's trie, or noRoot
        uint64_t rooted[2];      // bit c: roots[c] is there
        bool grouped = false;    // one trie per count (else one for all)
        bool strictKept = false;  // sweeps test the members' strict orders
    };
    static uint64_t runKey(DiscreteHandle locations, DiscreteHandle variables)
    {
        return uint64_t{locations} << 32 | variables;
    }
    RunIndex* indexOf(DiscreteHandle locations, DiscreteHandle variables);
    /// Makes the index of the run that holds the entry.
    RunIndex& makeIndex(const Entry* member);
    void unindex(const Entry* entry);
    /// The index's part of isIncluded: a stored zone (of a colour in the
    /// iterator's filter) covers the one-piece zone.
    bool coveredByIndex(RunIndex& index, const Iterator& filter, dbm::fed_t& zone, int32_t cost,
                        const ZoneSummary& summary, const Detail& detail);
    /// The rest of isIncluded over the index, for a zone no entry covers.
    bool eliminateByIndex(RunIndex& index, const Iterator& filter, dbm::fed_t& zone, int32_t cost,
                          const ZoneSummary& summary, const Detail& detail, const ColorSet& eliminate,
                          uint32_t anyCost);
    /// Takes an eliminated entry of an indexed run out of every count and
    /// gives back its zone and meta handles, but leaves it linked (dead):
    /// unlinking from a singly linked run of thousands would walk the run.
    void retire(Entry* entry);
    /// Unlinks and releases the dead entries of the run, once they are many
    /// (so each costs a constant share of the walk).
    void purgeDead(const Entry* member, RunIndex& index);
    /// Unlinks one dead entry (through the link that points at it).
    void unlinkDead(Entry* entry, Link* link);
    /// Keeps the run's discrete handles for the insert that usually follows.
    void setHint(const Key& key, const Iterator& found);
    void grow();
    void seek(Iterator& it);
    /// Releases the entry's handles and frees or keeps its block.
    void release(Entry* entry);

    /// Gives back the references the hint holds.
    void dropHint();

    // The summary and strict order isIncluded took of a one-piece zone it
    // found no cover for, for the insert that usually follows: the zone
    // storage and the run index then take them instead of summarising the
    // zone twice more. It holds a reference to the zone's matrix, so that a
    // zone with that same matrix is the zone summarised (a shared matrix is
    // copied before anyone writes it).
    // Its zone hash too, taken for every one-piece zone without a cover: the
    // zone storage's bucket for it is fetched while the run is searched for
    // zones to eliminate and the discrete part is stored.
    struct Carried {
        dbm::dbm_t zone;
        ZoneSummary summary;
        Detail detail;
        uint32_t hash = 0;
        bool summarised = false;  // summary and detail were taken
    } carried;
    void carry(const dbm::dbm_t& zone, const ZoneSummary& summary, const Detail& detail);
    /// carry for a zone that was not summarised: its hash alone.
    void carryHash(const dbm::dbm_t& zone);
    void dropCarried()
    {
        if (!carried.zone.isEmpty()) carried.zone = dbm::dbm_t();
    }

    // The discrete handles of the run that the last inclusion test found and
    // that did not cover the zone, for the insert that usually follows: it
    // then need not intern the same discrete part again. The hint holds a
    // reference to each, so that eliminating the run's entries frees neither.
    struct Hint {
        const SymbolicState* state = nullptr;
        DiscreteHandle locations = 0;
        DiscreteHandle variables = 0;
    } hint;

    std::vector<Entry*>* queuedRemovals = nullptr;
    DominationWatch* dominations = nullptr;
    // The chain heads, and beside them one byte per bucket with one bit of
    // each chain entry's hash (see tagOf): a chain without the bit of a hash
    // holds no entry of it. Removals leave their bits; a walk of the whole
    // chain sets the tag afresh. Both lie in one mapping of their own, given
    // back whole when the table grows: the heap would keep every smaller
    // table resident.
    class Buckets {
    public:
        explicit Buckets(size_t n);
        ~Buckets();
        Buckets(const Buckets&) = delete;
        Buckets& operator=(const Buckets&) = delete;
        void swap(Buckets& other) noexcept;
        size_t size() const { return count; }
        Link& operator[](size_t i) { return links[i]; }
        const Link& operator[](size_t i) const { return links[i]; }
        Link* begin() { return links; }
        Link* end() { return links + count; }
        const Link* begin() const { return links; }
        const Link* end() const { return links + count; }
        uint8_t* tags = nullptr;

    private:
        void* mapped = nullptr;  // the mapping, which the links start in
        Link* links = nullptr;
        size_t count = 0;
        size_t bytes = 0;  // of the mapping
    };
    Buckets buckets;
    std::unordered_map<uint64_t, RunIndex> runs;
    // Recent answers of indexOf, by a hash of the run key.
    struct RunSlot {
        uint64_t key = 0;
        RunIndex* index = nullptr;
        bool known = false;
    };
    static constexpr int runSlotBits = 8;
    RunSlot runSlots[size_t{1} << runSlotBits];
    RunSlot& runSlotOf(uint64_t key) { return runSlots[(key * 0x9E3779B97F4A7C15ULL) >> (64 - runSlotBits)]; }
    std::vector<uint64_t> picked;  // eliminateByIndex's candidates: member index, zone link
    std::vector<Extra> extras{Extra{}};
    size_t tailBytes = 0;  // 8 when blocks end with the record index
    std::unordered_map<const Entry*, uint32_t> asideExtras;  // record indices, without tails
    std::vector<uint32_t> freeExtras;
    int shift = 20;
    // Grows past one entry a bucket: in a large set each entry of another
    // discrete part that a lookup steps over is a cache miss of its own.
    uint64_t capacity = 4096;
    uint64_t count = 0;
    int holds = 0;
    std::vector<uint32_t> counters;
    std::vector<uint32_t> entrySizes;  // block bytes of each colour (tail included)
    std::shared_ptr<DiscreteStorage> discrete;
    std::shared_ptr<ZoneStorage> zones;
    std::shared_ptr<EntryPool> pool;
    std::vector<uint32_t> locals;
};

}  // namespace storage
