/*
 * Chooses the next action from a state's weighted candidates. bestCandidates gathers those that
 * share the best value, pickBest settles a tie among them through pickRandom, and pickTreeAction
 * makes its own pass first and falls back on pickBest when that does not end at an edge. All draws
 * use the strategy's random source, and its bestScratch is overwritten by each pickBest call.
 */
#include "learning/action_choice.h"

#include "learning/learning_strategy.h"

#include <cmath>
#include <limits>

namespace learning {

namespace {

// Cuts a wait to the horizon and leaves edges alone: a wait of 5 with horizon 3 becomes 3.
ActionCandidate lowered(ActionCandidate c, double horizon)
{
    if (c.edge == nullptr && horizon < c.delay) c.delay = horizon;
    return c;
}

}  // namespace

// Returns the best value, or the starting infinity when no candidate qualifies. A wait never
// shares the list with another candidate.
double bestCandidates(const std::vector<ActionCandidate>& candidates, std::vector<ActionCandidate>& best,
                      bool smallest)
{
    best.clear();
    const double inf = std::numeric_limits<double>::infinity();
    double b = smallest ? inf : -inf;
    auto above = [smallest](double x, double y) { return smallest ? x < y : x > y; };
    uint64_t k = 0;
    for (const ActionCandidate& c : candidates) {
        const double v = c.value;
        // NaN compares false with everything and would pass as a tie, so it is dropped explicitly.
        if (std::isnan(v) || above(b, v)) continue;
        if (above(v, b) || c.count > k) {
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
                         double horizon, bool smallest)
{
    std::vector<ActionCandidate>& best = strategy.bestScratch;
    const double weight = bestCandidates(candidates, best, smallest);
    // A sole best candidate needs no draw and keeps its delay, even beyond the horizon.
    if (best.size() == 1) return best.front();
    // Equal values: a uniform draw (by weight when positive, else by index).
    const double total = smallest ? 0.0 : static_cast<double>(best.size()) * weight;
    return pickRandom(strategy, best, total, horizon);
}

ActionCandidate pickRandom(AbstractLearningStrategy& strategy, const std::vector<ActionCandidate>& candidates,
                           double total, double horizon)
{
    const size_t n = candidates.size();
    if (n == 0) return {};
    if (n == 1) return lowered(candidates.front(), horizon);
    // A NaN total fails this comparison too, and is caught just below.
    if (0 >= total) {
        const uint32_t index = strategy.random->uniformIndex(static_cast<uint32_t>(n - 1));
        return lowered(candidates[index], horizon);
    }
    if (std::isnan(total)) return candidates.back();
    // An infinite total draws an infinite point, which the first infinite
    // weight reaches.
    if (std::isinf(total)) {
        for (const ActionCandidate& c : candidates)
            if (c.value == total) return c;
        return candidates.back();
    }
    // Walks the running sum up to the drawn point: with three weights of 2 and a point of 2.5, the
    // sums 2 and 4 select the second candidate.
    const double r = strategy.random->uniformReal0(total);
    double sum = 0;
    for (const ActionCandidate& c : candidates) {
        if (c.value > 0) sum += c.value;
        if (sum >= r) return c;
    }
    // Reached when rounding leaves the sum just below the drawn point.
    return candidates.back();
}

}  // namespace learning

namespace learning {

// Clears lastChoice first, so it stays blank when there are fewer than two candidates.
StrategyMove pickTreeAction(AbstractLearningStrategy& strategy, CandidateList& list, double horizon)
{
    strategy.lastChoice = ActionCandidate{};
    const std::vector<ActionCandidate>& c = list.candidates;
    if (c.empty()) return {nullptr, 0.0};
    if (c.size() == 1) return {c.front().edge, c.front().delay};
    const bool minimize = strategy.minimize;
    double best = learner::worstValue(minimize);
    uint32_t ties = 0;
    const ActionCandidate* choice = nullptr;
    for (const ActionCandidate& a : c) {
        if (learner::isBetter(a.value, best, minimize)) {
            choice = &a;
            best = a.value;
            ties = 1;
        } else if (a.value == best) {
            // Settles ties during the pass, without collecting them: each further equal value may
            // replace the current choice.
            if (strategy.random->uniformIndex(ties) == 0) choice = &a;
            ++ties;
        }
    }
    if (choice != nullptr && choice->edge != nullptr) {
        strategy.lastChoice = *choice;
        return {choice->edge, choice->delay};
    }
    const ActionCandidate chosen = pickBest(strategy, c, horizon, minimize);
    strategy.lastChoice = chosen;
    if (chosen.edge == nullptr) strategy.waited = true;
    return {chosen.edge, chosen.delay};
}

}  // namespace learning
