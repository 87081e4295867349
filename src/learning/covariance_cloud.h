#pragma once
// CovarianceCloud: the sample cloud that keeps, per action, the mean of the
// samples' points and the inverse of their covariance, and values a candidate
// action by count x exp(-distance) from the current point: the Mahalanobis
// distance where an inverse exists, else the Euclidean one; either is capped
// at 10. Point value 0 takes part in the mean only, never in a distance.
//
// Each learn rebuilds the statistics of the actions it sees (one sort of the
// samples, one inversion per action: cubic in the dimension); actions it does
// not see stay, invalid, and weigh 1e-100. A lookup costs one quadratic form
// per candidate.

#include "learning/action_candidate.h"
#include "learning/filter_sample.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

class Edge;

namespace learning {

struct ActionStatistics {
    explicit ActionStatistics(uint64_t dimension) : mean(dimension, 0.0), dimension(dimension) {}

    /// Statistics of the `m` samples `samples[0..m)` of one action, each of
    /// `dimension` point values. No inverse for m = 1, for too few samples
    /// ((D - 1)(D - 2) / 2 >= m) or a singular covariance (pivot below 1e-6).
    void update(const FilterSample* const* samples, size_t m);
    /// From the mean, over point values 1 to D - 1; at most 10, 0 when D < 2.
    /// Pre: x holds `dimension` values.
    double distance(const double* x) const;

    bool valid = false;
    std::vector<double> inverse;  ///< (D - 1) x (D - 1), row by row; empty: none
    uint64_t count = 0;
    std::vector<double> mean;
    uint64_t dimension;
};

class CovarianceCloud {
public:
    virtual ~CovarianceCloud() = default;
    CovarianceCloud() = default;
    CovarianceCloud(const CovarianceCloud&) = default;
    CovarianceCloud& operator=(const CovarianceCloud&) = default;
    CovarianceCloud(CovarianceCloud&&) = default;
    CovarianceCloud& operator=(CovarianceCloud&&) = default;

    /// Rebuilds the statistics from the samples; no samples change nothing.
    virtual void learn(const FilterSamples& samples);
    /// A candidate with statistics gets 1e-100 when they are invalid or count
    /// 0, else count x exp(-distance(point)); every candidate's value then
    /// enters the (smallest, largest) returned. Pre: the point holds as many
    /// values as the samples learned from (`n` is not read).
    std::pair<double, double> lookup(std::vector<ActionCandidate>& candidates, size_t n,
                                     const double* point) const;

    std::map<const Edge*, ActionStatistics, std::less<const Edge*>> statistics;

private:
    std::vector<const FilterSample*> sorted_;  ///< reused by learn
};

}  // namespace learning
