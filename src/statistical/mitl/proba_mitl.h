#pragma once
// ProbaMitl: the checker of "Pr (φ)" for a MITL formula φ (query kind 13).
// The frame is that of checker_frame.h. Each run starts from the initial
// state and is decided by progressing φ along it under a MitlMonitor; runs
// go on until the Clopper-Pearson interval of the success ratio lies within
// epsilon of the estimate on both sides (none when epsilon >= 0.5).
//
// Into the job: runs, successes, their interval and the distribution of the
// durations of the satisfying runs over all runs ("run duration in time"),
// also when stopped (the counts so far, written together, so the answer of
// an interrupted query agrees with its feedback); the kept run by the trace
// kind (1: the first satisfying run, 2: the one ending earliest). The
// feedback text receives "(successes/runs runs) ". The verdict is always
// true: the answer is in the job.
//
// Failures: OptionsException for an alpha or epsilon of 0 or less (the runs
// would never end), before any run; errors of a run (ZenoError,
// TimeLockError, the model's expressions) pass through and nothing is
// written into the job.

#include "runtime/mitl_formula.h"
#include "statistical/checker_frame.h"

#include <cstdint>
#include <memory>

class ProbaMitl : public SimulatingChecker {
public:
    ProbaMitl() = default;
    ~ProbaMitl() override;

    /// Starts the elements; the system's location and edge counters stay as they are.
    void start() override;
    /// Runs the query from `state`; passes true to the sink.
    bool put(ConcreteState* state) override;
    /// Id 3: the planned runs not done yet; 0 for any other id.
    int64_t telemetryValue(int32_t id) override;

    uint64_t runs = 0;
    uint64_t successes = 0;
    uint64_t plannedRuns = 0;  ///< for the accuracy asked for
    MitlPtr formula;  ///< empty when the expression is no MITL formula

private:
    void takeProperty(const pipeline::Property& property) override;
};
