#pragma once
// The partial-observation run that the front end registers with the game
// model checker (setPartialObservationSolver).

#include "games/partial_observation_hook.h"

namespace zuba {

/// Registers the set waiting list of the option priority-order (0 to 4; a
/// larger value keeps the registered one), refuses a controllable edge
/// without an action name (QueryError naming the edge, before any
/// per-action table exists), makes the observation-based strategy unless
/// strategies are off, and runs the solver as the checker's running
/// pipeline. The solver is deleted when the run ends, whatever happens.
bool runPartialObservation(PartialObservationRun& run);

}  // namespace zuba
