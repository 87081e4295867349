#pragma once
// One sample a run filter keeps for a state key: the point observed at a
// decision, the action taken there (null: waiting) and its value (the price
// still to come, a regret, or the run's price, by the filter in use). Points
// share their arrays with the trainer that recorded them.

#include "learning/value_vector.h"

#include <vector>

class Edge;

namespace learning {

struct FilterSample {
    ValueVector point;
    const Edge* action = nullptr;
    double value = 0.0;
};

using FilterSamples = std::vector<FilterSample>;

}  // namespace learning
