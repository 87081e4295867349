#pragma once
// ZubaSMC: the learning driver of the learning queries (control[bound]:
// A[ a U b ], control[bound]: E<> g, minE(price)[bound], maxE(...), and
// minPr[bound] and maxPr[bound], which optimise the goal's probability). It
// alternates training batches (runs recorded by the trainer, which feeds the
// learning strategy) with evaluation runs of the learned strategy, keeps the
// best strategy seen (more runs reaching the goal, then the better average
// price; for minPr fewer runs reaching it), starts over from a snapshot when learning stops improving, and at
// the end leaves the best strategy in the result slot and answers whether
// any strategy reached the goal. The feedback text receives "(N runs)\n" and
// the learning statistics.
//
// Used like a statistical checker (driver/query_backends.h): made with
// its options, result slot, base strategy ("under") and imitated strategy
// ("imitate"), given a SimpleStop sink, the keys "verifier:SYSTEM", "SILENT",
// "JOB" (read for the goal, bound, price and observations), "FEEDBACK" and
// "STOP"; started; put with the initial state; finished.
//
// Failures: Bug "Imitation strategy type not supported" for an imitated
// strategy that is not learned; std::logic_error "Step bounds cannot have
// negative numbers"; the errors of a run (ZenoError, TimeLockError,
// evaluation errors) leave put at once, with no answer and no strategy.

#include "concrete/trace_generator.h"
#include "driver/options/smc_options.h"
#include "driver/jobs/telemetry.h"
#include "driver/options/verification_options.h"
#include "model/builders/query_kind.h"
#include "pipeline/compound_filter.h"
#include "runtime/concrete_state.h"
#include "zones/random_generator.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AbstractJob;
class Expression;
class StrategyInterface;
class System;

namespace learning {

class AbstractLearningStrategy;
class Trainer;

class ZubaSMC : public pipeline::CompoundFilter<ConcreteState, bool>, public AbstractTelemetryProvider {
public:
    /// `result` receives the learned strategy; `base` (may be null) is the
    /// strategy learning happens under; `imitated` (may be null) is imitated
    /// in the first "max-imitation" iterations. The options and the slot must
    /// outlive the driver.
    ZubaSMC(const LearningOptions& learning, const SmcOptions& statistical,
            std::shared_ptr<StrategyInterface>* result, std::shared_ptr<StrategyInterface> base,
            std::shared_ptr<StrategyInterface> imitated);
    ~ZubaSMC() override;

    void setProperty(const pipeline::Property& property) override;
    /// Makes the trainer and the learning strategy (the observations must be read).
    void start() override;
    /// Runs the whole learning from `state` (not changed); the answer, also put into the sink.
    bool put(ConcreteState* state) override;
    /// 4 iterations left, 5 resets left, 6 iterations in this reset, 7 runs left in the batch.
    int64_t telemetryValue(int32_t id) override;

    /// The observations in use (after "verifier:JOB").
    const std::vector<std::string>& stateVariableNames() const { return stateNames; }
    const std::vector<std::string>& pointVariableNames() const { return pointNames; }
    const std::shared_ptr<Trainer>& getTrainer() const { return trainer; }

private:
    /// How the greedy learned strategy did in one evaluation batch.
    struct Evaluation {
        uint64_t goalRuns = 0;
        double average = 0;  ///< the mean price of the goal runs (negated for maxE); 0 for none or a probability
    };
    /// The best strategy so far and where learning stood when it came.
    struct Best {
        std::shared_ptr<AbstractLearningStrategy> strategy;
        uint64_t resets = 0;
        uint64_t iteration = 0;
        uint64_t iterationsInReset = 0;
    };

    /// The iterations: a training batch, then learning from it and an
    /// evaluation, or a reset when no run was good; the answer.
    template <typename Monitor>
    bool learn(const ConcreteState& start, Monitor& monitor);
    template <typename Monitor>
    void beginLearning(Monitor& monitor);
    template <typename Monitor>
    uint64_t trainingBatch(const ConcreteState& start, Monitor& monitor);
    template <typename Monitor>
    Evaluation evaluation(const ConcreteState& start, Monitor& monitor);
    /// Keeps a better strategy as the best, and counts the iterations
    /// without improvement since the last reset.
    void weigh(const Evaluation& evaluation, Best& best);
    /// Ends the imitation after its last iteration, or resets after too many
    /// iterations without improvement (never while imitating).
    void afterIteration(const std::shared_ptr<AbstractLearningStrategy>& best);
    /// Leaves the best strategy in the result slot, writes the feedback,
    /// passes the answer (whether any strategy was kept) to the sink.
    bool finishLearning(const Best& best);
    void readJob(AbstractJob& job);
    void defaultObservations();
    void reset();
    void endImitation(const std::shared_ptr<AbstractLearningStrategy>& best);
    std::string statistics(uint64_t resetsAtBest, uint64_t iterationsInResetAtBest, uint64_t iterationAtBest) const;

    std::shared_ptr<Expression> boundClock;
    std::shared_ptr<Trainer> trainer;
    std::shared_ptr<Expression> goal;
    System* system = nullptr;
    bool silent = false;
    bool timeBounded = false;
    bool stopped = false;
    int32_t bound = 0;
    std::shared_ptr<AbstractJob> job;
    std::string* feedback = nullptr;
    uint64_t remainingRuns = 0;
    const LearningOptions* options;
    const SmcOptions* statistical;
    uint64_t iteration = 0;
    uint64_t resets = 0;
    uint64_t iterationsInReset = 0;
    uint64_t totalRuns = 0;
    uint64_t goodRunIndex = 0;
    std::shared_ptr<Expression> price;
    std::unique_ptr<TraceGenerator> generator;
    RandomGenerator random;
    uint64_t bestGoalCount = 0;
    double bestValue = 0;
    QueryKind kind = QueryKind::LearnEventually;
    bool probability = false;  ///< minPr or maxPr: the goal's probability is optimised
    std::vector<std::shared_ptr<Expression>> stateVariables, pointVariables;
    std::vector<std::string> stateNames, pointNames;
    std::shared_ptr<AbstractLearningStrategy> imitation;
    std::shared_ptr<AbstractLearningStrategy> snapshot;
    std::shared_ptr<StrategyInterface> base;
    std::shared_ptr<StrategyInterface>* result;
    // Reset bookkeeping of the loop.
    uint64_t bestGoalCountInReset = 0;
    double bestValueInReset = 0;
    uint64_t noImprovement = 0;
};

/// The driver for a learning query, as the model checker's hook makes it.
std::unique_ptr<pipeline::Filter<ConcreteState, bool>> makeLearningDriver(
    const VerificationOptions& options, const SmcOptions& statistical, std::shared_ptr<StrategyInterface>* result,
    std::shared_ptr<StrategyInterface> base, std::shared_ptr<StrategyInterface> imitated);

}  // namespace learning
