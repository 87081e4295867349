#pragma once
// The learned strategy document: a JSON text naming the model's actions, the
// variables the strategy observes, the processes' location names and, per
// learned state key, the learner of that state (written by the strategy's
// printRegressor). Names and edge texts are escaped as JSON strings; the
// edges of dynamically created processes have no action number and their
// learned values are left out.

#include "learning/estimate.h"

#include <iosfwd>
#include <string>

class System;

namespace learning {

class AbstractLearningStrategy;

/// Numbers the actions of the system: every controllable, non-receiving edge
/// of the static processes in order (0, 1, ...), then waiting. Writes each as
/// "\n\t\t\"n\":\"text\"" (waiting as WAIT) when `out` is not null.
learner::ActionNumbers numberActions(const System& system, std::ostream* out);

/// `x` as the document writes a double: the stream's form when finite, else "\"inf\"".
void writeDocumentValue(std::ostream& out, double x);
/// `text` as the body of a JSON string: quote, backslash and control characters escaped.
void writeJsonEscaped(std::ostream& out, const std::string& text);

/// Writes the whole document; leaves the stream's precision as the learners'
/// forms leave it.
void writeStrategyJson(const AbstractLearningStrategy& strategy, std::ostream& out);

}  // namespace learning
