#pragma once
// AbstractLearningStrategy: the part that every learned strategy shares.
//
// A learned strategy keeps one learner per discrete situation of the model,
// picked by the state key: the values of the state-variable expressions at a
// state. A learner estimates, per action (an outgoing controllable edge, or
// waiting), the value of taking it at the point given by the point-variable
// expressions. Trainers feed samples (addSample); simulation asks chooseMove;
// symbolic checking asks allows (a transition, or waiting: the transition
// without edges) and delay. Learners know an action by actionIdentity.
//
// With a base strategy (the one learning happens under) the base decides which
// edges and delays are permitted; such a strategy refuses symbolic use.
//
// The members are public: the candidate, value and choice steps (candidates.h,
// action_values.h, action_choice.h) read and write them. Single-threaded.

#include "driver/options/verification_options.h"
#include "learning/action_candidate.h"
#include "learning/estimate.h"
#include "learning/filter_sample.h"
#include "learning/value_vector.h"
#include "pipeline/strategy_interface.h"
#include "zones/random_generator.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class Expression;
class System;

namespace learning {

class AbstractLearningStrategy : public StrategyInterface {
public:
    AbstractLearningStrategy(System* system, std::shared_ptr<StrategyInterface> base, bool minimize);
    ~AbstractLearningStrategy() override;

    // ---- StrategyInterface
    /// Lets time pass in the state when the strategy permits waiting there
    /// (the base strategy's delay when there is one).
    void delay(SymbolicState* state) override;
    /// Whether the strategy permits the transition (without edges: waiting)
    /// in the symbolic state; the zone is not changed.
    bool allows(SymbolicState* state, const Transition* transition) override;
    /// Learned strategies learn from the trainers' samples, not from observed steps.
    void observe(const ConcreteState&, Transition, double, double) override {}
    /// The candidates of the state, weighed and picked; `bound` is not used.
    /// Under a base strategy a chosen wait (null edge) carries as its delay how
    /// long it lasts before the choice must be made again (CandidateList::waitEnd;
    /// not finite: until the next event).
    StrategyMove chooseMove(const ConcreteState& state, double bound) override;
    void reset() override { baseGoalReached = false; }
    bool isLearned() const override { return true; }
    /// No state or point variable writes anything.
    bool isZoneStable() const override;
    /// The learned strategy document.
    void print(std::ostream& out) const override;
    /// Among the best moves of the state: up to that move's delay. When waiting
    /// is best, a controllable move gets no window but is asked about again
    /// where the wait ends. Otherwise refused when the transition is
    /// controllable, unbounded when not.
    StrategyDelayWindow delayWindow(const ConcreteState& state, Transition transition) override;

    // ---- learned strategies
    virtual bool restrictToAction(SymbolicState* state, Transition transition) = 0;
    /// Exchanges the learned tables, greedy, minimize and system with a
    /// strategy of exactly the same class; Bug "Invalid strategy type" otherwise.
    virtual void swap(AbstractLearningStrategy& other) = 0;
    void setPointVariables(std::vector<std::shared_ptr<Expression>> expressions, std::vector<std::string> names);
    /// With no expressions the constant 1 is used, so every state has the key (1).
    void setStateVariables(std::vector<std::shared_ptr<Expression>> expressions, std::vector<std::string> names);
    virtual void setGreedy(bool value) { greedy = value; }
    /// Drops every learner: one fresh learner for the empty key remains.
    virtual void forget() = 0;
    /// A copy with the learned table; greedy, counters and the last choice start
    /// at zero, and the copy draws from a new random generator.
    virtual std::unique_ptr<AbstractLearningStrategy> copy() const = 0;
    /// One step of a finished run: `action` taken at `key` (point `point`) gained
    /// `value` and led to `nextKey` (empty: the run ended) at `nextPoint`, where
    /// the actions `nextLabels` (ascending; empty: all) were open.
    virtual void addSample(const ValueVector& key, const ValueVector& nextKey, const ValueVector& point,
                           const ValueVector& nextPoint, const std::vector<uint64_t>& nextLabels, double unused,
                           double value, double spread, uint64_t action, uint64_t word,
                           const LearningOptions& options) = 0;
    /// A step while the run goes on; the learners here learn from whole runs only.
    virtual void addOnlineSample(const ValueVector&, const ValueVector&, const ValueVector&, const ValueVector&,
                                 const std::vector<uint64_t>&, double, double, double, uint64_t, uint64_t,
                                 const LearningOptions&)
    {
    }
    virtual void updateDistribution() = 0;
    /// The sample clouds (but the split cloud, which its filter teaches) learn
    /// the samples a run filter kept for `key`, making its learner when new.
    /// Other strategies do nothing.
    virtual void updateDistribution(const ValueVector& key, const FilterSamples& samples) {}
    virtual bool isQLearning() const = 0;
    /// Fills each candidate's value with its weight; the total weight, NaN
    /// when there is nothing to weigh.
    virtual double actionValues(CandidateList& list, const ConcreteState& state, double horizon) = 0;
    /// The "regressors" entries of the document.
    virtual void printRegressor(std::ostream& out, learner::ActionNumbers& numbers) const = 0;
    /// Chooses one weighed candidate: (edge or null for waiting, delay).
    virtual StrategyMove pickAction(CandidateList& list, double horizon, double total) = 0;

    const ActionCandidate& getLastChoice() const { return lastChoice; }
    bool& getWaited() { return waited; }

    // ---- data
    std::vector<std::shared_ptr<Expression>> stateVariables;  ///< never empty once set
    std::vector<std::shared_ptr<Expression>> pointVariables;
    std::vector<std::string> stateVariableNames;
    std::vector<std::string> pointVariableNames;
    bool greedy = false;
    uint64_t explorationThreshold = 0;
    uint64_t lookupCount = 0;
    ValueVector pointValues;  ///< at the state last evaluated
    ValueVector stateValues;  ///< at the state last evaluated
    ActionCandidate lastChoice;
    bool waited = false;
    bool minimize;
    std::unique_ptr<RandomGenerator> random;
    bool baseGoalReached = false;
    std::shared_ptr<StrategyInterface> baseStrategy;
    System* system;

    /// Reused per decision, so that choosing allocates nothing once warm.
    CandidateList scratch;
    std::vector<ActionCandidate> bestScratch;
    std::vector<double> rateScratch;

protected:
    /// delayWindow among the best candidates by their values, the smallest
    /// best when `smallest` (values that are costs, as an imported tree's).
    StrategyDelayWindow delayWindowAmongBest(const ConcreteState& state, Transition transition, bool smallest);
    /// The copy of the base part that `copy` makes (see copy above).
    void copyBaseInto(AbstractLearningStrategy& target) const;
    /// The common pickAction, with the counter compared to the exploration
    /// threshold and whether a NaN total means the deterministic choice.
    StrategyMove pickWith(CandidateList& list, double horizon, double total, uint64_t counter, bool nanIsDeterministic);
};

/// The strategy for the learning method: the sample clouds 0 covariance,
/// 1 splitting, 2 logistic regression and 3 naive; 4 Q-learning (the simple
/// regressor without point variables, the refinement tree with them), 5 model
/// learning (SimpleMLearning or MLearning likewise). Method -1 is refused with
/// Bug "External learning methods are currently only supported on linux"; any
/// other method gives null. The variables are set afterwards
/// (setStateVariables, setPointVariables).
std::shared_ptr<AbstractLearningStrategy> makeLearningStrategy(System* system,
                                                               std::shared_ptr<StrategyInterface> base,
                                                               LearningMethod method, bool minimize,
                                                               bool noPointVariables);

}  // namespace learning
