#pragma once
// The symbolic model checker of one loaded model. It refers to the session's
// document (not owned), owns the model compiler and the compiled System, its
// own copy of the options and the strategies that checks produced.
//
// Life cycle: construct, initialise (compiles the model; model errors go
// into the document), then per query prepare. releaseSystem drops the
// compiled model; the next prepare compiles the document again.

#include "driver/verification_options.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class FilterConfiguration;
class StrategyInterface;
class System;
class SystemCompiler;
namespace ZOLT {
class Document;
}

class ModelChecker : public std::enable_shared_from_this<ModelChecker> {
public:
    ModelChecker(ZOLT::Document& document, const VerificationOptions& options);
    virtual ~ModelChecker();
    ModelChecker(const ModelChecker&) = delete;
    ModelChecker& operator=(const ModelChecker&) = delete;

    /// Compiles the model at once. A CompileError or CannotEvaluateExpression
    /// is recorded in the document's error list; other failures pass on.
    void initialise();
    /// Compiles the document when there is no system yet (twice: the second
    /// compile knows the number of plain and hybrid clocks) and activates it.
    /// On failure the system is dropped before the exception passes on.
    virtual void prepare(bool plainReachability);
    /// Deactivates the system (destruction hooks).
    virtual void reset();
    /// A fresh filter registry with the default registrations, adapted to
    /// how the compiled system synchronises.
    void configureFilters();
    /// reset, then drops the compiler, the system and the interned transitions.
    void releaseSystem();

    /// RuntimeException "System requested when not initialized" without one.
    System* getSystem() const;
    SystemCompiler* getCompiler() const { return compiler.get(); }
    const FilterConfiguration& filters() const { return *registry; }
    ZOLT::Document& getDocument() const { return *document; }
    std::map<std::string, std::shared_ptr<StrategyInterface>>& strategies() { return strategyMap; }
    const VerificationOptions& getOptions() const { return options; }
    /// Takes every field of `next`. Bug when `next` differs in an option that
    /// invalidates the compiled model (the session rebuilds the checker instead).
    void setOptions(const VerificationOptions& next);
    bool hasNonZeroClockAssignments() const { return nonZeroClockAssignments; }

    std::string message;
    std::string resultText;

protected:
    ZOLT::Document* document;
    std::unique_ptr<SystemCompiler> compiler;
    std::unique_ptr<FilterConfiguration> registry;
    std::shared_ptr<System> system;
    std::map<std::string, std::shared_ptr<StrategyInterface>> strategyMap;
    bool nonZeroClockAssignments = false;
    bool plainReachability = false;
    int32_t queryKind = -1;
    VerificationOptions options;
};
