#pragma once
// Open-addressing set of pointers with linear probing and tombstones, compared
// by address. At most half of the slots are live; a probe that passes more than
// seven live slots on insert makes the set double at once.
//
// Keys: any pointer but null and the all-ones word. Not thread-safe.

#include <cstddef>
#include <cstdint>

class PointerHashSet {
public:
    /// Two empty slots.
    PointerHashSet();
    ~PointerHashSet();
    PointerHashSet(const PointerHashSet&) = delete;
    PointerHashSet& operator=(const PointerHashSet&) = delete;

    /// Empties every slot; the capacity stays.
    void clear();
    bool contains(const void* p) const;
    /// True when p was added, false when it was already there.
    bool insert(const void* p);
    /// True when p was there and is now removed.
    bool erase(const void* p);
    /// Same live pointers, whatever the capacities.
    bool operator==(const PointerHashSet& other) const;

    uint64_t size() const { return count; }
    uint64_t getCapacity() const { return capacity; }

private:
    uint64_t home(uintptr_t p) const { return (p >> 3) & (capacity - 1); }
    /// Slot that holds p, or capacity when absent.
    uint64_t find(uintptr_t p) const;
    void rehash();

    uintptr_t* slots;
    uint64_t capacity;
    uint64_t count;
};
