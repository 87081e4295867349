#pragma once
// The learned strategy document: a JSON text naming the model's actions, the
// variables the strategy observes, the processes' location names and, per
// learned state key, the learner of that state (written by the strategy's
// printRegressor). Names and edge texts are written as they are.

#include "learning/estimate.h"

#include <iosfwd>

class System;

namespace learning {

class AbstractLearningStrategy;

/// Numbers the actions of the system: every controllable, non-receiving edge
/// of the static processes in order (0, 1, ...), then waiting. Writes each as
/// "\n\t\t\"n\":\"text\"" (waiting as WAIT) when `out` is not null.
learner::ActionNumbers numberActions(const System& system, std::ostream* out);

/// Writes the whole document; leaves the stream's precision as the learners'
/// forms leave it.
void writeStrategyJson(const AbstractLearningStrategy& strategy, std::ostream& out);

}  // namespace learning
