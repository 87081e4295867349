#pragma once
// Turning the learned values of the candidates into weights.

#include "learning/action_candidate.h"

#include <cstdint>
#include <utility>

namespace learning {

class AbstractLearningStrategy;

/// The weights of candidates whose values the learner filled (NaN: no value),
/// with (lo, hi) the smallest and largest value found. Greedy or without an
/// exploration budget (`lookups` below the strategy's exploration threshold)
/// a candidate weighs by where its value lies between lo and hi (1 for the
/// best, 0 for the worst; without a learned value 0 when greedy). Otherwise
/// candidates close to the best by their variances weigh up to 1, and those
/// tried less often get a bonus of up to 1/(n - 1). When no candidate has a
/// value, or there are fewer than two, every weight is 1. Returns the total.
double weighCandidates(const AbstractLearningStrategy& strategy, std::vector<ActionCandidate>& candidates,
                       std::pair<double, double> range, bool greedy, uint64_t lookups);

/// The weights of candidates a sample cloud valued; an unknown candidate kept
/// the -inf set before the lookup (whether the price is minimised or not):
/// greedy, it weighs 0; otherwise it weighs as much as the largest other
/// value (at least 0). Returns the sum of the weights (0 for no candidate).
double weighCloudCandidates(std::vector<ActionCandidate>& candidates, bool greedy);

}  // namespace learning
