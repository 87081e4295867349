/*
 * Computes the clock bounds of a location vector, incrementally where it can. build flattens the
 * per-location records into offset-indexed arrays and works out in advance which clocks each slot
 * affects, so it must come before update. update compares the new vector with the one it saw last
 * and rewrites only the clocks of moved slots; collect takes the full maximum and serves as the
 * fallback. The shortcut rests on entry p of the vector being a location of slot p.
 */
#include "pipeline/lu_bounds.h"

#include <algorithm>

#include "pipeline/moved_slots.h"
#include "runtime/location.h"

namespace pipeline {

void LUBoundCache::build(const std::vector<std::vector<LURecord>>& records, const std::vector<int32_t>& slots,
                         uint32_t clocks)
{
    clockCount = clocks;
    flat.clear();
    first.assign(1, 0);
    for (const std::vector<LURecord>& list : records) {
        flat.insert(flat.end(), list.begin(), list.end());
        first.push_back(static_cast<uint32_t>(flat.size()));
    }
    slotOf = slots;
    // Locations without a slot entry get -1, which adds no slot below and makes rebuild refuse a
    // vector that holds them.
    slotOf.resize(records.size(), -1);

    // The slots whose locations bound each clock, and the clocks of each slot, each once.
    uint32_t slotCount = 0;
    for (int32_t slot : slotOf) slotCount = std::max(slotCount, static_cast<uint32_t>(slot + 1));
    std::vector<std::vector<uint32_t>> byClock(clockCount);
    std::vector<std::vector<uint32_t>> bySlot(slotCount);
    for (size_t l = 0; l < records.size(); ++l) {
        if (slotOf[l] < 0) continue;
        const auto slot = static_cast<uint32_t>(slotOf[l]);
        for (const LURecord& r : records[l]) {
            if (r.clock >= clockCount) continue;
            std::vector<uint32_t>& slots = byClock[r.clock];
            // Kept unique because the list length is later read as the number of owners: two
            // locations of slot 2 that both bound clock 3 must leave it with one owner.
            if (std::find(slots.begin(), slots.end(), slot) == slots.end()) slots.push_back(slot);
            std::vector<uint32_t>& clocks = bySlot[slot];
            if (std::find(clocks.begin(), clocks.end(), r.clock) == clocks.end()) clocks.push_back(r.clock);
        }
    }
    auto lay = [](const std::vector<std::vector<uint32_t>>& lists, std::vector<uint32_t>& starts,
                  std::vector<uint32_t>& items) {
        items.clear();
        starts.assign(1, 0);
        for (const std::vector<uint32_t>& list : lists) {
            items.insert(items.end(), list.begin(), list.end());
            starts.push_back(static_cast<uint32_t>(items.size()));
        }
    };
    lay(byClock, ownerFirst, owners);
    lay(bySlot, clockFirst, slotClocks);

    constexpr size_t denseLimit = size_t{1} << 20;
    const size_t cells = records.size() * clockCount;
    // With 1000 clocks, 1000 locations fit into the 1048576 cells and 1100 do not; past the limit
    // the dense arrays stay empty.
    enabled = cells <= denseLimit;
    denseLower.assign(enabled ? cells : 0, noBound);
    denseUpper.assign(enabled ? cells : 0, noBound);
    if (enabled) {
        for (size_t l = 0; l < records.size(); ++l) {
            for (const LURecord& r : records[l]) {
                if (r.clock >= clockCount) continue;
                int32_t& lower = denseLower[l * clockCount + r.clock];
                int32_t& upper = denseUpper[l * clockCount + r.clock];
                // A location may list a clock more than once, and the maximum merges those
                // records.
                lower = std::max(lower, r.lower);
                upper = std::max(upper, r.upper);
            }
        }
    }

    moves.clear();
    shared.clear();
    moveFirst.assign(1, 0);
    sharedFirst.assign(1, 0);
    for (size_t l = 0; enabled && l < records.size(); ++l) {
        if (slotOf[l] >= 0) {
            const auto slot = static_cast<uint32_t>(slotOf[l]);
            for (uint32_t k = clockFirst[slot], e = clockFirst[slot + 1]; k < e; ++k) {
                const uint32_t c = slotClocks[k];
                if (ownerFirst[c + 1] - ownerFirst[c] == 1 && c != 0) {
                    // A clock this location leaves at noBound gets an entry too, so that entering
                    // it clears the bound of the slot's previous location. Clock 0 is kept out
                    // because a plain write would lose its floor of 0, which redo applies.
                    moves.push_back({c, denseLower[l * clockCount + c], denseUpper[l * clockCount + c]});
                } else {
                    shared.push_back(c);
                }
            }
        }
        moveFirst.push_back(static_cast<uint32_t>(moves.size()));
        sharedFirst.push_back(static_cast<uint32_t>(shared.size()));
    }

    lo.assign(clockCount, noBound);
    up.assign(clockCount, noBound);
    last.clear();
    valid = false;
}

const LURecord* LUBoundCache::begin(const Location* l) const
{
    // For a null location or one outside the table, begin and end return the same pointer, which
    // makes the range empty.
    if (l == nullptr || l->id + 1 >= first.size()) return flat.data();
    return flat.data() + first[l->id];
}

const LURecord* LUBoundCache::end(const Location* l) const
{
    if (l == nullptr || l->id + 1 >= first.size()) return flat.data();
    return flat.data() + first[l->id + 1];
}

void LUBoundCache::collect(const std::vector<Location*>& locations, uint32_t dim, int32_t* lower, int32_t* upper) const
{
    std::fill(lower, lower + dim, noBound);
    std::fill(upper, upper + dim, noBound);
    if (dim > 0) lower[0] = upper[0] = 0;
    for (const Location* l : locations) {
        for (const LURecord *r = begin(l), *e = end(l); r != e; ++r) {
            if (r->clock >= dim) continue;
            lower[r->clock] = std::max(lower[r->clock], r->lower);
            upper[r->clock] = std::max(upper[r->clock], r->upper);
        }
    }
}

bool LUBoundCache::rebuild(const std::vector<Location*>& locations)
{
    valid = false;
    for (size_t p = 0; p < locations.size(); ++p) {
        const Location* l = locations[p];
        // Owner lists are laid out per slot, so a location at another slot's index could bound
        // clocks that redo would not look for there.
        if (l != nullptr && l->id < slotOf.size() && slotOf[l->id] != static_cast<int32_t>(p)) return false;
    }
    collect(locations, clockCount, lo.data(), up.data());
    last = locations;
    valid = true;
    return true;
}

void LUBoundCache::redo(uint32_t c, size_t slots)
{
    int32_t l = c == 0 ? 0 : noBound;
    int32_t u = l;
    // If slots 0 and 2 bound clock 4 with 5 and 9 and slot 2 moves to a location without a bound
    // on it, the result drops to 5, not to noBound.
    for (uint32_t k = ownerFirst[c], e = ownerFirst[c + 1]; k < e; ++k) {
        const uint32_t slot = owners[k];
        const Location* at = slot < slots ? last[slot] : nullptr;
        if (at == nullptr || at->id + 1 >= first.size()) continue;
        l = std::max(l, denseLower[static_cast<size_t>(at->id) * clockCount + c]);
        u = std::max(u, denseUpper[static_cast<size_t>(at->id) * clockCount + c]);
    }
    lo[c] = l;
    up[c] = u;
}

void LUBoundCache::update(const std::vector<Location*>& locations, uint32_t dim, const int32_t*& lower,
                          const int32_t*& upper)
{
    // A first call or a changed vector length goes through rebuild. The fallback has its own
    // arrays, so a dim above clockCount leaves the cached bounds as they were.
    if (!enabled || dim > clockCount || (!(valid && locations.size() == last.size()) && !rebuild(locations))) {
        plainLo.resize(std::max<size_t>(dim, 1));
        plainUp.resize(std::max<size_t>(dim, 1));
        collect(locations, dim, plainLo.data(), plainUp.data());
        lower = plainLo.data();
        upper = plainUp.data();
        return;
    }
    const size_t n = locations.size();
    Location* const* now = locations.data();
    // Slot p's location moved; false when it is not a location of that slot
    // (its clocks' owner lists do not cover it) and the cache must go.
    auto move = [&](size_t p) {
        const Location* l = now[p];
        if (l != nullptr && l->id < slotOf.size() && slotOf[l->id] != static_cast<int32_t>(p)) return false;
        // Must precede redo, which reads the locations from last. If another owner of a shared
        // clock has moved too but is still stale here, its own move redoes that clock.
        last[p] = now[p];
        if (l != nullptr && l->id < slotOf.size()) {
            // A location of this slot: its moves and shared clocks were laid out at build.
            for (uint32_t k = moveFirst[l->id], e = moveFirst[l->id + 1]; k < e; ++k) {
                lo[moves[k].clock] = moves[k].lower;
                up[moves[k].clock] = moves[k].upper;
            }
            for (uint32_t k = sharedFirst[l->id], e = sharedFirst[l->id + 1]; k < e; ++k) redo(shared[k], n);
            return true;
        }
        // Only a null location or one beyond the table gets this far; the slot's own clocks go
        // back to noBound and shared ones to the maximum of the other owners.
        if (p + 1 >= clockFirst.size()) return true;  // a slot that bounds nothing
        // Only the clocks this slot's locations bound can change; a clock no
        // other slot bounds is one lookup.
        for (uint32_t k = clockFirst[p], e = clockFirst[p + 1]; k < e; ++k) {
            const uint32_t c = slotClocks[k];
            if (ownerFirst[c + 1] - ownerFirst[c] == 1 && c != 0) {
                const bool known = l != nullptr && l->id + 1 < first.size();
                lo[c] = known ? denseLower[static_cast<size_t>(l->id) * clockCount + c] : noBound;
                up[c] = known ? denseUpper[static_cast<size_t>(l->id) * clockCount + c] : noBound;
            } else {
                redo(c, n);
            }
        }
        return true;
    };
    const bool kept = forEachMovedSlot<Location>(now, last.data(), n, move);
    if (!kept) {
        // Some slots may already have been rewritten, so the cached state is dropped. The nested
        // call meets the same misplaced location in rebuild and ends in collect, so it goes no
        // deeper.
        valid = false;
        update(locations, dim, lower, upper);
        return;
    }
    lower = lo.data();
    upper = up.data();
}

}  // namespace pipeline
