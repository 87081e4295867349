#pragma once
// ProbaEChecker: the checker of E[bound; N](max: e) and E[bound; N](min: e)
// (query kind 10). The frame is that of checker_frame.h. It makes exactly N
// runs, each under an ExtremumMonitor, and takes from each the greatest (max)
// or least (min) value e took during the run.
//
// Into the job: the values of the completed runs, their mean with its
// Student's t interval (also when stopped: the runs so far; no run leaves the
// interval as it was), their distribution once all N runs are done, and the
// last run when the trace option asks for one. The feedback text receives
// "(n runs) ".
//
// Failures: std::logic_error "Step bounds cannot have negative numbers";
// ZenoError and TimeLockError of a run, after the run's trace went to the
// job; errors of the generator.

#include "concrete/trace_generator.h"
#include "driver/smc_options.h"
#include "driver/telemetry.h"
#include "pipeline/compound_filter.h"
#include "runtime/concrete_state.h"
#include "statistical/checker_frame.h"

#include <cstdint>
#include <memory>
#include <string>

class AbstractJob;
class Expression;
class StrategyInterface;
class System;

class ProbaEChecker : public pipeline::CompoundFilter<ConcreteState, bool>,
                      public AbstractTelemetryProvider,
                      public BoundClock {
public:
    ProbaEChecker() = default;
    ~ProbaEChecker() override;

    /// Resets the system's location and edge counters, then starts the elements.
    void start() override;
    /// Takes the keys of the checker frame; every key is passed on to the elements.
    void setProperty(const pipeline::Property& property) override;
    /// Runs the query from `state`; always true (also passed to the sink).
    bool put(ConcreteState* state) override;
    /// Id 3: the runs not done yet; 0 for any other id.
    int64_t telemetryValue(int32_t id) override;

    std::shared_ptr<Expression> clockExpression;  ///< the clock of a bound on a named clock
    System* system = nullptr;
    bool silent = true;
    bool timeBounded = true;
    bool stopped = false;
    int32_t bound = 0;
    std::shared_ptr<AbstractJob> job;
    std::string* feedback = nullptr;
    std::shared_ptr<StrategyInterface> strategy;
    std::shared_ptr<Expression> value;  ///< the observed expression
    const SmcOptions* options = nullptr;
    uint8_t traceKind = 0;
    std::unique_ptr<TraceGenerator> generator;
    uint64_t runs = 0;

private:
    template <typename Monitor>
    bool runQuery(const ConcreteState& start, Monitor& monitor);
};
