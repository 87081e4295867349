/*
 * Turns the states a run passes through into point lists, while the GoalMonitor base keeps the
 * bound and the goal. Series that read a clock are evaluated around delays and may shorten them;
 * the others are brought up to date at transitions and at the end of the run. `samples` carries
 * each series' latest value from one callback to the next, with a flag for whether it is already
 * in the list, and endRun appends what was held back. `samples`, `clockFlags`, `previousValues`
 * and `changeMarks` are indexed like data->series, so whatever adds a series must extend all four.
 */
#include "statistical/simulation_monitor.h"

#include "model/document/template.h"
#include "runtime/access_analysis.h"
#include "runtime/evaluation_context.h"
#include "runtime/process.h"
#include "runtime/system.h"
#include "statistical/observation_context.h"
#include "zones/base.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>

namespace {
// Serves as a sentinel twice: for a series without a value yet, and in valueOf for an evaluation
// that left no double result.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

double abscissa(const TimeBound& b, const ConcreteState& s) { return s.getValuation()[b.clock]; }
double abscissa(const StepBound& b, const ConcreteState&) { return static_cast<double>(b.count); }
}  // namespace

template <typename Bound>
SimulationMonitor<Bound>::SimulationMonitor(System& system, std::shared_ptr<SimulationJob> data,
                                            std::ostream* samplingLog, std::ostream* tailLog,
                                            std::shared_ptr<Expression> goal, double resolution,
                                            double samplingPeriod, Bound bound)
    : GoalMonitor<Bound>(system, std::move(goal), bound),
      data(std::move(data)),
      resolution(resolution),
      samplingLog(samplingLog),
      tailLog(tailLog),
      samplingPeriod(samplingPeriod),
      system(&system),
      dynamicTemplates(!system.dynamicTemplates.empty())
{
    // The parameter `data` hides the member and has been moved from, hence this->data throughout
    // the body.
    const size_t n = this->data->series.size();
    // No value yet: a run closed before its first observation leaves only NaN points.
    samples.assign(n, SampleRecord{true, 0, notANumber});
    previousValues.assign(n, 0.0);
    changeMarks.assign(n, false);
    clockFlags.assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
        SimulationSeries& s = this->data->series[i];
        // -1 means that no instance is followed. A foreach series of the query stays at -1 and is
        // skipped; its values go into the series that followInstances adds.
        s.boundProcess = -1;
        ReadWriteVisitor reads(&system);
        // With dynamic templates any series may read a clock of an instance.
        if (reads.collect(*s.expression) || dynamicTemplates) {
            clockSeries.push_back(static_cast<uint32_t>(i));
            clockFlags[i] = 1;
        }
    }
    if (!dynamicTemplates) {
        readers.emplace(system, static_cast<int32_t>(n));
        for (size_t i = 0; i < n; ++i)
            readers->add(static_cast<int32_t>(i), analyseReads(system, *this->data->series[i].expression));
    }
}

template <typename Bound>
double SimulationMonitor<Bound>::now(const ConcreteState& state) const
{
    return abscissa(this->bound, state);
}

template <typename Bound>
bool SimulationMonitor<Bound>::skipped(size_t i) const
{
    const SimulationSeries& s = data->series[i];
    return s.expression->isForeach() && (s.boundProcess == -1 || s.gone);
}

template <typename Bound>
double SimulationMonitor<Bound>::valueOf(size_t i, EvaluationContext& context, bool& integer)
{
    Expression& e = *data->series[i].expression;
    // Series added for instances are given the same expression object as the foreach series they
    // come from, so the iterator has to be set to this series' process before each evaluation.
    if (e.isForeach()) e.setVal(data->series[i].boundProcess);
    // Preset so that the kind of result can be told afterwards: if it is still NaN, the returned
    // int32 is taken as the value.
    context.result = notANumber;
    const int32_t r = e.evaluate(context);
    integer = std::isnan(context.result);
    return integer ? static_cast<double>(r) : context.result;
}

template <typename Bound>
std::vector<SimulationSeries::Point>& SimulationMonitor<Bound>::pointsOf(size_t i)
{
    auto& runs = data->series[i].runs;
    // The lists grow with the runs kept; a run not kept reuses its list.
    if (runIndex >= runs.size()) runs.resize(runIndex + 1);
    // The reference lasts only until `runs` is resized again, so fetch it anew for each update.
    return runs[runIndex];
}

template <typename Bound>
void SimulationMonitor<Bound>::record(size_t i, double at, double v)
{
    const SimulationSeries& s = data->series[i];
    const bool w = recordObservedValue(pointsOf(i), samples[i], s.name, s.expression->getPosition(), at, v, resolution);
    // The new value becomes the latest sample even when its point was held back; `written` then
    // tells later calls and endRun that the list lacks it.
    samples[i] = {w, at, v};
}

template <typename Bound>
void SimulationMonitor<Bound>::recordAll(const ConcreteState& state)
{
    const double at = now(state);
    ObservationContext context(const_cast<ConcreteState*>(&state), noRates);
    for (size_t i = 0; i < samples.size(); ++i) {
        if (skipped(i)) continue;
        bool integer = false;
        const double v = valueOf(i, context, integer);
        // The held-back point moves to this abscissa: the change is drawn as a step.
        if (changeMarks[i]) {
            samples[i].written = false;
            samples[i].time = at;
        }
        // An integer value is taken to have held until now. With a last sample (2, 5) and a value
        // of 6 read at 7, record sees (7, 5) as the previous sample, so no slope is drawn from 2
        // to 7.
        if (integer) samples[i].time = at;
        record(i, at, v);
    }
    sample(at);
}

// Works in two phases: the scan only collects new instances, then the series are added. Adding
// during the scan would change the list being walked.
template <typename Bound>
void SimulationMonitor<Bound>::followInstances(const ConcreteState& state, double at, const IntervalSet* which)
{
    const size_t before = data->series.size();
    // Slots from here on lie past the system's own processes, so only dynamic instances are
    // examined.
    const size_t firstDynamic = system->processes.size();
    const size_t slots = state.locations.size();
    // Scratch kept by the monitor: following instances allocates nothing per step.
    IntervalSet& live = liveScratch;
    live.clear();
    auto& spawned = spawnedScratch;
    spawned.clear();
    auto scan = [&](size_t i) {
        const SimulationSeries& s = data->series[i];
        if (s.boundProcess != -1 || !s.expression->isForeach()) return;
        const int32_t templ = s.expression->getIteratorBound();
        for (size_t p = firstDynamic; p < slots; ++p) {
            const Process* process = system->getProcess(p);
            if (state.getLocation(p) == nullptr || process == nullptr || process->dynamicTemplate == nullptr ||
                process->dynamicTemplate->dynamicIndex != templ)
                continue;
            live.insert(static_cast<int32_t>(p));
            if (!liveProcesses.contains(static_cast<int32_t>(p))) spawned.emplace_back(i, static_cast<int32_t>(p));
        }
    };
    if (which == nullptr) {
        for (size_t i = 0; i < before; ++i) scan(i);
    } else {
        for (const auto& range : *which)
            for (int64_t i = range.lo; i <= range.hi && static_cast<size_t>(i) < before; ++i)
                scan(static_cast<size_t>(i));
    }
    // Swapped only after the whole scan, so two foreach series over one template both see a new
    // instance as new and each get a series for it.
    std::swap(liveProcesses, live);
    ObservationContext context(const_cast<ConcreteState*>(&state), noRates);
    for (const auto& [followed, process] : spawned) {
        // Copies the shared pointer, so the expression does not depend on an element of
        // data->series while addSeries extends that list.
        const std::shared_ptr<Expression> expression = data->series[followed].expression;
        SimulationSeries& s = data->addSeries(expression->toString(), expression, 0);
        s.boundProcess = process;
        // An instance first seen in run slot 3 gets four lists, of which 0 to 2 stay empty, so
        // that its run indices agree with those of the other series.
        s.runs.resize(runIndex + 1);
        const size_t i = data->series.size() - 1;
        bool integer = false;
        const double v = valueOf(i, context, integer);
        auto& points = s.runs[runIndex];
        if (points.empty() || points.back().x != at || points.back().y != v) points.push_back({at, v});
        // The point is in the list at this stage, hence written is true. The pushes here keep the
        // per-series vectors as long as data->series, which the loops over `samples` rely on.
        samples.push_back({true, at, v});
        clockFlags.push_back(0);
        previousValues.push_back(v);
        changeMarks.push_back(false);
        ReadWriteVisitor reads(system);
        if (reads.collect(*expression)) {
            clockSeries.push_back(static_cast<uint32_t>(i));
            clockFlags[i] = 1;
        }
    }
}

template <typename Bound>
void SimulationMonitor<Bound>::updateSeries(const ConcreteState& state, const IntervalSet* which)
{
    const double at = now(state);
    // Has to come before the updates: it refreshes `liveProcesses`, which they test for exited
    // instances, and lengthens `samples`, which the full loop below runs over.
    if (dynamicTemplates) followInstances(state, at, which);
    ObservationContext context(const_cast<ConcreteState*>(&state), noRates);
    auto update = [&](size_t i) {
        if (skipped(i)) return;
        SimulationSeries& followed = data->series[i];
        if (followed.boundProcess != -1 && !liveProcesses.contains(followed.boundProcess)) {
            followed.gone = true;  // the instance exited
            return;
        }
        bool integer = false;
        const double v = valueOf(i, context, integer);
        auto& points = pointsOf(i);
        // Clock series change during delays, so their value is recorded directly without holding
        // the old one. An empty list has no earlier value to jump from.
        if (clockFlags[i] != 0 || points.empty()) {
            record(i, at, v);
            return;
        }
        // The previous value up to this abscissa, then the jump.
        const SimulationSeries& series = data->series[i];
        const ZOLT::position_t& position = series.expression->getPosition();
        // With a last sample (2, 5) and a value of 8 at 7, the first call offers (7, 5) and the
        // second (7, 8), which draws a vertical jump. The second passes a resolution of 0 because
        // both points share one abscissa and must not be joined.
        samples[i].written =
            recordObservedValue(points, samples[i], series.name, position, at, samples[i].value, resolution);
        const bool w = recordObservedValue(points, samples[i], series.name, position, at, v, 0);
        samples[i] = {w, at, v};
    };
    if (which == nullptr) {
        for (size_t i = 0; i < samples.size(); ++i) update(i);
    } else {
        for (const auto& range : *which)
            for (int64_t i = range.lo; i <= range.hi && static_cast<size_t>(i) < samples.size(); ++i)
                update(static_cast<size_t>(i));
    }
    sample(at);
}

template <typename Bound>
void SimulationMonitor<Bound>::sample(double at)
{
    if (samplingPeriod == 0 || samplingLog == nullptr || !*samplingLog) return;
    std::ostream& out = *samplingLog;
    // An abscissa of 0 marks the start of another run: the values are only stored as the left end
    // of the first interpolation, and the sampling grid starts over.
    if (firstSample || at == 0) {
        previousTime = at;
        for (size_t i = 0; i < samples.size(); ++i) previousValues[i] = samples[i].value;
        firstSample = false;
        nextSampleTime = samplingPeriod;
        return;
    }
    // Written once per monitor, not per run: the line with the start values that precedes the
    // first interpolated row.
    if (!headerWritten) {
        out << previousTime;
        for (double v : previousValues) out << ' ' << v;
        out << '\n';
        headerWritten = true;
    }
    // With a period of 1, an update from 10 at 0.5 to 20 at 2.5 writes 12.5 at 1 and 17.5 at 2.
    // The loop leaves `nextSampleTime` beyond `at`, so a second update at the same abscissa writes
    // nothing and does not divide by a zero span.
    while (nextSampleTime <= at) {
        out << nextSampleTime;
        for (size_t i = 0; i < samples.size(); ++i)
            out << ' '
                << previousValues[i] + (nextSampleTime - previousTime) * (samples[i].value - previousValues[i]) /
                                           (at - previousTime);
        out << '\n';
        nextSampleTime += samplingPeriod;
    }
    previousTime = at;
    for (size_t i = 0; i < samples.size(); ++i) previousValues[i] = samples[i].value;
}

template <typename Bound>
bool SimulationMonitor<Bound>::reset(const ConcreteState& state)
{
    // Armed first: a step bound's abscissa starts over at 0.
    const bool r = GoalMonitor<Bound>::reset();
    // Instances already present in the start state get their series here, before recordAll reads
    // them. The start values are recorded even when `r` says the run takes no step.
    updateSeries(state, nullptr);
    recordAll(state);
    return r;
}

template <typename Bound>
std::pair<bool, double> SimulationMonitor<Bound>::delay(const ConcreteState& state, const std::vector<double>& rates,
                                                        double proposed)
{
    if (clockSeries.empty()) return GoalMonitor<Bound>::delay(state, rates, proposed);
    auto* s = const_cast<ConcreteState*>(&state);
    const double at = now(state);
    {
        ObservationContext context(s, noRates);
        for (const uint32_t k : clockSeries) {
            if (skipped(k)) continue;
            bool integer = false;
            const double v = valueOf(k, context, integer);
            // On the first delay of a run the start sample counts as already in the list, since
            // reset has recorded it.
            if (freshRun) samples[k].written = true;
            if (integer) samples[k].time = at;
            record(k, at, v);
        }
    }
    sample(at);
    freshRun = false;

    auto [go, d] = GoalMonitor<Bound>::delay(state, rates, proposed);
    for (const uint32_t k : clockSeries) {
        if (skipped(k)) continue;
        // Evaluated with the real rates this time, and only for the moment of the next change; the
        // value is discarded. Each series needs its own context so that the changes do not mix.
        ObservationContext context(s, rates);
        bool integer = false;
        valueOf(k, context, integer);
        if (!context.hasChange()) continue;
        const double f = next_double_above(context.nextChange(), 2e-6);
        // An earlier change cuts the delay and voids the marks set for a later one. From d = 5,
        // changes at 3, 2 and 2 leave d = 2 with the last two series marked. `go` becomes true
        // because the base's answer was for the longer delay; the inner loop of runSteps sees d
        // differ from its proposal and asks for another delay.
        if (f < d) {
            changeMarks.assign(changeMarks.size(), false);
            go = true;
            d = f;
        }
        if (f <= d) changeMarks[k] = true;
    }
    return {go, d};
}

template <typename Bound>
bool SimulationMonitor<Bound>::afterDelay(const ConcreteState& state, int64_t pendingProcess, double d)
{
    const bool r = GoalMonitor<Bound>::afterDelay(state, pendingProcess, d);
    // Reads all series, not just the clock series, so that they share the abscissa at the end of
    // the delay.
    if (!clockSeries.empty()) recordAll(state);
    return r;
}

template <typename Bound>
bool SimulationMonitor<Bound>::afterTransition(const ConcreteState& state, const std::vector<Edge*>& edges)
{
    const bool r = GoalMonitor<Bound>::afterTransition(state, edges);
    if (writeLog != nullptr && readers) {
        // A series that reads nothing the transition wrote keeps its value:
        // skipping it leaves the same points, as a held value is thinned away.
        readers->affected(*writeLog, edges, affectedScratch);
        updateSeries(state, &affectedScratch);
    } else {
        updateSeries(state, nullptr);
    }
    return r;
}

template <typename Bound>
void SimulationMonitor<Bound>::finish(const ConcreteState& state)
{
    GoalMonitor<Bound>::finish(state);
    // Brings series that read no clock up to the final abscissa, as their last point may date from
    // a much earlier transition.
    updateSeries(state, nullptr);
    recordAll(state);
}

template <typename Bound>
void SimulationMonitor<Bound>::endRun(bool keep)
{
    // Comes before the test of `keep`, so runs that are not kept appear in the tail log too.
    if (tailLog != nullptr && *tailLog) {
        for (const SampleRecord& s : samples) *tailLog << ' ' << s.time << ' ' << s.value;
        *tailLog << '\n';
    }
    for (size_t i = 0; i < samples.size(); ++i) {
        auto& points = pointsOf(i);
        if (!keep) {
            points.clear();
            continue;
        }
        const SampleRecord& s = samples[i];
        // Appends the sample that thinning held back, unless the list already ends with it. NaN
        // differs from itself, so a series without a value gets the point (0, NaN).
        if (points.empty() || points.back().x != s.time || points.back().y != s.value)
            points.push_back({s.time, s.value});
    }
    // After two kept runs the index is 2; a run not kept leaves it there, and the next run fills
    // the same, now empty, slot.
    if (keep) ++runIndex;
    for (SampleRecord& s : samples) s = {true, 0, notANumber};
    freshRun = true;
}

// These match the extern template declarations in the header. Another bound type needs a line in
// both places and an abscissa overload above.
template class SimulationMonitor<TimeBound>;
template class SimulationMonitor<StepBound>;
