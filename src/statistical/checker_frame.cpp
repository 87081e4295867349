/*
 * Holds what statistical checkers share: settings taken from properties, the stop flag that ends
 * the run loop, and helpers that keep traces, limit memory and store run counts in the job.
 * CheckerFrame takes the common properties and passes the others to a hook, which
 * SimulatingChecker uses for its options, strategy and trace kind. System and options must be set
 * before renewGenerator, which dereferences both. A STOP sets the flag and also marks the current
 * generator as stopped.
 */
#include "statistical/checker_frame.h"

#include "concrete/concrete_trace.h"
#include "sampling/confidence_interval.h"
#include "driver/jobs/verification_job.h"
#include "pipeline/property_keys.h"
#include "pipeline/strategy_interface.h"
#include "runtime/evaluation_context.h"
#include "runtime/expression.h"
#include "runtime/system.h"
#include "statistical/run_monitors.h"
#include "zones/exceptions.h"
#include "zones/system_stats.h"

#include <cassert>
#include <limits>

using namespace pipeline;

CheckerFrame::~CheckerFrame() = default;

void CheckerFrame::start()
{
    if (system != nullptr) system->resetStatistics();
    CompoundFilter::start();
}

void CheckerFrame::setProperty(const Property& property)
{
    if (const auto* v = property.as(keys::SYSTEM)) {
        system = *v;
    } else if (const auto* v = property.as(keys::SILENT)) {
        silent = *v;
    } else if (const auto* v = property.as(keys::JOB)) {
        // Taking shared ownership needs a job that a shared_ptr already holds. The member is set
        // before takeJob so that the hook can use it.
        job = (*v)->shared_from_this();
        takeJob();
    } else if (const auto* v = property.as(keys::FEEDBACK)) {
        feedback = *v;
    } else if (property.as(keys::STOP) != nullptr) {
        stopped = true;
        stopRun();
    } else {
        takeProperty(property);
    }
    // The base class gets the property even when a branch above has taken it.
    CompoundFilter::setProperty(property);
}

void CheckerFrame::connectProgress(RunMonitor& monitor) const
{
    monitor.job = job;
    monitor.silent = silent;
}

// The flag is read again after counting, so a stop that arrives during countRun still prevents the
// run, although it has been counted.
bool CheckerFrame::nextRun(RunMonitor& monitor)
{
    if (stopped) return false;
    monitor.countRun();
    return !stopped;
}

// An incomplete run ends the whole loop, because it sets the flag that nextRun reads; its result
// must not be counted.
bool CheckerFrame::runCounts(bool completed)
{
    if (!completed) stopped = true;
    return !stopped;
}

int64_t CheckerFrame::telemetryValue(int32_t) { return 0; }

bool CheckerFrame::pass(bool verdict)
{
    if (sink != nullptr) sink->put(&verdict);
    return verdict;
}

void SimulatingChecker::takeProperty(const Property& property)
{
    if (const auto* v = property.as(keys::SMCOPTIONS)) {
        options = *v;
    } else if (const auto* v = property.as(keys::STRATEGY)) {
        if (*v != nullptr) strategy = (*v)->shared_from_this();
    } else if (const auto* v = property.as(keys::OPTIONTRACE)) {
        traceKind = *v;
    }
}

// The strategy is handed over here, so one that arrives later reaches a generator only at the next
// renewal.
void SimulatingChecker::renewGenerator()
{
    generator = std::make_unique<TraceGenerator>(*system, options->options());
    generator->strategy = strategy;
}

void SimulatingChecker::stopRun()
{
    // A stop can come before the first generator exists.
    if (generator) generator->stopped = true;
}

void SimulatingChecker::handOverFailedRun(std::shared_ptr<ConcreteTrace>& trace)
{
    if (!trace) return;
    // The generator's current state is added first, so that the job receives the trace with its
    // last step.
    trace->recordStep(*generator->currentState);
    job->swapTrace(trace);
}

std::shared_ptr<ConcreteTrace> KeptTrace::forRun(const ConcreteState& start) const
{
    // Once the criterion stops searching, the caller gets null and has no trace to record into.
    return criterion.keepSearching() ? std::make_shared<ConcreteTrace>(start) : nullptr;
}

void KeptTrace::handOver(AbstractJob& job)
{
    if (kept) job.swapTrace(kept);
}

void BoundClock::takeBound(const RunBound& given)
{
    bound = given.limit;
    timeBounded = given.timed();
    clockExpression = given.clock;
}

uint32_t BoundClock::boundClock(const System& system) const
{
    if (clockExpression) return static_cast<uint32_t>(clockExpression->evaluate(globalEvaluationContext));
    return static_cast<uint32_t>(system.timeClock);
}

uint64_t keptItemLimit(uint64_t bytesEach)
{
    assert(bytesEach > 0);
    const uint64_t budget = engine_memory_budget();
    // A budget of 0 means no limit. The division rounds down: 1000 bytes at 16 each allow 62
    // items.
    return budget == 0 ? std::numeric_limits<uint64_t>::max() : budget / bytesEach;
}

void requireKeptDataFits(uint64_t items, uint64_t bytesEach, uint64_t runs)
{
    // A size of zero is tested first, because keptItemLimit divides by it.
    if (bytesEach == 0 || items <= keptItemLimit(bytesEach)) return;
    throw RuntimeException("Too many runs: the data of %llu runs cannot fit in the memory the engine may use",
                           static_cast<unsigned long long>(runs));
}

void storeRunCounts(AbstractJob& job, uint64_t runs, uint64_t successes, double alpha)
{
    job.runs = runs;
    job.successes = successes;
    job.interval = ConfidenceInterval(runs, successes, alpha);
}

void appendRunCount(std::string* feedback, uint64_t runs)
{
    if (feedback != nullptr) feedback->append("(").append(std::to_string(runs)).append(" runs) ");
}

void appendRunCount(std::string* feedback, uint64_t successes, uint64_t runs)
{
    if (feedback != nullptr)
        feedback->append("(").append(std::to_string(successes)).append("/").append(std::to_string(runs)).append(" runs) ");
}

namespace {
double clockAt(uint32_t clock, const ConcreteState& s) { return s.getValuation()[clock]; }
}  // namespace

bool betterTrace(const TimeBound& bound, const ConcreteTrace& trace, const ConcreteTrace& kept)
{
    // The comparison is strict, so a trace that ends at the same clock value does not count as
    // better.
    return clockAt(bound.clock, trace.endState()) < clockAt(bound.clock, kept.endState());
}

bool betterTrace(const StepBound&, const ConcreteTrace& trace, const ConcreteTrace& kept)
{
    return trace.size() < kept.size();
}
