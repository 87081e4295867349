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

#include "statistical/checker_frame.h"

#include <cstdint>
#include <memory>

class Expression;

class ProbaEChecker : public SimulatingChecker, public BoundClock {
public:
    ProbaEChecker() = default;
    ~ProbaEChecker() override;

    /// Runs the query from `state`; always true (also passed to the sink).
    bool put(ConcreteState* state) override;
    /// Id 3: the runs not done yet; 0 for any other id.
    int64_t telemetryValue(int32_t id) override;

    std::shared_ptr<Expression> value;  ///< the observed expression
    uint64_t runs = 0;

private:
    void takeProperty(const pipeline::Property& property) override;
    void takeJob() override;
    template <typename Monitor>
    bool runQuery(const ConcreteState& start, Monitor& monitor);
};
