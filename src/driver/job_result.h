#pragma once
// What "modelCheck" and "modelCheckState" answer: the record built from a
// finished job. The front end writes it; the driver only fills it.

#include "model/document/document.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

class ConcreteTrace;
class Path;

struct VerificationResult {
    int32_t status_index = 5;
    std::string message;
    std::string result_text;
    std::optional<std::string> strategy_declaration;
    int32_t cycle_length = -1;
    std::shared_ptr<Path> trace;  ///< last node of the rebuilt trace, or empty
};

struct StatisticalResult {
    int32_t status_index = 5;
    std::string message;
    std::string result_text;
    std::optional<std::string> strategy_declaration;
    std::shared_ptr<ConcreteTrace> concrete_trace;
};

/// A positioned model error; `text` is the query text its positions refer to.
struct ErrorResult {
    ZOLT::error_t error;
    std::string text;
    std::shared_ptr<Path> trace;
    std::shared_ptr<ConcreteTrace> concrete_trace;
};

using JobResult = std::variant<VerificationResult, StatisticalResult, ErrorResult>;
