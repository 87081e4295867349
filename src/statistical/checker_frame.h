#pragma once
// What the statistical checkers share. A checker is one pipeline element per
// query: made, given its SimpleStop sink, configured through its "verifier:"
// properties, started, given the initial concrete state through put (the
// whole query runs inside that call), finished and deleted. It writes its
// results into the job and passes one bool, its verdict, to its sink.
//
// "verifier:STOP" sets the checker's `stopped` flag and the stop flag of the
// generator that is running; the run in progress returns at its next check
// and the query ends with what it collected. A checker that was stopped
// before put does no run.
//
// The checkers keep no telemetry collector: "verifier:TELEMETRY" is only
// passed on to their elements, so they add no figure to the job's telemetry.

#include "concrete/concrete_errors.h"
#include "concrete/concrete_trace.h"
#include "concrete/trace_generator.h"
#include "driver/options/smc_options.h"
#include "driver/jobs/telemetry.h"
#include "pipeline/compound_filter.h"
#include "runtime/concrete_state.h"
#include "statistical/run_bounds.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

class AbstractJob;
struct RunBound;
class ConcreteTrace;
class Expression;
class RunMonitor;
class StrategyInterface;
class System;

/// The base of every statistical checker: the keys SYSTEM, SILENT, JOB,
/// FEEDBACK and STOP, the start, and the hand-over of the verdict.
class CheckerFrame : public pipeline::CompoundFilter<ConcreteState, bool>, public AbstractTelemetryProvider {
public:
    CheckerFrame() = default;
    ~CheckerFrame() override;

    /// Resets the system's location and edge counters, then starts the elements.
    void start() override;
    /// Takes the frame's keys, and any other through takeProperty; every key
    /// is passed on to the elements.
    void setProperty(const pipeline::Property& property) final;
    /// No figure: 0 for every id, unless the checker says otherwise.
    int64_t telemetryValue(int32_t id) override;

    System* system = nullptr;
    bool silent = true;
    bool stopped = false;  ///< never reset: set by STOP, by a run cut short or by the checker's own end
    std::shared_ptr<AbstractJob> job;
    std::string* feedback = nullptr;  ///< the model checker's message text

protected:
    /// A key that is not one of the frame's.
    virtual void takeProperty(const pipeline::Property& property) = 0;
    /// Right after JOB has set `job`: the fields the checker reads from it.
    virtual void takeJob() {}
    /// Right after STOP has set `stopped`: asks the run in progress to return.
    virtual void stopRun() = 0;
    /// Passes `verdict` to the sink when there is one; the verdict as the sink left it.
    bool pass(bool verdict);
    /// Lets `monitor` report the query's progress through the job, unless silent.
    void connectProgress(RunMonitor& monitor) const;
    /// Counts the next run on `monitor`; false when the query is stopped, by
    /// then or by that count (its progress report may carry a stop).
    bool nextRun(RunMonitor& monitor);
    /// The end of a run: a run cut short (not `completed`) or stopped while it
    /// ran has no outcome and stops the query. True when the run counts.
    bool runCounts(bool completed);
};

/// A checker whose runs one TraceGenerator makes under the query's one
/// strategy. It takes SMCOPTIONS, STRATEGY (null is ignored, a later one
/// replaces an earlier one) and OPTIONTRACE; STOP reaches the generator of
/// the query in progress.
class SimulatingChecker : public CheckerFrame {
public:
    const SmcOptions* options = nullptr;        ///< also the generator's options
    std::shared_ptr<StrategyInterface> strategy;
    TraceKind traceKind = TraceKind::none;      ///< the trace option: which run to keep
    std::unique_ptr<TraceGenerator> generator;  ///< replaced by each put

protected:
    /// Takes the keys above. A checker that takes more calls this first; it
    /// may then read what this took.
    void takeProperty(const pipeline::Property& property) override;
    /// Replaces the generator by a new one for the system and the options,
    /// under the strategy.
    void renewGenerator();
    /// Runs `run` (one run, recorded into `trace` when there is one); a run
    /// that fails with a Zeno or time-lock error hands its trace, ended at the
    /// generator's state, to the job before the error passes on.
    template <typename Run>
    bool recordedRun(std::shared_ptr<ConcreteTrace>& trace, Run&& run)
    {
        try {
            return run();
        } catch (const InvalidStateReachedError&) {
            handOverFailedRun(trace);
            throw;
        }
    }

private:
    void stopRun() final;
    void handOverFailedRun(std::shared_ptr<ConcreteTrace>& trace);
};

/// The new trace is better than the kept one: it ends earlier on the
/// bound's clock (a trace without steps ends in its initial state), or it
/// takes fewer steps.
bool betterTrace(const TimeBound& bound, const ConcreteTrace& trace, const ConcreteTrace& kept);
bool betterTrace(const StepBound& bound, const ConcreteTrace& trace, const ConcreteTrace& kept);

/// The trace a query keeps of its runs, by the trace option: some keeps the
/// first trace offered, optimal the best one by the run bound, none none.
class KeptTrace {
public:
    explicit KeptTrace(TraceKind kind) { criterion.kind = kind; }

    /// A trace from `start` to record the next run into; null when no trace
    /// of that run could be kept.
    std::shared_ptr<ConcreteTrace> forRun(const ConcreteState& start) const;
    /// Offers the trace of a run worth keeping (null: none was recorded). It
    /// is kept when it is the first, or when optimal and betterTrace says so.
    template <typename Bound>
    void offer(const Bound& bound, const std::shared_ptr<ConcreteTrace>& trace)
    {
        if (!trace) return;
        if (kept != nullptr && !(criterion.kind == TraceKind::optimal && betterTrace(bound, *trace, *kept))) return;
        kept = trace;
        criterion.kept = kept.get();
    }
    /// Gives the kept trace, if there is one, to `job`.
    void handOver(AbstractJob& job);

private:
    TraceCriterion criterion;
    std::shared_ptr<ConcreteTrace> kept;
};

/// Marks the checkers whose runs are bounded by a clock or by steps, and
/// holds that bound as the job gives it.
class BoundClock {
public:
    /// Takes the run bound of a query: its value, its kind and, on a named
    /// clock, the expression of that clock.
    void takeBound(const RunBound& given);

    /// Calls `run` with the run's TimeBound or StepBound and returns what it
    /// returns; a time bound without a named clock measures `system`'s time
    /// clock. Throws std::logic_error "Step bounds cannot have negative numbers".
    template <typename Run>
    bool withRunBound(const System& system, Run&& run) const
    {
        if (timeBounded) return run(TimeBound{boundClock(system), bound});
        if (bound < 0) throw std::logic_error("Step bounds cannot have negative numbers");
        return run(StepBound{static_cast<uint64_t>(bound), 0});
    }

    std::shared_ptr<Expression> clockExpression;  ///< the clock of a bound on a named clock
    bool timeBounded = true;
    int32_t bound = 0;

private:
    /// The index of the clock a time bound measures.
    uint32_t boundClock(const System& system) const;
};

/// How many items of `bytesEach` bytes the data a query keeps may hold: the
/// engine's memory budget over the item size; no limit (the largest count)
/// when the budget is not known. Pre: bytesEach > 0.
uint64_t keptItemLimit(uint64_t bytesEach);
/// Refuses a query that would keep `items` items of `bytesEach` bytes each
/// (0: nothing kept) beyond keptItemLimit: throws RuntimeException "Too many
/// runs: the data of N runs cannot fit in the memory the engine may use",
/// with `runs` for N.
void requireKeptDataFits(uint64_t items, uint64_t bytesEach, uint64_t runs);

/// Writes the counts of a probability estimate into the job: runs,
/// successes and their Clopper-Pearson interval.
void storeRunCounts(AbstractJob& job, uint64_t runs, uint64_t successes, double alpha);
/// Appends "(runs runs) " to `feedback` when there is one.
void appendRunCount(std::string* feedback, uint64_t runs);
/// Appends "(successes/runs runs) " to `feedback` when there is one.
void appendRunCount(std::string* feedback, uint64_t successes, uint64_t runs);
