#pragma once
// Small systems, keys and strategies for the learning tests.

#include "../concrete/concrete_model.h"
#include "learning/learned_strategy.h"

#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace learning_fixture {

using namespace concrete_fixture;
using learning::ValueVector;

using QSimple = learning::LearningStrategy<learner::QLearning<learner::SimpleRegressor>>;
using QTree = learning::LearningStrategy<learner::QLearning<learner::RefinementTree>>;
using MSimple = learning::LearningStrategy<learner::SimpleMLearning>;
using MTree = learning::LearningStrategy<learner::MLearning>;

inline ValueVector key(std::initializer_list<double> values)
{
    ValueVector k = ValueVector::zeros(values.size());
    size_t i = 0;
    for (double v : values) k.data[i++] = v;
    return k;
}

/// A controllable edge of the model (test models build uncontrollable ones).
inline Edge& controllable(Edge& e)
{
    e.controllable = true;
    return e;
}

/// "P.0>1" for an edge, "wait" for none.
inline std::string nameOf(const Edge* e)
{
    if (e == nullptr) return "wait";
    return e->process->name + "." + std::to_string(e->source->localIndex) + ">" +
           std::to_string(e->target->localIndex);
}

/// The candidates as "P.0>1 wait ..." in order.
inline std::string names(const learning::CandidateList& list)
{
    std::string out;
    for (const auto& c : list.candidates) out += (out.empty() ? "" : " ") + nameOf(c.edge);
    return out;
}

/// A base strategy with fixed answers; counts what it is asked. Edges are
/// permitted from edgeEarliest for one time unit, waiting up to waitLatest.
class FixedBase : public StrategyInterface {
public:
    void delay(SymbolicState*) override {}
    bool allows(SymbolicState*, const Transition*) override { return true; }
    void observe(const ConcreteState&, Transition, double, double) override {}
    StrategyMove chooseMove(const ConcreteState&, double) override { return {}; }
    void reset() override {}
    bool isLearned() const override { return false; }
    bool isZoneStable() const override { return true; }
    void print(std::ostream&) const override {}
    StrategyDelayWindow delayWindow(const ConcreteState&, Transition) override { return {}; }
    bool allowedDelay(const ConcreteState&, const Edge* edge, double* earliest, double* latest) override
    {
        ++asked;
        *earliest = edge != nullptr ? edgeEarliest : 0;
        *latest = edge != nullptr ? edgeEarliest + 1 : waitLatest;
        return true;
    }
    bool goalReached(const ConcreteState&) override { return goal; }

    double edgeEarliest = 0;
    double waitLatest = std::numeric_limits<double>::infinity();
    bool goal = false;
    int asked = 0;
};

/// One sample that ends the run: `value` for `action` at `state`.
template <class S>
void lastStep(S& s, const ValueVector& state, uint64_t action, double value, const LearningOptions& options = {})
{
    s.addSample(state, {}, {}, {}, {}, 0, value, 0, action, 0, options);
}

}  // namespace learning_fixture
