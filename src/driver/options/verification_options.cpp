/*
 * Maps the extrapolation option to the kind it fixes, and decides whether a living model checker
 * can take new options or must be replaced.
 */
#include "driver/options/verification_options.h"

std::optional<ExtrapolationKind> fixedExtrapolation(Extrapolation chosen)
{
    switch (chosen) {
    case Extrapolation::automatic: return std::nullopt;
    case Extrapolation::none: return ExtrapolationKind::none;
    case Extrapolation::difference: return ExtrapolationKind::difference;
    case Extrapolation::local: return ExtrapolationKind::local;
    case Extrapolation::lowerUpper: return ExtrapolationKind::lowerUpper;
    }
    return std::nullopt;
}

bool invalidatesModelChecker(const VerificationOptions& a, const VerificationOptions& b)
{
    if (a.modest != b.modest || a.extrapolation != b.extrapolation || a.reuseStateSpace != b.reuseStateSpace ||
        a.hashTableBits != b.hashTableBits || a.spaceOptimisation != b.spaceOptimisation ||
        a.strategyStore != b.strategyStore || a.stateRepresentation != b.stateRepresentation ||
        a.discreteRepresentation != b.discreteRepresentation || a.exploration != b.exploration)
        return true;
    // The exploration is equal on both sides by now, so these settings count only when both
    // records explore randomly. Changing randomDepth under another exploration leaves the model
    // checker in place.
    return b.exploration == Exploration::randomized &&
           (a.traceKind != b.traceKind || a.randomTimeout != b.randomTimeout ||
            a.randomHeuristic != b.randomHeuristic || a.randomDepth != b.randomDepth);
}

OptionChange classifyOptionChange(const VerificationOptions* modelChecker, const VerificationOptions& next)
{
    // Without a model checker there is nothing to compare, and this test also guards the
    // dereference below.
    if (!modelChecker) return OptionChange::none;
    return invalidatesModelChecker(*modelChecker, next) ? OptionChange::rebuild : OptionChange::refresh;
}
