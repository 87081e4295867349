#pragma once
// SimulationMonitor: the run monitor (run_monitors.h) of simulate queries. It
// records the trajectory of every observed expression of the job's
// SimulationJob into the series' point list of the current run slot,
// thinned by recordObservedValue, and watches the query's accepting
// condition as its goal (GoalMonitor). Values are read when the run starts,
// after every delay for series that read a clock (a delay is cut just past
// the next moment one of them changes, and the change is drawn as a step),
// after every transition and when the run ends. A series that reads no clock
// keeps its value up to a transition and jumps there.
//
// One monitor serves a whole query. Per run: reset(state), the run loop,
// finish(state), then endRun(keep): a kept run stays as the next point list
// of every series, a run not kept is erased and its slot reused.
//
// Optional logs (null or failed streams are skipped): the sampling log gets,
// every `samplingPeriod` of the abscissa, the time and the value of every
// series, interpolated linearly between consecutive updates; the tail log
// gets the last point of every series at each endRun.
//
// Values: the double result of an evaluation, else its integer result.
// Failures: evaluation errors pass through; a non-finite value throws
// CannotEvaluateExpression (recordObservedValue). After the series' point
// lists have grown, recording allocates only when a point is appended.

#include "driver/jobs/verification_job.h"
#include "runtime/concrete_state.h"
#include "runtime/expression.h"
#include "runtime/interval_set.h"
#include "statistical/dependency_tracking.h"
#include "statistical/run_bounds.h"
#include "statistical/run_monitors.h"
#include "statistical/trajectory_thinning.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class EvaluationContext;
class Edge;
class System;

template <typename Bound>
class SimulationMonitor : public GoalMonitor<Bound> {
public:
    /// The point lists of the series of `data` grow with the runs kept. `goal` is
    /// the accepting condition, or empty; `resolution` the abscissa span
    /// within which thinning joins points; a `samplingPeriod` of 0 writes no
    /// sampling log. The streams are not owned and may be null.
    SimulationMonitor(System& system, std::shared_ptr<SimulationJob> data, std::ostream* samplingLog,
                      std::ostream* tailLog, std::shared_ptr<Expression> goal, double resolution,
                      double samplingPeriod, Bound bound);

    /// Arms the bound and the goal and records the start values; false when
    /// the run takes no step.
    bool reset(const ConcreteState& state);
    std::pair<bool, double> delay(const ConcreteState& state, const std::vector<double>& rates, double proposed);
    bool afterDelay(const ConcreteState& state, int64_t pendingProcess, double d);
    bool afterTransition(const ConcreteState& state, const std::vector<Edge*>& edges);
    void finish(const ConcreteState& state);
    /// Closes the run: its last points go in (keep) or the run is erased.
    void endRun(bool keep);

    std::shared_ptr<SimulationJob> data;
    double resolution = 0;
    std::vector<SampleRecord> samples;   ///< per series: its last point in the current run
    std::vector<uint32_t> clockSeries;   ///< series read during delays
    std::vector<uint8_t> clockFlags;     ///< per series: in clockSeries
    uint64_t runIndex = 0;               ///< the run slot being written
    std::ostream* samplingLog = nullptr;
    std::ostream* tailLog = nullptr;
    bool firstSample = true;
    bool headerWritten = false;
    double nextSampleTime = 0;
    std::vector<double> previousValues;
    double previousTime = 0;
    double samplingPeriod = 0;
    bool freshRun = true;
    std::vector<bool> changeMarks;  ///< per series: a change point falls at the end of the delay
    IntervalSet liveProcesses;      ///< the dynamic instances seen at the last update
    /// The write log of the run; when set, a transition re-reads only the
    /// series that read what it wrote (every series while null).
    const ConcreteDWLogCtx* writeLog = nullptr;

private:
    /// The abscissa: the bound's clock, or the step count of a step bound.
    double now(const ConcreteState& state) const;
    /// Series i has no value to give (a foreach series that follows no instance).
    bool skipped(size_t i) const;
    /// The value of series i in `context`; `integer` tells it came from the integer result.
    double valueOf(size_t i, EvaluationContext& context, bool& integer);
    void record(size_t i, double at, double v);
    void recordAll(const ConcreteState& state);
    /// Re-reads the series in `which` (every series when null).
    void updateSeries(const ConcreteState& state, const IntervalSet* which);
    void sample(double at);
    /// Gives every dynamic instance that appeared since the last update a
    /// series of its own for each foreach series over its template.
    void followInstances(const ConcreteState& state, double at, const IntervalSet* which);
    std::vector<SimulationSeries::Point>& pointsOf(size_t i);

    System* system;
    bool dynamicTemplates = false;
    IntervalSet liveScratch;
    std::optional<SeriesReaders> readers;  ///< none with dynamic templates: instances add series
    IntervalSet affectedScratch;
    std::vector<std::pair<size_t, int32_t>> spawnedScratch;  ///< (series followed, new instance)
    const std::vector<double> noRates;  ///< values are read at the present moment
};

extern template class SimulationMonitor<TimeBound>;
extern template class SimulationMonitor<StepBound>;
