#pragma once
// SplitCloud: a tree of naive clouds over the point values. An inner node tests
// one point value against a threshold (below: low child; equal, above or NaN:
// high child) and holds no counts; a leaf counts like a NaiveCloud. The split
// filter (split_filter.h) decides where to split and which leaves learn; the
// tree only grows. Copies copy the whole subtree.

#include "learning/naive_cloud.h"

#include <cstdint>
#include <map>
#include <memory>

namespace learning {

/// Numbers of the distinct actions of a leaf's samples, visited in address order.
using ActionIndex = std::map<const Edge*, int>;

class SplitCloud final : public NaiveCloud {
public:
    SplitCloud() = default;
    /// A leaf with one pair per action of `index`, counting counts[number] + 1.
    SplitCloud(const ActionIndex& index, const uint64_t* counts);
    SplitCloud(const SplitCloud& other);
    SplitCloud& operator=(const SplitCloud& other);
    SplitCloud(SplitCloud&&) = default;
    SplitCloud& operator=(SplitCloud&&) = default;
    ~SplitCloud() override;

    bool isLeaf() const { return !low && !high; }

    /// Descends by the point to a leaf and answers its naive lookup. A node
    /// testing a value at or past `n` ends the lookup with (0, 0) and no
    /// candidate changed.
    std::pair<double, double> lookup(std::vector<ActionCandidate>& candidates, size_t n,
                                     const double* point) const override;

    /// Makes this node test value `index` against `threshold`, with new leaves
    /// counting `below` and `above` (per action number, see the constructor);
    /// earlier children and the node's own counts go. Returns (low, high).
    std::pair<SplitCloud*, SplitCloud*> split(uint64_t index, double threshold, const ActionIndex& actions,
                                              const uint64_t* below, const uint64_t* above);

    /// A leaf as its count object; an inner node as
    /// {"var":i,"bound":v,\n "low":\n <low> \n ,"high":\n <high> \n} with the
    /// children two tabs deeper.
    void printTree(std::ostream& out, unsigned indent, learner::ActionNumbers& numbers) const;

    std::unique_ptr<SplitCloud> low;
    std::unique_ptr<SplitCloud> high;
    uint64_t splitIndex = 0;
    double splitValue = 0.0;
};

}  // namespace learning
