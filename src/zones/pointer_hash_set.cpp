/*
 * Stores pointers as integers in an array whose size is a power of two, and finds them by stepping
 * on from a home slot with wrap-around. An empty slot ends a search, so erasing leaves a marker
 * that keeps later keys reachable and that an insert may take over. Growth follows an insert, and
 * rebuilding the array drops the markers.
 */
#include "zones/pointer_hash_set.h"

#include <algorithm>
#include <cassert>
#include <new>

namespace {

constexpr uintptr_t emptySlot = 0;
constexpr uintptr_t removedSlot = ~uintptr_t{0};

}  // namespace

PointerHashSet::PointerHashSet() : slots(new uintptr_t[2]()), capacity(2), count(0) {}

PointerHashSet::~PointerHashSet() { delete[] slots; }

void PointerHashSet::clear()
{
    std::fill(slots, slots + capacity, emptySlot);
    count = 0;
}

uint64_t PointerHashSet::find(uintptr_t p) const
{
    uint64_t s = home(p);
    for (uint64_t probes = 0; probes < capacity; ++probes) {
        if (slots[s] == emptySlot) break;
        if (slots[s] == p) return s;
        s = (s + 1) & (capacity - 1);
    }
    return capacity;
}

bool PointerHashSet::contains(const void* p) const { return find(reinterpret_cast<uintptr_t>(p)) != capacity; }

bool PointerHashSet::insert(const void* ptr)
{
    const uintptr_t p = reinterpret_cast<uintptr_t>(ptr);
    assert(p != emptySlot && p != removedSlot);
    uint64_t s = home(p);
    uint64_t target = capacity;
    uint64_t livePassed = 0;
    uint64_t live = 0;
    // A removed slot does not end the scan, since p may still lie beyond it; only then is the
    // first free slot written. At least half the slots are not live, so one turns up.
    for (uint64_t probes = 0; probes < capacity; ++probes) {
        const uintptr_t v = slots[s];
        if (v == p) return false;
        if (v == emptySlot || v == removedSlot) {
            if (target == capacity) {
                target = s;
                livePassed = live;
            }
            if (v == emptySlot) break;
        } else {
            ++live;
        }
        s = (s + 1) & (capacity - 1);
    }
    slots[target] = p;
    ++count;
    // With capacity 2, keys 0x10 and 0x20 both start at slot 0. The second makes count 2 > 1, and
    // at capacity 4 they land in slots 2 and 0.
    if (livePassed > 7 || count > capacity / 2) rehash();
    return true;
}

bool PointerHashSet::erase(const void* p)
{
    const uint64_t s = find(reinterpret_cast<uintptr_t>(p));
    if (s == capacity) return false;
    slots[s] = removedSlot;
    --count;
    return true;
}

void PointerHashSet::rehash()
{
    const uint64_t newCapacity = capacity * 2;
    if (newCapacity > 0x0FFFFFFFFFFFFFFFull) throw std::bad_array_new_length();
    uintptr_t* fresh = new uintptr_t[newCapacity]();
    const uint64_t mask = newCapacity - 1;
    for (uint64_t i = 0; i < capacity; ++i) {
        const uintptr_t v = slots[i];
        if (v == emptySlot || v == removedSlot) continue;
        // The same hash as home(), which would still mask with the old capacity here.
        uint64_t s = (v >> 3) & mask;
        while (fresh[s] != emptySlot) s = (s + 1) & mask;
        fresh[s] = v;
    }
    delete[] slots;
    slots = fresh;
    capacity = newCapacity;
}

bool PointerHashSet::operator==(const PointerHashSet& other) const
{
    // Keys are unique, so with equal counts a one-way subset check proves equality.
    if (count != other.count) return false;
    for (uint64_t i = 0; i < capacity; ++i) {
        const uintptr_t v = slots[i];
        if (v == emptySlot || v == removedSlot) continue;
        if (other.find(v) == other.capacity) return false;
    }
    return true;
}
