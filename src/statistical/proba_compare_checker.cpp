#include "statistical/proba_compare_checker.h"

#include "statistical/support/frequency_data.h"
#include "driver/option_parsing.h"
#include "driver/verification_job.h"
#include "pipeline/property_keys.h"
#include "pipeline/strategy_interface.h"
#include "runtime/evaluation_context.h"
#include "runtime/expression.h"
#include "runtime/system.h"
#include "statistical/run_monitors.h"
#include "statistical/single_run.h"
#include "statistical/statistics.h"
#include "zones/exceptions.h"
#include "zones/logic_error.h"

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <vector>

using namespace pipeline;

namespace {

using Side = ComparisonQuery::Side;

bool timeBounded(const Side& s) { return s.bound.timed(); }

/// (outcome, end time) of one run of a side: the goal reached within the
/// bound (negated for a box side, whose goal is the negated formula) and the
/// measuring clock at the run's end. A goal that holds in the start state is
/// reached there without a run, as in a single estimate. `completed` turns
/// false for a run cut short.
template <typename Bound>
std::pair<bool, double> compareRun(TraceGenerator& g, const ConcreteState& s0, GoalMonitor<Bound>& monitor, bool box,
                                   bool startsInGoal, uint32_t measure, bool& completed)
{
    if (startsInGoal) {
        completed = true;
        return {!box, s0.getValuation()[measure]};
    }
    completed = runOnce(g, s0, monitor);
    const ConcreteState& end = *g.currentState;
    const double t = end.getValuation()[measure];
    bool reached = monitor.goalReached;
    if constexpr (std::is_same_v<Bound, TimeBound>)
        reached = reached && t <= static_cast<double>(monitor.bound.limit) + 0x1p-52;
    if (!completed) reached = false;
    return {reached != box, t};
}

uint32_t clockOf(const System& system, const Side& s)
{
    if (s.bound.clock) return static_cast<uint32_t>(s.bound.clock->evaluate(globalEvaluationContext));
    return static_cast<uint32_t>(system.timeClock);
}

}  // namespace

ProbaCompareChecker::~ProbaCompareChecker() = default;

void ProbaCompareChecker::takeProperty(const Property& property)
{
    if (const auto* v = property.as(keys::STRATEGY)) {
        if (*v != nullptr) (strategiesGiven++ == 0 ? firstStrategy : secondStrategy) = (*v)->shared_from_this();
    } else if (const auto* v = property.as(keys::SMCOPTIONS)) {
        options = *v;
    }
}

void ProbaCompareChecker::stopRun()
{
    if (generator) generator->stopped = true;
}

bool ProbaCompareChecker::put(ConcreteState* state)
{
    const ComparisonQuery* query = job ? std::get_if<ComparisonQuery>(&job->record) : nullptr;
    if (system == nullptr || query == nullptr || options == nullptr || state == nullptr || !query->first.goal ||
        !query->second.goal)
        throw Bug("A comparison checker without its system, job, goals, options or state");
    const Side& first = query->first;
    const Side& second = query->second;
    for (const Side* s : {&second, &first}) {
        if (!timeBounded(*s) && s->bound.limit < 0)
            throw std::logic_error("Step bounds cannot have negative numbers");
        // A bound on a named clock is not checked by the analysis.
        if (timeBounded(*s) && s->bound.limit <= 0) {
            std::ostringstream text;
            text << "Invalid time bound " << s->bound.limit << ": a comparison needs a positive bound";
            throw OptionsException(text.str());
        }
    }

    const double alpha = options->alpha();
    const double beta = options->beta();
    requireReachableBound("alpha", alpha);
    requireReachableBound("beta", beta);
    const double p0 = 1 - options->upperDelta();
    const double p1 = p0 - options->lowerDelta();
    if (p0 <= 0 || p0 >= 1) throw RuntimeException("Invalid theta+delta = %g", p0);
    if (p1 <= 0 || p1 >= 1) throw RuntimeException("Invalid theta-delta = %g", p1);
    const double u0 = options->u0();
    const double u1 = options->u1();
    if (u0 <= 0) throw RuntimeException("u0 must be > 0");
    if (u1 <= 0) throw RuntimeException("u1 must be > 0");
    if (u0 >= u1) throw RuntimeException("u0 and u1 must respect u0 < u1");
    const double cS = std::log(p1 / p0);
    const double cD = std::log((1 - p1) / (1 - p0));
    const double A = std::log(beta / (1 - alpha));
    const double B = std::log((1 - beta) / alpha);
    const double L = std::log(u1) - std::log(u0);
    const double J = std::log((1 + u1) / (1 + u0)) / L;

    uint64_t m = 1;
    double step = 0;
    if (options->parametricComparison() && timeBounded(first) == timeBounded(second) &&
        first.bound.limit == second.bound.limit) {
        const double v = first.bound.limit;
        double cells;
        if (options->bucketWidth() > 0) {
            step = options->bucketWidth();
            cells = std::floor(v / step) + 1;
        } else {
            cells = options->bucketCount() > 0 ? options->bucketCount() : 200;
            step = v / cells;
        }
        if (!(cells <= static_cast<double>(maxBucketCount))) {
            std::ostringstream text;
            text << "Invalid value " << step << " used for histogram-bar-width: the comparison would need more than "
                 << maxBucketCount << " horizons";
            throw OptionsException(text.str());
        }
        m = static_cast<uint64_t>(cells);
    }
    std::vector<ComparisonCell> cells(m);
    for (ComparisonCell& c : cells) {
        c.lowerLine = A / L;
        c.upperLine = B / L;
    }

    generator = std::make_unique<TraceGenerator>(*system, options->options());
    runCount = 0;
    bool result = false;
    const uint32_t measure = clockOf(*system, first);
    // The start state is the same for every run.
    const bool firstStartsInGoal = goalHolds(*first.goal, *state);
    const bool secondStartsInGoal = goalHolds(*second.goal, *state);
    auto side = [&](const Side& s, bool startsInGoal, const std::shared_ptr<StrategyInterface>& strategy,
                    bool& completed) {
        generator->strategy = strategy;
        if (timeBounded(s)) {
            GoalMonitor<TimeBound> monitor(*system, s.goal, TimeBound{clockOf(*system, s), s.bound.limit});
            connectProgress(monitor);
            return compareRun(*generator, *state, monitor, s.box, startsInGoal, measure, completed);
        }
        GoalMonitor<StepBound> monitor(*system, s.goal, StepBound{static_cast<uint64_t>(s.bound.limit), 0});
        connectProgress(monitor);
        return compareRun(*generator, *state, monitor, s.box, startsInGoal, measure, completed);
    };
    // Each side has a monitor of its own; the pair of runs counts here.
    RunMonitor pairs;
    connectProgress(pairs);
    while (!stopped) {
        pairs.countRun();
        if (stopped) break;
        bool done1 = true, done2 = true;
        const auto [o1, t1] = side(first, firstStartsInGoal, firstStrategy, done1);
        const auto [o2, t2] = side(second, secondStartsInGoal, secondStrategy, done2);
        runCount += 2;
        if (!done1 || !done2) stopped = true;
        double sum = 0;
        bool allDecided = true;
        for (ComparisonCell& c : cells) {
            bool M = o1, N = o2;
            if (m > 1) {
                sum += step;
                // A diamond side holds at a horizon once its goal came by
                // then; a box side until its negated formula came, which
                // ended the run at that time.
                M = first.box ? o1 || t1 > sum : o1 && sum >= t1;
                N = second.box ? o2 || t2 > sum : o2 && sum >= t2;
            }
            if (c.state >= 2) continue;
            const bool agree = M == N;
            c.concordant += agree;
            c.discordant += !agree;
            if (c.state == 0) {
                c.llr += agree ? cS : cD;
                if (A >= c.llr) {
                    c.state = 2;
                    continue;
                }
                if (c.llr >= B) c.state = 1;
            }
            if (agree) {
                allDecided = false;
                continue;
            }
            c.firstOnly += M && !N;
            c.lowerLine += J;
            c.upperLine += J;
            if (c.lowerLine >= static_cast<double>(c.firstOnly)) c.state = 4;
            else if (static_cast<double>(c.firstOnly) >= c.upperLine) c.state = 3;
            else allDecided = false;
        }
        if (allDecided) {
            if (m > 1) {
                ComparisonData& series = job->comparisonSeries;
                series.label = timeBounded(first) ? "time" : "steps";
                series.points.clear();
                for (const ComparisonCell& c : cells) {
                    if (c.state < 2) throw Bug("Incomplete stats");
                    series.points.push_back(c.state == 3 ? 1.0 : c.state == 4 ? 0.0 : 0.5);
                }
                series.pointCount = m;
                series.start = 0;
                series.step = step;
            }
            result = cells.back().state == 2 || cells.back().state == 3;
            break;
        }
    }
    appendRunCount(feedback, static_cast<uint64_t>(runCount));
    return pass(result);
}
