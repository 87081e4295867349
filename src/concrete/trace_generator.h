#pragma once
// The engine of concrete simulation: lets time pass on a ConcreteState (in
// closed form or by adaptive integration of the clock rates), fires
// transitions and keeps, per process instance, a cached record of its next
// event. The stochastic step (reset, advance, randomStep,
// completeTransitions, fire) runs thousands of times per second in
// statistical checking: every buffer it uses is a member and is reused, so a
// step allocates nothing once the buffers have grown.
//
// One generator belongs to one run at a time; not thread-safe.
//
// The class is split by job: trace_generator.cpp (rates, time, firing),
// stochastic_step.cpp (the race and the run loop), edge_windows.cpp (when
// each outgoing edge can be taken) and rate_integration.cpp (the adaptive
// integration of state-dependent rates).

#include "concrete/time_windows.h"
#include "runtime/evaluation_context.h"
#include "runtime/interval_set.h"
#include "runtime/transition.h"
#include "zones/random_generator.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

class ConcreteState;
class Edge;
class RequestProgress;
class Expression;
class Location;
class StrategyInterface;
class System;
struct VerificationOptions;

/// What the generator knows of one process instance's next event.
struct ProcessRecord {
    bool valid = false;      // `delay` is up to date; never across a step after a general guard
    bool committed = false;  // the current location is committed
    bool fires = false;      // some edge can fire at `delay`; else `delay` is only a bound
    double delay = 0.0;      // from now
};

/// The strategy's current choice: its edge (null: none) after `delay`.
/// With an edge: take it after `delay`. Without one: no move now; a positive
/// `delay` is how long the strategy waits before it must be asked again.
struct StrategyDecision {
    double delay = 0.0;
    Edge* edge = nullptr;
};

/// The delays at which one outgoing edge can be taken alone.
struct EdgeWindows {
    Edge* edge = nullptr;
    WindowList windows;
    bool committed = false;
};

/// A transition with the delays at which it can be taken.
struct TransitionWindows {
    Transition transition;
    WindowList windows;
};

/// (taken, next) of one integration step.
struct StepProposal {
    double taken;
    double next;
};

class TraceGenerator {
public:
    /// Refuses a discretization below 1e-10 (std::logic_error): the integrator
    /// could never finish a step with it.
    TraceGenerator(const System& system, const VerificationOptions& options);
    virtual ~TraceGenerator();
    TraceGenerator(const TraceGenerator&) = delete;
    TraceGenerator& operator=(const TraceGenerator&) = delete;

    // ---- time and rates --------------------------------------------------
    /// out := the rate of every valuation entry in the state's locations.
    static void computeRates(const ConcreteState& state, std::vector<double>& out);
    /// Lets d pass at `rates`, counting the records and the strategy decision down.
    void advance(ConcreteState& state, double d);
    /// Lets d pass at the state's own rates; touches nothing of the generator.
    void advanceLinear(ConcreteState& state, double d);
    /// Lets d pass on a client's request. Integrated time stops where an
    /// invariant first fails: ViolatedInvariantError at that invariant.
    void delay(ConcreteState& state, double d);
    void replayStep(ConcreteState& state, Transition transition, double d);
    double integrationStep(ConcreteState& state, double d);
    bool locationsNeedIntegration(const ConcreteState& state);
    bool needsIntegration(const ConcreteState& state);
    double maxDelay(const ConcreteState& state);
    /// The delay after which location l's stepped invariant (one that cannot
    /// be solved in closed form: a clock inside arithmetic) stops holding at the
    /// current `rates`, found by stepping ahead and refined within the step
    /// where it fails; +infinity when it is not stepped or still holds far ahead.
    /// Pre: the invariant holds now. Leaves the state as it was.
    double steppedInvariantBound(const ConcreteState& state, const Location& l);

    // ---- transitions -----------------------------------------------------
    /// Takes the null-terminated edge list of completeTransitions.
    void fire(ConcreteState& state, EvaluationContext& update, const std::vector<Edge*>& edges);
    void checkTransition(const ConcreteState& state, Transition transition);
    void fireChecked(ConcreteState& state, Transition transition);

    // ---- windows ---------------------------------------------------------
    std::vector<EdgeWindows> edgeWindows(const ConcreteState& state, double horizon);
    /// The window (lo, hi) of delays at which the edge is enabled; (1, 0) when empty.
    /// A general guard (not solvable in closed form) is only tested now: it
    /// sets `integrating` and leaves its process's record invalid, so that
    /// the stochastic step looks at it again after one integration step.
    /// With `urgentNow`, an edge on an urgent channel that is enabled now gets
    /// (0, 0): the stochastic step fires it at once. The successor windows keep
    /// its whole window instead, so that it can still pair with a partner
    /// enabled later; the urgent clipping bounds it there.
    std::pair<double, double> edgeDelayWindow(const Edge& edge, DelayEvalContext& context, double bound,
                                              bool urgentNow = true);

    // ---- the stochastic step ---------------------------------------------
    /// (partial, delay): the delay to the next event; partial when it does not end at one.
    std::pair<bool, double> reset(const ConcreteState& state);
    bool sampleProcessDelay(const ConcreteState& state, size_t process, bool zero);
    int64_t nextEventDelay(const ConcreteState& state, bool zero);
    Edge* randomStep(const ConcreteState& state);
    StrategyDecision strategyStep(const ConcreteState& state, double bound);
    /// After a delay: when the strategy waited (`wait`, strategyWait() before
    /// the delay, is finite) and the delay has used the wait up, the strategy
    /// is asked again.
    void decideAfterWait(const ConcreteState& state, double wait);
    /// The edges firing with `edge` (null-terminated); valid until the next call.
    const std::vector<Edge*>& completeTransitions(const ConcreteState& state, Edge* edge);
    void restrictToStrategy(const ConcreteState& state, std::vector<TransitionWindows>& transitions, double horizon);
    /// The delays from `state` up to `bound` at which the strategy allows the
    /// transition. Each walk is a run of its own from `state`: the strategy is
    /// reset first, so nothing it kept from an earlier run or walk counts.
    WindowList strategyWindows(const ConcreteState& state, Transition transition, double bound);

    // ---- runs ------------------------------------------------------------
    /// Prepares a run from a copy of `origin` into currentState.
    void prepareRun(const ConcreteState& origin);
    /// One step of the stochastic semantics on currentState: the transition
    /// taken (null when the run ends without one) and the total delay before it.
    std::pair<Transition, double> step(double horizon);

    // ---- integration -----------------------------------------------------
    void prepareStages(ConcreteState& state);
    StepProposal rkfStep(ConcreteState& state, double h0, double h);
    void integrate(ConcreteState& state, double x);
    void checkIntegration(const ConcreteState& state) const;

    // ---- fields ----------------------------------------------------------
    RandomGenerator random;
    const System* system;
    std::shared_ptr<StrategyInterface> strategy;
    std::unique_ptr<ConcreteState> currentState;
    std::vector<ProcessRecord> processRecords;
    std::vector<double> rates;
    IntervalSet integratedVariables;
    std::vector<std::vector<double>> stages;
    std::vector<size_t> candidates;
    int64_t nextProcess = 0;
    const VerificationOptions* options;
    double stepTaken;
    double stepSize;
    double delayBound = 0.0;
    bool strategyChosen = false;
    StrategyDecision strategyDecision;
    /// How long the strategy's current wait lasts before it decides again; +inf
    /// when it is not waiting for a decision of its own.
    double strategyWait() const
    {
        return strategyDecision.edge == nullptr && strategyDecision.delay > 0
                   ? strategyDecision.delay
                   : std::numeric_limits<double>::infinity();
    }
    bool hasRates = false;
    /// Set by reset when some general guard (one stepped through time) is
    /// shut now but may open later.
    bool guardsWaiting = false;
    /// What the run's monitors are told ended the last delay of reset:
    /// nextProcess when a process's event ends it; else `eventPending` when
    /// some event is still to come (an urgent edge whose guard opens later, a
    /// general guard between integration steps); else `noEventPending`:
    /// nothing will happen any more but what the bound of time brings.
    static constexpr int64_t noEventPending = -1;
    static constexpr int64_t eventPending = -2;
    int64_t pendingEvent(const ConcreteState& state) const;
    double zenoTime = 0.0;
    uint64_t zenoCount = 0;
    bool stopped = false;
    bool integrating = false;
    /// Partial steps one stochastic step may take before it gives up (an
    /// unbounded horizon with nothing pending would otherwise never end).
    uint64_t maxPartialSteps = 10000000;
    /// Ticked once per integration step, edge-window pass and stochastic
    /// step when set (a client's request that may run long); not owned.
    RequestProgress* progress = nullptr;

private:
    StepProposal rkfTry(ConcreteState& state, double h0, double h);
    void evaluateRates(ConcreteState& state, std::vector<double>& out);
    bool urgentSync(const Edge& edge, EvaluationContext& context) const;
    double discretization() const;

    // Scratch buffers reused from step to step.
    WindowList windowScratch;
    std::vector<Edge*> groupEdges;
    std::vector<std::pair<size_t, size_t>> groups;
    std::vector<Edge*> transitionEdges;
    std::vector<double> linearRates;
    std::vector<double> y0;
    std::vector<double> y5;
    std::vector<double> heldValuation;
};

/// The channel a synchronisation value names; CannotEvaluateExpression at the
/// edge's synchronisation when it names none (0 or beyond the table).
const struct ChannelRecord& channelOf(const class ChannelLibrary& channels, const Edge& edge, int32_t sync);
/// "tau" for an edge without synchronisation, else its model text.
std::string syncLabel(const Edge& edge);
