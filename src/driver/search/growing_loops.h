#pragma once
// A clock that grows without limit round a loop, shown on the way to a state.
//
// A bound query read up to a threshold learns only that a reachable state
// meeting its condition holds the clock above it. The way there, a trace of
// the search, is replayed on exact zones; where a loop on it can be taken
// again and again, the clock a fixed amount later each round, the clock's
// supremum is unbounded.
//
// The argument. The replay gives the exact zones Z_0 ... Z_n of the way (each
// holds only valuations the way reaches). Take a loop from Z_i to Z_j over one
// discrete part, and the rest of the way from j to n. Follow where each
// clock's value comes from, step by step in the order the updates make their
// writes: a clock set to a constant starts afresh, a copy y = z hands z's
// value on, a clock no step writes keeps its own. Let S be the clocks tied to
// the one whose value the asked clock holds at n: round the loop each clock
// of S takes its value from S, and each clock that takes its value from S is
// in S. Shifting the clocks of S by d (v + d on S) then commutes with every
// step of the loop and of the rest, for valuations of Z below:
//  - every clock holding a value from S lies above each constant it is
//    compared with anywhere in the model or the condition (Z is Z_i with S
//    cut above the largest of those constants, and a value handed on never
//    falls below where it started), so no guard, invariant or condition
//    tells v from v + d by such a clock; and
//  - no difference constraint that a step or the condition reads compares a
//    clock holding a value from S with one that does not; one that compares
//    two of them sees the same difference.
// Where other edges' guards decide what happens (priorities, broadcast
// receivers, deadlock in the condition), every step counts as reading every
// difference constraint of the model; a simple constraint of such a guard
// sees the clocks above its constants as well. Stopwatches are not followed
// (their zones are wider than the valuations they stand for): no witness.
// Let W be the exact zones the loop reaches from Z. If Z + d lies within W
// for some d > 0, then Z + k d is reachable at the loop's start for every k:
// the loop reaches W + k d from Z + k d, and W + k d holds Z + (k + 1) d. The
// rest of the way reaches from Z + k d what it reaches from Z, shifted by k d
// on the clocks holding values from S; where that meets the condition, so do
// the shifted states, the asked clock k d later: its values have no limit.
// Every zone is computed exactly, so a way that an extrapolated search made
// up fails the replay and shows nothing.

#include "driver/traces/trace_store.h"

#include <cstdint>
#include <memory>

class Expression;
class SymbolicState;

namespace pipeline {
class ElementRegistry;
}

/// True when the way from `initial` to the end of `trace` holds a loop that
/// takes `clock` past every bound at states meeting `condition` (see above).
/// A few loops of the way are tried; false answers nothing.
bool growsWithoutLimit(const pipeline::ElementRegistry& registry, const SymbolicState& initial, Trace& trace,
                       uint32_t clock, Expression& condition);
