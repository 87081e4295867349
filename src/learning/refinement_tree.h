#pragma once
// The learner of Q-learning over a point: per action a binary tree over the
// point's dimensions whose leaves hold value estimates. A leaf keeps, for
// every dimension, the values that fell on either side of one candidate bound
// (the coordinate of the first sample it saw); once both sides have enough
// samples and their means differ by more than "split-upper-t" standard errors
// (and by more than "indifference-scale" times the trainer's spread), the leaf
// splits at the dimension that differs most. Leaves are reached by halving
// the sorted action roots and walking the tree: no allocation on lookups.
//
// A NaN coordinate always takes the high side, so NaN points neither grow the
// tree nor split it on their own.

#include "driver/options/verification_options.h"
#include "learning/estimate.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <utility>
#include <vector>

namespace learner {

class RefinementTree {
public:
    /// The estimate of the action at the point (count: samples in the leaf,
    /// capped as updates cap them); no value when the action was never updated.
    qvar_t lookup(uint64_t action, const double* point, size_t dimension) const;
    /// The best finite mean over the actions (restricted to `labels`, ascending,
    /// when `labelCount` > 0) at the point; the worst infinity when none.
    double getBestQ(const double* point, bool minimize, const uint64_t* labels, size_t labelCount) const;
    /// Adds `target` for the action at the point; the leaf's count is first
    /// capped at qlearning-alpha (the learning rate).
    void update(uint64_t action, const double* point, size_t dimension, double target, double spread,
                const LearnerOptions& options);

    /// Writes the trees: n tabs and "{", per action a line "\"number\":" and its
    /// tree at n + 2 (a leaf: its mean, "\"inf\"" when not finite; an inner
    /// node: {"var":d,"bound":b,"low":..., "high":...}), then n tabs and "}".
    void print(std::ostream& out, uint32_t indentation, ActionNumbers& numbers) const;

    /// Number of nodes over all actions (leaves and inner nodes).
    size_t nodeCount() const { return nodes.size(); }

private:
    struct Side {
        qvar_t low, high;
        double bound = 0.0;
    };
    struct Node {
        qvar_t value;
        int32_t var = -1;  ///< -1 for a leaf
        double bound = 0.0;
        uint32_t low = 0, high = 0;
        std::vector<Side> sides;  ///< a leaf's split candidates, one per dimension
    };

    uint32_t leafOf(uint32_t root, const double* point, size_t dimension) const;
    const Node* rootOf(uint64_t action) const;
    void maybeSplit(uint32_t leaf, double spread, const LearnerOptions& options);
    void printNode(std::ostream& out, uint32_t node, uint32_t indentation) const;

    std::vector<std::pair<uint64_t, uint32_t>> roots;  ///< sorted by action
    std::vector<Node> nodes;
};

}  // namespace learner
