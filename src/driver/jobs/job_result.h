#pragma once
// What "modelCheck" and "modelCheckState" answer: the record built from a
// finished job. The front end writes it; the driver only fills it.

#include "sampling/confidence_interval.h"
#include "sampling/plot_data.h"
#include "model/document/document.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

class ConcreteTrace;
class Path;

/// The outcome a result reports; the protocol shows it as letter().
enum class ResultStatus : int32_t {
    satisfied = 0,
    violated = 1,
    maybeSatisfied = 2,
    maybeViolated = 3,
    error = 4,
    incomplete = 5,  ///< cancelled before an answer
};

/// The character the protocol writes for `status`.
constexpr char letter(ResultStatus status)
{
    switch (status) {
    case ResultStatus::satisfied: return 'T';
    case ResultStatus::violated: return 'F';
    case ResultStatus::maybeSatisfied: return 'M';
    case ResultStatus::maybeViolated: return 'N';
    case ResultStatus::error: return 'E';
    case ResultStatus::incomplete: return 'I';
    }
    return 'E';
}

struct VerificationResult {
    ResultStatus status = ResultStatus::incomplete;
    std::string message;
    std::string result_text;
    std::optional<std::string> strategy_declaration;
    int32_t cycle_length = -1;
    std::shared_ptr<Path> trace;  ///< last node of the rebuilt trace, or empty
};

struct StatisticalResult {
    ResultStatus status = ResultStatus::incomplete;
    std::string message;
    std::string result_text;
    std::optional<std::string> strategy_declaration;
    ConfidenceInterval estimate;  ///< the job's, for the estimating kinds
    int32_t runs = -1;  ///< runs behind the estimate, -1 when none
    std::vector<PlotItem> plots;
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
