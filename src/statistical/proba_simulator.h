#pragma once
// ProbaSimulator: the checker of simulate[bound; N]{e1, ...} and of its
// filtered form simulate[bound; N]{e1, ...} : M : φ (query kinds 11, 12). The
// frame is that of checker_frame.h. It makes up to N runs under a
// SimulationMonitor, which records every observed expression of the job's
// SimulationJob as one point list per kept run. With an accepting condition
// φ a run is accepted (and kept) when it reaches φ; a run that starts in φ
// is accepted without being simulated; the query ends at the M-th accepting
// run (M > 0). The last run is always kept, with whatever it recorded.
//
// Into the job: the series; runs tried and accepting runs found; with a
// condition, also the job's runs, successes and their Clopper-Pearson
// interval, and the feedback text "Tried n runs in total and found k
// accepting runs.". Verdict: some run was accepting.
//
// Files: "sampling.log" in the working directory when the sampling-time
// option is not 0; "simulation_tail.log" when VELMOR_DUMP_STATE is set.
//
// Failures: std::logic_error "Step bounds cannot have negative numbers";
// std::system_error "Failed to write to sampling.log" (or
// simulation_tail.log) before any run; ZenoError and TimeLockError of a run,
// after the run's trace went to the job; errors of the generator and of the
// observed expressions.

#include "statistical/checker_frame.h"

#include <cstdint>
#include <memory>

class Expression;

class ProbaSimulator : public SimulatingChecker, public BoundClock {
public:
    ProbaSimulator() = default;
    ~ProbaSimulator() override;

    /// Runs the query from `state`; the verdict (also passed to the sink).
    bool put(ConcreteState* state) override;
    /// Id 3: the runs not tried yet; 0 for any other id.
    int64_t telemetryValue(int32_t id) override;

    bool hasCondition = false;
    std::shared_ptr<Expression> condition;

private:
    void takeJob() override;
    template <typename Bound>
    bool runQuery(const ConcreteState& start, Bound bound);
};
