#pragma once
// Q-learning over a regressor: the strategy computes the target
// value + discount * (best value of the next state's learner) and hands it to
// the regressor of the state's learner. The learner is the regressor itself.

#include "learning/refinement_tree.h"
#include "learning/simple_regressor.h"

namespace learner {

template <class R>
class QLearning : public R {};

}  // namespace learner
