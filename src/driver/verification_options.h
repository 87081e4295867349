#pragma once
// The plain record of every option value. Copied by value: the session holds the
// current one, each model checker its own copy.

#include <cstdint>
#include <string>

struct VerificationOptions {
    int32_t stateRepresentation = 1;
    uint8_t exploration = 0;
    int32_t compressIntegers = 1;  // stored inverted: 1 is the option value 0
    uint8_t searchOrder = 0;
    uint8_t backwardsOrder = 1;
    uint8_t priorityOrder = 0;
    uint8_t generateStrategy = 2;
    uint8_t strategyStore = 0;
    int32_t learningMethod = 4;
    uint64_t filter = 0;
    uint64_t goodRuns = 200;
    uint64_t totalRuns = 500;
    uint64_t runsPerState = 100;
    uint64_t evalRuns = 100;
    uint64_t maxIterations = 30;
    uint64_t resetNoBetter = 10;
    uint64_t maxImitation = 5;
    uint64_t maxResetLearning = 3;
    double randomSearchLimit = 0.5;
    double deterministicSearchLimit = 0.5;
    uint64_t indifferenceSmoothing = 10;
    uint64_t qlearningAlpha = 2;
    double splitUpperT = 1.75;
    double splitLowerT = 0.15;
    double splitKs = 0.25;
    double splitFilterRate = 0.02;
    double splitFilterVal = 0.99;
    double discount = 0.99;
    double indifferenceScale = 0.005;
    bool parametricComparison = true;
    bool smcCoverage = false;
    double lowerDelta = 0.01;
    double upperDelta = 0.01;
    double discretization = 0.01;
    double alpha = 0.05;
    double beta = 0.05;
    double epsilon = 0.05;
    double u0 = 0.9;
    double u1 = 1.1;
    double truncationError = 0.01;
    double truncationTimeError = 0.01;
    double histogramBarWidth = 0;
    int32_t histogramBarCount = 0;
    int32_t resolution = 4000;
    std::string probabilityLog;
    double samplingTime = 0;
    int32_t simulationFormat = 0;
    int32_t randomHeuristic = 0;
    uint32_t randomDepth = 262144;
    int32_t randomTimeout = 300;
    uint8_t traceKind = 0;
    uint8_t traceOptimality = 0;
    uint8_t spaceOptimisation = 1;
    uint32_t hashTableBits = 27;
    bool reuseStateSpace = true;
    uint8_t extrapolation = 0;
    std::string saveDocument;
    bool modest = false;
    bool noSummary = false;
    int32_t queryIndex = -1;
    uint8_t symbolicTraces = 0;
    uint8_t preStableTraces = 0;
    uint8_t tracesToFiles = 0;
    std::string tracePrefix;
    bool silenceProgress = true;
    bool summary = false;
    int64_t seed = 0;
    bool oldSyntax = false;
    std::string modelFile;
    std::string queryFile;
    std::string fmuLocation;
    std::string saveTrace;
    uint8_t saveTraceGiven = 0;
    uint8_t queryFileGiven = 0;
    double testAlpha = 0;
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
