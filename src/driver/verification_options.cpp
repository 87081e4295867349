/*
 * Compares two option records to decide whether a living model checker can take new options or
 * must be replaced.
 */
#include "driver/verification_options.h"

bool invalidatesModelChecker(const VerificationOptions& a, const VerificationOptions& b)
{
    if (a.modest != b.modest || a.extrapolation != b.extrapolation || a.reuseStateSpace != b.reuseStateSpace ||
        a.hashTableBits != b.hashTableBits || a.spaceOptimisation != b.spaceOptimisation ||
        a.strategyStore != b.strategyStore || a.stateRepresentation != b.stateRepresentation ||
        a.compressIntegers != b.compressIntegers || a.exploration != b.exploration)
        return true;
    // Exploration is equal on both sides here, so testing b alone is enough. With exploration 1,
    // changing randomDepth from 10 to 20 rebuilds; with exploration 0 it only refreshes.
    return b.exploration == 1 &&
           (a.traceKind != b.traceKind || a.randomTimeout != b.randomTimeout ||
            a.randomHeuristic != b.randomHeuristic || a.randomDepth != b.randomDepth);
}

OptionChange classifyOptionChange(const VerificationOptions* modelChecker, const VerificationOptions& next)
{
    if (!modelChecker) return OptionChange::none;
    return invalidatesModelChecker(*modelChecker, next) ? OptionChange::rebuild : OptionChange::refresh;
}
