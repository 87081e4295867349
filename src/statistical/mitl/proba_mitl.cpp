#include "statistical/mitl/proba_mitl.h"

#include "concrete/concrete_trace.h"
#include "sampling/confidence_interval.h"
#include "driver/jobs/verification_job.h"
#include "pipeline/property_keys.h"
#include "pipeline/strategy_interface.h"
#include "runtime/errors.h"
#include "runtime/system.h"
#include "statistical/mitl/mitl_monitor.h"
#include "statistical/sample_distribution.h"
#include "statistical/single_run.h"
#include "statistical/statistics.h"

#include <algorithm>
#include <limits>
#include <vector>

using namespace pipeline;

ProbaMitl::~ProbaMitl() = default;

void ProbaMitl::start() { CompoundFilter::start(); }

void ProbaMitl::takeProperty(const Property& property)
{
    SimulatingChecker::takeProperty(property);
    if (const auto* v = property.as(keys::EXPRESSION)) {
        formula = *v != nullptr ? std::dynamic_pointer_cast<MitlExpr>((*v)->shared_from_this()) : nullptr;
    } else if (property.as(keys::SMCOPTIONS) != nullptr) {
        plannedRuns = runCountForAccuracy(options->epsilon(), options->alpha());
    }
}

int64_t ProbaMitl::telemetryValue(int32_t id)
{
    if (id != 3) return 0;
    return static_cast<int32_t>(plannedRuns - runs);
}

bool ProbaMitl::put(ConcreteState* state)
{
    if (system == nullptr || !job || options == nullptr || state == nullptr || !formula)
        throw Bug("A MITL checker without its system, job, options, formula or state");
    requireReachableBound("alpha", options->alpha());
    requireReachableBound("epsilon", options->epsilon());
    renewGenerator();
    MitlMonitor monitor(system->shared_from_this(), formula);
    connectProgress(monitor);
    runs = successes = 0;
    const double alpha = options->alpha();
    const auto clock = static_cast<uint32_t>(system->timeClock);
    // Satisfying runs are compared by when they end on the time clock.
    const TimeBound ending{clock, 0};
    std::vector<double> durations;
    KeptTrace kept(traceKind);
    auto precise = [&] {
        const ConfidenceInterval ci(runs, successes, alpha);
        return std::max(ci.upper - ci.estimate, ci.estimate - ci.lower) <= options->epsilon();
    };
    while (!precise() && nextRun(monitor)) {
        std::shared_ptr<ConcreteTrace> trace = kept.forRun(*state);
        monitor.recorder = trace.get();  // dropped by the monitor when the run ends
        // A run cut short has no outcome: the counts stay those of the runs
        // done. A failing run passes its error on and leaves the job as it was.
        if (!runCounts(runOnce(*generator, *state, monitor))) break;
        runs += 1;
        if (!monitor.verdict) continue;
        successes += 1;
        durations.push_back(
            std::min(generator->currentState->getValuation()[clock], std::numeric_limits<double>::max()));
        kept.offer(ending, trace);
    }
    // The counts, their interval and distribution go together, also after a stop.
    storeRunCounts(*job, runs, successes, alpha);
    computeFrequencyData(job->distribution, true, options->bucketCount(), durations, runs, "run duration in time",
                         options->bucketWidth());
    appendRunCount(feedback, successes, runs);
    kept.handOver(*job);
    pass(true);
    return true;
}
