/*
 * Gives concrete simulation its exception types and the fixed texts they carry. The types form two
 * families: those built on CannotEvaluateExpression pass a message, a position, a context and a
 * value to that base, while the rest are std::logic_error types whose text is complete when they
 * are made. Handlers choose by base class, so moving a type to another base changes who catches
 * it.
 */
#pragma once
// Failures of concrete simulation. The first five are evaluation errors with a
// model position (the front end answers them like any expression that cannot
// be evaluated); the others carry their whole text in what().

#include "runtime/errors.h"

#include <stdexcept>
#include <string>

class ConcreteState;
class System;

namespace concrete_messages {
inline constexpr const char* violatedInvariant = "Reached state with invalid invariant";
inline constexpr const char* missingInvariantAndRate =
    "$Unspecified_delay_due_to_missing_invariant_and_exponential_rate";
inline constexpr const char* negativeExponentialRate = "$Exponential_rate_is_negative";
inline constexpr const char* nonPositiveSumOfWeights = "$Sum_of_branch_weights_must_be_greater_than_0";
inline constexpr const char* nonDeterministicInputs = "$Non_deterministic_input_is_not_supported_by_SMC";
// Used when the search was cut at a horizon, so a longer one may still find a transition.
// `deadlockText` is for states whose windows are solved without integration, where a longer
// horizon would not help.
inline constexpr const char* horizonText =
    "Could not find any transitions available within the given time horizon.\n"
    "Either there are no outgoing transitions, or they are beyond the horizon shown on the ruler.\n\n"
    "Try expanding the horizon to compute further time delay.";
inline constexpr const char* deadlockText = "Deadlock: There are no outgoing transitions to choose from";
inline constexpr const char* clockGuardNotSatisfied = "Clock guard not satisfied";
inline constexpr const char* integerGuardNotSatisfied = "Integer guard not satisfied";
inline constexpr const char* invariantNotSatisfied = "Invariant not satisfied";
inline constexpr const char* generalHybridGuard = "A general hybrid guard is enabled without urgent synchronisation";
inline constexpr const char* channelOutOfRange = "Synchronisation names no channel of the system";
}  // namespace concrete_messages

// Unlike its sibling evaluation errors here, which pass -1, this one carries a value given by the
// thrower. It is also used as a signal: the stepping search for edge windows catches it to end its
// loop and keep the windows found so far.
class ViolatedInvariantError : public CannotEvaluateExpression {
public:
    ViolatedInvariantError(ZOLT::position_t position, std::string context, int32_t value)
        : CannotEvaluateExpression(concrete_messages::violatedInvariant, position, std::move(context), value) {}
};

class MissingInvariantAndRate : public CannotEvaluateExpression {
public:
    MissingInvariantAndRate(ZOLT::position_t position, std::string context)
        : CannotEvaluateExpression(concrete_messages::missingInvariantAndRate, position, std::move(context), -1) {}
};

class NegativeExponentialRate : public CannotEvaluateExpression {
public:
    NegativeExponentialRate(ZOLT::position_t position, std::string context)
        : CannotEvaluateExpression(concrete_messages::negativeExponentialRate, position, std::move(context), -1) {}
};

// Takes no context: the position, that of the location whose branches were weighed, is all that
// locates the error.
class NonPositiveSumOfWeights : public CannotEvaluateExpression {
public:
    explicit NonPositiveSumOfWeights(ZOLT::position_t position)
        : CannotEvaluateExpression(concrete_messages::nonPositiveSumOfWeights, position, {}, -1) {}
};

class NonDeterministicInputs : public CannotEvaluateExpression {
public:
    NonDeterministicInputs(ZOLT::position_t position, std::string context)
        : CannotEvaluateExpression(concrete_messages::nonDeterministicInputs, position, std::move(context), -1) {}
};

// Says that a random step found nothing to take. It is not an InvalidStateReachedError, so a
// handler for that type lets it pass, though both are caught as std::logic_error.
class NoTransitionAvailableException : public std::logic_error {
public:
    explicit NoTransitionAvailableException(const std::string& text) : std::logic_error(text) {}
};

// Common base of the time-lock and Zeno errors, so that one handler can take both.
class InvalidStateReachedError : public std::logic_error {
public:
    explicit InvalidStateReachedError(const std::string& text) : std::logic_error(text) {}
};

class TimeLockError : public InvalidStateReachedError {
public:
    // Pass a negative `process` when no single process is to be named.
    TimeLockError(const System& system, const ConcreteState& state, int process);
};

class ZenoError : public InvalidStateReachedError {
public:
    ZenoError(const ConcreteState& state, int transitions, double time);
};

/// "Time-lock error:\n", for process >= 0 "in P.loc\n", then "State:\n" and the state.
std::string timeLockMessage(const System& system, const ConcreteState& state, int process);
// The text says "more than", so `transitions` is a count the run has already gone past, and `time`
// is the delay that went by meanwhile.
std::string zenoMessage(const ConcreteState& state, int transitions, double time);
