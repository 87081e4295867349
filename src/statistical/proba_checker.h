#pragma once
// ProbaChecker: the checker of Pr[bound](<> φ), Pr[bound]([] φ) and the
// estimate of Pr[bound](a U b) (b reached with a holding until then), as an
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
// theta-delta = %g" before any run; OptionsException, before any run, for an
// alpha or beta of 0 or less in a test and an alpha or epsilon of 0 or less
// in an estimate without a number of runs (the runs would never end); std::logic_error "Step bounds cannot
// have negative numbers"; ZenoError and TimeLockError of a run, after the
// run's trace went to the job; errors of the generator.

#include "statistical/checker_frame.h"

#include <cstdint>
#include <memory>

class Expression;

class ProbaChecker : public SimulatingChecker, public BoundClock {
public:
    ProbaChecker() = default;
    ~ProbaChecker() override;

    /// Runs the query from `state`; the verdict (also passed to the sink).
    bool put(ConcreteState* state) override;
    /// Id 3: the planned runs not done yet; 0 for any other id.
    int64_t telemetryValue(int32_t id) override;

    bool box = false;           ///< a run succeeds when it does not reach the goal
    /// a U b: a run fails once this (not a) holds before the goal b.
    std::shared_ptr<Expression> failure;
    bool estimateOnly = true;   ///< until a positive probability bound arrives
    double theta = 0.5;
    std::shared_ptr<Expression> goal;
    uint64_t sampleCount = 0;
    uint64_t runs = 0;
    uint64_t successes = 0;
    uint64_t plannedRuns = 0;  ///< for the accuracy asked for

private:
    void takeProperty(const pipeline::Property& property) override;
    void takeJob() override;
    template <typename Monitor>
    bool runQuery(const ConcreteState& start, Monitor& monitor);
};
