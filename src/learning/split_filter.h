#pragma once
// SplitFilter<F>: the run filter of the splitting method, a binary tree of
// heap or sweep filters (F) that mirrors the split tree of the state's
// SplitCloud. Samples are routed to a leaf as the cloud's lookup descends;
// after each batch, splitAndLearn decides which leaves to split (those whose
// samples disagree most with their learner's best action, within a budget)
// and lets the learner of every other leaf learn from it. Trees persist
// across batches until the trainer forgets.
//
// Each node points at the learner node it mirrors (`split`, not owned). The
// pointers are refreshed by route and collectLeaves before they are read, so
// the tree may outlive the learners it was built against: where the learner
// tree is shallower, routing stops at the last node that has a learner and
// keeps the sample there, and collecting skips what lies below. A point
// shorter than a node's split index routes as if that value were NaN (high).
// Ties between split coordinates are broken with the trainer's generator, so
// that one seed learns one tree.

#include "learning/run_filter.h"
#include "learning/split_cloud.h"
#include "zones/random_generator.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace learning {

template <class F>
class SplitFilter final : public F {
public:
    /// Finishes every leaf below (this node, when it is a leaf) with F's finish.
    void finish(uint64_t capacity, bool minimize) override;
    /// Samples enter through route only.
    void add(const ValueVector&, const Edge*, uint64_t, bool, double) override {}

    /// Sends the sample down from this node along the learner node `learner`
    /// (the state's root cloud) and offers it to the node where it stops.
    void route(SplitCloud* learner, const ValueVector& point, const Edge* action, uint64_t capacity, bool minimize,
               double value);

    bool isLeaf() const { return !left && !right; }

    std::unique_ptr<SplitFilter> left;   ///< mirrors the learner's low child
    std::unique_ptr<SplitFilter> right;  ///< mirrors the learner's high child
    SplitCloud* split = nullptr;
};

/// A leaf collected for splitting, with the number of its samples that do not
/// take the best action of its learner.
template <class F>
using CollectedLeaf = std::pair<uint64_t, SplitFilter<F>*>;

/// Mirrors `learner` down the tree of `node`; collects every leaf that has a
/// learner, except one whose samples all have one and the same coordinate
/// value everywhere: that leaf is finished (F's finish with `capacity` and
/// `minimize`) and its learner learns from what the filter kept, at once.
template <class F>
void collectLeaves(SplitFilter<F>& node, SplitCloud* learner, std::vector<CollectedLeaf<F>>& out,
                   uint64_t capacity, bool minimize);

/// Finishes the leaf; with more than 20 samples kept, splits it at the middle
/// of the coordinate (spanning at least 0.5) whose values best separate the
/// actions (a uniform draw from `random` among equally good ones), and returns
/// true. Otherwise its learner learns from it.
/// Pre: the leaf's `split` is set.
template <class F>
bool splitLeaf(SplitFilter<F>& leaf, uint64_t capacity, bool minimize, RandomGenerator& random);

/// The learn step of a splitting trainer: makes sure every state key has a
/// learner (`learnerOf` gives it, making it when new), collects the leaves of
/// all state keys, splits the most disagreeing ones within the budget (L / 2
/// of L leaves, 2 for 3 to 5, L for 1 or 2) and lets every other collected
/// leaf's learner learn. Ties between split coordinates draw from `random`.
template <class F>
void splitAndLearn(FilterMap<SplitFilter<F>>& filters, uint64_t capacity, bool minimize,
                   const std::function<SplitCloud&(const ValueVector&)>& learnerOf, RandomGenerator& random);

}  // namespace learning
