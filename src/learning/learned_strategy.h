#pragma once
// LearningStrategy<L>: a learned strategy over one learner type, keeping one
// learner per state key. The learner types of this file:
//   learner::QLearning<learner::SimpleRegressor>  Q-learning, no point variables
//   learner::QLearning<learner::RefinementTree>   Q-learning over points
//   learner::SimpleMLearning, learner::MLearning   model learning, likewise
//   CovarianceCloud, SplitCloud, LogisticRegressionCloud, NaiveCloud
//                                                  sample clouds, taught by
//                                                  the filter trainers
//
// The table maps state keys to dense learner indices in the order of first
// appearance; the empty key is always there with index 0 and stands for the
// end of a run. Deciding looks the state key up once and never inserts;
// samples insert the keys they name. Learners live by value in one vector.

#include "learning/action_choice.h"
#include "learning/action_values.h"
#include "learning/candidates.h"
#include "learning/covariance_cloud.h"
#include "learning/learning_strategy.h"
#include "learning/logistic_cloud.h"
#include "learning/model_learning.h"
#include "learning/q_learning.h"
#include "learning/split_cloud.h"
#include "runtime/edge.h"
#include "runtime/errors.h"
#include "runtime/process.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

namespace learning {

/// The edge by which the learners know the transition's first edge: itself,
/// or for a branch of a probabilistic choice the first edge of its process
/// with the same choice. Null for the transition without edges.
Edge* representativeEdge(Transition transition);

template <class L>
class LearningStrategy final : public AbstractLearningStrategy {
public:
    using Table = std::unordered_map<ValueVector, uint64_t, ValueVectorHash, ValueVectorEqual>;

    LearningStrategy(System* system, std::shared_ptr<StrategyInterface> base, bool minimize)
        : AbstractLearningStrategy(system, std::move(base), minimize)
    {
        learnerIndex.max_load_factor(1.0);
        learners.emplace_back();
        learnerIndex.emplace(ValueVector{}, 0);
    }

    /// The learner of the key, made (with the next dense index) when the key is
    /// new. The reference holds until `learners` grows again.
    L& operator[](const ValueVector& key) { return learners[indexOf(key)]; }

    /// The key's learner index, inserting the key when new.
    uint64_t indexOf(const ValueVector& key)
    {
        const auto [it, inserted] = learnerIndex.try_emplace(key, learnerIndex.size());
        while (learners.size() <= it->second) learners.emplace_back();
        return it->second;
    }

    /// The key's learner, or null when the key is not in the table; inserts nothing.
    const L* find(ValueView key) const
    {
        auto it = learnerIndex.find(key);
        if (it == learnerIndex.end() || it->second >= learners.size()) return nullptr;
        return &learners[it->second];
    }

    void forget() override
    {
        learners.clear();
        learnerIndex.clear();
        learners.emplace_back();
        learnerIndex.emplace(ValueVector{}, 0);
    }

    std::unique_ptr<AbstractLearningStrategy> copy() const override
    {
        auto c = std::make_unique<LearningStrategy>(system, baseStrategy, minimize);
        copyBaseInto(*c);
        c->learnerIndex = learnerIndex;
        c->learners = learners;
        c->lookupsSinceUpdate = lookupsSinceUpdate;
        return c;
    }

    void swap(AbstractLearningStrategy& other) override
    {
        if (typeid(other) != typeid(*this)) throw Bug("Invalid strategy type");
        auto& o = static_cast<LearningStrategy&>(other);
        std::swap(greedy, o.greedy);
        std::swap(minimize, o.minimize);
        std::swap(system, o.system);
        learnerIndex.swap(o.learnerIndex);
        learners.swap(o.learners);
    }

    void addSample(const ValueVector& key, const ValueVector& nextKey, const ValueVector& point,
                   const ValueVector& nextPoint, const std::vector<uint64_t>& nextLabels, double, double value,
                   double spread, uint64_t action, uint64_t, const LearningOptions& options) override
    {
        if constexpr (isCloud_) return;  // clouds learn from run filters
        const uint64_t e = indexOf(key);
        const uint64_t f = indexOf(nextKey);
        const LearnerOptions& o = options.learner;
        if constexpr (isQLearning_) {
            double target = value;
            if (f != 0 && o.discount != 0) {
                const double best = bestValue(learners[f], nextPoint, nextLabels);
                if (std::isfinite(best)) target = value + o.discount * best;
            }
            if constexpr (std::is_same_v<L, learner::QLearning<learner::SimpleRegressor>>)
                learners[e].update(action, target, o);
            else
                learners[e].update(action, point.values(), point.length, target, spread, o);
        } else if constexpr (!isCloud_) {
            learners[e].addSample(point.length, point.values(), nextPoint.values(), nextLabels.data(),
                                  nextLabels.size(), action, f, value, learners, minimize, spread, o);
        }
    }

    void updateDistribution() override
    {
        if constexpr (!isCloud_) lookupsSinceUpdate = 0;
    }

    void updateDistribution(const ValueVector& key, const FilterSamples& samples) override
    {
        if constexpr (isCloud_ && !std::is_same_v<L, SplitCloud>) (*this)[key].learn(samples);
    }
    bool isQLearning() const override { return isQLearning_; }

    double actionValues(CandidateList& list, const ConcreteState& state, double) override
    {
        std::vector<ActionCandidate>& c = list.candidates;
        if (c.size() < 2) return std::numeric_limits<double>::quiet_NaN();
        evaluateVariables(state, stateVariables, stateValues);
        const L* learner = find(stateValues);
        if (learner == nullptr) return std::numeric_limits<double>::quiet_NaN();
        if (!greedy) ++lookupsSinceUpdate;
        evaluateVariables(state, pointVariables, pointValues);
        for (ActionCandidate& a : c) a.value = unknownValue();
        if constexpr (isCloud_) {
            learner->lookup(c, pointValues.length, pointValues.values());
            return weighCloudCandidates(c, greedy);
        } else {
            const auto range = lookupValues(*learner, c);
            return weighCandidates(*this, c, range, greedy, lookupsSinceUpdate);
        }
    }

    bool restrictToAction(SymbolicState* state, Transition transition) override
    {
        symbolicCandidateActions(*this, *state, scratch);
        std::vector<ActionCandidate>& c = scratch.candidates;
        if (c.empty()) return false;
        const Edge* e = representativeEdge(transition);
        if (c.size() == 1) return c.front().edge == e;
        evaluateVariablesSymbolic(*state, stateVariables, stateValues);
        const L* learner = find(stateValues);
        auto hasEdge = [&] { return std::any_of(c.begin(), c.end(), [e](const auto& a) { return a.edge == e; }); };
        if (learner == nullptr) return e != nullptr && hasEdge();
        evaluateVariablesSymbolic(*state, pointVariables, pointValues);
        for (ActionCandidate& a : c) a.value = unknownValue();
        if constexpr (isCloud_) {
            learner->lookup(c, pointValues.length, pointValues.values());
            weighCloudCandidates(c, true);
        } else {
            const auto range = lookupValues(*learner, c);
            weighCandidates(*this, c, range, true, lookupsSinceUpdate);
        }
        double top = 0;
        bool edgeAtTop = false;
        for (const ActionCandidate& a : c) {
            if (a.value > top) {
                top = a.value;
                edgeAtTop = false;
            }
            if (a.value == top && a.edge != nullptr) edgeAtTop = true;
        }
        for (const ActionCandidate& a : c) {
            if (a.edge != e) continue;
            if (a.value < top) return false;
            return e != nullptr || !edgeAtTop;
        }
        return false;
    }

    void printRegressor(std::ostream& out, learner::ActionNumbers& numbers) const override
    {
        bool first = true;
        for (const auto& [key, index] : learnerIndex) {
            if (!key.data) continue;
            if (!first) out << ',';
            first = false;
            out << "\n\t\t\"(";
            for (size_t i = 0; i < key.length; ++i) out << (i > 0 ? "," : "") << key.data[i];
            out << ")\":\n\t\t\t";
            const L& l = learners[index];
            if constexpr (isCloud_) {
                printCloud(out, l, numbers);
            } else {
                out << "{\"type\":\"act->point->val\",\"representation\":\"simpletree\",\"minimize\":"
                    << (minimize ? 1 : 0) << ",\"regressor\":\n";
                if constexpr (std::is_same_v<L, learner::QLearning<learner::SimpleRegressor>>) l.print(out, numbers);
                else if constexpr (isQLearning_) l.print(out, 4, numbers);
                else l.print(out, 4, numbers, learners);
            }
            out << "\n\t\t\t}";
        }
    }

    StrategyMove pickAction(CandidateList& list, double horizon, double total) override
    {
        return pickWith(list, horizon, total, lookupsSinceUpdate, true);
    }

    Table learnerIndex;
    std::vector<L> learners;
    uint64_t lookupsSinceUpdate = 0;

private:
    static constexpr bool isCloud_ = std::is_base_of_v<NaiveCloud, L> || std::is_same_v<L, CovarianceCloud> ||
                                     std::is_same_v<L, LogisticRegressionCloud>;

    /// A cloud's regressor object, up to its closing brace. Cloud heads say
    /// "minimize":0 whatever the strategy minimises.
    static void printCloud(std::ostream& out, const L& l, learner::ActionNumbers& numbers)
    {
        out << "{\"type\":\"point->act->val\",\"representation\":\"";
        if constexpr (std::is_same_v<L, CovarianceCloud> || std::is_same_v<L, LogisticRegressionCloud>) {
            out << (std::is_same_v<L, CovarianceCloud> ? "covariance" : "logistic")
                << "\",\"minimize\":0,\"regressor\":\n\t\t\t\t{\"error\":\"Strategy does not support printing\"}";
        } else {
            out << "simpletree\",\"minimize\":0,\"regressor\":\n";
            if constexpr (std::is_same_v<L, SplitCloud>) l.printTree(out, 4, numbers);
            else l.printCounts(out, 4, numbers);
        }
    }

    /// What a candidate holds until the learner fills it. A cloud's values are
    /// counts among the best samples, larger being better whichever way the
    /// price is optimised, so an action it never saw is the least, -inf: a
    /// minimising +inf would make the unknown action outweigh every known one.
    double unknownValue() const
    {
        if constexpr (isCloud_) return -std::numeric_limits<double>::infinity();
        else return learner::worstValue(minimize);
    }

    static constexpr bool isQLearning_ = std::is_same_v<L, learner::QLearning<learner::SimpleRegressor>> ||
                                         std::is_same_v<L, learner::QLearning<learner::RefinementTree>>;

    /// The best value of a next state's learner (the worst infinity when none).
    double bestValue(const L& l, const ValueVector& point, const std::vector<uint64_t>& labels) const
    {
        if constexpr (std::is_same_v<L, learner::QLearning<learner::SimpleRegressor>>)
            return l.getBestQ(minimize, labels);
        else
            return l.getBestQ(point.values(), minimize, labels.data(), labels.size());
    }

    learner::qvar_t lookupOne(const L& l, uint64_t action) const
    {
        if constexpr (std::is_same_v<L, learner::QLearning<learner::SimpleRegressor>>) return l.lookup(action);
        else return l.lookup(action, pointValues.values(), pointValues.length);
    }

    /// Fills the candidates' values, counts and variances from the learner;
    /// (smallest, largest) value found, (+inf, -inf) when none.
    std::pair<double, double> lookupValues(const L& l, std::vector<ActionCandidate>& c) const
    {
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (ActionCandidate& a : c) {
            const learner::qvar_t q = lookupOne(l, actionIdentity(a.edge));
            if (!q.known()) {
                a.value = std::numeric_limits<double>::quiet_NaN();
                continue;
            }
            a.value = q.mean;
            a.count = static_cast<uint64_t>(q.count);
            a.variance = q.variance;
            lo = std::min(lo, q.mean);
            hi = std::max(hi, q.mean);
        }
        return {lo, hi};
    }
};

}  // namespace learning
