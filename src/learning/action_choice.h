#pragma once
// Choosing one weighed candidate: greedily (the best weight, ties broken at
// random) or, while the strategy explores, at random by weight. Draws come
// from the strategy's own random generator.

#include "learning/action_candidate.h"
#include "pipeline/strategy_interface.h"

#include <vector>

namespace learning {

class AbstractLearningStrategy;

/// The candidates with the best weight into `best` (cleared first); returns
/// that weight (-inf without candidates). NaN weights are passed over; among
/// equal weights a candidate with a larger count than the one put in last
/// empties the list, edges win over waiting, and waiting is listed only as
/// the first of its weight. Larger is better, unless `smallest` (the values
/// are costs to minimise; +inf without candidates).
double bestCandidates(const std::vector<ActionCandidate>& candidates, std::vector<ActionCandidate>& best,
                      bool smallest = false);

/// The deterministic choice among two or more candidates: the only best one,
/// else a random one of the best; waiting with delay 0 when every weight is
/// NaN. `smallest` as for bestCandidates.
ActionCandidate pickBest(AbstractLearningStrategy& strategy, const std::vector<ActionCandidate>& candidates,
                         double horizon, bool smallest = false);

/// The random choice by weight: r uniform in [0, total), the first candidate at
/// which the sum of positive weights reaches r (the last when none does); by
/// index when total is not positive. A lone or index-drawn waiting candidate
/// has its delay lowered to the horizon. No candidate: waiting with delay 0.
ActionCandidate pickRandom(AbstractLearningStrategy& strategy, const std::vector<ActionCandidate>& candidates,
                           double total, double horizon);

/// The choice of a strategy whose candidate values come straight from an
/// imported tree (the worst infinity where it has none): the best value
/// (smallest when the strategy minimises), ties drawn uniformly. When that is
/// waiting, the best of the whole list decides, in the same direction, so a
/// minimising tree never takes the largest cost. Sets lastChoice (and waited
/// when it waits among two or more candidates) as pickAction does.
StrategyMove pickTreeAction(AbstractLearningStrategy& strategy, CandidateList& list, double horizon);

}  // namespace learning
