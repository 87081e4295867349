#pragma once
// SMCTrainer: the trainer of the online learning methods (Q-learning, model
// learning). Each recorded step becomes a sample of the learning strategy:
// while the run goes on as an online sample, after a good run as a sample of
// the whole run handed over from its end to its start, each with the price
// gained up to the next step. It also keeps the spread of the price (a
// running mean over the good runs) and sets the strategy's exploration
// threshold from the number of good runs handed over.

#include "learning/action_candidate.h"
#include "learning/trainer.h"

#include <vector>

namespace learning {

class SMCTrainer final : public Trainer {
public:
    /// The options must outlive the trainer.
    explicit SMCTrainer(const LearningOptions& options) : options(&options) {}

    /// Records a step when the first edge is controllable and the sampling
    /// strategy has a pending decision (which is then cleared).
    void setTransition(Edge* const* edges, const ConcreteState& state) override;
    void learn() override;
    void forget() override;
    void beginRun(const ConcreteState&, uint64_t, uint64_t) override { steps.clear(); }
    void goodRun(const ConcreteState& final, uint64_t plannedGoodRuns, uint64_t goodRunIndex, double price) override;
    void badRun() override;

    double getSpread() const { return spread; }
    size_t stepCount() const { return steps.size(); }
    const InternSet& internSet() const { return interned; }

private:
    struct Step {
        ValueVector key;
        ValueVector point;
        double price = 0;
        std::vector<uint64_t> labels;  ///< ascending; Q-learning only
        Edge* action = nullptr;        ///< representative edge; null: waiting
    };

    void offerOnline(const Step& from, const ValueVector& nextKey, const ValueVector& nextPoint,
                     const std::vector<uint64_t>& nextLabels, double value);
    void updateSpread(double price);
    void updateSchedule(uint64_t plannedGoodRuns, uint64_t goodRunIndex);

    std::vector<Step> steps;
    InternSet interned;
    const LearningOptions* options;
    double spread = 0;
    double spreadRuns = 0;
    /// Reused per step, so recording allocates only what a step keeps.
    CandidateList candidates;
};

}  // namespace learning
