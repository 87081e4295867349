#pragma once
// Where a state's invariant stops time, as the game solvers read forced
// moves: where time cannot pass any more, a move must be taken.
//
// Time stops where the whole invariant of the state does, whichever process's
// location it comes from: a move of one process is forced where another's
// invariant ends the delay just as where its own does (two networks with the
// same runs get the same verdict). Only upper bounds of single clocks stop
// time; a difference between two clocks stays as it is while time passes, and
// a lower bound is where delays start.
//
// A strict bound x < c counts from c - 1 on, as the solvers always read it:
// time cannot leave that last unit for the next one.
//
// Allocates nothing beyond `out`'s growth; failures of the invariants'
// evaluation propagate. Not thread-safe (scratch vectors are the caller's).

#include <vector>

#include "zones/dbm_raw.h"
#include "zones/federation.h"

class SymbolicState;

namespace zuba {

/// The upper bounds of single clocks in the state's current invariants,
/// appended to out (out is not cleared).
void recordTimeStops(SymbolicState& state, std::vector<dbm::clock_constraint_t>& out);

/// The part of p at or past one of the bounds of `stops` (empty for none).
dbm::fed_t atTimeStop(const dbm::fed_t& p, const std::vector<dbm::clock_constraint_t>& stops);

}  // namespace zuba
