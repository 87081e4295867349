/*
 * Keeps one process-wide solver pointer, null until set; a later call replaces the earlier one.
 */
#include "games/partial_observation_hook.h"

namespace zuba {

namespace {
PartialObservationSolver registered = nullptr;
}

void setPartialObservationSolver(PartialObservationSolver solver) { registered = solver; }

PartialObservationSolver partialObservationSolver() { return registered; }

}  // namespace zuba
