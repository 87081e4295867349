#pragma once
// The partial-observation run of the game model checker. The solver lives in
// a higher layer (games/partial), which registers its run here once at
// start-up; without a registration the checker refuses the
// "{ o1, ..., on } control:" queries as not supported.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class ExtrapolationInfo;

class AbstractJob;
class FilterConfiguration;
class System;
struct VerificationOptions;
namespace pipeline {
class Connectable;
}

namespace zuba {

class POStrategy;

/// What the run may use of the checker.
struct PartialObservationRun {
    FilterConfiguration& registry;
    System& system;
    const std::shared_ptr<AbstractJob>& job;
    const VerificationOptions& options;
    const ExtrapolationInfo& extrapolation;
    /// The checker's running-pipeline slot: the solver while it runs, so
    /// that a stop reaches it.
    pipeline::Connectable*& running;
    /// Set when a stop was asked for before the run.
    const std::optional<std::string>& stopMessage;
    bool inverted;
    int32_t defaultSearch;
    /// Out: the observation-based strategy (none when strategies are off).
    std::shared_ptr<POStrategy>& strategy;
};

/// Solves the query's game; the verdict.
using PartialObservationSolver = bool (*)(PartialObservationRun& run);

/// Replaces the registered run (null: none).
void setPartialObservationSolver(PartialObservationSolver solver);
PartialObservationSolver partialObservationSolver();

}  // namespace zuba
