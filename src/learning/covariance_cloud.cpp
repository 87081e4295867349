/*
 * Groups samples by action, condenses each group into a mean and an inverse covariance, and scores
 * candidates by how many samples their action had and how near the current point is to them.
 * Learning marks all statistics invalid, refreshes those of the actions it sees and strips the
 * inverse from the rest. Lookup only reads the result.
 */
#include "learning/covariance_cloud.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

namespace learning {

namespace {

constexpr double singularPivot = 1e-6;
constexpr double farLimit = 100;  // squared distances beyond it count as 10
constexpr double farDistance = 10;

/// The inverse of the d x d matrix `v` (row by row) by Gauss-Jordan elimination
/// with partial pivoting; empty when a pivot falls below 1e-6.
std::vector<double> invert(std::vector<double> v, size_t d)
{
    std::vector<double> inv(d * d, 0.0);
    for (size_t i = 0; i < d; ++i) inv[i * d + i] = 1.0;
    for (size_t col = 0; col < d; ++col) {
        size_t pivot = col;
        for (size_t r = col + 1; r < d; ++r)
            if (std::fabs(v[r * d + col]) > std::fabs(v[pivot * d + col])) pivot = r;
        // Written as a negated comparison so that a NaN pivot is rejected too.
        if (!(std::fabs(v[pivot * d + col]) >= singularPivot)) return {};
        if (pivot != col)
            for (size_t k = 0; k < d; ++k) {
                std::swap(v[pivot * d + k], v[col * d + k]);
                std::swap(inv[pivot * d + k], inv[col * d + k]);
            }
        // Copied first, because the loop divides the pivot itself when k reaches col. The factor f
        // below is copied for the same reason.
        const double p = v[col * d + col];
        for (size_t k = 0; k < d; ++k) {
            v[col * d + k] /= p;
            inv[col * d + k] /= p;
        }
        for (size_t r = 0; r < d; ++r) {
            if (r == col) continue;
            const double f = v[r * d + col];
            if (f == 0) continue;
            for (size_t k = 0; k < d; ++k) {
                v[r * d + k] -= f * v[col * d + k];
                inv[r * d + k] -= f * inv[col * d + k];
            }
        }
    }
    return inv;
}

}  // namespace

void ActionStatistics::update(const FilterSample* const* samples, size_t m)
{
    valid = true;
    // Without samples the old mean stays, but count 0 makes lookup ignore it.
    count = m;
    if (m == 0) {
        inverse.clear();
        return;
    }
    const size_t D = dimension;
    std::fill(mean.begin(), mean.end(), 0.0);
    for (size_t s = 0; s < m; ++s) {
        assert(samples[s]->point.length >= D);
        for (size_t k = 0; k < D; ++k) mean[k] += samples[s]->point.data[k];
    }
    for (double& x : mean) x /= static_cast<double>(m);
    // Below two point values there is no covariance to keep.
    const double needed = (static_cast<double>(D) - 1) * (static_cast<double>(D) - 2) / 2;
    // With D = 4 the bound is 3, so three samples give no inverse and four do. The test for m == 1
    // also prevents a division by m - 1 = 0 below.
    if (D < 2 || needed >= static_cast<double>(m) || m == 1) {
        inverse.clear();
        return;
    }
    const size_t d = D - 1;
    std::vector<double> v(d * d, 0.0);
    for (size_t s = 0; s < m; ++s) {
        // Indices are shifted by one throughout, since point value 0 has no row in the matrix.
        const double* p = samples[s]->point.values();
        for (size_t a = 0; a < d; ++a)
            for (size_t b = 0; b < d; ++b) v[a * d + b] += (p[a + 1] - mean[a + 1]) * (p[b + 1] - mean[b + 1]);
    }
    for (double& x : v) x /= static_cast<double>(m - 1);
    inverse = invert(std::move(v), d);
}

double ActionStatistics::distance(const double* x) const
{
    const size_t D = dimension;
    if (D < 2) return 0;
    const size_t d = D - 1;
    if (!inverse.empty()) {
        double s = 0;
        for (size_t a = 0; a < d; ++a)
            for (size_t b = 0; b < d; ++b)
                s += (x[a + 1] - mean[a + 1]) * inverse[a * d + b] * (x[b + 1] - mean[b + 1]);
        // The limit is the square of the capped distance, so the cap is continuous: 100 gives 10,
        // and so does anything above.
        if (s > farLimit) return farDistance;
        // Rounding can make the quadratic form negative; then, or for NaN, the Euclidean distance
        // below is used.
        if (s >= 0) return std::sqrt(s);
    }
    // Differences of 3 and 4 give 25, so distance 5.
    double s = 0;
    for (size_t k = 1; k < D; ++k) s += (x[k] - mean[k]) * (x[k] - mean[k]);
    return s > farLimit ? farDistance : std::sqrt(s);
}

void CovarianceCloud::learn(const FilterSamples& samples)
{
    if (samples.empty()) return;
    sorted_.clear();
    for (const FilterSample& s : samples) sorted_.push_back(&s);
    // Sorting brings the samples of one action together. std::less orders unrelated pointers
    // reliably, and stability keeps each group's samples in their given order, and so the order of
    // the floating-point sums.
    std::stable_sort(sorted_.begin(), sorted_.end(), [](const FilterSample* a, const FilterSample* b) {
        return std::less<const Edge*>{}(a->action, b->action);
    });
    for (auto& [action, stats] : statistics) stats.count = 0, stats.valid = false;
    for (size_t i = 0; i < sorted_.size();) {
        size_t j = i;
        while (j < sorted_.size() && sorted_[j]->action == sorted_[i]->action) ++j;
        // The dimension is fixed by the first sample ever seen for an action; later points must be
        // at least that long.
        auto it = statistics.try_emplace(sorted_[i]->action, sorted_[i]->point.length).first;
        it->second.update(sorted_.data() + i, j - i);
        i = j;
    }
    for (auto& [action, stats] : statistics)
        if (!stats.valid) stats.inverse.clear();
    // The pointers refer to the caller's samples and must not outlive this call; the capacity
    // stays for the next one.
    sorted_.clear();
}

std::pair<double, double> CovarianceCloud::lookup(std::vector<ActionCandidate>& candidates, size_t,
                                                  const double* point) const
{
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (ActionCandidate& a : candidates) {
        auto it = statistics.find(a.edge);
        if (it != statistics.end()) {
            const ActionStatistics& s = it->second;
            // Distances end at 10, so a valid action scores at least exp(-10), about 0.000045,
            // well above 1e-100. A candidate without statistics keeps the value its caller set,
            // which still enters the range.
            a.value = (!s.valid || s.count == 0) ? 1e-100
                                                  : static_cast<double>(s.count) * std::exp(-s.distance(point));
        }
        lo = std::min(lo, a.value);
        hi = std::max(hi, a.value);
    }
    return {lo, hi};
}

}  // namespace learning
