#pragma once
// ProbaChecker: the checker of Pr[bound](<> φ) and Pr[bound]([] φ), as an
// estimate with a confidence interval (query kinds 7, 8) or as Wald's
// sequential test of the hypothesis that the probability is at least θ
// (kinds 5, 6). The frame is that of checker_frame.h; one run is runOnce
// under a goal monitor.
//
// Estimation runs until the Clopper-Pearson interval of the success ratio
// lies within epsilon of the estimate on both sides, or until the number of
// runs the query gives. The test accepts (verdict true) when the
// log-likelihood ratio of θ - δ- against θ + δ+ falls to ln(β / (1 - α)),
// and rejects when it rises to ln((1 - β) / α).
//
// Into the job: runs, successes and their Clopper-Pearson interval (also
// when stopped: the counts so far); the sample distribution of an estimation
// that met its precision; the kept run. The feedback text receives
// "(successes/runs runs) ".
//
// Failures: RuntimeException "Invalid theta+delta = %g" and "Invalid
// theta-delta = %g" before any run; std::logic_error "Step bounds cannot
// have negative numbers"; ZenoError and TimeLockError of a run, after the
// run's trace went to the job; errors of the generator.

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

class ProbaChecker : public pipeline::CompoundFilter<ConcreteState, bool>,
                     public AbstractTelemetryProvider,
                     public BoundClock {
public:
    ProbaChecker() = default;
    ~ProbaChecker() override;

    /// Resets the system's location and edge counters, then starts the elements.
    void start() override;
    /// Takes the keys of the checker frame; every key is passed on to the elements.
    void setProperty(const pipeline::Property& property) override;
    /// Runs the query from `state`; the verdict (also passed to the sink).
    bool put(ConcreteState* state) override;
    /// Id 3: the planned runs not done yet; 0 for any other id.
    int64_t telemetryValue(int32_t id) override;

    std::shared_ptr<Expression> clockExpression;  ///< the clock of a bound on a named clock
    System* system = nullptr;
    bool silent = true;
    bool timeBounded = true;
    bool stopped = false;
    int32_t bound = 0;
    std::shared_ptr<AbstractJob> job;
    bool box = false;           ///< a run succeeds when it does not reach the goal
    bool estimateOnly = true;   ///< until a positive probability bound arrives
    double theta = 0.5;
    std::string* feedback = nullptr;
    std::shared_ptr<StrategyInterface> strategy;
    std::shared_ptr<Expression> goal;
    const SmcOptions* options = nullptr;
    uint64_t sampleCount = 0;
    uint8_t traceKind = 0;
    std::unique_ptr<TraceGenerator> generator;
    uint64_t runs = 0;
    uint64_t successes = 0;
    uint64_t plannedRuns = 0;  ///< for the accuracy asked for

private:
    template <typename Monitor>
    bool runQuery(const ConcreteState& start, Monitor& monitor);
};
