/*
 * Setters store the shared strategies and the objective that a trainer works with, and free
 * functions turn a concrete state into the numbers a learner sees. Observations are evaluated one
 * by one into a fresh vector, which an intern set can then swap for an equal one already held, so
 * that equal keys share an array.
 */
#include "learning/trainer.h"

#include "learning/learning_strategy.h"
#include "runtime/concrete_state.h"
#include "runtime/edge.h"
#include "runtime/evaluation_context.h"
#include "runtime/expression.h"
#include "runtime/process.h"
#include "runtime/variable.h"

#include <cmath>
#include <limits>

namespace learning {

Trainer::Trainer() = default;
Trainer::~Trainer() = default;

void Trainer::setLearningStrategy(std::shared_ptr<AbstractLearningStrategy> strategy)
{
    learningStrategy = std::move(strategy);
}

void Trainer::setSamplingStrategy(std::shared_ptr<AbstractLearningStrategy> strategy)
{
    samplingStrategy = std::move(strategy);
}

void Trainer::setObjective(std::shared_ptr<Expression> objective) { price = std::move(objective); }

void Trainer::setGreedy(bool value)
{
    if (learningStrategy) learningStrategy->setGreedy(value);
}

Edge* representativeEdge(Edge* edge)
{
    // A zero branchMark means the edge belongs to no probabilistic choice, so it stands for
    // itself. With marks 0, 3, 3 in the process, both edges marked 3 yield the second edge.
    if (edge == nullptr || edge->branchMark == 0 || edge->process == nullptr) return edge;
    for (const auto& candidate : edge->process->edges)
        if (candidate->branchMark == edge->branchMark) return candidate.get();
    return edge;
}

double observationValue(const ConcreteState& state, Expression& expression)
{
    // Evaluation needs a writable context; observing changes nothing.
    auto& s = const_cast<ConcreteState&>(state);
    ConcreteEvalContext c(&s);
    if (auto* fp = dynamic_cast<FPVariable*>(&expression)) return fp->getFPValue(c, 0, nullptr);
    // NaN marks the double result as not set; if it is still NaN after evaluation, the integer
    // result counts.
    c.result = std::numeric_limits<double>::quiet_NaN();
    const int32_t v = expression.evaluate(c);
    // For a clock the integer result is the index of the clock, not its value, so this test must
    // precede the plain returns.
    if (dynamic_cast<ClockVariable*>(&expression) != nullptr) return s.getClockDouble(static_cast<uint32_t>(v));
    if (!std::isnan(c.result)) return c.result;
    return static_cast<double>(v);
}

ValueVector evaluateObservations(const ConcreteState& state,
                                 const std::vector<std::shared_ptr<Expression>>& expressions)
{
    ValueVector v = ValueVector::zeros(expressions.size());
    for (size_t i = 0; i < expressions.size(); ++i) v.data[i] = observationValue(state, *expressions[i]);
    return v;
}

void InternSet::intern(ValueVector& v)
{
    if (v.empty()) return;
    // The set's copy shares the array with v, so the array must not be written afterwards: that
    // would change a stored key.
    const auto [it, inserted] = set.insert(v);
    if (!inserted) v = *it;
}

}  // namespace learning
