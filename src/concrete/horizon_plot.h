#pragma once
// The horizon request of the client's concrete simulator: how the clocks and
// variables of a concrete state evolve while time passes up to a horizon,
// without any transition. One series per valuation entry (clocks, then
// hybrid clocks and continuous values, in valuation order), then one per
// integer, floating-point and meta slot of the state, each titled with the
// quantity's name, of type "pl" and colour "red". A point is (global time,
// value).
//
// Clock values are sampled at both ends of the delay, and after every
// integration step when the locations need integration, until every clock
// but the global time comes to rest (the rest of the curves is then flat up
// to the horizon) or the request's step limit is passed; points that repeat
// the last one are dropped and points in line with the last segment (within
// the step as tolerance) move its end, so that series stay short over long
// horizons. Discrete values go in as a first and a last point, the last only
// when it differs.
//
// Failures, before any generator is built: std::logic_error "Invalid
// horizon: Cannot be infinite or NaN" for a NaN or infinite horizon and
// "Invalid horizon: must be a number not below 0" for a negative one. Later:
// std::logic_error "Invalid horizon: N integration steps reach only up to
// time T" past the step limit, InterruptedException when the client
// interrupts a long one (given a listener, it reports about once a second),
// the errors of the generator's delay (a violated invariant, among others)
// and CannotEvaluateExpression "Overflow on observed variable: " + the
// clock's name when a clock value is not finite.

#include "sampling/plot_data.h"
#include "runtime/concrete_state.h"

#include <cstdint>
#include <memory>
#include <vector>

class StrategyInterface;
class progress_listener;
class System;
struct VerificationOptions;

struct HorizonRequest {
    explicit HorizonRequest(System* system) : state(system) {}
    ConcreteState state;
    double horizon = 0.0;
    /// Integration steps the horizon may take: curves that never come to
    /// rest would otherwise run and grow without bound.
    uint64_t stepLimit = 1000000;
};

/// The series of a horizon request. The series point into the point lists
/// of the same record, so it is moved, never copied.
struct HorizonPlot {
    /// The last clock sample of one valuation entry and whether it is in the series.
    struct LastSample {
        bool written = true;
        double time = 0.0;
        double value = -1.0;
    };

    HorizonPlot() = default;
    HorizonPlot(HorizonPlot&&) = default;
    HorizonPlot& operator=(HorizonPlot&&) = default;
    HorizonPlot(const HorizonPlot&) = delete;
    HorizonPlot& operator=(const HorizonPlot&) = delete;

    std::vector<LastSample> samples;
    std::vector<std::vector<PlotPoint>> clockSeries;
    std::vector<std::vector<PlotPoint>> intSeries;
    std::vector<std::vector<PlotPoint>> doubleSeries;
    std::vector<std::vector<PlotPoint>> metaSeries;
    std::vector<NamedSeries> series;  ///< clocks, integers, doubles, metas
};

/// The plot of request.state over request.horizon; the request is not changed.
HorizonPlot concreteHorizon(System& system, std::shared_ptr<StrategyInterface> strategy,
                            const VerificationOptions& options, const HorizonRequest& request,
                            progress_listener* progress = nullptr);

/// Appends (global time, value) of every integer, floating-point and meta
/// slot of `state` to its series unless the series ends in that very point.
/// Pre: the plot's tables fit the state.
void recordDiscreteValues(HorizonPlot& plot, const ConcreteState& state);
/// Offers (global time, value) of every valuation entry to its series, with
/// `tolerance` as the time span within which points count as in line.
void recordClockValues(HorizonPlot& plot, const ConcreteState& state, double tolerance);
