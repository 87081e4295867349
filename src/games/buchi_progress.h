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
// Only the goal entries' parts are asked for, so the walk starts there and
// follows the controller's moves only out of points not found yet; every
// entry it meets gets its part of the fixpoint (the moves out of a point
// depend on its targets' parts alone).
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

class SymbolicState;
class System;

namespace zuba {

class BuchiProgress {
public:
    /// Computes the parts of the goal entries (and of the entries their
    /// parts depend on). Pre: the state set holds the winning federations
    /// of a finished round; the controller's moves in `barred` (if any) are
    /// read as absent, as that round read them.
    void compute(ZubaStateSet& set, System& system, const BarredMoves* barred = nullptr);
    /// The part found for the entry (empty when it was not asked for).
    const dbm::fed_t& of(const ZubaStateSet::entry_t* entry) const;

private:
    struct Part {
        dbm::fed_t found;
        dbm::fed_t rest;           // of the winning part, not found yet
        bool canDelay = false;     // time may pass in the entry's discrete state
        bool forcedFound = false;  // where the opponent must move is in found
        bool expanded = false;     // its moves are followed
    };
    /// The entry's part: on the first call, where time passes (with s as scratch).
    Part& settle(ZubaStateSet& set, ZubaStateSet::entry_t* e, SymbolicState& s);
    /// Adds where the opponent must move; true when found grew. Pre: s is the loaded entry.
    bool addForced(ZubaStateSet& set, ZubaStateSet::entry_t* e, Part& part, SymbolicState& s);
    /// Queues the followed sources of the entry's controller's moves again.
    void grew(ZubaStateSet::entry_t* e);
    /// Queues the entry to follow its moves, once, while it has a rest.
    void demand(ZubaStateSet::entry_t* e, Part& part);

    /// A move of the controller's that the round played with.
    bool usable(const ZubaStateSet::edge_t& edge) const;

    const BarredMoves* barred = nullptr;  // of the last compute
    std::unordered_map<const ZubaStateSet::entry_t*, Part> parts;
    std::vector<ZubaStateSet::entry_t*> work;
    std::vector<dbm::clock_constraint_t> invariants;  // scratch of the border computation
    dbm::fed_t none;
};

}  // namespace zuba
