#pragma once
// Trainers: the trace recorders of the learning runs. A trainer is told each
// transition that is about to fire (setTransition, with the state before
// it); at each controllable decision of the sampling strategy it records one
// step: the observed state key and point, the action, the price reached so
// far. The driver then reports the run as good (the steps become samples of
// the learning strategy) or bad (they are dropped), and at the end of a batch
// asks the trainer to learn.
//
// Call order (the learning driver): makeTrainer; setLearningStrategy;
// setObjective; per batch setGreedy(false), then per run setSamplingStrategy,
// beginRun, the run with the trainer as recorder, goodRun or badRun; after the
// batch learn and setGreedy(true); forget when learning starts over without a
// snapshot.
//
// Observations and the price are evaluated in setTransition; their evaluation
// errors propagate out of it (and end the run). Single-threaded.

#include "concrete/concrete_trace.h"
#include "driver/options/verification_options.h"
#include "learning/value_vector.h"
#include "zones/random_generator.h"

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

class ConcreteState;
class Edge;
class Expression;
class System;

namespace learning {

class AbstractLearningStrategy;

class Trainer : public AbstractTraceRecorder {
public:
    Trainer();
    ~Trainer() override;

    // ---- AbstractTraceRecorder: only transitions matter to a trainer.
    void recordState(const ConcreteState&) override {}
    void addDelay(double) override {}
    void recordStep(const ConcreteState&) override {}

    /// Hands what the batch gathered to the learning strategy.
    virtual void learn() = 0;
    /// Starts over: the learning strategy forgets, the trainer drops what it gathered.
    virtual void forget() = 0;
    /// A run from `start` begins; `goodRunIndex` and `totalRuns` are the driver's counts.
    virtual void beginRun(const ConcreteState& start, uint64_t goodRunIndex, uint64_t totalRuns) = 0;
    /// The run reached the goal with the price `price`; `plannedGoodRuns` (n)
    /// and `goodRunIndex` (N) drive the exploration schedule.
    virtual void goodRun(const ConcreteState& final, uint64_t plannedGoodRuns, uint64_t goodRunIndex,
                         double price) = 0;
    /// The run did not reach the goal.
    virtual void badRun() = 0;

    void setLearningStrategy(std::shared_ptr<AbstractLearningStrategy> strategy);
    /// The strategy whose choices drive the coming runs (its lastChoice and
    /// waited are read and cleared by setTransition).
    void setSamplingStrategy(std::shared_ptr<AbstractLearningStrategy> strategy);
    void setObjective(std::shared_ptr<Expression> price);
    /// Sets the learning strategy's greedy flag; nothing without one.
    void setGreedy(bool value);
    std::shared_ptr<AbstractLearningStrategy>& getLearningStrategy() { return learningStrategy; }

protected:
    std::shared_ptr<AbstractLearningStrategy> learningStrategy;
    std::shared_ptr<AbstractLearningStrategy> samplingStrategy;
    std::shared_ptr<Expression> price;
    double decisionMean = 0;
    double decisionRuns = 0;
    /// The trainer's own draws (ties between split coordinates); seeded like every generator.
    RandomGenerator random;
};

/// The trainer of the learning method: a FilterTrainer for the cloud methods
/// 0 to 3 (a split filter for 1; "filter" 1 sweeps, other values keep a
/// heap), the online trainer (SMCTrainer) for Q-learning, model learning and
/// any method outside 0 to 3. `minimise`: the query minimises its price. The
/// options must outlive the trainer.
std::shared_ptr<Trainer> makeTrainer(const LearningOptions& options, bool minimise);

/// The edge by which learners know `edge`: itself, or for a branch of a
/// probabilistic choice the first edge of its process with the same choice.
/// Null for null.
Edge* representativeEdge(Edge* edge);

/// The value of an observation at a concrete state: a clock's current value,
/// a floating-point variable's value, else the expression's double result
/// when it has one and its integer result otherwise.
double observationValue(const ConcreteState& state, Expression& expression);
/// A new array of the observations' values in order; the empty vector for none.
ValueVector evaluateObservations(const ConcreteState& state,
                                 const std::vector<std::shared_ptr<Expression>>& expressions);

/// A set of value vectors that hands back the stored equal vector, so that
/// the steps through one state share one array. Keys compare as the learner
/// tables compare them (canonical NaN and zero).
class InternSet {
public:
    InternSet() { set.max_load_factor(1.0); }
    /// `v` replaced by the equal vector already held, or added.
    void intern(ValueVector& v);
    void clear() { set.clear(); }
    size_t size() const { return set.size(); }

private:
    std::unordered_set<ValueVector, ValueVectorHash, ValueVectorEqual> set;
};

}  // namespace learning
