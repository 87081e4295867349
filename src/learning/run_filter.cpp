/*
 * Reduces the samples offered for a state key to those worth learning from, in two ways that share
 * the samples_ vector. The heap variant ranks samples as they arrive, so its finish only trims the
 * tail; the sweep variant merely appends and does all ranking in finish. Either way the offers of
 * a batch come first and finish follows, with the same direction of optimisation throughout.
 */
#include "learning/run_filter.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace learning {

namespace {

/// a before b in a total order of doubles where NaN comes after every number,
/// so sorting stays well defined with NaN points or values.
bool before(double a, double b)
{
    // Checked before b, so two NaNs are equivalent: neither comes before the other, as std::sort
    // requires.
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
}

/// Better value first, NaN last.
bool better(double a, double b, bool minimize) { return minimize ? before(a, b) : before(b, a); }

bool dominates(const FilterSample& l, const FilterSample& g)
{
    const size_t n = std::min(l.point.length, g.point.length);
    for (size_t k = 0; k < n; ++k)
        if (l.point.data[k] > g.point.data[k]) return false;  // NaN compares false: counts as <=
    return true;
}

}  // namespace

void HeapFilter::add(const ValueVector& point, const Edge* action, uint64_t capacity, bool minimize, double value)
{
    ++offered;
    if (capacity == 0) return;
    // With capacity 3 and 2, 5, 9 kept while minimising, an offer of 5 removes the 9 and gives 2,
    // 5, 5 with the new 5 first.
    if (samples_.size() >= capacity) {
        const double worst = samples_.back().value;
        if (minimize ? value > worst : value < worst) return;
        samples_.pop_back();
    }
    auto at = minimize ? std::lower_bound(samples_.begin(), samples_.end(), value,
                                          [](const FilterSample& s, double v) { return s.value < v; })
                       : std::lower_bound(samples_.begin(), samples_.end(), value,
                                          [](const FilterSample& s, double v) { return s.value > v; });
    samples_.insert(at, FilterSample{point, action, value});
}

void HeapFilter::finish(uint64_t, bool)
{
    // The division rounds down: five offers leave at most 2 samples, a single offer leaves none.
    const uint64_t keep = offered / 2;
    if (samples_.size() > keep) samples_.resize(keep);
}

void SweepFilter::add(const ValueVector& point, const Edge* action, uint64_t, bool, double value)
{
    samples_.push_back(FilterSample{point, action, value});
}

void SweepFilter::finish(uint64_t capacity, bool minimize)
{
    // For points of equal length without NaN this puts dominating samples before those they
    // dominate, so one forward pass is enough.
    std::sort(samples_.begin(), samples_.end(), [minimize](const FilterSample& a, const FilterSample& b) {
        if (a.point.length != b.point.length) return a.point.length > b.point.length;
        for (size_t k = 0; k < a.point.length; ++k) {
            const double x = a.point.data[k], y = b.point.data[k];
            if (before(x, y)) return true;
            if (before(y, x)) return false;
        }
        return better(a.value, b.value, minimize);
    });

    std::vector<size_t> front;
    for (size_t i = 0; i < samples_.size(); ++i) {
        FilterSample& g = samples_[i];
        double f = g.value;
        bool dominated = false;
        // Values in front stay as offered until the pass ends. Minimising, a 10 dominated by a 4
        // becomes 6, while a 3 dominated by that 4 becomes 0, because f starts at the sample's own
        // value.
        for (size_t j : front) {
            const FilterSample& l = samples_[j];
            if (!dominates(l, g)) continue;
            dominated = true;
            f = minimize ? std::min(f, l.value) : std::max(f, l.value);
        }
        if (dominated) g.value -= f;
        else front.push_back(i);
    }
    for (size_t j : front) samples_[j].value = 0;

    std::sort(samples_.begin(), samples_.end(),
              [minimize](const FilterSample& a, const FilterSample& b) { return better(a.value, b.value, minimize); });
    if (samples_.size() > capacity) samples_.resize(capacity);
}

}  // namespace learning
