/*
 * Turns samples into LIBLINEAR's sparse rows, trains a classifier on them and scores candidate
 * actions with it. learn numbers the distinct actions, builds one row per sample, and then records
 * where the model puts each class. lookup goes from a candidate's edge to its number, to its slot,
 * to its probability. The actions, the model and slotOf_ describe one training and have to change
 * together.
 */
#include "learning/logistic_cloud.h"

#include "learning/liblinear_model.h"

#include <linear.h>

#include <algorithm>
#include <limits>

namespace learning {

namespace {

// L1-regularised logistic regression with the library's settings for it.
parameter trainingSettings()
{
    parameter p{};
    p.solver_type = L1R_LR;
    p.eps = 0.01;
    p.C = 1.0;
    p.nr_weight = 0;
    p.weight_label = nullptr;
    p.weight = nullptr;
    p.p = 0.1;
    p.init_sol = nullptr;
    return p;
}

}  // namespace

LogisticRegressionCloud::LogisticRegressionCloud() = default;
LogisticRegressionCloud::LogisticRegressionCloud(const LogisticRegressionCloud&) = default;
LogisticRegressionCloud& LogisticRegressionCloud::operator=(const LogisticRegressionCloud&) = default;
LogisticRegressionCloud::LogisticRegressionCloud(LogisticRegressionCloud&&) noexcept = default;
LogisticRegressionCloud& LogisticRegressionCloud::operator=(LogisticRegressionCloud&&) noexcept = default;
LogisticRegressionCloud::~LogisticRegressionCloud() = default;

void LogisticRegressionCloud::learn(const FilterSamples& samples)
{
    trained = true;
    if (samples.empty()) {
        model.reset();
        return;
    }
    actions.clear();
    std::vector<double> labels;
    labels.reserve(samples.size());
    for (const FilterSample& s : samples) {
        auto at = std::find(actions.begin(), actions.end(), s.action);
        // Actions A, B, A get the labels 1, 2, 1. `at` is reassigned because insert may move the
        // vector's storage.
        if (at == actions.end()) at = actions.insert(actions.end(), s.action);
        labels.push_back(static_cast<double>(at - actions.begin() + 1));
    }

    // The points of one state all have its point variables' length; the
    // longest bounds the feature indices even if one were shorter.
    size_t k = 0;
    for (const FilterSample& s : samples) k = std::max(k, s.point.length);
    const bool withBias = bias >= 0;
    std::vector<feature_node> nodes;
    std::vector<size_t> starts;
    for (const FilterSample& s : samples) {
        // Offsets are kept rather than pointers, because nodes may reallocate while it grows; rows
        // is filled once that storage is final.
        starts.push_back(nodes.size());
        for (size_t i = 0; i < s.point.length; ++i)
            nodes.push_back({static_cast<int>(i + 1), s.point.data[i]});
        if (withBias) nodes.push_back({static_cast<int>(s.point.length + 1), 1.0});
        nodes.push_back({-1, 0.0});
    }
    std::vector<feature_node*> rows;
    rows.reserve(starts.size());
    for (size_t start : starts) rows.push_back(nodes.data() + start);

    problem data{};
    data.l = static_cast<int>(samples.size());
    data.n = static_cast<int>(k) + (withBias ? 1 : 0);
    data.y = labels.data();
    data.x = rows.data();
    data.bias = static_cast<double>(bias);
    const parameter settings = trainingSettings();
    model = ModelWrapper::train(data, settings);

    // The library chooses the order of its probability slots, so it is inverted here: slot labels
    // {2, 1} give slotOf_ {1, 0}. An action that gets no slot stays at -1.
    slotOf_.assign(actions.size(), -1);
    const int* slotLabels = model->labels();
    for (int j = 0; j < model->classes(); ++j) {
        const int label = slotLabels[j];
        if (label >= 1 && static_cast<size_t>(label) <= actions.size()) slotOf_[label - 1] = j;
    }
}

std::pair<double, double> LogisticRegressionCloud::lookup(std::vector<ActionCandidate>& candidates, size_t n,
                                                          const double* point) const
{
    if (!model || !trained) return {0.0, 0.0};
    // Room for n features, the bias and the -1 terminator. Though lookup is const it overwrites
    // this scratch, so one cloud must not serve two lookups at once.
    featureScratch_.resize(n + 2);
    feature_node* x = featureScratch_.data();
    for (size_t i = 0; i < n; ++i) x[i] = {static_cast<int>(i + 1), point[i]};
    size_t end = n;
    if (bias >= 0) x[end++] = {static_cast<int>(n + 1), static_cast<double>(bias)};
    x[end] = {-1, 0.0};
    probabilityScratch_.assign(static_cast<size_t>(model->classes()), 0.0);
    model->predictProbability(x, probabilityScratch_.data());

    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (ActionCandidate& a : candidates) {
        auto at = std::find(actions.begin(), actions.end(), a.edge);
        if (at != actions.end()) {
            const int slot = slotOf_[static_cast<size_t>(at - actions.begin())];
            // A probability of 0.25 gives 25; one of 0.004 gives 0.4, which is raised to 1.
            if (slot >= 0) a.value = std::max(1.0, 100.0 * probabilityScratch_[static_cast<size_t>(slot)]);
        }
        // Outside the if, so candidates without a class widen the range too; with a model, an
        // empty candidate list yields (+inf, -inf).
        lo = std::min(lo, a.value);
        hi = std::max(hi, a.value);
    }
    return {lo, hi};
}

}  // namespace learning
