#pragma once
// LogisticRegressionCloud: the sample cloud that treats the actions of the kept
// samples as classes, trains an L1-regularised multi-class logistic regression
// (LIBLINEAR) on their points, and values a candidate action by
// max(1, 100 x the probability of its class) at the current point.
//
// Classes number the actions from 1 in the order they first appear among the
// samples. Features are the point values at indices 1..n and a bias feature
// of value 1 at n + 1. Copies share the trained model until one learns again.

#include "learning/action_candidate.h"
#include "learning/filter_sample.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class Edge;
struct feature_node;

namespace learning {

class ModelWrapper;

class LogisticRegressionCloud {
public:
    LogisticRegressionCloud();
    LogisticRegressionCloud(const LogisticRegressionCloud&);
    LogisticRegressionCloud& operator=(const LogisticRegressionCloud&);
    LogisticRegressionCloud(LogisticRegressionCloud&&) noexcept;
    LogisticRegressionCloud& operator=(LogisticRegressionCloud&&) noexcept;
    virtual ~LogisticRegressionCloud();

    /// Trains a new model from the samples (all of one point length); no
    /// samples drop the model. Either way the cloud counts as trained.
    virtual void learn(const FilterSamples& samples);
    /// Without a model: (0, 0) and no candidate changed. Otherwise a candidate
    /// whose action is a class gets max(1, 100 x its probability), others keep
    /// their value; every value enters the (smallest, largest) returned.
    /// Pre: `point` holds n values.
    std::pair<double, double> lookup(std::vector<ActionCandidate>& candidates, size_t n,
                                     const double* point) const;

    std::vector<const Edge*> actions;  ///< class i + 1 is actions[i]
    std::shared_ptr<ModelWrapper> model;
    int32_t bias = 1;
    bool trained = false;

private:
    std::vector<int> slotOf_;  ///< class i + 1's position among the model's probabilities
    /// Reused by lookups, which then allocate nothing once warm.
    mutable std::vector<feature_node> featureScratch_;
    mutable std::vector<double> probabilityScratch_;
};

}  // namespace learning
