#pragma once
// The hash table of a strategy's moves: one entry per discrete state (its
// location and variable handles in the discrete store, retained while the
// entry lives), holding the controller's and the opponent's move regions in
// whatever form the strategy stores zones.
//
// Entry needs the members next, hash, locations and integers first, in that
// order, then the two move regions. The table is a plain value so that a
// strategy can swap its main and cooperative tables; its owner calls destroy.

#include "games/discrete_hash.h"
#include "runtime/discrete_state.h"
#include "storage/discrete_storage.h"
#include "zones/hash_buckets.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace zuba {

template <typename Entry>
struct MoveTable {
    uint64_t count = 0;
    uint32_t mask = 255;
    uint32_t shift = 0;
    bool mayGrow = true;
    Entry** buckets = nullptr;

    /// Empty buckets for the current mask.
    void allocate()
    {
        buckets = new Entry*[size_t{mask} + 1];
        for (size_t b = 0; b <= mask; ++b) buckets[b] = nullptr;
    }

    /// Deletes every entry and gives back the handles it retained, so that
    /// repeated queries do not grow the store.
    void destroy(storage::DiscreteStorage* store) noexcept
    {
        for (size_t b = 0; buckets != nullptr && b <= mask; ++b) {
            Entry* entry = buckets[b];
            while (entry != nullptr) {
                Entry* following = entry->next;
                if (store != nullptr) {
                    store->releaseLocations(entry->locations);
                    store->releaseVariables(entry->integers);
                }
                delete entry;
                entry = following;
            }
        }
        delete[] buckets;
        buckets = nullptr;
        count = 0;
    }

    /// The entry of the stored handles, or null.
    Entry* find(uint32_t hash, storage::DiscreteHandle locations, storage::DiscreteHandle integers) const
    {
        for (Entry* e = buckets[hash & mask]; e != nullptr; e = e->next) {
            if (e->hash == hash && e->locations == locations && e->integers == integers) return e;
        }
        return nullptr;
    }

    /// The entry of a state's discrete part, or null.
    const Entry* find(storage::DiscreteStorage& store, const DiscreteState& state) const
    {
        const uint32_t hash = discreteHashes(store, state).entry;
        for (const Entry* e = buckets[hash & mask]; e != nullptr; e = e->next) {
            if (e->hash == hash && store.equalLocations(state, e->locations) &&
                store.equalVariables(state, e->integers)) {
                return e;
            }
        }
        return nullptr;
    }

    /// The entry of the handles; a new one (retaining them) with the given
    /// move regions when there is none.
    template <typename WinMoves, typename CounterMoves>
    Entry* findOrAdd(storage::DiscreteStorage& store, uint32_t hash, storage::DiscreteHandle locations,
                     storage::DiscreteHandle integers, WinMoves&& win, CounterMoves&& counter)
    {
        if (Entry* known = find(hash, locations, integers)) return known;
        Entry* entry = new Entry{buckets[hash & mask], hash, locations, integers, std::forward<WinMoves>(win),
                                 std::forward<CounterMoves>(counter)};
        store.addLocationsReference(locations);
        store.addVariablesReference(integers);
        buckets[hash & mask] = entry;
        ++count;
        if ((mask >> shift) < count && mayGrow) {
            hash_buckets_double(buckets, mask);
            mayGrow = mask < 0x3ffffff;
        }
        return entry;
    }
};

}  // namespace zuba
