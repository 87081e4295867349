#pragma once
// The seam between the game model checker and the partial-observation
// solver, which lives in a layer above it (games/partial). The front end
// hands the solver's factory to the checker when it builds the back-end table.
//
// Protocol, in this order:
//   1. The checker gives the factory what the run needs (PartialObservationInput).
//      The factory refuses a model it cannot solve (QueryError) and makes the run.
//   2. The checker makes element() its running element, so that a stop reaches
//      the solver, and passes a stop asked for before the run through STOP.
//   3. solve() answers the verdict once; strategy() then holds the
//      observation-based strategy (null when strategies are off).
// The input's references outlive the run.

#include "pipeline/option_modes.h"

#include <cstdint>
#include <memory>

class AbstractJob;
class ExtrapolationInfo;
class FilterConfiguration;
class System;
struct VerificationOptions;
namespace pipeline {
class Connectable;
}

namespace zuba {

class POStrategy;

struct PartialObservationInput {
    FilterConfiguration& registry;
    System& system;
    std::shared_ptr<AbstractJob> job;
    const VerificationOptions& options;
    const ExtrapolationInfo& extrapolation;
    bool inverted;  ///< a safety or weak-until objective
    BackwardsOrder defaultSearch;  ///< the backward order of the automatic priority order
};

class PartialObservationRun {
public:
    virtual ~PartialObservationRun() = default;
    /// The solver, as the element a stop is put to.
    virtual pipeline::Connectable& element() = 0;
    /// Solves the query's game from the initial state; the verdict.
    virtual bool solve() = 0;
    virtual std::shared_ptr<POStrategy> strategy() const = 0;
};

using PartialObservationSolver = std::unique_ptr<PartialObservationRun> (*)(const PartialObservationInput& input);

}  // namespace zuba
