#pragma once
// zuba::waitingkey_t: one unit of pending game work, copied by value into and
// out of the game waiting lists.

#include <cstdint>
#include <vector>

namespace zuba {

/// Which way a key asks the solver to work on its entry.
enum class Direction : int32_t {
    backward = 0,  ///< recompute the entry's winning and losing parts
    forward = 1,   ///< explore the entry's successors
};

struct waitingkey_t {
    /// The state-set entry (ZubaStateSet::entry_t) the key refers to.
    const void* state = nullptr;
    Direction direction = Direction::forward;
    /// Carried unchanged into the symbolic state made from the key (its userWords).
    std::vector<uint64_t> payload;
};

}  // namespace zuba
