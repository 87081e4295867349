/*
 * Simulates runs of one probability query and turns their successes into either an estimate with a
 * confidence interval or the verdict of a sequential test. The job and the properties fill in
 * goal, failure, bound and threshold before put, which picks a monitor for the kind of bound and
 * hands over to runQuery. That loop classifies each run, updates the shared counters and decides
 * when to stop. Counts, distribution and kept trace go into the job at the end, and the verdict
 * goes out through pass.
 */
#include "statistical/proba_checker.h"

#include "concrete/concrete_errors.h"
#include "concrete/concrete_trace.h"
#include "sampling/confidence_interval.h"
#include "driver/options/driver_settings.h"
#include "driver/jobs/verification_job.h"
#include "model/builders/query_operands.h"
#include "pipeline/property_keys.h"
#include "pipeline/strategy_interface.h"
#include "runtime/expression.h"
#include "runtime/system.h"
#include "statistical/run_monitors.h"
#include "statistical/sample_distribution.h"
#include "statistical/single_run.h"
#include "statistical/statistics.h"
#include "zones/exceptions.h"
#include "zones/logic_error.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

using namespace pipeline;

namespace {

/// The file of the probability-log option: one "1" or "0" per run. Opened
/// only once the query's parameters are accepted; closed on every way out.
class ProbabilityLog {
public:
    // Without a name, or when the file cannot be opened, the pointer stays null and record does
    // nothing; the query runs on without a log.
    explicit ProbabilityLog(const std::string& name)
        : file(name.empty() ? nullptr : std::fopen(name.c_str(), "w"))
    {
    }
    ~ProbabilityLog()
    {
        if (file != nullptr) std::fclose(file);
    }
    // A copy would close the same file twice.
    ProbabilityLog(const ProbabilityLog&) = delete;
    ProbabilityLog& operator=(const ProbabilityLog&) = delete;

    void record(bool success)
    {
        if (file != nullptr) std::fputc(success ? '1' : '0', file);
    }

private:
    std::FILE* file;
};

/// Where the bound's measure of a run is read: its clock, or its steps.
double clockAt(const TimeBound& b, const ConcreteState& s) { return s.getValuation()[b.clock]; }

// Reaching the goal is not enough under a time bound: the clock in the run's last state must also
// lie within the limit.
bool withinBound(const GoalMonitor<TimeBound>& m, const ConcreteState& end)
{
    return clockAt(m.bound, end) <= static_cast<double>(m.bound.limit) + 0x1p-52;
}
bool withinBound(const GoalMonitor<StepBound>&, const ConcreteState&) { return true; }

double measure(const GoalMonitor<TimeBound>& m, const ConcreteState& end, bool) { return clockAt(m.bound, end); }
double measure(const GoalMonitor<StepBound>& m, const ConcreteState&, bool ran)
{
    // When the start state already decides the query no run takes place, so the measure is zero
    // steps whatever the monitor's counter says.
    return ran ? static_cast<double>(m.bound.count) : 0.0;
}

/// The sampled quantity, from the bound's clock part of the query.
std::string distributionTitle(const AbstractJob& job)
{
    const ZOLT::expression_t clock = ZOLT::probabilityOperands(job.query.expression).bound.on;
    // A constant in the clock's place names no clock: 0 stands for steps and 1 for model time.
    // Anything else is titled by its own text.
    if (clock.getKind() == ZOLT::Constants::CONSTANT) {
        if (clock.getValue() == 0) return "run length in steps";
        if (clock.getValue() == 1) return "run duration in time";
    }
    return clock.str();
}

}  // namespace

ProbaChecker::~ProbaChecker() = default;

void ProbaChecker::takeJob()
{
    const ProbabilityQuery& record = job->recordOf<ProbabilityQuery>();
    box = record.box;
    takeBound(record.bound);
    failure = record.failure;
}

void ProbaChecker::takeProperty(const Property& property)
{
    SimulatingChecker::takeProperty(property);
    if (const auto* v = property.as(keys::EXPRESSION)) {
        // The checker shares ownership of the goal, so the expression must already be held by a
        // shared_ptr. A null expression clears the goal.
        goal = *v != nullptr ? (*v)->shared_from_this() : nullptr;
    } else if (const auto* v = property.as(keys::PROBABILITY_BOUND)) {
        theta = *v;
        // A threshold of zero or less leaves nothing to test, so the query stays an estimate.
        estimateOnly = theta <= 0;
    } else if (property.as(keys::SMCOPTIONS) != nullptr) {
        plannedRuns = runCountForAccuracy(options->epsilon(), options->alpha());
    }
}

int64_t ProbaChecker::telemetryValue(int32_t id)
{
    if (id != 3) return 0;
    // Once more runs are done than planned the result goes negative: 100 planned and 103 done give
    // -3.
    return static_cast<int32_t>(plannedRuns - runs);
}

bool ProbaChecker::put(ConcreteState* state)
{
    if (system == nullptr || !job || options == nullptr || state == nullptr)
        throw Bug("A probability checker without its system, job, options or state");
    // The generic lambda is instantiated for each kind of bound, so the monitor and runQuery are
    // compiled for the bound's type and need no test of it during the runs.
    return withRunBound(*system, [&](auto runBound) {
        GoalMonitor<decltype(runBound)> monitor(*system, goal, runBound);
        monitor.setFailure(*system, failure);
        return runQuery(*state, monitor);
    });
}

template <typename Monitor>
bool ProbaChecker::runQuery(const ConcreteState& s0, Monitor& monitor)
{
    // The counters are members that telemetryValue reads too; clearing them here lets a second put
    // start afresh.
    runs = successes = sampleCount = 0;
    const double alpha = options->alpha();
    const double beta = options->beta();
    WaldTest test;
    const int64_t runLimit = job->recordOf<ProbabilityQuery>().runLimit;
    // An estimate with a given number of runs ends by itself, so its alpha and epsilon are not
    // checked here. The other cases depend on these values to end at all.
    if (estimateOnly && runLimit <= 0) {
        requireReachableBound("alpha", alpha);
        requireReachableBound("epsilon", options->epsilon());
    } else if (!estimateOnly) {
        requireReachableBound("alpha", alpha);
        requireReachableBound("beta", beta);
    }
    if (!estimateOnly) test = WaldTest(theta + options->upperDelta(), theta - options->lowerDelta(), alpha, beta);
    // An estimate keeps one measure per successful run: a run count whose
    // measures cannot fit is refused before any run, and a run count the
    // precision decides stops where they stop fitting.
    if (estimateOnly && runLimit > 0)
        requireKeptDataFits(static_cast<uint64_t>(runLimit), sizeof(double), static_cast<uint64_t>(runLimit));
    const uint64_t sampleLimit = keptItemLimit(sizeof(double));
    // Opening the file for writing empties it, so it has to come after the checks above; a refused
    // query then leaves an earlier log as it was.
    ProbabilityLog log(options->probabilityLog());
    connectProgress(monitor);
    renewGenerator();
    const bool dump = options->dumpState();
    // The goal cannot change between runs that do not run; an until whose
    // left side fails at the start fails without a run.
    const bool startsInGoal = goal && goalHolds(*goal, s0);
    const bool startsFailed = !startsInGoal && failure && goalHolds(*failure, s0);

    KeptTrace kept(traceKind);
    std::vector<double> sample;
    bool result = false;
    bool precise = false;
    double llr = 0;
    while (nextRun(monitor)) {
        std::shared_ptr<ConcreteTrace> trace = kept.forRun(s0);
        bool reached = startsInGoal;
        const ConcreteState* end = &s0;
        // When the start state settles the outcome, the loop still counts one run per round
        // without simulating, so the stopping rules below work unchanged.
        if (!startsInGoal && !startsFailed) {
            monitor.recorder = trace.get();  // dropped by the monitor when the run ends
            const bool completed = recordedRun(trace, [&] { return runOnce(*generator, s0, monitor); });
            // Leaving before the counters are touched keeps an uncounted run out of the ratio, the
            // log and the sample.
            if (!runCounts(completed)) break;
            reached = monitor.goalReached;
            end = generator->currentState.get();
        }
        const bool satisfied = reached && withinBound(monitor, *end);
        if (satisfied) kept.offer(monitor.bound, trace);
        // For a box the goal is the negated formula, so reaching it in time is a failure:
        // satisfied = true with box = true gives d = false. The kept trace and the sample follow
        // satisfied instead, so for a box they describe the violating runs.
        const bool d = satisfied != box;
        log.record(d);
        if (dump) {
            std::cerr << (d ? "1 " : "0 ");
            end->DiscreteState::print(std::cerr);
        }
        successes += d ? 1 : 0;
        runs += 1;
        if (!estimateOnly) {
            // Successes pull the ratio down towards accept and failures push it up towards reject.
            // With theta 0.5, both deltas 0.01 and alpha = beta = 0.05, a success adds ln(0.49 /
            // 0.51), about -0.04, and accept is about -2.94, so 74 successes in a row accept.
            llr += test.step(d);
            if (test.accept >= llr) {
                result = true;
                break;
            }
            if (llr >= test.reject) break;
            continue;
        }
        if (satisfied) {
            if (sample.size() >= sampleLimit) requireKeptDataFits(sample.size() + 1, sizeof(double), runs);
            sample.push_back(measure(monitor, *end, !startsInGoal));
            sampleCount += 1;
        }
        if (runLimit > 0) {
            if (runs < static_cast<uint64_t>(runLimit)) continue;
            // The last planned run sets the stop flag but still falls through to the interval
            // check. A query of 100 runs thus computes its interval once, after run 100, and can
            // still report that the precision was met.
            stopped = true;
        }
        const ConfidenceInterval ci(runs, successes, alpha);
        // The interval need not be symmetric, so the wider side decides. An interval from 0.42 to
        // 0.53 around 0.47 has margins 0.05 and 0.06 and does not meet an epsilon of 0.05.
        if (std::max(ci.upper - ci.estimate, ci.estimate - ci.lower) <= options->epsilon()) {
            result = true;
            precise = true;
            break;
        }
    }

    // Also after a stop: the counts so far go with the answer.
    storeRunCounts(*job, runs, successes, alpha);
    // The sample holds satisfied runs only, so the total number of runs is passed along with it. A
    // test, or an estimate that ended short of its precision, leaves the job's distribution
    // untouched.
    if (precise) computeFrequencyData(job->distribution, timeBounded, options->bucketCount(), sample, runs,
                                      distributionTitle(*job), options->bucketWidth());
    appendRunCount(feedback, successes, runs);
    kept.handOver(*job);
    return pass(result);
}
