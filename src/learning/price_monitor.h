#pragma once
// PriceMonitor: the run monitor of learning runs. A goal monitor that also
// evaluates the price after every delay and every transition, so that the
// last price of a run that reaches the goal is the price at the moment the
// goal was first found to hold. NaN at the start of each run.

#include "learning/trainer.h"
#include "statistical/run_monitors.h"

#include <limits>
#include <memory>
#include <utility>

namespace learning {

template <typename Bound>
class PriceMonitor : public GoalMonitor<Bound> {
public:
    PriceMonitor(System& system, std::shared_ptr<Expression> goal, Bound bound, std::shared_ptr<Expression> price)
        : GoalMonitor<Bound>(system, std::move(goal), std::move(bound)), price(std::move(price))
    {
    }

    bool afterDelay(const ConcreteState& state, int64_t pendingProcess, double d)
    {
        lastPrice = observationValue(state, *price);
        return GoalMonitor<Bound>::afterDelay(state, pendingProcess, d);
    }
    bool afterTransition(const ConcreteState& state, const std::vector<Edge*>& edges)
    {
        lastPrice = observationValue(state, *price);
        return GoalMonitor<Bound>::afterTransition(state, edges);
    }
    bool reset()
    {
        lastPrice = std::numeric_limits<double>::quiet_NaN();
        return GoalMonitor<Bound>::reset();
    }

    std::shared_ptr<Expression> price;
    double lastPrice = std::numeric_limits<double>::quiet_NaN();
};

}  // namespace learning
