/*
 * Replaces the learned value of each candidate by a weight, in place, and returns the sum, so the
 * learned values are gone afterwards. One function scales values by the range its caller found
 * and, while exploring, by counts and variances: a first pass finds the best candidate, a second
 * computes the weights against it. The other takes cloud values as weights already and only fills
 * in the unknown ones.
 */
#include "learning/action_values.h"

#include "learning/learning_strategy.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace learning {

double weighCandidates(const AbstractLearningStrategy& strategy, std::vector<ActionCandidate>& candidates,
                       std::pair<double, double> range, bool greedy, uint64_t lookups)
{
    const auto [lo, hi] = range;
    const bool minimize = strategy.minimize;
    const double span = lo != hi ? hi - lo : 1.0;
    const size_t n = candidates.size();
    // An infinite bound would make the scaling below yield NaN, and n = 1 would make 1 / (n - 1)
    // divide by zero.
    if (n < 2 || std::isinf(lo) || std::isinf(hi)) {
        for (ActionCandidate& c : candidates) c.value = 1.0;
        return static_cast<double>(n);
    }
    const bool noBonus = greedy || lookups < strategy.explorationThreshold;

    const double worst = learner::worstValue(minimize);
    double best = worst, bestVariance = 0;
    uint64_t bestCount = 0, totalCount = 0;
    for (ActionCandidate& c : candidates) {
        if (std::isnan(c.value)) {
            c.value = worst;
            continue;
        }
        totalCount += c.count;
        if (learner::isBetter(c.value, best, minimize) || (c.value == best && c.variance > bestVariance) ||
            std::isinf(bestVariance)) {
            best = c.value;
            bestVariance = c.variance;
            bestCount = c.count;
        }
    }

    const double bonusScale = noBonus ? 0.0 : 1.0 / static_cast<double>(n - 1);
    const double bestFinite = std::isfinite(best) ? best : 0.0;
    const bool explore = !greedy && totalCount != 0;
    double total = 0;
    for (ActionCandidate& c : candidates) {
        double v = c.value;
        if (std::isinf(v)) {
            if (greedy) {
                c.value = 0;
                continue;
            }
            // Outside greedy mode an unknown candidate borrows the best value with count 0, so it
            // is not held back for never having been tried.
            v = c.value = bestFinite;
            c.count = 0;
            c.variance = 0;
        }
        const auto m = static_cast<double>(std::max(bestCount, c.count));
        double weight;
        if (explore && m > 0) {
            double w;
            if (bestVariance == 0 && c.variance == 0) {
                const double q = minimize ? (hi - v) / span : (v - lo) / span;
                // The larger the count, the harder a gap is punished: q = 0.5 weighs 0.25 at m = 4
                // but about 0.001 at m = 100.
                w = std::pow(q, std::min(std::sqrt(m), 1000.0));
            } else if (v == best) {
                w = 1;
            } else {
                // A gap counts less when the joint variance is large. At m = 1 the logarithm is 0,
                // the quotient infinite, and the cap makes the weight 1.
                w = std::min(1.0, std::sqrt(c.variance + bestVariance) / std::log(m) / std::fabs(best - v));
            }
            // The first case also keeps a count of 0 out of the division. With n = 3 the scale is
            // 0.5, so an untried candidate gains 0.5 / 1.5 = 1/3.
            const double bonus =
                (c.count == 0 || c.count == totalCount)
                    ? bonusScale
                    : bonusScale * std::sqrt(2 * std::log(static_cast<double>(totalCount)) / static_cast<double>(c.count));
            weight = w + bonus / (1 + bonusScale);
        } else if (lo == hi) {
            weight = v == lo ? 1.0 : 0.0;
        } else {
            weight = minimize ? (hi - v) / span : (v - lo) / span;
        }
        c.value = weight;
        total += weight;
    }
    return total;
}

double weighCloudCandidates(std::vector<ActionCandidate>& candidates, bool greedy)
{
    const double minusInf = -std::numeric_limits<double>::infinity();
    double fill = 0;
    if (!greedy)
        for (const ActionCandidate& c : candidates)
            if (c.value != minusInf) fill = std::max(fill, c.value);
    // The fill must be known before this pass: -inf, 2, 5 become 5, 2, 5 with total 12, or 0, 2, 5
    // with total 7 when greedy.
    double total = 0;
    for (ActionCandidate& c : candidates) {
        if (c.value == minusInf) c.value = fill;
        total += c.value;
    }
    return total;
}

}  // namespace learning
