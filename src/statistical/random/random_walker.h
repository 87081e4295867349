#pragma once
// RandomWalker: the walks of the randomized search. A walk starts from a
// start state (the initial state, or under the tokenized heuristic a state
// kept by earlier walks) and repeats steps until the goal holds, the depth
// bound is reached, no move is enabled, an invariant is violated after a
// move (a "model sanity" violation) or the search is stopped.
//
// A step lists the enabled moves with their windows of delays, chooses one
// move and one delay by the heuristic, makes the delay and the move, and
// lets the WalkMonitor record the step and evaluate the goal.
//
// Delays are chosen at the ends of a window with the chances (lowerPercent,
// upperPercent) of the current delay mix; the rest of 100 is the chance of a
// uniform inner delay. nextDelayMix walks through eleven mixes, the last
// being the only one with inner delays.
//
// The walker owns every buffer a step needs: after the first steps of a
// search a step allocates nothing (storing a token copies a state).

#include "sampling/rand_options.h"
#include "runtime/concrete_state.h"
#include "statistical/run_monitors.h"
#include "zones/random_generator.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class Edge;
class System;

/// A move of a walk: the edges that fire together, initiator first, ended
/// by a null entry, and the window of delays after which it can be taken.
struct WalkMove {
    std::vector<Edge*> edges;
    double lower = 0;
    double upper = 0;
};

class RandomWalker {
public:
    /// Pre: system is compiled. The generator takes the next process-wide seed.
    RandomWalker(std::shared_ptr<System> system, bool liveness, const RandOptions& options);

    /// Appends a start state (depth 0, unused).
    void addToken(const ConcreteState& state);
    /// One walk of at most depthBound steps; false ends the whole search
    /// (a sanity violation). Errors of evaluation propagate.
    bool walk(WalkMonitor& monitor, uint32_t depthBound);
    /// The goal held after the last step made.
    bool found() const { return reached; }
    /// Marks a goal that holds before any step: the result text names depth 0.
    void foundAtStart(uint32_t depthBound);
    /// Advances the delay mix: 0, 1, ..., 10, 0, ...
    void nextDelayMix();

    // ---- one step's semantics (walk_moves.cpp) -------------------------------
    /// The processes' cache entries for `state`: unknown bounds, committed flags.
    void resetProcessCache(const ConcreteState& state);
    /// rates := 1, then the rates of the current locations.
    void computeRates(ConcreteState& state);
    /// How long every process can still delay; -1 after a sanity report.
    double maxAllowedDelay(ConcreteState& state);
    /// The enabled moves of `state`; valid until the next call. A receiver
    /// into a branchpoint is one input, listed by the first branch of its
    /// choice (chooseBranches draws the branch when the move is made).
    std::span<WalkMove> enabledMoves(ConcreteState& state);
    /// Every clock but the reference moves by d times its rate (snapped to
    /// a whole number within 5e-10); the cached delay bounds shrink by d.
    void advance(ConcreteState& state, double d);
    /// A receiver into a branchpoint is one input: each receiving edge of the
    /// move that is a branch becomes a branch of its choice drawn by the
    /// weights in `state` (the state the move is made in). Throws
    /// NonPositiveSumOfWeights when the weights sum to 0 or less.
    void chooseBranches(ConcreteState& state, WalkMove& move);
    /// Makes the move; false when some invariant fails afterwards (reported).
    bool makeMove(ConcreteState& state, const WalkMove& move);
    /// On the state right after a failed move made after delay d: the
    /// latest delay in [lower, d] after which the invariants hold, -1 none.
    double latestAcceptableDelay(ConcreteState& state, double lower, double d);
    /// Records a violated invariant of process `process` (move may be null).
    void reportSanity(const ConcreteState& state, const WalkMove* move, size_t process);

    /// A delay in [lower, upper] under the current mix.
    double chooseDelay(double lower, double upper);
    /// Semantic choice: (move index, delay). Throws RuntimeException
    /// "Precision issues!" when no window holds the drawn delay.
    std::pair<size_t, double> semanticChoice(std::span<const WalkMove> moves);

    bool violated = false;
    bool stopRequested = false;
    std::string sanityReport;
    std::string resultText;
    int32_t lowerPercent = 40;
    int32_t upperPercent = 60;
    int32_t mixIndex = 0;
    std::vector<double> rates;
    RandomGenerator random;

private:
    struct ProcessCache {
        bool known = false;
        bool committed = false;
        double maxDelay = 0;
    };
    struct Token {
        ConcreteState state;
        int32_t depth;
        int32_t uses;
    };
    struct BroadcastEvent {
        Edge* edge;
        double time;
        bool isStart;
        bool isInitiator;
    };

    bool steps(WalkMonitor& monitor, uint32_t start, uint32_t bound);
    WalkMove& appendMove();
    void removeMove(size_t index);
    void addBroadcastMoves(Edge* initiator, double l0, double u0, int32_t sync, ConcreteState& state);
    bool invariantsHold(ConcreteState& state);
    void storeToken(int32_t depth);
    int32_t distance(const ConcreteState& a, const ConcreteState& b) const;

    std::shared_ptr<System> system;
    [[maybe_unused]] bool liveness;  // a walk for liveness is not defined; the model checker passes false
    RandHeuristic heuristic;
    bool reached = false;
    ConcreteState working;
    ConcreteState before;  ///< the state before the delay of the current step
    std::vector<ProcessCache> processCache;
    std::vector<ProcessCache> cacheBefore;
    std::vector<WalkMove> moves;  ///< pooled: the first moveCount entries are live
    size_t moveCount = 0;
    std::vector<BroadcastEvent> events;
    std::vector<Edge*> active;
    std::vector<std::pair<double, double>> merged;
    std::vector<size_t> candidates;
    std::vector<Token> tokens;
    std::vector<Token> retiredTokens;
    uint32_t stepsSinceToken = 0;
    uint32_t minStepsBetweenTokens = 100;
    int32_t noveltyThreshold = 0;
    double noveltyFactor = 0.1;
};
