/*
 * Turns the decisions of a run into samples for the learning strategy. setTransition collects
 * steps and offers the previous one online as soon as its successor is known. goodRun then hands
 * the steps over from back to front and refreshes the spread and the exploration threshold, while
 * badRun drops them after a last online offer. learn ends a batch by updating the strategy's
 * distribution and restarting the mean of lookups.
 */
#include "learning/smc_trainer.h"

#include "learning/action_candidate.h"
#include "learning/candidates.h"
#include "learning/learning_strategy.h"
#include "runtime/edge.h"
#include "runtime/expression.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace learning {

namespace {

/// The word the sample operations carry; no strategy reads it.
constexpr uint64_t sampleWord = 0;

bool hasPendingDecision(const AbstractLearningStrategy& s) { return s.lastChoice.edge != nullptr || s.waited; }

}  // namespace

void SMCTrainer::offerOnline(const Step& from, const ValueVector& nextKey, const ValueVector& nextPoint,
                             const std::vector<uint64_t>& nextLabels, double value)
{
    learningStrategy->addOnlineSample(from.key, nextKey, from.point, nextPoint, nextLabels, 0, value, spread,
                                      actionIdentity(from.action), sampleWord, *options);
}

void SMCTrainer::setTransition(Edge* const* edges, const ConcreteState& state)
{
    if (edges == nullptr || edges[0] == nullptr || !edges[0]->controllable) return;
    if (!samplingStrategy || !learningStrategy || !hasPendingDecision(*samplingStrategy)) return;
    Step step;
    step.price = price ? observationValue(state, *price) : 0.0;
    step.point = evaluateObservations(state, learningStrategy->pointVariables);
    step.key = evaluateObservations(state, learningStrategy->stateVariables);
    interned.intern(step.point);
    interned.intern(step.key);
    candidateActions(*learningStrategy, state, candidates);
    step.action = representativeEdge(samplingStrategy->lastChoice.edge);
    if (learningStrategy->isQLearning()) {
        step.labels.reserve(candidates.candidates.size());
        // Labels pass through representativeEdge like the step's own action, so both use the same
        // identities; they are sorted afterwards because a best-value search walks them in
        // ascending order.
        for (const ActionCandidate& c : candidates.candidates)
            step.labels.push_back(actionIdentity(representativeEdge(c.edge)));
        std::sort(step.labels.begin(), step.labels.end());
    }
    if (!steps.empty()) {
        // p refers into steps, so it must be used before the push_back below, which can move the
        // elements.
        const Step& p = steps.back();
        offerOnline(p, step.key, step.point, step.labels, step.price - p.price);
    }
    samplingStrategy->lastChoice.edge = nullptr;
    samplingStrategy->waited = false;
    steps.push_back(std::move(step));
}

void SMCTrainer::updateSpread(double v)
{
    // Needs at least one step, which goodRun checks. For step prices 0, 3, 7 and v = 10, lo and hi
    // start at 3, the differences 7, 4, 0 widen them to 0 and 7, and r is 7 / 3.
    const Step& last = steps.back();
    double lo = v - last.price, hi = lo;
    for (const Step& s : steps) {
        const double d = last.price - s.price;
        lo = std::min(lo, d);
        hi = std::max(hi, d);
    }
    const double r = (hi - lo) / static_cast<double>(steps.size());
    // The cap on g keeps the mean responsive: with smoothing 4 a new run weighs at least 1/5, with
    // 0 it replaces the spread.
    const double g = std::min(spreadRuns, static_cast<double>(options->indifferenceSmoothing));
    if (g == 0) {
        spread = r;
        spreadRuns = 1;
    } else {
        spreadRuns = g + 1;
        spread += (r - spread) / (g + 1);
    }
}

void SMCTrainer::updateSchedule(uint64_t n, uint64_t goodRunIndex)
{
    const auto k = static_cast<double>(learningStrategy->lookupCount);
    if (decisionRuns == 0) {
        decisionMean = k;
        decisionRuns = 1;
    } else {
        decisionRuns += 1;
        decisionMean += (k - decisionMean) / decisionRuns;
    }
    constexpr uint64_t never = std::numeric_limits<uint64_t>::max();
    if (samplingStrategy != learningStrategy) {
        learningStrategy->explorationThreshold = never;
        return;
    }
    // With n = 100 and limits 0.2 and 0.8, o is 20 and p is 80; index 50 and a mean of 30 lookups
    // give 30 * 30 / 60 = 15. When p <= o the earlier branches take every index, so the division
    // never sees p - o at zero.
    const double o = options->randomSearchLimit * static_cast<double>(n);
    const double p = static_cast<double>(n) * options->deterministicSearchLimit;
    const auto at = static_cast<double>(goodRunIndex);
    uint64_t threshold;
    if (at < o) threshold = 0;
    else if (at > p || (at >= p && p <= o)) threshold = never;
    else threshold = static_cast<uint64_t>(decisionMean * (at - o) / (p - o));
    learningStrategy->explorationThreshold = threshold;
}

void SMCTrainer::goodRun(const ConcreteState&, uint64_t plannedGoodRuns, uint64_t goodRunIndex, double v)
{
    if (steps.empty() || !learningStrategy) return;
    static const std::vector<uint64_t> noLabels;
    const ValueVector none;
    {
        const Step& last = steps.back();
        offerOnline(last, none, none, last.labels, v - last.price);
    }
    // Must run before the steps are popped, as it reads them all, and before addSample, which
    // takes the new spread.
    updateSpread(v);
    Step next = std::move(steps.back());
    steps.pop_back();
    learningStrategy->addSample(next.key, none, next.point, none, noLabels, 0, v - next.price, spread,
                                actionIdentity(next.action), sampleWord, *options);
    // Going backwards gives each step its successor's key, point and labels; prices 0, 3, 7 with v
    // = 10 yield the values 3, 4, 3.
    while (!steps.empty()) {
        Step s = std::move(steps.back());
        steps.pop_back();
        learningStrategy->addSample(s.key, next.key, s.point, next.point, next.labels, 0, next.price - s.price,
                                    spread, actionIdentity(s.action), sampleWord, *options);
        next = std::move(s);
    }
    updateSchedule(plannedGoodRuns, goodRunIndex);
}

void SMCTrainer::badRun()
{
    if (!steps.empty() && learningStrategy) {
        const ValueVector none;
        const Step& last = steps.back();
        offerOnline(last, none, none, last.labels, std::numeric_limits<double>::quiet_NaN());
    }
    steps.clear();
}

void SMCTrainer::learn()
{
    interned.clear();
    if (learningStrategy) learningStrategy->updateDistribution();
    decisionMean = 0;
    decisionRuns = 0;
}

void SMCTrainer::forget()
{
    if (learningStrategy) learningStrategy->forget();
    interned.clear();
    steps.clear();
    // A zero run count makes the next good run overwrite the old spread instead of averaging with
    // it.
    spreadRuns = 0;
}

}  // namespace learning
