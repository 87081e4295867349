/*
 * Keeps one process-wide factory pointer, accessed without locking.
 */
#include "driver/learning_checkers.h"

namespace {
// Constant-initialised, so a registration during static initialisation survives.
LearningCheckerFactory registered = nullptr;
}

void setLearningCheckerFactory(LearningCheckerFactory factory) { registered = factory; }

LearningCheckerFactory learningCheckerFactory() { return registered; }
