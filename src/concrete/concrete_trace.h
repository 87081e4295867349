#pragma once
// The record of one concrete run: the start state and, per step, the time
// that passed, the transition taken (possibly none) and the state reached.
// Simulation runs report to an AbstractTraceRecorder as they go.

#include "pipeline/option_modes.h"
#include "runtime/concrete_state.h"
#include "runtime/transition.h"

#include <cstdint>
#include <vector>

class Edge;

class AbstractTraceRecorder {
public:
    virtual ~AbstractTraceRecorder() = default;
    /// Closes a pending step with this state.
    virtual void recordState(const ConcreteState& state) = 0;
    virtual void addDelay(double d) = 0;
    /// The null-terminated edge list about to fire from `state`.
    virtual void setTransition(Edge* const* edges, const ConcreteState& state) = 0;
    /// Closes the step, a pure delay included.
    virtual void recordStep(const ConcreteState& state) = 0;
};

struct TraceStep {
    double delay;
    Transition transition;
    ConcreteState state;
};

class ConcreteTrace : public AbstractTraceRecorder {
public:
    explicit ConcreteTrace(const ConcreteState& start);

    void recordState(const ConcreteState& state) override;
    void addDelay(double d) override { total += d; }
    void setTransition(Edge* const* edges, const ConcreteState& state) override;
    void recordStep(const ConcreteState& state) override;

    size_t size() const { return steps.size(); }
    /// Pre: size() > 0.
    const ConcreteState& lastState() const { return steps.back().state; }
    /// Where the run ended: the start state when it took no step.
    const ConcreteState& endState() const { return steps.empty() ? initial : steps.back().state; }

    double total = 0.0;
    Transition transition;
    bool pending = false;
    ConcreteState initial;
    std::vector<TraceStep> steps;
};

/// Which trace of several runs to keep: some keeps the first, optimal the best.
struct TraceCriterion {
    TraceKind kind = TraceKind::none;
    ConcreteTrace* kept = nullptr;  // owned by the caller

    bool keepSearching() const;
    /// Pre: a kept trace.
    bool isShorter(const ConcreteTrace& trace) const;
    /// Pre: a kept trace; either trace may be empty (it ends where it starts).
    bool endsEarlier(uint32_t clock, const ConcreteTrace& trace) const;
};
