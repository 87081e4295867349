#pragma once
// Imported strategies: a learned strategy document read back from a file
// (strategy_tree.h reads it) and consulted like a learned strategy that no
// longer learns. Simulation asks it through chooseMove with the values the
// tree gives; symbolic checking through allows and delay; it writes itself
// as the same document. Every training operation refuses with Bug.

#include "learning/learning_strategy.h"
#include "learning/strategy_tree.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class Edge;
class Expression;
class System;

namespace learning {

class SimpleTreeStrategy final : public AbstractLearningStrategy {
public:
    SimpleTreeStrategy(System* system, StrategyTree tree);

    bool restrictToAction(SymbolicState* state, Transition transition) override;
    /// Exchanges greedy, minimize and system only.
    void swap(AbstractLearningStrategy& other) override;
    void setGreedy(bool) override {}
    void forget() override;
    std::unique_ptr<AbstractLearningStrategy> copy() const override;
    void addSample(const ValueVector&, const ValueVector&, const ValueVector&, const ValueVector&,
                   const std::vector<uint64_t>&, double, double, double, uint64_t, uint64_t,
                   const LearningOptions&) override;
    void addOnlineSample(const ValueVector&, const ValueVector&, const ValueVector&, const ValueVector&,
                         const std::vector<uint64_t>&, double, double, double, uint64_t, uint64_t,
                         const LearningOptions&) override;
    void updateDistribution() override;
    bool isQLearning() const override { return false; }
    /// Each candidate's value from the tree (the worst infinity and count 0
    /// where it has none); the total is NaN. Fewer than two candidates: nothing asked.
    double actionValues(CandidateList& list, const ConcreteState& state, double horizon) override;
    /// The tree's regressor entries, as read.
    void printRegressor(std::ostream& out, learner::ActionNumbers& numbers) const override;
    StrategyMove pickAction(CandidateList& list, double horizon, double total) override;
    /// As for learned strategies, the best being the smallest tree value when the tree minimises.
    StrategyDelayWindow delayWindow(const ConcreteState& state, Transition transition) override
    {
        return delayWindowAmongBest(state, transition, minimize);
    }

    const StrategyTree& getTree() const { return tree; }
    /// The tree's number of the action (null: waiting); std::out_of_range when it has none.
    uint64_t actionNumber(const Edge* edge) const { return actionNumbers.at(edge); }

private:
    friend std::shared_ptr<SimpleTreeStrategy> importSimpleTreeStrategy(
        System*, std::istream&, std::vector<std::shared_ptr<Expression>>, std::vector<std::shared_ptr<Expression>>,
        std::vector<std::string>, std::vector<std::string>);

    /// Fills values and counts of the candidates from the tree; (lo, hi) of the known values.
    std::pair<double, double> treeValues(std::vector<ActionCandidate>& candidates) const;

    StrategyTree tree;
    std::unordered_map<const Edge*, uint64_t> actionNumbers;
};

/// Reads a strategy document from `in` and connects its action names to the
/// edges of `system` (the actions the document writer numbers, matched by
/// their text byte for byte, the first equal name winning; waiting by the
/// name "WAIT"). The strategy observes the given expressions, named by the
/// given names. Throws StrategyFileError for a file the reader cannot read,
/// and QueryError naming them when an action of the model has no name in the
/// file, a name of the file matches no action, or "WAIT" is missing.
std::shared_ptr<SimpleTreeStrategy> importSimpleTreeStrategy(System* system, std::istream& in,
                                                             std::vector<std::shared_ptr<Expression>> stateVariables,
                                                             std::vector<std::shared_ptr<Expression>> pointVariables,
                                                             std::vector<std::string> stateNames,
                                                             std::vector<std::string> pointNames);

/// importSimpleTreeStrategy in the form the model checker's reader hook takes.
std::shared_ptr<StrategyInterface> importStrategyFile(System& system, std::istream& in,
                                                      const std::vector<std::shared_ptr<Expression>>& stateFeatures,
                                                      const std::vector<std::shared_ptr<Expression>>& pointFeatures,
                                                      const std::vector<std::string>& stateNames,
                                                      const std::vector<std::string>& pointNames);

}  // namespace learning
