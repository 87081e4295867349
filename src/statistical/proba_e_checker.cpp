#include "statistical/proba_e_checker.h"

#include "concrete/concrete_errors.h"
#include "concrete/concrete_trace.h"
#include "driver/verification_job.h"
#include "pipeline/property_keys.h"
#include "pipeline/strategy_interface.h"
#include "runtime/evaluation_context.h"
#include "runtime/expression.h"
#include "runtime/system.h"
#include "statistical/extremum_monitor.h"
#include "statistical/sample_distribution.h"
#include "statistical/single_run.h"
#include "statistical/statistics.h"
#include "zones/exceptions.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

using namespace pipeline;

namespace {

double clockAt(const TimeBound& b, const ConcreteState& s) { return s.getValuation()[b.clock]; }
const ConcreteState& lastOf(const ConcreteTrace& t) { return t.size() > 0 ? t.lastState() : t.initial; }

/// The new trace is better than the kept one: it ends earlier on the bound's
/// clock, or takes fewer steps.
bool better(const ExtremumMonitor<TimeBound>& m, const ConcreteTrace& trace, const ConcreteTrace& kept)
{
    return clockAt(m.bound, lastOf(trace)) < clockAt(m.bound, lastOf(kept));
}
bool better(const ExtremumMonitor<StepBound>&, const ConcreteTrace& trace, const ConcreteTrace& kept)
{
    return trace.size() < kept.size();
}

/// The mean and its interval; a query without a completed run keeps the
/// interval it had (Student's t needs a value).
void storeMeanEstimate(AbstractJob& job, const std::vector<double>& sample, double alpha)
{
    if (&job.samples != &sample) job.samples = sample;
    if (!sample.empty()) job.interval = studentTInterval(sample, alpha);
}

}  // namespace

ProbaEChecker::~ProbaEChecker() = default;

void ProbaEChecker::start()
{
    if (system != nullptr) system->resetStatistics();
    CompoundFilter::start();
}

void ProbaEChecker::setProperty(const Property& property)
{
    if (const auto* v = property.as(keys::SYSTEM)) {
        system = *v;
    } else if (const auto* v = property.as(keys::SILENT)) {
        silent = *v;
    } else if (const auto* v = property.as(keys::JOB)) {
        job = (*v)->shared_from_this();
        bound = job->bound;
        timeBounded = job->boundKind != 0;
        if (job->boundKind == 2) clockExpression = job->lastExpression();
    } else if (const auto* v = property.as(keys::EXPRESSION)) {
        value = *v != nullptr ? (*v)->shared_from_this() : nullptr;
    } else if (const auto* v = property.as(keys::STRATEGY)) {
        if (*v != nullptr) strategy = (*v)->shared_from_this();
    } else if (const auto* v = property.as(keys::SMCOPTIONS)) {
        options = *v;
    } else if (const auto* v = property.as(keys::OPTIONTRACE)) {
        traceKind = *v;
    } else if (const auto* v = property.as(keys::FEEDBACK)) {
        feedback = *v;
    } else if (property.as(keys::STOP) != nullptr) {
        stopped = true;
        if (generator) generator->stopped = true;
    }
    CompoundFilter::setProperty(property);
}

int64_t ProbaEChecker::telemetryValue(int32_t id)
{
    if (id != 3 || !job) return 0;
    return static_cast<int64_t>(job->runLimit) - static_cast<int64_t>(runs);
}

bool ProbaEChecker::put(ConcreteState* state)
{
    if (system == nullptr || !job || !value || options == nullptr || state == nullptr)
        throw Bug("An expectation checker without its system, job, expression, options or state");
    if (timeBounded) {
        uint32_t clock = static_cast<uint32_t>(system->timeClock);
        if (clockExpression) clock = static_cast<uint32_t>(clockExpression->evaluate(globalEvaluationContext));
        ExtremumMonitor<TimeBound> monitor(*system, value, TimeBound{clock, bound});
        return runQuery(*state, monitor);
    }
    if (bound < 0) throw std::logic_error("Step bounds cannot have negative numbers");
    ExtremumMonitor<StepBound> monitor(*system, value, StepBound{static_cast<uint64_t>(bound), 0});
    return runQuery(*state, monitor);
}

template <typename Monitor>
bool ProbaEChecker::runQuery(const ConcreteState& s0, Monitor& monitor)
{
    runs = 0;
    const bool maximise = job->maximise != 0;
    const auto runLimit = static_cast<uint64_t>(std::max(job->runLimit, 0));
    monitor.job = job;
    monitor.silent = silent;
    generator = std::make_unique<TraceGenerator>(*system, options->options());
    generator->strategy = strategy;

    TraceCriterion criterion;
    criterion.kind = traceKind;
    std::shared_ptr<ConcreteTrace> kept;
    std::vector<double> sample;
    sample.reserve(runLimit);
    while (!stopped && sample.size() < runLimit) {
        std::shared_ptr<ConcreteTrace> trace;
        if (criterion.keepSearching()) trace = std::make_shared<ConcreteTrace>(s0);
        monitor.recorder = trace.get();  // dropped by the monitor when the run ends
        TraceGenerator& g = *generator;
        g.prepareRun(s0);
        ConcreteState& s = *g.currentState;
        ConcreteDWLogCtx log(&s);
        monitor.writeLog = &log;
        bool completed = true;
        try {
            if (monitor.reset(s)) completed = runOnceLogged(g, s, monitor, log);
        } catch (const InvalidStateReachedError&) {
            if (trace) {
                trace->recordStep(s);
                job->swapTrace(trace);
            }
            throw;
        }
        monitor.finish(s);
        monitor.writeLog = nullptr;
        const_cast<System*>(g.system)->runOnEnd(log);
        // A run cut short by a stop has no value.
        if (!completed || stopped) {
            stopped = true;
            break;
        }
        sample.push_back(maximise ? monitor.maximum : monitor.minimum);
        runs = sample.size();
        if (sample.size() == runLimit && trace) {
            if (kept == nullptr || (criterion.kind == 2 && better(monitor, *trace, *kept))) kept = trace;
        }
    }

    const double alpha = options->alpha();
    if (sample.size() == runLimit && runLimit > 0) {
        storeMeanEstimate(*job, sample, alpha);
        const std::string title = std::string(maximise ? "max: " : "min: ") + job->query.expression[4].str();
        const bool continuous = !job->query.expression[4].getType().is_integral();
        computeFrequencyData(job->distribution, continuous, options->bucketCount(), sample, sample.size(), title,
                             options->bucketWidth());
    }
    if (feedback != nullptr) {
        storeMeanEstimate(*job, sample, alpha);
        (*feedback).append("(").append(std::to_string(sample.size())).append(" runs) ");
    }
    if (kept) job->swapTrace(kept);
    bool result = true;
    if (sink != nullptr) sink->put(&result);
    return result;
}
