#pragma once
// zuba::DiscreteGroups: the group of every discrete part that has stored
// entries in the game state set, by the part's two store handles. Insertion
// finds the zones of its part here instead of walking a hash chain of
// entries, which costs a cache miss per entry visited; the slots are small
// and there are far fewer parts than entries.
//
// Open addressing with linear probing, grown at half load; erasing shifts the
// following slots back, so no tombstones build up. Single-threaded.

#include <cstdint>
#include <vector>

#include "storage/discrete_storage.h"

namespace zuba {

class DiscreteGroups {
public:
    static constexpr uint32_t none = UINT32_MAX;

    /// The group of the part (hash: its entry hash), or `none`.
    uint32_t find(uint32_t hash, storage::DiscreteHandle locations, storage::DiscreteHandle integers) const;
    /// Files the part under the group. Pre: the part has no group.
    void add(uint32_t hash, storage::DiscreteHandle locations, storage::DiscreteHandle integers, uint32_t group);
    /// Forgets the part's group (nothing when it has none).
    void erase(uint32_t hash, storage::DiscreteHandle locations, storage::DiscreteHandle integers);
    size_t size() const { return used; }

private:
    struct Slot {
        uint32_t hash;
        storage::DiscreteHandle locations;
        storage::DiscreteHandle integers;
        uint32_t group = none;  ///< none: a free slot
    };
    /// The slot holding the part, or the free slot where it would go.
    size_t probe(uint32_t hash, storage::DiscreteHandle locations, storage::DiscreteHandle integers) const;
    void grow();

    std::vector<Slot> slots;
    size_t used = 0;
};

}  // namespace zuba
