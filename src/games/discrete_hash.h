#pragma once
// The hashes under which game code files discrete parts and zones: the
// discrete store's hash of each vector, the entry hash of a discrete part
// (shared by the game state set and the strategies, so both find a discrete
// state in one bucket), and the zone store's hash of a DBM.
//
// Location vectors are hashed as local location indices (the numbers the
// discrete store keeps), so hashes do not depend on addresses.

#include <cstdint>

#include "zones/dbm.h"

class DiscreteState;
namespace storage {
class DiscreteStorage;
}

namespace zuba {

struct DiscreteHashes {
    uint32_t locations;  ///< store hash of the location vector
    uint32_t integers;   ///< store hash of the integer vector
    uint32_t entry;      ///< entry hash of the discrete part
    /// The location vector as local indices, in the store's buffer (valid
    /// until the store's next call that converts a state).
    const uint32_t* local;
};

/// The hashes of the state's locations and integers. Throws Bug for a state
/// with an inactive process (as the store does).
DiscreteHashes discreteHashes(storage::DiscreteStorage& store, const DiscreteState& state);
/// The store hash of the state's meta variables.
uint32_t metaHash(const DiscreteState& state);
/// The zone store's hash of a DBM; an empty DBM hashes to 2 * dim + 1.
uint32_t zoneHash(const dbm::dbm_t& zone);

}  // namespace zuba
