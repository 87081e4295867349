#pragma once
// The plain record of every option value. Copied by value: the session holds the
// current one, each model checker its own copy. The fields, their types and
// defaults are declared in options.def, together with the options that set them.

#include "pipeline/option_modes.h"

#include <cstdint>
#include <optional>
#include <string>

/// The extrapolation operator chosen by the option; the values are its numbers.
enum class Extrapolation : uint8_t {
    automatic = 0,  ///< chosen per model and query
    none = 1,
    difference = 2,
    local = 3,       ///< location based
    lowerUpper = 4,  ///< location based, lower and upper bounds kept apart
};

/// The extrapolation a search runs: the option's choice with "automatic"
/// resolved; the values are the option's numbers.
enum class ExtrapolationKind : uint8_t {
    none = 1,
    difference = 2,
    local = 3,
    lowerUpper = 4,
};

/// The kind `chosen` fixes; empty for automatic.
std::optional<ExtrapolationKind> fixedExtrapolation(Extrapolation chosen);

/// How symbolic states (zones) are stored; the values are the option's numbers.
enum class StateRepresentation : int32_t {
    dbm = 0,
    compactDbm = 1,  ///< minimal constraint systems
    bitStateHashing = 2,
    convexHull = 3,
};

/// Where simulations write their filtered trajectories: standard output, one
/// a line ("std"), or one comma-separated file each ("csv").
enum class SimulationFormat : int32_t {
    standardOutput = 0,
    csvFiles = 1,
};

/// How strategies are learned; the values are the option's numbers.
enum class LearningMethod : int32_t {
    external = -1,
    covariance = 0,
    splitting = 1,
    regression = 2,  ///< logistic regression
    naive = 3,
    qLearning = 4,
    modelLearning = 5,
};

/// The options the learners themselves read (learning rate, splitting, discount).
struct LearnerOptions {
#define VELMOR_LEARNING_OPTION(group, names, value, type, field, init, check, info, help)
#define VELMOR_LEARNER_OPTION(group, names, value, type, field, init, check, info, help) type field = init;
#include "driver/options/options.def"
};

/// The learning block: what the learning driver, its trainers, the learned
/// strategies and the learners read. Handed on by reference, never taken apart.
struct LearningOptions {
#define VELMOR_LEARNING_OPTION(group, names, value, type, field, init, check, info, help) type field = init;
#define VELMOR_LEARNER_OPTION(group, names, value, type, field, init, check, info, help)
#include "driver/options/options.def"
    LearnerOptions learner;
};

struct VerificationOptions {
#define VELMOR_OPTION(group, names, value, type, field, init, check, info, help) type field = init;
#define VELMOR_LEARNING_OPTION(group, names, value, type, field, init, check, info, help)
#define VELMOR_LEARNER_OPTION(group, names, value, type, field, init, check, info, help)
#define VELMOR_FIELD(type, field, init) type field = init;
#include "driver/options/options.def"
    LearningOptions learning;
};

/// True when going from `before` to `after` needs a new model checker.
bool invalidatesModelChecker(const VerificationOptions& before, const VerificationOptions& after);

/// What a change of options does to a model checker.
enum class OptionChange {
    none,     ///< no model checker lives
    refresh,  ///< the living model checker takes the new options
    rebuild,  ///< the living model checker is replaced
};

/// The effect of making `next` current, given the options copy of the living
/// model checker (null when there is none).
OptionChange classifyOptionChange(const VerificationOptions* modelChecker, const VerificationOptions& next);

/// The start-up defaults from which every option change starts; its seed is the
/// start-up time and its old-syntax flag tells whether VELMOR_OLD_SYNTAX was set.
extern const VerificationOptions& defaultVerificationOptions;
