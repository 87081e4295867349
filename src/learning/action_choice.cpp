#include "learning/action_choice.h"

#include "learning/learning_strategy.h"

#include <cmath>
#include <limits>

namespace learning {

namespace {

ActionCandidate lowered(ActionCandidate c, double horizon)
{
    if (c.edge == nullptr && horizon < c.delay) c.delay = horizon;
    return c;
}

}  // namespace

double bestCandidates(const std::vector<ActionCandidate>& candidates, std::vector<ActionCandidate>& best)
{
    best.clear();
    double b = -std::numeric_limits<double>::infinity();
    uint64_t k = 0;
    for (const ActionCandidate& c : candidates) {
        const double v = c.value;
        if (std::isnan(v) || v < b) continue;
        if (v > b || c.count > k) {
            best.clear();
            best.push_back(c);
        } else if (c.edge != nullptr) {
            if (!best.empty() && best.back().edge == nullptr) best.clear();
            best.push_back(c);
        } else if (best.empty()) {
            best.push_back(c);
        } else {
            continue;
        }
        b = v;
        k = c.count;
    }
    return b;
}

ActionCandidate pickBest(AbstractLearningStrategy& strategy, const std::vector<ActionCandidate>& candidates,
                         double horizon)
{
    std::vector<ActionCandidate>& best = strategy.bestScratch;
    const double weight = bestCandidates(candidates, best);
    if (best.size() == 1) return best.front();
    return pickRandom(strategy, best, static_cast<double>(best.size()) * weight, horizon);
}

ActionCandidate pickRandom(AbstractLearningStrategy& strategy, const std::vector<ActionCandidate>& candidates,
                           double total, double horizon)
{
    const size_t n = candidates.size();
    if (n == 0) return {};
    if (n == 1) return lowered(candidates.front(), horizon);
    if (0 >= total) {
        const uint32_t index = strategy.random->uniformIndex(static_cast<uint32_t>(n - 1));
        return lowered(candidates[index], horizon);
    }
    const double r = strategy.random->uniformReal0(total);
    double sum = 0;
    for (const ActionCandidate& c : candidates) {
        if (c.value > 0) sum += c.value;
        if (sum >= r) return c;
    }
    return candidates.back();
}

}  // namespace learning
