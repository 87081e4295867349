#pragma once
// Run filters: what the filter trainers keep of the good runs for one state
// key, and what the state's sample cloud then learns from.
//
//   HeapFilter   keeps the best `capacity` samples by value, sorted best first
//                (one comparison per offer once full); finishing keeps the
//                best min(capacity, offered / 2).
//   SweepFilter  keeps everything until finishing, which rewrites each
//                sample's value as its regret against the better-placed
//                samples that dominate its point (0 for undominated ones),
//                sorts by that, best first, and cuts at the capacity.
//
// Minimising means smaller values are better. Capacity is the option
// "runs-pr-state"; a heap filter given capacity 0 keeps nothing.

#include "learning/filter_sample.h"

#include <cstdint>
#include <unordered_map>

namespace learning {

class FilterBase {
public:
    virtual ~FilterBase() = default;
    /// Selects the samples a cloud learns from (see above).
    virtual void finish(uint64_t capacity, bool minimize) = 0;
    /// Offers one sample.
    virtual void add(const ValueVector& point, const Edge* action, uint64_t capacity, bool minimize,
                     double value) = 0;
    FilterSamples& samples() { return samples_; }
    const FilterSamples& samples() const { return samples_; }

protected:
    FilterSamples samples_;
};

class HeapFilter : public FilterBase {
public:
    /// Counts the offer; when full, a sample worse than the worst kept one is
    /// dropped, otherwise the worst kept one makes room. The sample goes
    /// before the kept samples of equal value.
    void add(const ValueVector& point, const Edge* action, uint64_t capacity, bool minimize, double value) override;
    /// Cuts to the first offered / 2 samples; capacity and minimise are not read.
    void finish(uint64_t capacity, bool minimize) override;

    uint64_t offered = 0;
};

class SweepFilter : public FilterBase {
public:
    /// Appends the sample.
    void add(const ValueVector& point, const Edge* action, uint64_t capacity, bool minimize, double value) override;
    /// Sorts (more coordinates first, then points ascending, then the better
    /// value first), sweeps, sorts by value and cuts at the capacity. A sample
    /// l dominates g when l.point[k] <= g.point[k] (NaN counts as <=) over
    /// their common coordinates; a dominated sample's value becomes its value
    /// minus the best value among those dominating it.
    void finish(uint64_t capacity, bool minimize) override;
};

/// The run filters of a trainer, one per state key.
template <class F>
using FilterMap = std::unordered_map<ValueVector, F, ValueVectorHash, ValueVectorEqual>;

}  // namespace learning
