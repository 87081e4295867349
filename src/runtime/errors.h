#pragma once
// Errors of the runtime model and the compiler that builds it.
//
//  - CompileError: a fault of the model found while compiling it; carries the
//    position of the offending model element. The model checker records it in
//    the document's error list.
//  - UndefinedRangeException: the range analysis has no range for something.
//  - Bug: an internal inconsistency of the engine; plain text, or a boost
//    format with "%1%" placeholders turned into text before it is stored.
//  - CannotEvaluateExpression: evaluation of a runtime expression failed;
//    carries the position of the expression and a context text.
//  - SymbolicEvaluationError: an expression asked a zone for something it
//    cannot represent.
//  - InitialStateUndefinedException: an initial location's invariant is false.
//
// All derive from std::logic_error; what() returns the stored text unchanged.
// Every fixed message of these classes is one of the constants in
// `messages` below, so that a text lives in exactly one place.

#include "model/document/position.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

namespace messages {
// Variables
inline constexpr const char* variableSetValue = "Variable::setValue() should never be called.";
inline constexpr const char* variableGetFPInitial = "Variable::getFPInitial() should never be called.";
// Expressions
inline constexpr const char* notForeach = "Should not be called on normal expressions";
inline constexpr const char* notNonTrivial = "NotExpression used with non-trivial expression.";
inline constexpr const char* commaNonTrivial = "CommaExpression used with non-trivial expressions.";
inline constexpr const char* productNonTrivial = "Product used with non-trivial expressions.";
inline constexpr const char* evaluateBeforeSetVal = "Evaluate called before setVal";
inline constexpr const char* negateDynamicSum = "Cannot negate a dynamic sum expression";
inline constexpr const char* needsDynamicContext = "Expression needs a dynamic evaluation context";
// Contexts without a state behind them
inline constexpr const char* noContinuousState = "Clock access through a context without clocks";
inline constexpr const char* noDiscreteState = "State access through a context without a state";
// Conversions
inline constexpr const char* notAnInteger = "Value is not representable as a 32-bit integer";
// States
inline constexpr const char* invalidInvariant = "Invalid invariant for this state";
inline constexpr const char* stateSizeMismatch = "States of different sizes cannot be assigned";
// Location table
inline constexpr const char* tooManyLocations = "Cannot handle systems with more than 16777216 locations";
// Compiler: model errors
inline constexpr const char* cannotBuildExpression = "$Cannot_build_expression";
inline constexpr const char* wrongArrayInitialiser = "$Wrong_number_of_elements_in_array_initialiser";
inline constexpr const char* incompleteInitialiser = "$Incomplete_initialiser";
inline constexpr const char* initialValueOutOfRange = "$Initial_value_out_of_range";
inline constexpr const char* upperBelowLower = "$Upper_bound_must_be_larger_than_lower_bound";
inline constexpr const char* tooManyCells = "$Too_many_variables:_the_model_would_not_fit_in_memory";
inline constexpr const char* stringsConst = "$Strings_should_always_be_const";
inline constexpr const char* clockTypeReference = "$Clock_type_not_allowed,_please_use_a_reference";
inline constexpr const char* channelTypeReference = "$Channel_type_not_allowed,_please_use_a_reference";
inline constexpr const char* stringTypeReference = "$String_type_not_allowed,_please_use_a_reference";
inline constexpr const char* outOfRangeClockConstraint = "$Out_of_range_clock_constraint";
inline constexpr const char* hooksMustBeVoid = "$Initializer_and_deinitializers_must_be_void";
inline constexpr const char* hooksWithoutArguments = "$Initializer_and_deinitializers_must_not_accept_arguments";
inline constexpr const char* hooksTouchState =
    "$Constructor_and_destructor_must_not_read_or_write_state_variables";
inline constexpr const char* prioritySingleLine = "$Priority_declaration_must_be_on_single_line";
/// Format: %1% and %2% are the two channels.
inline constexpr const char* inconsistentPriorities = "$Inconsistent_priorities_for_channels %1% $and %2%";
inline constexpr const char* notAReference = "Expression does not evaluate to a reference";
inline constexpr const char* arrayIndexOutOfBounds = "Array index out of bounds";
inline constexpr const char* arrayByValue = "Array must be sent as reference";
inline constexpr const char* externalRecord =
    "Records are currently used for external pointers - thus must have one integer-field for 32 bit "
    "platform, two for a 64 bit platform.";
inline constexpr const char* externalTypeUnsupported = "Passing to external function of this type is not supported";
inline constexpr const char* externalReturnReference = "Return of reference-type from external function is not supported";
inline constexpr const char* externalArrayType = "Array type not supported for FFI";
inline constexpr const char* externalPrepare = "Failed to prepare the external function";
inline constexpr const char* externalReturnType = "Return type from external function is not supported";
inline constexpr const char* externalWriteBack = "Passing of such type to external function passing is not supported";
// Compiler: internal errors
inline constexpr const char* notImplemented = "Not implemented";
inline constexpr const char* wrongKind = "Wrong kind";
inline constexpr const char* templateMissingT = "t should not be nullptr at this time";
inline constexpr const char* templateMissingTemp = "temp should not be nullptr at this time";
inline constexpr const char* notSupported = "Not supported";
/// Format: %1% is the expression's text.
inline constexpr const char* cannotNormalise = "Cannot normalise %1%";
inline constexpr const char* exitStatic = "Attempt to exit statically instantiated component";
inline constexpr const char* cannotAddVariable = "Cannot add variable";
inline constexpr const char* cannotNormaliseConstraint = "Cannot normalise constraint of this kind";
/// Format: %1% is the expression kind.
inline constexpr const char* operationNotSupported = "Operation %1% not supported.";
inline constexpr const char* notMitl = "Not an MITL formula";
inline constexpr const char* priorityNotTotal = "Priority-order not total";
inline constexpr const char* declaredRange = "Problem in getDeclaredRange(). Please report this.";
/// Format: %1% is the expression kind.
inline constexpr const char* expressionNotSupported = "Expression not supported (%1%)";
/// Format: %1% is notImplementedCollect's argument below.
inline constexpr const char* notImplementedFormat = "Not Implemented: %1%";
inline constexpr const char* collectPossibleIndexSignature =
    "Symbol* ExpressionAnalyser::collectPossibleIndex(ZOLT::expression_t, ExpressionAnalyser::indexrange_t&)";
inline constexpr const char* collectDot = "Problem in collectPossibleIndex()::DOT. Please report this.";
// Range analysis prefixes (followed by model text)
inline constexpr const char* rangeOfExpression = "getRange: ";
inline constexpr const char* rangeOfType = "ExpressionAnalyser::getRange(type_t): ";
inline constexpr const char* rangeOfBinary = "rangeOfBinary: ";
}  // namespace messages

/// A model error found while compiling, with the position of the model element at fault.
class CompileError : public std::logic_error {
public:
    CompileError(const std::string& message, ZOLT::position_t position)
        : std::logic_error(message), position(position) {}
    const ZOLT::position_t& getPosition() const noexcept { return position; }

private:
    ZOLT::position_t position;
};

/// The range analysis cannot give a range.
class UndefinedRangeException : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

/// An internal error of the engine.
class Bug : public std::logic_error {
public:
    explicit Bug(const std::string& text) : std::logic_error(text) {}
    explicit Bug(const char* text) : std::logic_error(text) {}
    /// `format` with "%1%" replaced by `arg` (boost format rules).
    Bug(const char* format, const std::string& arg);
    Bug(const char* format, uint64_t arg);
};

/// Evaluation of an expression failed. `code` is -1 for every error raised by
/// the runtime itself.
class CannotEvaluateExpression : public std::logic_error {
public:
    CannotEvaluateExpression(const std::string& message, ZOLT::position_t position,
                             std::string context = {}, int32_t code = -1)
        : std::logic_error(message), position(position), context(std::move(context)), code(code) {}

    const ZOLT::position_t& getPosition() const noexcept { return position; }
    void setPosition(ZOLT::position_t p) noexcept { position = p; }
    const std::string& getContext() const noexcept { return context; }
    int32_t getCode() const noexcept { return code; }

private:
    ZOLT::position_t position;
    std::string context;
    int32_t code;
};

/// A zone cannot represent what the expression asks (a double value, a
/// non-integer clock bound, a clock outside the zone).
class SymbolicEvaluationError : public CannotEvaluateExpression {
public:
    using CannotEvaluateExpression::CannotEvaluateExpression;
};

/// The invariant of an initial location does not hold. what() is
/// "Invalid invariant for this state".
class InitialStateUndefinedException : public std::logic_error {
public:
    InitialStateUndefinedException(ZOLT::position_t position, std::string invariantText)
        : std::logic_error(messages::invalidInvariant), position(position), invariantText(std::move(invariantText)) {}
    const ZOLT::position_t& getPosition() const noexcept { return position; }
    const std::string& getInvariantText() const noexcept { return invariantText; }

private:
    ZOLT::position_t position;
    std::string invariantText;
};

/// The one conversion of a double to int32 in the runtime: truncates toward
/// zero. Throws CannotEvaluateExpression (at *pos, or the unknown position)
/// for NaN, infinities and values outside the int32 range.
int32_t toInt32Checked(double value, const ZOLT::position_t* pos = nullptr);
