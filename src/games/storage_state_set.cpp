// The game state set: insertion with supersede-and-merge, look-up, loading,
// key release and the life of entries.

#include "games/storage_state_set.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <new>

#include "driver/search/filter_registry.h"
#include "games/discrete_hash.h"
#include "games/game_keys.h"
#include "runtime/errors.h"
#include "runtime/system.h"
#include "storage/zone_summary.h"
#include "zones/pointer_hash_set.h"

namespace zuba {

ZubaStorageStateSet::ZubaStorageStateSet(bool compact) : compact(compact) {}

ZubaStorageStateSet::~ZubaStorageStateSet()
{
    // Edges go with their pool; zones with their store when no one else holds it.
    const bool zonesGo = zoneStorage.use_count() == 1;
    for (uint64_t b = 0; b < table.getBucketCount(); ++b) {
        ChainedHashNode* node = table.takeBucket(b);
        while (node != nullptr) {
            entry_t* entry = static_cast<entry_t*>(node);
            node = node->next;
            if (zonesGo) entry->zone = nullptr;
            destroyEntry(entry, true);
        }
    }
    count = 0;
    zoneStorage.reset();
    if (collector) {
        collector->remove(this);
        collector.reset();
    }
}

void ZubaStorageStateSet::setProperty(const pipeline::Property& property)
{
    if (auto* given = property.as(pipeline::keys::SYSTEM)) {
        system = *given;
        dimension = static_cast<dbm::cindex_t>(system->clocks.size());
        empty = dbm::fed_t(dimension);
    } else if (auto* telemetry = property.as(pipeline::keys::TELEMETRY)) {
        setCollector(**telemetry);
        TelemetryMetric metric;
        metric.id = 1;
        metric.provider = this;
        metric.name = "State set";
        metric.category = "Size";
        metric.unit = "states";
        metric.flag1 = false;
        metric.flag2 = true;
        metric.flag3 = true;
        collector->add(metric);
    } else if (auto* flag = property.as(keys::ZUBABUCHI)) {
        buchi = *flag;
    } else if (auto* goals = property.as(keys::ZUBAGOALCOUNTER)) {
        goalCounter = *goals;
    } else if (auto* wins = property.as(keys::ZUBAWINCOUNTER)) {
        winCounter = *wins;
    }
}

int64_t ZubaStorageStateSet::statistic(int32_t id)
{
    if (id != 1) throw Bug("Unknown statistics ID");
    return static_cast<int64_t>(count);
}

void ZubaStorageStateSet::makeZoneStorage(std::shared_ptr<base::DataAllocator> allocator)
{
    if (!zoneStorage)
        zoneStorage = storage::makeZoneStorage(std::move(allocator), 0, storage::searchZoneStorage(compact));
}

void ZubaStorageStateSet::setDiscreteStorage(std::shared_ptr<storage::DiscreteStorage> storage)
{
    discreteStorage = std::move(storage);
}

// ------------------------------------------------------------------ entries

ZubaStateSet::entry_t* ZubaStorageStateSet::createEntry(SymbolicState& state, storage::DiscreteHandle locations,
                                                         storage::DiscreteHandle integers)
{
    const storage::StoreResult metas = discreteStorage->storeMetaVariables(state, metaHash(state), false);
    if (empty.getDimension() != dimension) empty = dbm::fed_t(dimension);
    entry_t* entry = new (entryPool.allocate()) entry_t(empty);
    entry->locations = locations;
    entry->integers = integers;
    entry->metas = metas.handle;
    entry->tag = state.userTag;
    entry->cost = state.cost();
    const dbm::dbm_t& zone = state.zone.const_dbmt();
    entry->zone = zoneStorage->store(zone, zoneHash(zone));
    return entry;
}

void ZubaStorageStateSet::destroyEntry(entry_t* entry, bool keepEdges) noexcept
{
    if (goalCounter != nullptr && entry->has(WIN_GOAL) && goalCounter->erase(entry) && !entry->win.isEmpty() &&
        winCounter != nullptr) {
        winCounter->erase(entry);
    }
    discreteStorage->releaseVariables(entry->integers);
    discreteStorage->releaseMetaVariables(entry->metas);
    discreteStorage->releaseLocations(entry->locations);
    if (entry->zone != nullptr) zoneStorage->release(entry->zone);
    // Outgoing edges belong to their targets' incoming chains.
    edge_t* edge = keepEdges ? nullptr : entry->incoming;
    while (edge != nullptr) {
        edge_t* following = edge->nextIncoming;
        freeEdge(edge);
        edge = following;
    }
    entry->~entry_t();
    entryPool.deallocate(entry);
}

ZubaStorageStateSet::Group& ZubaStorageStateSet::orderedGroup(uint32_t index)
{
    Group& group = groups[index];
    // The shift drops by one at each doubling.
    if (((group.shift - table.getShift()) & 1) != 0) group.headAtBack = !group.headAtBack;
    group.shift = table.getShift();
    return group;
}

void ZubaStorageStateSet::joinGroup(entry_t* entry, uint32_t index, const storage::ZoneSummary& summary,
                                    const storage::ColumnSums& sums)
{
    if (index == DiscreteGroups::none) {
        if (!freeGroups.empty()) {
            index = freeGroups.back();
            freeGroups.pop_back();
        } else {
            index = static_cast<uint32_t>(groups.size());
            groups.emplace_back();
        }
        groupOf.add(entry->hash, entry->locations, entry->integers, index);
    }
    Group& group = orderedGroup(index);
    if (!group.headAtBack) {
        group.slots.reverse();
        group.headAtBack = true;
    }
    group.slots.push_back(summary.upper, summary.order, sums, entry->zone, entry);
}

ZubaStateSet::entry_t* ZubaStorageStateSet::leaveGroup(entry_t* entry)
{
    const uint32_t index = groupOf.find(entry->hash, entry->locations, entry->integers);
    if (index == DiscreteGroups::none) return nullptr;
    Group& group = orderedGroup(index);
    GroupSlots<entry_t>& slots = group.slots;
    const size_t at = slots.find(entry);
    if (at == slots.size()) return nullptr;
    // The slots keep the chain's order, the head at the back or the front.
    entry_t* before = nullptr;
    if (group.headAtBack && at + 1 != slots.size()) before = slots.entries()[at + 1];
    if (!group.headAtBack && at != 0) before = slots.entries()[at - 1];
    slots.erase(at);
    if (slots.empty()) {
        freeGroups.push_back(index);
        groupOf.erase(entry->hash, entry->locations, entry->integers);
    }
    return before;
}

void ZubaStorageStateSet::removeFromTable(entry_t* entry)
{
    // All entries of a discrete part share one chain: the walk starts at the
    // entry's neighbour in the group and passes only entries of other parts.
    table.removeAfter(leaveGroup(entry), entry);
    entry->flags &= ~(STORED | MARK);
    --count;
    if (entry->has(HELD)) {
        ++detached;
    } else {
        destroyEntry(entry);
    }
}

dbm::dbm_t ZubaStorageStateSet::loadZone(const entry_t* entry)
{
    dbm::dbm_t zone(dimension);
    zoneStorage->load(zone, entry->zone);
    return zone;
}

void ZubaStorageStateSet::storeZone(entry_t* entry, const dbm::fed_t& zone)
{
    const dbm::dbm_t& first = zone.const_dbmt();
    storage::ZoneHandle handle = zoneStorage->store(first, zoneHash(first));
    zoneStorage->release(entry->zone);
    entry->zone = handle;
    // A step may have read the zone (a guard it cannot record as constraints).
    for (edge_t* out = entry->outgoing; out != nullptr; out = out->nextOutgoing) out->step = nullptr;
    const storage::ZoneSummary summary = storage::ZoneSummary::of(first(), first.getDimension());
    GroupSlots<entry_t>& slots = groups[groupOf.find(entry->hash, entry->locations, entry->integers)].slots;
    for (size_t i = 0; i < slots.size(); ++i) {
        if (slots.entries()[i] == entry) {
            slots.uppers()[i] = summary.upper;
            slots.orders()[i] = summary.order;
            slots.sums()[i] = storage::ColumnSums::of(first(), first.getDimension());
            slots.zones()[i] = handle;
        }
    }
}

// ---------------------------------------------------------------- insertion

namespace {

constexpr size_t screenBlock = 32;
constexpr uint64_t laneTops = 0x8080808080808080ULL;

/// storage::mayLieWithin both ways over up to 32 slots at once: bit k of
/// `inside` is set when slot k's zone may lie within the one summarised by
/// `zone`, of `around` when that zone may lie within the slot's. Branch-free
/// in 64-bit lanes, so that the loop vectorises; the AVX2 clone takes four
/// slots a step. Groups of one discrete part grow with the orders of their
/// clocks' resets, and insertion screens all of them.
__attribute__((target_clones("avx2", "default"))) void screenSlots(const uint64_t* up, const uint64_t* ord, size_t n,
                                                                   const storage::ZoneSummary& zone, uint32_t& inside,
                                                                   uint32_t& around)
{
    uint64_t in[screenBlock], out[screenBlock];
    const uint64_t zoneUpper = zone.upper;
    const uint64_t zoneOrder = zone.order;
    const uint64_t outer = zoneUpper | laneTops;
    for (size_t k = 0; k < n; ++k) {
        const uint64_t notIn = (zoneOrder & ~ord[k]) | (~(outer - up[k]) & laneTops);
        const uint64_t notAround = (ord[k] & ~zoneOrder) | (~((up[k] | laneTops) - zoneUpper) & laneTops);
        in[k] = notIn == 0 ? 1 : 0;
        out[k] = notAround == 0 ? 1 : 0;
    }
    uint32_t a = 0, b = 0;
    for (size_t k = 0; k < n; ++k) {
        a |= static_cast<uint32_t>(in[k]) << k;
        b |= static_cast<uint32_t>(out[k]) << k;
    }
    inside = a;
    around = b;
}

}  // namespace

bool ZubaStorageStateSet::insert(SymbolicState& state, entry_t*& out, bool& explore)
{
    if (state.zone.isEmpty()) throw Bug("Cannot store an empty zone");
    const DiscreteHashes h = discreteHashes(*discreteStorage, state);
    const storage::StoreResult ints = discreteStorage->storeVariables(state, h.integers, true);
    const storage::StoreResult locs = discreteStorage->storeLocations(h.local, h.locations, true);
    const dbm::dbm_t& zone = state.zone.const_dbmt();
    const int32_t cost = state.cost();
    const storage::ZoneSummary summary = storage::ZoneSummary::of(zone(), zone.getDimension());
    const storage::ColumnSums sums = storage::ColumnSums::of(zone(), zone.getDimension());

    superseded.clear();
    lastInsertAbsorbed = false;
    bool supersedesInitial = false;
    entry_t* covering = nullptr;
    bool coveredByLarger = false;
    // The group of the state's discrete part, when it has stored entries.
    const uint32_t groupIndex =
        ints.found && locs.found ? groupOf.find(h.entry, locs.handle, ints.handle) : DiscreteGroups::none;
    // The stored entry p with the zone pZone against the state (pMayLieIn: p
    // may lie within it); true when p covers it. Entries are visited only
    // when their zones relate.
    const auto compare = [&](entry_t* p, storage::ZoneHandle pZone, bool pMayLieIn) {
        const dbm::relation_t relation =
            pMayLieIn ? zoneStorage->relation(zone, pZone)
                      : (zoneStorage->includes(pZone, zone) ? dbm::dbm_SUBSET : dbm::dbm_DIFFERENT);
        if (relation == dbm::dbm_DIFFERENT || p->has(MARK)) return false;
        bool supersede = false;
        if (relation == dbm::dbm_SUBSET) {
            if (p->cost <= cost) {
                covering = p;
                coveredByLarger = true;
                return true;
            }
        } else if (relation == dbm::dbm_EQUAL) {
            if (p->cost <= cost) {
                covering = p;
                return true;
            }
            supersede = true;
        } else if (relation == dbm::dbm_SUPERSET) {
            supersede = p->cost >= cost;
        }
        if (supersede) {
            p->flags |= MARK;
            superseded.push_back(p);
            if (p == initial) supersedesInitial = true;
        }
        return false;
    };
    if (groupIndex == DiscreteGroups::none) {
        // No stored entry shares the discrete part.
    } else if (!screenBySummary) {
        const Group& group = orderedGroup(groupIndex);
        entry_t* const head = group.headAtBack ? group.slots.back() : group.slots.front();
        for (entry_t* p = head; p != nullptr; p = p->nextInChain()) {
            if (p->hash != h.entry || p->locations != locs.handle || p->integers != ints.handle) continue;
            if (compare(p, p->zone, true)) break;
        }
    } else {
        // Zones of one discrete part mostly relate not at all: the summaries
        // prove that without visiting the entry or unpacking its zone, and
        // when only inclusion in p remains possible, testing that alone needs
        // no unpacking either.
        const Group& group = orderedGroup(groupIndex);
        const GroupSlots<entry_t>& slots = group.slots;
        const size_t n = slots.size();
        bool covered = false;
        for (size_t k = 0; k < n && !covered; k += screenBlock) {
            // The block's slots in walk order, the walk going down the
            // slots when the head is at the back.
            const size_t m = std::min(screenBlock, n - k);
            const size_t first = group.headAtBack ? n - k - m : k;
            uint32_t inside = 0;  // p may lie within the state's zone
            uint32_t around = 0;  // the state's zone may lie within p
            screenSlots(slots.uppers() + first, slots.orders() + first, m, summary, inside, around);
            for (uint32_t bits = inside | around; bits != 0 && !covered;) {
                const int b = group.headAtBack ? 31 - std::countl_zero(bits) : std::countr_zero(bits);
                bits &= ~(uint32_t{1} << b);
                const size_t i = first + static_cast<size_t>(b);
                const bool pMayLieIn = ((inside >> b) & 1u) != 0 && storage::mayLieWithin(slots.sums()[i], sums);
                const bool mayLieInP = ((around >> b) & 1u) != 0 && storage::mayLieWithin(sums, slots.sums()[i]);
                if (!pMayLieIn && !mayLieInP) continue;
                covered = compare(slots.entries()[i], slots.zones()[i], pMayLieIn);
            }
        }
    }

    // A state whose zone lies within a stored zone of its discrete part adds
    // nothing to the game: the stored entry is expanded from its whole zone,
    // so the state's successors are among its successors, and its winning
    // and losing parts hold for every valuation of its zone, the state's
    // included. The caller links the source to the covering entry, so the
    // source is evaluated against those parts and queued again when they grow.
    // An entry's parts are sets of valuations, each decided by the moves
    // from it alone: the state's winning part is the covering entry's cut to
    // the state's zone, which is all that back-propagation reads through the
    // edge (it takes predecessors within the source's zone). Büchi goals are
    // evaluated on the covering entry's whole zone, so the state's goal part
    // is among them. In a time-optimal query the time clock is one of the
    // clocks and never extrapolated, so the same holds with the elapsed time
    // in every valuation, and restrict cuts both zones alike. Only an entry
    // of no higher cost covers.
    if (covering != nullptr) {
        // Marks of this walk must not outlive it.
        for (entry_t* s : superseded) s->flags &= ~MARK;
        out = covering;
        if (covering->has(UNEXPLORED) && !covering->has(FORWARD_QUEUED)) {
            if (covering->has(STORED)) covering->flags |= HELD | FORWARD_QUEUED;
            covering->flags |= CHANGED;
            if (coveredByLarger) state.zone = loadZone(covering);
            explore = true;
            return true;
        }
        explore = false;
        return false;
    }

    const storage::DiscreteHandle locations =
        locs.found ? discreteStorage->addLocationsReference(locs.handle)
                   : discreteStorage->storeLocations(h.local, h.locations, false).handle;
    const storage::DiscreteHandle integers =
        ints.found ? discreteStorage->addVariablesReference(ints.handle)
                   : discreteStorage->storeVariables(state, h.integers, false).handle;
    entry_t* entry = createEntry(state, locations, integers);
    entry->hash = h.entry;
    entry->flags = HELD | STORED | FORWARD_QUEUED | (superseded.empty() ? 0u : uint32_t{CHANGED});
    lastInsertAbsorbed = !superseded.empty();
    joinGroup(entry, groupIndex, summary, sums);
    table.insert(entry);
    ++count;
    out = entry;
    if (supersedesInitial) initial = entry;
    mergeSuperseded(entry);
    explore = true;
    return true;
}

void ZubaStorageStateSet::mergeSuperseded(entry_t* e)
{
    for (entry_t* s : superseded) {
        // Edges into s now end in e, unless e already has that edge.
        while (edge_t* edge = s->incoming) {
            s->incoming = edge->nextIncoming;
            --s->incomingCount;
            edge->target = e;
            bool duplicate = false;
            for (edge_t* d = e->incoming; d != nullptr; d = d->nextIncoming) {
                if (d->source == edge->source && d->transition == edge->transition) {
                    duplicate = true;
                    break;
                }
            }
            if (duplicate) {
                unlinkOutgoing(edge);
                freeEdge(edge);
            } else {
                edge->nextIncoming = e->incoming;
                e->incoming = edge;
                ++e->incomingCount;
            }
        }
        // Edges out of s now start in e, unless e already has that edge.
        while (edge_t* edge = s->outgoing) {
            s->outgoing = edge->nextOutgoing;
            --s->outgoingCount;
            edge->source = e;
            bool duplicate = false;
            for (edge_t* d = e->outgoing; d != nullptr; d = d->nextOutgoing) {
                if (d->target == edge->target && d->transition == edge->transition) {
                    duplicate = true;
                    break;
                }
            }
            if (duplicate) {
                unlinkIncoming(edge);
                freeEdge(edge);
            } else {
                edge->nextOutgoing = e->outgoing;
                e->outgoing = edge;
                ++e->outgoingCount;
            }
        }
        e->win.appendMerge(s->win);
        e->lose.appendMerge(s->lose);
        e->goal.appendMerge(s->goal);
        e->flags |= s->flags & (WIN_GOAL | LOSE_GOAL | BACKWARD_QUEUED | CHANGED);
        if (s->has(DECIDED | BACKWARD_QUEUED | UNEXPLORED)) e->flags |= CHANGED;
        removeFromTable(s);
    }
    superseded.clear();
}

// -------------------------------------------------------- find, load, keys

ZubaStateSet::entry_t* ZubaStorageStateSet::find(const SymbolicState& state)
{
    if (state.zone.isEmpty()) return nullptr;
    const DiscreteHashes h = discreteHashes(*discreteStorage, state);
    const storage::StoreResult ints = discreteStorage->storeVariables(state, h.integers, true);
    const storage::StoreResult locs = discreteStorage->storeLocations(h.local, h.locations, true);
    if (!ints.found || !locs.found) return nullptr;
    const dbm::dbm_t& zone = state.zone.const_dbmt();
    for (entry_t* p = static_cast<entry_t*>(table.bucketOf(h.entry)); p != nullptr; p = p->nextInChain()) {
        if (p->hash != h.entry || p->locations != locs.handle || p->integers != ints.handle) continue;
        if ((zoneStorage->relation(zone, p->zone) & dbm::dbm_SUBSET) != 0) return p;
    }
    return nullptr;
}

void ZubaStorageStateSet::load(entry_t* entry, SymbolicState& state)
{
    discreteStorage->loadLocations(state, entry->locations);
    discreteStorage->loadVariables(state, entry->integers);
    discreteStorage->loadMetaVariables(state, entry->metas);
    state.zone = loadZone(entry);
    state.userTag = entry->tag;
    state.storeIndex = -1;
}

void ZubaStorageStateSet::loadLocations(entry_t* entry, DiscreteState& state)
{
    discreteStorage->loadLocations(state, entry->locations);
}

void ZubaStorageStateSet::loadDiscrete(storage::DiscreteHandle locations, storage::DiscreteHandle integers,
                                       SymbolicState& state)
{
    discreteStorage->loadLocations(state, locations);
    discreteStorage->loadVariables(state, integers);
}

dbm::fed_t ZubaStorageStateSet::zoneOf(entry_t* entry) { return dbm::fed_t(loadZone(entry)); }

bool ZubaStorageStateSet::isInitialDecided()
{
    assert(initial != nullptr);
    return initial->has(DECIDED) || initial->win.hasZero() || initial->lose.hasZero();
}

void ZubaStorageStateSet::releaseBackward(entry_t* entry)
{
    if (entry->has(FORWARD_QUEUED)) {
        entry->flags &= ~BACKWARD_QUEUED;
        return;
    }
    entry->flags &= ~(HELD | BACKWARD_QUEUED | CHANGED);
    if (!entry->has(STORED)) {
        --detached;
        destroyEntry(entry);
    }
}

void ZubaStorageStateSet::releaseForward(entry_t* entry)
{
    if (entry->has(BACKWARD_QUEUED)) {
        entry->flags &= ~FORWARD_QUEUED;
        return;
    }
    entry->flags &= ~(HELD | FORWARD_QUEUED | CHANGED);
    if (!entry->has(STORED)) {
        --detached;
        destroyEntry(entry);
    }
}

// ---------------------------------------------------------------- factories

std::shared_ptr<ZubaStateSet> makeStateSet(bool compact) { return std::make_shared<ZubaStorageStateSet>(compact); }

}  // namespace zuba
