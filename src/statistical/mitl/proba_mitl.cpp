#include "statistical/mitl/proba_mitl.h"

#include "concrete/concrete_trace.h"
#include "statistical/support/confidence_interval.h"
#include "driver/verification_job.h"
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
    std::vector<double> durations;
    TraceCriterion criterion;
    criterion.kind = traceKind;
    std::shared_ptr<ConcreteTrace> kept;
    for (;;) {
        const ConfidenceInterval ci(runs, successes, alpha);
        if (std::max(ci.upper - ci.estimate, ci.estimate - ci.lower) <= options->epsilon() || stopped) break;
        monitor.countRun();
        if (stopped) break;
        std::shared_ptr<ConcreteTrace> trace;
        if (criterion.keepSearching()) trace = std::make_shared<ConcreteTrace>(*state);
        monitor.recorder = trace.get();  // dropped by the monitor when the run ends
        // A run cut short has no outcome: the counts stay those of the runs done.
        if (!runOnce(*generator, *state, monitor) || stopped) {
            stopped = true;
            break;
        }
        const ConcreteState& end = *generator->currentState;
        runs += 1;
        if (!monitor.verdict) continue;
        successes += 1;
        durations.push_back(std::min(end.getValuation()[clock], std::numeric_limits<double>::max()));
        // Kind 1 keeps the first satisfying run, kind 2 the one ending earliest.
        if (trace && (kept == nullptr || (traceKind == 2 && criterion.endsEarlier(clock, *trace)))) {
            kept = trace;
            criterion.kept = kept.get();
        }
    }
    // The counts, their interval and distribution go together, also after a stop.
    storeRunCounts(*job, runs, successes, alpha);
    computeFrequencyData(job->distribution, true, options->bucketCount(), durations, runs, "run duration in time",
                         options->bucketWidth());
    appendRunCount(feedback, successes, runs);
    job->swapTrace(kept);
    pass(true);
    return true;
}
