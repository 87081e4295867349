#pragma once
// The requests of the client's concrete simulator: the successors of a
// concrete state with their time windows, and one random step. Each builds
// its own TraceGenerator and drops it before returning.
//
// Client values are checked first: a delay must be finite and not negative,
// a horizon not negative and not NaN (std::logic_error otherwise), so that no
// state with time running backwards is ever produced.
//
// A request may run long (a long delay or horizon over rates that must be
// integrated, a random run): given the session's progress listener, it
// reports about once a second and ends with InterruptedException when the
// client interrupts it.

#include "concrete/successor_windows.h"
#include "runtime/concrete_state.h"
#include "runtime/transition.h"

#include <cstdint>
#include <memory>

class StrategyInterface;
class progress_listener;
class System;
struct VerificationOptions;

struct SuccessorRequest {
    explicit SuccessorRequest(System* system) : state(system) {}
    ConcreteState state;
    double delay = 0.0;
    Transition transition;
    double interval = 0.0;
};

struct RandomStepRequest {
    explicit RandomStepRequest(System* system) : state(system) {}
    ConcreteState state;
    int32_t semantics = 0;
    double horizon = 0.0;
};

struct RandomStep {
    Transition transition;
    double delay = 0.0;
};

/// Replays the client's delay and transition on request.state (in place),
/// then the windows of the state reached; the result refers to request.state.
SuccessorWindows concreteSuccessors(System& system, std::shared_ptr<StrategyInterface> strategy,
                                    const VerificationOptions& options, SuccessorRequest& request,
                                    progress_listener* progress = nullptr);
RandomStep concreteRandomStep(System& system, std::shared_ptr<StrategyInterface> strategy,
                              const VerificationOptions& options, const RandomStepRequest& request,
                              progress_listener* progress = nullptr);
RandomStep uniformRandomStep(System& system, std::shared_ptr<StrategyInterface> strategy,
                             const VerificationOptions& options, const ConcreteState& state, double horizon,
                             progress_listener* progress = nullptr);
RandomStep stochasticRandomStep(System& system, std::shared_ptr<StrategyInterface> strategy,
                                const VerificationOptions& options, const ConcreteState& state, double horizon,
                                progress_listener* progress = nullptr);
