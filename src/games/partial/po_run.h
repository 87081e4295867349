#pragma once
// The partial-observation solver the front end hands to the game model
// checker (games/partial_observation_run.h).

#include "games/partial_observation_run.h"

namespace zuba {

/// Registers the set waiting list of the option priority-order (0 to 4; a
/// larger value keeps the registered one), refuses a controllable edge
/// without an action name (QueryError naming the edge, before any
/// per-action table exists) and makes the observation-based strategy unless
/// strategies are off. The solver is deleted with the run.
std::unique_ptr<PartialObservationRun> makePartialObservationRun(const PartialObservationInput& input);

}  // namespace zuba
