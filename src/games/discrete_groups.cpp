// Linear probing over a power-of-two slot array.

#include "games/discrete_groups.h"

#include <cassert>
#include <utility>

namespace zuba {

// Starts at the home slot, hash & mask (0x13 in 16 slots gives 3), and wraps round at the end. The
// loop ends because at most half the slots are used. The array must not be empty, so callers test
// used or grow first.
size_t DiscreteGroups::probe(uint32_t hash, storage::DiscreteHandle locations,
                             storage::DiscreteHandle integers) const
{
    const size_t mask = slots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots[i];
        if (slot.group == none ||
            (slot.hash == hash && slot.locations == locations && slot.integers == integers)) {
            return i;
        }
    }
}

uint32_t DiscreteGroups::find(uint32_t hash, storage::DiscreteHandle locations,
                              storage::DiscreteHandle integers) const
{
    if (used == 0) return none;
    return slots[probe(hash, locations, integers)].group;
}

void DiscreteGroups::add(uint32_t hash, storage::DiscreteHandle locations, storage::DiscreteHandle integers,
                         uint32_t group)
{
    assert(group != none);
    // The ninth part in 16 slots gives 18 > 16 and doubles the array; an empty array gets its
    // first slots here, before probe needs them.
    if (2 * (used + 1) > slots.size()) grow();
    Slot& slot = slots[probe(hash, locations, integers)];
    assert(slot.group == none);
    slot = Slot{hash, locations, integers, group};
    ++used;
}

void DiscreteGroups::erase(uint32_t hash, storage::DiscreteHandle locations, storage::DiscreteHandle integers)
{
    if (used == 0) return;
    const size_t mask = slots.size() - 1;
    size_t hole = probe(hash, locations, integers);
    if (slots[hole].group == none) return;
    // Slots after the hole whose home lies cyclically at or before it move
    // back into it, so that every probe still meets its part before a free slot.
    for (size_t next = (hole + 1) & mask; slots[next].group != none; next = (next + 1) & mask) {
        const size_t home = slots[next].hash & mask;
        // With the hole at 3, a part at 5 with home 4 stays, since its probe never passes 3, but
        // one with home 3 moves. The second form is for a wrapped next: with hole 15 and next 0,
        // home 15 moves and home 0 stays.
        const bool movable = hole <= next ? (home <= hole || home > next) : (home <= hole && home > next);
        if (movable) {
            slots[hole] = slots[next];
            hole = next;
        }
    }
    slots[hole].group = none;
    --used;
}

void DiscreteGroups::grow()
{
    // Doubling changes the mask and with it the home slots, so each used slot is probed afresh
    // instead of copied across.
    std::vector<Slot> old(slots.empty() ? 16 : 2 * slots.size());
    std::swap(old, slots);
    used = 0;
    for (const Slot& slot : old) {
        if (slot.group == none) continue;
        slots[probe(slot.hash, slot.locations, slot.integers)] = slot;
        ++used;
    }
}

}  // namespace zuba
