#pragma once
// zuba::BuchiProgress: the part of a Büchi round's winning states from which
// the controller forces a step worth time before it meets a goal: time
// passing, a move of the opponent's, or a move of its own into such a part.
//
// A round's winning federations hold the states that force meeting the goals
// again; a goal state kept for the next round must force that with some time
// passing, or the opponent moving, on the way: otherwise the controller could
// meet its goals only by a loop of its own moves that takes no time. Found
// over the state set's graph as the least fixpoint of:
//   - where time can pass (not committed, urgent, or at an urgent transition),
//     the winning points from which a positive delay stays winning (the
//     winning federation less its upper border);
//   - the winning points where time cannot pass any more, no move of the
//     controller's is enabled and the opponent must move (as back-propagation
//     reads forced moves);
//   - the winning points from which a move of the controller's leads into the
//     part found for its target.
//
// compute reads the state set's entries, edges and winning federations and
// changes nothing of them; its results stay until the next compute. Failures
// of the zone library and of the step-back computation propagate. Not
// thread-safe.

#include <unordered_map>
#include <vector>

#include "games/state_set.h"
#include "zones/dbm_raw.h"
#include "zones/federation.h"

class System;

namespace zuba {

class BuchiProgress {
public:
    /// Computes the part of every stored entry with a winning part. Pre: the
    /// state set holds the winning federations of a finished round.
    void compute(ZubaStateSet& set, System& system);
    /// The part found for the entry (empty when it has none).
    const dbm::fed_t& of(const ZubaStateSet::entry_t* entry) const;

private:
    std::unordered_map<const ZubaStateSet::entry_t*, dbm::fed_t> parts;
    std::vector<ZubaStateSet::entry_t*> work;
    std::vector<dbm::clock_constraint_t> invariants;  // scratch of the border computation
    dbm::fed_t none;
};

}  // namespace zuba
