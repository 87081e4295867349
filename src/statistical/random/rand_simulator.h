#pragma once
// RandSimulator: answers E<> φ and A[] φ under randomized exploration by
// random walks from the initial state (RandomWalker), with the frame of the
// statistical checkers (checker_frame.h). It passes true when some walk
// reached the goal (the job's expression 0).
//
// The depth bound starts at 16 (1 when rdepth is below 16) and doubles after
// every eleventh walk, up to rdepth, while no trace is kept or the trace
// criterion is "fastest". The search ends at the first success (unless an
// optimal trace is asked for), when rtimeout seconds have passed (tested
// between walks), on a sanity violation, or when stopped.
//
// The feedback receives the sanity report, else the result text of the
// walk that reached the goal, else "Timeout reached before any results were
// produced". The kept trace (possibly none) goes to the job.

#include "sampling/rand_options.h"
#include "statistical/checker_frame.h"
#include "statistical/random/random_walker.h"

#include <cstdint>
#include <memory>

class Expression;

/// The depth bound of the next walk: doubled after every eleventh walk up to
/// maxDepth, while `grows`.
uint32_t nextWalkDepth(uint32_t depth, uint64_t walks, uint32_t maxDepth, bool grows);
/// The depth bound of the first walk.
uint32_t firstWalkDepth(uint32_t maxDepth);

class RandSimulator : public CheckerFrame {
public:
    RandSimulator() = default;
    ~RandSimulator() override;

    /// The search from `state`; true when the goal was reached (also passed to the sink).
    bool put(ConcreteState* state) override;

    uint64_t walks = 0;
    std::shared_ptr<Expression> goal;
    TraceKind traceKind = TraceKind::none;
    TraceOptimality optimality = TraceOptimality::none;
    bool liveness = false;
    const RandOptions* randOptions = nullptr;
    std::unique_ptr<RandomWalker> walker;

private:
    /// Takes EXPRESSION, OPTIONTRACE, RANDOPTIONS, LIVENESS and OPTIMALITY.
    void takeProperty(const pipeline::Property& property) override;
    void stopRun() override;
};
