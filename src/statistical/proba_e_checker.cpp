/*
 * Estimates the mean of the greatest or least value an expression takes during a run. The job
 * supplies the bound, the run limit and the direction, and a property supplies the expression;
 * both must arrive before put, which throws when one is absent. put picks the type of the run
 * bound and builds the monitor, and runQuery then collects one value per run into a sample. From
 * that sample come the mean, its interval and, for a full sample, the distribution stored in the
 * job.
 */
#include "statistical/proba_e_checker.h"

#include "concrete/concrete_errors.h"
#include "concrete/concrete_trace.h"
#include "driver/jobs/verification_job.h"
#include "model/builders/query_operands.h"
#include "pipeline/property_keys.h"
#include "pipeline/strategy_interface.h"
#include "runtime/expression.h"
#include "runtime/system.h"
#include "statistical/extremum_monitor.h"
#include "statistical/sample_distribution.h"
#include "statistical/single_run.h"
#include "statistical/statistics.h"
#include "zones/exceptions.h"

#include <algorithm>
#include <vector>

using namespace pipeline;

namespace {

/// The mean and its interval; a query without a completed run keeps the
/// interval it had (Student's t needs a value).
void storeMeanEstimate(AbstractJob& job, const std::vector<double>& sample, double alpha)
{
    // The address test skips the copy when the caller passes the job's own vector.
    if (&job.samples != &sample) job.samples = sample;
    if (!sample.empty()) job.interval = studentTInterval(sample, alpha);
}

}  // namespace

ProbaEChecker::~ProbaEChecker() = default;

void ProbaEChecker::takeJob() { takeBound(job->recordOf<ExpectationQuery>().bound); }

void ProbaEChecker::takeProperty(const Property& property)
{
    SimulatingChecker::takeProperty(property);
    // A null expression clears the member, and put then refuses to run; a property of another kind
    // leaves it as it was.
    if (const auto* v = property.as(keys::EXPRESSION)) value = *v != nullptr ? (*v)->shared_from_this() : nullptr;
}

int64_t ProbaEChecker::telemetryValue(int32_t id)
{
    if (id != 3 || !job) return 0;
    return static_cast<int64_t>(job->recordOf<ExpectationQuery>().runLimit) - static_cast<int64_t>(runs);
}

bool ProbaEChecker::put(ConcreteState* state)
{
    if (system == nullptr || !job || !value || options == nullptr || state == nullptr)
        throw Bug("An expectation checker without its system, job, expression, options or state");
    return withRunBound(*system, [&](auto runBound) {
        ExtremumMonitor<decltype(runBound)> monitor(*system, value, runBound);
        return runQuery(*state, monitor);
    });
}

template <typename Monitor>
bool ProbaEChecker::runQuery(const ConcreteState& s0, Monitor& monitor)
{
    runs = 0;
    const ExpectationQuery& record = job->recordOf<ExpectationQuery>();
    const bool maximise = record.maximise;
    // A negative limit becomes 0 before the unsigned conversion, which would otherwise turn it
    // into a huge count.
    const auto runLimit = static_cast<uint64_t>(std::max(record.runLimit, 0));
    // One value per run is kept: refused before any run when they cannot fit.
    requireKeptDataFits(runLimit, sizeof(double), runLimit);
    connectProgress(monitor);
    renewGenerator();

    KeptTrace kept(traceKind);
    // Grows with the runs done: a stopped query keeps no room for the others.
    std::vector<double> sample;
    while (sample.size() < runLimit && nextRun(monitor)) {
        std::shared_ptr<ConcreteTrace> trace = kept.forRun(s0);
        monitor.recorder = trace.get();  // dropped by the monitor when the run ends
        const bool completed = recordedRun(trace, [&] { return runOnceLogged(*generator, s0, monitor); });
        // Leaving before the push keeps a run that does not count out of the sample, so the mean
        // rests on counted runs alone.
        if (!runCounts(completed)) break;
        sample.push_back(maximise ? monitor.maximum : monitor.minimum);
        runs = sample.size();
        // The trace of the last run goes with the answer.
        if (sample.size() == runLimit) kept.offer(monitor.bound, trace);
    }

    const double alpha = options->alpha();
    // The second test matters for a limit of 0, where an empty sample would otherwise pass as a
    // full one.
    if (sample.size() == runLimit && runLimit > 0) {
        storeMeanEstimate(*job, sample, alpha);
        // This local hides the member of the same name; it is read from the query's own
        // expression, for the title and the choice between continuous and discrete data.
        const ZOLT::expression_t value = ZOLT::expectationOperands(job->query.expression).value;
        const std::string title = std::string(maximise ? "max: " : "min: ") + value.str();
        const bool continuous = !value.getType().is_integral();
        computeFrequencyData(job->distribution, continuous, options->bucketCount(), sample, sample.size(), title,
                             options->bucketWidth());
    }
    // After a full sample this stores the same values again. For a stopped query it is the one
    // store, and with no run done it empties the samples but leaves the interval.
    if (feedback != nullptr) storeMeanEstimate(*job, sample, alpha);
    appendRunCount(feedback, sample.size());
    kept.handOver(*job);
    return pass(true);
}
