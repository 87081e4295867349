#pragma once
// The hash table of a strategy's moves: one entry per discrete state (its
// location and variable handles in the discrete store, retained while the
// entry lives), holding the controller's and the opponent's move regions in
// whatever form the strategy stores zones.
//
// Entry derives from MoveEntry<Entry, Moves> (Moves: the per-action table of
// one side) and adds its store's own fields, each with a default. The table
// is a plain value so that a strategy can swap its main and cooperative
// tables; its owner calls destroy.

#include "games/discrete_hash.h"
#include "runtime/discrete_state.h"
#include "storage/discrete_storage.h"
#include "zones/federation.h"
#include "zones/hash_buckets.h"

#include <cstddef>
#include <cstdint>

namespace zuba {

/// What every entry holds: the chain link, the entry hash and the retained
/// handles of its discrete state, both sides' moves, and the parts noted won.
template <typename Entry, typename Moves>
struct MoveEntry {
    using moves_t = Moves;

    Entry* next;
    uint32_t hash;
    storage::DiscreteHandle locations;
    storage::DiscreteHandle integers;
    Moves winMoves;      ///< the controller's moves
    Moves counterMoves;  ///< the counter-strategy's moves
    /// The parts the solver noted as won, as far as the store's own regions
    /// do not answer for them (Strategy::recordedWins).
    dbm::fed_t won = dbm::fed_t(dbm::cindex_t{1});
};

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

    /// The entry of the handles; a new one (retaining them) with both sides
    /// `none` when there is none.
    Entry* findOrAdd(storage::DiscreteStorage& store, uint32_t hash, storage::DiscreteHandle locations,
                     storage::DiscreteHandle integers, const typename Entry::moves_t& none)
    {
        if (Entry* known = find(hash, locations, integers)) return known;
        Entry* entry = new Entry{{buckets[hash & mask], hash, locations, integers, none, none}};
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

    /// Calls visit(entry) for every entry, bucket by bucket, each chain from its head.
    template <typename Visit>
    void forEach(Visit visit)
    {
        for (size_t b = 0; b <= mask; ++b) {
            for (Entry* e = buckets[b]; e != nullptr; e = e->next) visit(*e);
        }
    }
    template <typename Visit>
    void forEach(Visit visit) const
    {
        for (size_t b = 0; b <= mask; ++b) {
            for (const Entry* e = buckets[b]; e != nullptr; e = e->next) visit(*e);
        }
    }
};

}  // namespace zuba
