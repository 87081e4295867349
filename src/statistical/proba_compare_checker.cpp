/*
 * Compares the probabilities of two path formulas by simulating them in pairs until a sequential
 * decision falls. put validates the query and options, then builds one ComparisonCell per horizon,
 * all starting from the same test constants. comparePairs runs both sides on the one shared
 * generator and feeds each pair to the cells still open. The verdict comes from the last cell, and
 * with several horizons the decisions are also stored in the job.
 */
#include "statistical/proba_compare_checker.h"

#include "sampling/frequency_data.h"
#include "driver/options/option_parsing.h"
#include "driver/jobs/verification_job.h"
#include "pipeline/property_keys.h"
#include "pipeline/strategy_interface.h"
#include "runtime/evaluation_context.h"
#include "runtime/expression.h"
#include "runtime/system.h"
#include "statistical/comparison_run.h"
#include "statistical/run_monitors.h"
#include "statistical/statistics.h"
#include "zones/exceptions.h"
#include "zones/logic_error.h"

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <vector>

using namespace pipeline;

namespace {

/// The valuation index of a bound's clock: the named one, else model time.
uint32_t clockOf(const System& system, const std::shared_ptr<Expression>& named)
{
    // A named clock is an expression whose value is the clock's index, not its reading, so it can
    // be evaluated without a state.
    if (named) return static_cast<uint32_t>(named->evaluate(globalEvaluationContext));
    return static_cast<uint32_t>(system.timeClock);
}

/// A side's formula at `horizon` (in the unit of the side's bound): a
/// diamond holds once its goal came by then; a box until its negated formula
/// came, which ended the run then.
bool holdsBy(const SideRun& run, bool box, double horizon)
{
    // Say the goal came at 7. A diamond then fails at horizon 5 and holds at 10; a box, whose goal
    // is its violation, holds at 5 because 7 > 5 and fails at 10. A box never violated has
    // run.holds set and passes at every horizon.
    return box ? run.holds || run.end > horizon : run.holds && horizon >= run.end;
}

}  // namespace

bool ComparisonCell::observe(bool first, bool second, const ComparisonTests& tests)
{
    const bool agree = first == second;
    concordant += agree;
    discordant += !agree;
    if (state == CellState::bothOpen) {
        llr += tests.concordance.step(agree);
        if (tests.concordance.accept >= llr) {
            state = CellState::equal;
            return true;
        }
        // Finding the sides different does not end the cell. The same pair goes on to the ratio
        // test below, which has been collecting discordant pairs from the start.
        if (llr >= tests.concordance.reject) state = CellState::ratioOpen;
    }
    // Pairs that agree say nothing about which side is greater, so the ratio lines stay where they
    // are.
    if (agree) return false;
    firstOnly += first && !second;
    lowerLine += tests.ratioStep;
    upperLine += tests.ratioStep;
    // The count of first-only pairs is held between two rising lines. With ratioStep 0.5 and
    // starts of -2.12 and 2.12, five discordant pairs move the lines to 0.38 and 4.62: five won by
    // the first side decide firstGreater, none decides firstNotGreater.
    if (lowerLine >= static_cast<double>(firstOnly)) state = CellState::firstNotGreater;
    else if (static_cast<double>(firstOnly) >= upperLine) state = CellState::firstGreater;
    return decided();
}

ProbaCompareChecker::~ProbaCompareChecker() = default;

void ProbaCompareChecker::takeProperty(const Property& property)
{
    if (const auto* v = property.as(keys::STRATEGY)) {
        // A null does not advance the count, so the next strategy still goes to the side that was
        // due. put does not reset the count either.
        if (*v != nullptr) (strategiesGiven++ == 0 ? firstStrategy : secondStrategy) = (*v)->shared_from_this();
    } else if (const auto* v = property.as(keys::SMCOPTIONS)) {
        options = *v;
    }
}

void ProbaCompareChecker::stopRun()
{
    // Before the first put there is no generator and nothing to stop.
    if (generator) generator->stopped = true;
}

bool ProbaCompareChecker::put(ConcreteState* state)
{
    const ComparisonQuery* query = job ? std::get_if<ComparisonQuery>(&job->record) : nullptr;
    if (system == nullptr || query == nullptr || options == nullptr || state == nullptr || !query->first.goal ||
        !query->second.goal)
        throw Bug("A comparison checker without its system, job, goals, options or state");
    Side first, second;
    // This and the next two calls do the checking of bounds and options, and they come before the
    // generator is made so that a refused query simulates nothing.
    takeSides(first, second);
    const ComparisonTests tests = testsOfOptions();
    const Horizons horizons = horizonsOf(first, second);
    ComparisonCell blank;
    blank.lowerLine = tests.lowerStart;
    blank.upperLine = tests.upperStart;
    std::vector<ComparisonCell> cells(horizons.count, blank);
    generator = std::make_unique<TraceGenerator>(*system, options->options());
    runCount = 0;
    const bool result = comparePairs(*state, first, second, tests, cells, horizons.step);
    appendRunCount(feedback, static_cast<uint64_t>(runCount));
    return pass(result);
}

void ProbaCompareChecker::takeSides(Side& first, Side& second) const
{
    const ComparisonQuery& query = job->recordOf<ComparisonQuery>();
    auto sideOf = [](const ComparisonQuery::Side& s) {
        return Side{s.goal, s.box, s.bound.timed(), s.bound.limit, s.bound.clock};
    };
    first = sideOf(query.first);
    second = sideOf(query.second);
    // The second side is checked first, so its error is the one reported when both bounds are
    // invalid. A bound of 0 is accepted for steps but refused for time.
    for (const Side* s : {&second, &first}) {
        if (!s->timed && s->bound < 0)
            throw std::logic_error("Step bounds cannot have negative numbers");
        // A bound on a named clock is not checked by the analysis.
        if (s->timed && s->bound <= 0) {
            std::ostringstream text;
            text << "Invalid time bound " << s->bound << ": a comparison needs a positive bound";
            throw OptionsException(text.str());
        }
    }
}

ComparisonTests ProbaCompareChecker::testsOfOptions() const
{
    const double alpha = options->alpha();
    const double beta = options->beta();
    requireReachableBound("alpha", alpha);
    requireReachableBound("beta", beta);
    // With both deltas at 0.01 the test weighs an agreement probability of 0.99 against 0.98.
    const double p0 = 1 - options->upperDelta();
    ComparisonTests tests;
    tests.concordance = WaldTest(p0, p0 - options->lowerDelta(), alpha, beta);
    const double u0 = options->u0();
    const double u1 = options->u1();
    if (u0 <= 0) throw RuntimeException("u0 must be > 0");
    if (u1 <= 0) throw RuntimeException("u1 must be > 0");
    // Together with the two checks above this keeps the logarithms defined and logRatio positive;
    // equal values would make the divisions below divide by zero.
    if (u0 >= u1) throw RuntimeException("u0 and u1 must respect u0 < u1");
    const double logRatio = std::log(u1) - std::log(u0);
    // With u0 = 0.5, u1 = 2 and alpha = beta = 0.05, logRatio is ln 4, about 1.386. The step is
    // ln(3 / 1.5) / 1.386 = 0.5 and the lines start at about -2.94 / 1.386 = -2.12 and 2.12.
    tests.ratioStep = std::log((1 + u1) / (1 + u0)) / logRatio;
    tests.lowerStart = tests.concordance.accept / logRatio;
    tests.upperStart = tests.concordance.reject / logRatio;
    return tests;
}

ProbaCompareChecker::Horizons ProbaCompareChecker::horizonsOf(const Side& first, const Side& second) const
{
    // Horizons are shared by both sides, so they make sense only for equal bounds of one kind;
    // otherwise a single cell judges the complete runs.
    if (!options->parametricComparison() || first.timed != second.timed ||
        first.bound != second.bound)
        return {};
    const double v = first.bound;
    double step;
    double cells;
    if (options->bucketWidth() > 0) {
        step = options->bucketWidth();
        // The extra cell makes the last horizon reach past the bound: bound 10 and width 3 give 4
        // cells at 3, 6, 9 and 12. Without a width the bound is split evenly and the last horizon
        // is the bound itself, up to rounding.
        cells = std::floor(v / step) + 1;
    } else {
        cells = options->bucketCount() > 0 ? options->bucketCount() : 200;
        step = v / cells;
    }
    // Written as a negation so that a NaN is refused too, and done before the conversion to an
    // integer, which could not hold a huge count.
    if (!(cells <= static_cast<double>(maxBucketCount))) {
        std::ostringstream text;
        text << "Invalid value " << step << " used for histogram-bar-width: the comparison would need more than "
             << maxBucketCount << " horizons";
        throw OptionsException(text.str());
    }
    return {static_cast<uint64_t>(cells), step};
}

bool ProbaCompareChecker::comparePairs(const ConcreteState& start, const Side& first, const Side& second,
                                       const ComparisonTests& tests, std::vector<ComparisonCell>& cells, double step)
{
    // Both sides are measured on the first side's clock, which lets one horizon be applied to the
    // two runs.
    const uint32_t measure = clockOf(*system, first.clock);
    // The start state is the same for every run.
    const bool firstStartsInGoal = goalHolds(*first.goal, start);
    const bool secondStartsInGoal = goalHolds(*second.goal, start);
    // Each side has a monitor of its own; the pair of runs counts here.
    RunMonitor pairs;
    connectProgress(pairs);
    while (nextRun(pairs)) {
        const SideRun a = runSide(first, start, firstStartsInGoal, firstStrategy, measure);
        const SideRun b = runSide(second, start, secondStartsInGoal, secondStrategy, measure);
        runCount += 2;
        // The pair still counts; the query ends after it.
        if (!a.completed || !b.completed) stopped = true;
        double horizon = 0;
        bool allDecided = true;
        for (ComparisonCell& c : cells) {
            bool firstHolds = a.holds, secondHolds = b.holds;
            if (cells.size() > 1) {
                // The horizon has to advance before decided cells are skipped below, or the later
                // cells would be judged at horizons that are too small.
                horizon += step;
                firstHolds = holdsBy(a, first.box, horizon);
                secondHolds = holdsBy(b, second.box, horizon);
            }
            if (c.decided()) continue;
            if (!c.observe(firstHolds, secondHolds, tests)) allDecided = false;
        }
        // Cells decide at different times, so pairs go on until the slowest is done; the settled
        // ones ignore the further pairs.
        if (!allDecided) continue;
        if (cells.size() > 1) storeSeries(cells, step, first.timed);
        return cells.back().state == CellState::equal || cells.back().state == CellState::firstGreater;
    }
    // Stopped before every cell was decided: the verdict is false and no series is stored, even if
    // some cells had an answer.
    return false;
}

SideRun ProbaCompareChecker::runSide(const Side& side, const ConcreteState& start, bool startsInGoal,
                                     const std::shared_ptr<StrategyInterface>& strategy, uint32_t measure)
{
    // The generator serves both sides in turn, so the strategy is set before every run; a null one
    // also clears what the other side left behind.
    generator->strategy = strategy;
    if (side.timed) {
        GoalMonitor<TimeBound> monitor(*system, side.goal, TimeBound{clockOf(*system, side.clock), side.bound});
        connectProgress(monitor);
        return runComparisonSide(*generator, start, monitor, side.box, startsInGoal, measure);
    }
    // The cast cannot wrap, since takeSides has refused negative step bounds.
    GoalMonitor<StepBound> monitor(*system, side.goal, StepBound{static_cast<uint64_t>(side.bound), 0});
    connectProgress(monitor);
    return runComparisonSide(*generator, start, monitor, side.box, startsInGoal, measure);
}

void ProbaCompareChecker::storeSeries(const std::vector<ComparisonCell>& cells, double step, bool timeBounded)
{
    ComparisonData& series = job->comparisonSeries;
    series.label = timeBounded ? "time" : "steps";
    series.points.clear();
    for (const ComparisonCell& c : cells) {
        if (!c.decided()) throw Bug("Incomplete stats");
        series.points.push_back(c.state == CellState::firstGreater      ? 1.0
                                : c.state == CellState::firstNotGreater ? 0.0
                                                                        : 0.5);
    }
    series.pointCount = cells.size();
    series.start = 0;
    series.step = step;
}
