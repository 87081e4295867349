#pragma once
// The plain record of every option value. Copied by value: the session holds the
// current one, each model checker its own copy. The fields, their types and
// defaults are declared in options.def, together with the options that set them.

#include <cstdint>
#include <string>

struct VerificationOptions {
#define VELMOR_OPTION(group, names, value, type, field, init, check, info, help) type field = init;
#define VELMOR_FIELD(type, field, init) type field = init;
#include "driver/options.def"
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
