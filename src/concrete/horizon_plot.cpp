#include "concrete/horizon_plot.h"

#include "concrete/request_progress.h"
#include "concrete/trace_generator.h"
#include "runtime/errors.h"
#include "runtime/system.h"
#include "runtime/variable.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

constexpr double closeEnough = 1e-9;

/// Every valuation entry but the reference clock (0) and the global time
/// stands still at `rates`.
bool standsStill(const std::vector<double>& rates, size_t time)
{
    for (size_t i = 1; i < rates.size(); ++i)
        if (i != time && rates[i] != 0) return false;
    return true;
}

bool near(double a, double b) { return -closeEnough < a - b && a - b < closeEnough; }

double globalTime(const System& system, const ConcreteState& state)
{
    return state.getValuation()[static_cast<size_t>(system.timeClock)];
}

/// Offers (t, v) to `run`: a repeat of the last point is dropped, a point in
/// line with the last segment moves its end (or, going back within the
/// tolerance r, folds the last two points), and a held-back sample goes in
/// before a point that changes direction. True when (t, v) is in the run.
bool offerPoint(std::vector<PlotPoint>& run, const HorizonPlot::LastSample& last, const std::string& name,
                double t, double v, double r)
{
    if (!std::isfinite(v))
        throw CannotEvaluateExpression("Overflow on observed variable: " + name, ZOLT::position_t(), name, -1);
    const size_t n = run.size();
    if (n >= 1 && near(t, run[n - 1].x) && near(v, run[n - 1].y)) return false;
    if (n >= 2) {
        const PlotPoint p0 = run[n - 2];
        const PlotPoint p1 = run[n - 1];
        const double dx1 = p1.x - p0.x, dy1 = p1.y - p0.y;
        const double dx = t - p0.x, dy = v - p0.y;
        const double cross = dx1 * dy - dy1 * dx;
        const bool inLine =
            (-closeEnough <= cross && cross <= closeEnough) || (-r <= dx1 && dx1 <= r && -r <= dx && dx <= r);
        if (inLine) {
            if (dx1 * dx + dy1 * dy >= 0) {
                if (dx * dx + dy * dy <= dx1 * dx1 + dy1 * dy1) return false;
                run[n - 1] = {t, v};
                return true;
            }
            if (n >= 3) {
                const double xb = run[n - 3].x;
                if (r >= std::max({std::fabs(p0.x - xb), std::fabs(p1.x - xb), std::fabs(t - xb)})) {
                    run[n - 2] = p1;
                    run[n - 1] = {t, v};
                    return true;
                }
            }
        }
    }
    auto differs = [&](double x, double y) { return run.empty() || run.back().x != x || run.back().y != y; };
    if (!last.written && differs(last.time, last.value)) run.push_back({last.time, last.value});
    if (differs(t, v)) run.push_back({t, v});
    return true;
}

void appendChanged(std::vector<PlotPoint>& run, double t, double v)
{
    if (run.empty() || run.back().x != t || run.back().y != v) run.push_back({t, v});
}

/// The name of every slot of `count`, from the variables (and array cells)
/// that live in it; the first one named wins.
std::vector<std::string> slotNames(const std::vector<Variable*>& statics, const std::vector<Variable*>& dynamics,
                                   size_t count)
{
    std::vector<std::string> names(count);
    std::vector<bool> named(count, false);
    auto one = [&](Variable& v, int32_t cell) {
        const Variable* record = v.cellCount() == 1 ? &v : v.cellVariable(cell);
        const size_t slot = record != nullptr ? record->getIndex() : count;
        if (slot < count && !named[slot]) {
            names[slot] = v.cellName(cell);
            named[slot] = true;
        }
    };
    forEachCell(statics, one);
    forEachCell(dynamics, one);
    return names;
}

}  // namespace

void recordDiscreteValues(HorizonPlot& plot, const ConcreteState& state)
{
    const double t = globalTime(*state.getSystem(), state);
    for (size_t i = 0; i < state.ints.size(); ++i) appendChanged(plot.intSeries[i], t, state.ints[i]);
    for (size_t i = 0; i < state.doubles.size(); ++i) appendChanged(plot.doubleSeries[i], t, state.doubles[i]);
    for (size_t i = 0; i < state.metas.size(); ++i) appendChanged(plot.metaSeries[i], t, state.metas[i]);
}

void recordClockValues(HorizonPlot& plot, const ConcreteState& state, double tolerance)
{
    const System& system = *state.getSystem();
    const double t = globalTime(system, state);
    for (size_t i = 0; i < plot.clockSeries.size(); ++i) {
        const ClockVariable* clock = system.getClock(static_cast<uint32_t>(i));
        const size_t at = clock != nullptr ? static_cast<size_t>(clock->getClockIndex()) : i;
        const double v = at < state.getSize() ? state.getValuation()[at] : 0.0;
        static const std::string unnamed;
        const std::string& name = clock != nullptr ? clock->getName() : unnamed;
        const bool written = offerPoint(plot.clockSeries[i], plot.samples[i], name, t, v, tolerance);
        plot.samples[i] = {written, t, v};
    }
}

HorizonPlot concreteHorizon(System& system, std::shared_ptr<StrategyInterface> strategy,
                            const VerificationOptions& options, const HorizonRequest& request,
                            progress_listener* listener)
{
    const double horizon = request.horizon;
    if (std::isnan(horizon) || std::fabs(horizon) > std::numeric_limits<double>::max())
        throw std::logic_error("Invalid horizon: Cannot be infinite or NaN");
    if (horizon < 0) throw std::logic_error("Invalid horizon: must be a number not below 0");
    ConcreteState state(request.state);
    TraceGenerator generator(system, options);
    generator.strategy = std::move(strategy);
    RequestProgress progress(listener);
    generator.progress = &progress;

    HorizonPlot plot;
    plot.samples.resize(state.getSize());
    plot.clockSeries.resize(state.getSize());
    plot.intSeries.resize(state.ints.size());
    plot.doubleSeries.resize(state.doubles.size());
    plot.metaSeries.resize(state.metas.size());

    recordDiscreteValues(plot, state);
    recordClockValues(plot, state, 0.0);
    if (generator.needsIntegration(state)) {
        const double end = horizon + globalTime(system, state);
        std::vector<double> rates;
        uint64_t steps = 0;
        for (double now = globalTime(system, state); now < end;) {
            if (++steps > request.stepLimit) {
                std::ostringstream text;
                text << "Invalid horizon: " << request.stepLimit << " integration steps reach only up to time " << now;
                throw std::logic_error(text.str());
            }
            progress.tick();
            const double step = generator.integrationStep(state, end - now);
            recordClockValues(plot, state, step);
            const double then = globalTime(system, state);
            if (!(then > now)) break;  // a step below the clock's precision: the end is reached
            now = then;
            // The rates follow from the locations, the variables and the
            // valuation; no transition is taken here and no rate can read the
            // global time. So once every entry stands still, nothing moves
            // again: the rest of the curves is the flat line to the end,
            // which is what the steps up to there would record.
            TraceGenerator::computeRates(state, rates);
            const auto time = static_cast<size_t>(system.timeClock);
            if (now < end && standsStill(rates, time)) {
                (*state.valuation())[time] = end;
                recordClockValues(plot, state, step);
                break;
            }
        }
    } else {
        generator.delay(state, horizon);
        recordClockValues(plot, state, horizon);
    }
    recordDiscreteValues(plot, state);

    const auto ints = slotNames(system.intVariables, system.dynamicIntVariables, plot.intSeries.size());
    const auto doubles = slotNames(system.fpVariables, system.dynamicFpVariables, plot.doubleSeries.size());
    const auto metas = slotNames(system.stateMetaVariables, {}, plot.metaSeries.size());
    plot.series.reserve(plot.clockSeries.size() + ints.size() + doubles.size() + metas.size());
    auto add = [&](std::string title, const std::vector<PlotPoint>& points) {
        plot.series.push_back(NamedSeries{std::move(title), "pl", "red", &points});
    };
    for (size_t i = 0; i < plot.clockSeries.size(); ++i) {
        const ClockVariable* clock = system.getClock(static_cast<uint32_t>(i));
        add(clock != nullptr ? clock->getName() : std::string(), plot.clockSeries[i]);
    }
    for (size_t i = 0; i < ints.size(); ++i) add(ints[i], plot.intSeries[i]);
    for (size_t i = 0; i < doubles.size(); ++i) add(doubles[i], plot.doubleSeries[i]);
    for (size_t i = 0; i < metas.size(); ++i) add(metas[i], plot.metaSeries[i]);
    return plot;
}
