#pragma once
// zuba::GroupSlots: the slots of one discrete part's group in the game state
// set. A slot holds a stored zone's summary (its upper and order lanes), its
// column sums, the zone and its entry. The slots lie as parallel arrays in
// one block, each field apart, so that the screening walk reads the summary
// lanes alone and several slots a step.
//
// Most groups hold a single entry for the whole search: one slot fits in the
// object itself, so that such a group allocates nothing. Groups live as long
// as the set: the block grows by half, not double, and never shrinks, so an
// emptied group keeps its capacity for the part that reuses it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <type_traits>

#include "storage/zone_storage.h"
#include "storage/zone_summary.h"

namespace zuba {

template <class Entry>
class GroupSlots {
public:
    GroupSlots() = default;
    GroupSlots(GroupSlots&& other) noexcept : count(other.count), cap(other.cap), store(other.store)
    {
        other.count = 0;
        other.cap = 1;
    }
    GroupSlots& operator=(GroupSlots&& other) noexcept
    {
        if (this != &other) {
            release();
            count = other.count;
            cap = other.cap;
            store = other.store;
            other.count = 0;
            other.cap = 1;
        }
        return *this;
    }
    GroupSlots(const GroupSlots&) = delete;
    GroupSlots& operator=(const GroupSlots&) = delete;
    ~GroupSlots() { release(); }

    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    size_t capacity() const { return cap; }

    uint64_t* uppers() { return lane<uint64_t>(upperAt); }
    const uint64_t* uppers() const { return lane<uint64_t>(upperAt); }
    uint64_t* orders() { return lane<uint64_t>(orderAt); }
    const uint64_t* orders() const { return lane<uint64_t>(orderAt); }
    /// Read for the slots that pass the summary lanes alone: with more than
    /// eight clocks the lanes are shared and let many zones through.
    storage::ColumnSums* sums() { return lane<storage::ColumnSums>(sumsAt); }
    const storage::ColumnSums* sums() const { return lane<storage::ColumnSums>(sumsAt); }
    /// A slot that passes the screens is compared without visiting its entry.
    storage::ZoneHandle* zones() { return lane<storage::ZoneHandle>(zoneAt); }
    const storage::ZoneHandle* zones() const { return lane<storage::ZoneHandle>(zoneAt); }
    Entry** entries() { return lane<Entry*>(entryAt); }
    Entry* const* entries() const { return lane<Entry*>(entryAt); }
    Entry* front() const { return entries()[0]; }
    Entry* back() const { return entries()[count - 1]; }

    /// The slot of the entry, or size() when it has none.
    size_t find(const Entry* entry) const
    {
        return static_cast<size_t>(std::find(entries(), entries() + count, entry) - entries());
    }

    void push_back(uint64_t upper, uint64_t order, const storage::ColumnSums& columnSums, storage::ZoneHandle zone,
                   Entry* entry)
    {
        if (count == cap) grow();
        uppers()[count] = upper;
        orders()[count] = order;
        sums()[count] = columnSums;
        zones()[count] = zone;
        entries()[count] = entry;
        ++count;
    }

    /// Removes slot i, the later slots moving down one.
    void erase(size_t i)
    {
        std::byte* const base = block();
        for (size_t k = 0; k + 1 < std::size(laneAt); ++k) {
            const size_t width = laneAt[k + 1] - laneAt[k];
            std::byte* const at = base + laneAt[k] * cap + i * width;
            std::memmove(at, at + width, (count - i - 1) * width);
        }
        --count;
    }

    void reverse()
    {
        std::reverse(uppers(), uppers() + count);
        std::reverse(orders(), orders() + count);
        std::reverse(sums(), sums() + count);
        std::reverse(zones(), zones() + count);
        std::reverse(entries(), entries() + count);
    }

private:
    // Lanes are copied bytewise and start at multiples of eight.
    static_assert(std::is_trivially_copyable_v<storage::ColumnSums>);
    static_assert(std::is_trivially_copyable_v<storage::ZoneHandle>);
    static_assert(sizeof(storage::ColumnSums) % 8 == 0 && alignof(storage::ColumnSums) <= 8);
    static_assert(sizeof(storage::ZoneHandle) == 8 && sizeof(Entry*) == 8);

    // Each lane's bytes per slot before it: lane k of a block of capacity n
    // starts at laneAt[k] * n.
    static constexpr size_t upperAt = 0;
    static constexpr size_t orderAt = upperAt + sizeof(uint64_t);
    static constexpr size_t sumsAt = orderAt + sizeof(uint64_t);
    static constexpr size_t zoneAt = sumsAt + sizeof(storage::ColumnSums);
    static constexpr size_t entryAt = zoneAt + sizeof(storage::ZoneHandle);
    static constexpr size_t slotBytes = entryAt + sizeof(Entry*);
    static constexpr size_t laneAt[] = {upperAt, orderAt, sumsAt, zoneAt, entryAt, slotBytes};

    // Capacity 1 is the slot inside; blocks on the heap hold at least five.
    bool onHeap() const { return cap > 1; }
    std::byte* block() const { return onHeap() ? store.heap : const_cast<std::byte*>(store.local); }
    template <class T>
    T* lane(size_t at) const
    {
        return reinterpret_cast<T*>(block() + at * cap);
    }

    void grow()
    {
        const uint32_t n = count + count / 2 + 4;
        auto* const to = static_cast<std::byte*>(::operator new(size_t{n} * slotBytes));
        const std::byte* const from = block();
        for (size_t k = 0; k + 1 < std::size(laneAt); ++k)
            std::memcpy(to + laneAt[k] * n, from + laneAt[k] * cap, count * (laneAt[k + 1] - laneAt[k]));
        release();
        store.heap = to;
        cap = n;
    }
    void release() noexcept
    {
        if (onHeap()) ::operator delete(store.heap);
    }

    uint32_t count = 0;
    uint32_t cap = 1;
    union Store {
        alignas(8) std::byte local[slotBytes];
        std::byte* heap;
    } store{};
};

}  // namespace zuba
