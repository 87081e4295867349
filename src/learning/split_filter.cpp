/*
 * Grows split clouds where the samples disagree with the current counts, and teaches the remaining
 * leaves from filtered samples. The filter tree runs parallel to the cloud tree, with split in a
 * filter node pointing at its partner. route stores the samples of a batch; splitAndLearn then
 * gathers the leaves, orders them by disagreement and splits or teaches them. Learners must stay
 * in place from collection to the last leaf, since raw pointers link the two trees.
 */
#include "learning/split_filter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace learning {

namespace {

constexpr size_t leastToSplit = 21;     // a leaf keeps more than 20 samples before splitting
constexpr double narrowestSplit = 0.5;  // coordinates spanning less are never split

/// The point value at `index`, NaN past the end of the point.
double coordinate(const ValueVector& point, uint64_t index)
{
    return index < point.length ? point.data[index] : std::numeric_limits<double>::quiet_NaN();
}

template <class F>
void finishAndLearn(SplitFilter<F>& leaf, uint64_t capacity, bool minimize)
{
    // Filtering comes first, so the counts come from the kept samples only; without a learner the
    // leaf is just filtered.
    leaf.finish(capacity, minimize);
    if (leaf.split != nullptr) leaf.split->NaiveCloud::learn(leaf.samples());
}

uint64_t splitBudget(size_t leaves)
{
    // Budgets for 1, 2, 5, 6 and 11 leaves are 1, 2, 2, 3 and 5.
    if (leaves > 5) return leaves / 2;
    if (leaves >= 3) return 2;
    return leaves;
}

}  // namespace

template <class F>
void SplitFilter<F>::finish(uint64_t capacity, bool minimize)
{
    if (isLeaf()) {
        F::finish(capacity, minimize);
        return;
    }
    if (left) left->finish(capacity, minimize);
    if (right) right->finish(capacity, minimize);
}

template <class F>
void SplitFilter<F>::route(SplitCloud* learner, const ValueVector& point, const Edge* action, uint64_t capacity,
                           bool minimize, double value)
{
    SplitFilter* node = this;
    for (;;) {
        // The partner is set again on each pass, because learners may have moved since the last
        // one.
        node->split = learner;
        if (node->isLeaf() || learner == nullptr) break;
        const bool low = learner->splitValue > coordinate(point, learner->splitIndex);  // NaN goes high
        SplitFilter* next = low ? node->left.get() : node->right.get();
        if (next == nullptr) break;
        node = next;
        learner = low ? learner->low.get() : learner->high.get();
    }
    // A filter leaf takes the sample even if its learner is already split further.
    node->F::add(point, action, capacity, minimize, value);
}

template <class F>
void collectLeaves(SplitFilter<F>& node, SplitCloud* learner, std::vector<CollectedLeaf<F>>& out,
                   uint64_t capacity, bool minimize)
{
    node.split = learner;
    if (learner == nullptr) return;
    if (!node.isLeaf()) {
        if (node.left) collectLeaves(*node.left, learner->low.get(), out, capacity, minimize);
        if (node.right) collectLeaves(*node.right, learner->high.get(), out, capacity, minimize);
        return;
    }
    const FilterSamples& samples = node.samples();
    bool hasBest = false;
    const Edge* best = nullptr;
    double most = -std::numeric_limits<double>::infinity();
    // The strict comparison keeps the first of equally counted actions, and hasBest tells a null
    // action from an empty count list. With counts 5 for A and 3 for B, samples A, A, B give a
    // disagreement of 1; with no counts every sample disagrees.
    for (const auto& [action, count] : learner->counts)
        if (!hasBest || count > most) hasBest = true, best = action, most = count;
    uint64_t disagreement = 0;
    double least = std::numeric_limits<double>::infinity(), greatest = -least;
    for (const FilterSample& s : samples) {
        if (!hasBest || s.action != best) ++disagreement;
        for (size_t k = 0; k < s.point.length; ++k) {
            least = std::min(least, s.point.data[k]);
            greatest = std::max(greatest, s.point.data[k]);
        }
    }
    if (!samples.empty() && least == greatest) {
        // Nothing to split on, but the learner still learns only from the
        // samples the filter keeps: unfiltered, the counts would follow how
        // often each action was tried, not how well it did.
        finishAndLearn(node, capacity, minimize);
        return;
    }
    out.emplace_back(disagreement, &node);
}

// Returns true only when a split was made; otherwise the leaf's cloud has learned from the kept
// samples. leaf.split must not be null, which holds for collected leaves.
template <class F>
bool splitLeaf(SplitFilter<F>& leaf, uint64_t capacity, bool minimize, RandomGenerator& random)
{
    leaf.finish(capacity, minimize);
    const FilterSamples& samples = leaf.samples();
    if (samples.size() < leastToSplit) {
        leaf.split->NaiveCloud::learn(samples);
        return false;
    }
    const size_t m = samples.front().point.length;
    ActionIndex numbering;
    std::vector<int> number(samples.size());
    // Numbers follow first appearance, 0, 1, 2 and so on, while the map is walked in address
    // order; the count arrays are therefore indexed by number, not by map position.
    for (size_t s = 0; s < samples.size(); ++s)
        number[s] = numbering.try_emplace(samples[s].action, static_cast<int>(numbering.size())).first->second;
    const size_t A = numbering.size();

    std::vector<double> mid(m);
    std::vector<bool> wide(m);
    for (size_t i = 0; i < m; ++i) {
        // If every value is NaN, hi - lo is negative infinity and the dimension is not wide.
        // Values from 2 to 5 give the bound 3.5.
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (const FilterSample& s : samples) {
            const double x = coordinate(s.point, i);
            if (std::isnan(x)) continue;
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
        wide[i] = hi - lo >= narrowestSplit;
        mid[i] = (hi - lo) * 0.5 + lo;
    }
    // Row i holds the A action counts of dimension i: with A = 3, action 1 of dimension 2 is at
    // index 7.
    std::vector<uint64_t> above(m * A, 0), below(m * A, 0);
    for (size_t s = 0; s < samples.size(); ++s)
        for (size_t i = 0; i < m; ++i)
            ++(coordinate(samples[s].point, i) > mid[i] ? above : below)[i * A + static_cast<size_t>(number[s])];

    size_t best = m;
    uint64_t w = 0, ties = 0;
    for (size_t i = 0; i < m; ++i) {
        if (!wide[i]) continue;
        // d measures how unevenly the actions fall on the two sides: counts (10, 1) above and (2,
        // 8) below give 64 + 49 = 113, an even division gives 0.
        uint64_t d = 0;
        for (size_t a = 0; a < A; ++a) {
            const auto diff = static_cast<int64_t>(above[i * A + a]) - static_cast<int64_t>(below[i * A + a]);
            d += static_cast<uint64_t>(diff * diff);
        }
        // w and ties start at 0, so the first wide dimension is taken even with score 0, and best
        // stays m only when none is wide.
        if (d > w) {
            best = i, w = d, ties = 1;
        } else if (d == w) {
            // The t-th tie replaces the choice with chance 1/t: uniform over all ties.
            ++ties;
            if (random.uniformIndex(static_cast<uint32_t>(ties - 1)) == 0) best = i;
        }
    }
    if (best == m) {
        leaf.split->NaiveCloud::learn(samples);
        return false;
    }

    const auto [low, high] =
        leaf.split->split(best, mid[best], numbering, below.data() + best * A, above.data() + best * A);
    leaf.left = std::make_unique<SplitFilter<F>>();
    leaf.right = std::make_unique<SplitFilter<F>>();
    // The children's starting counts already sum up these samples, so they are dropped without
    // another learning step.
    leaf.samples().clear();
    leaf.samples().shrink_to_fit();
    leaf.left->split = low;
    leaf.right->split = high;
    return true;
}

template <class F>
void splitAndLearn(FilterMap<SplitFilter<F>>& filters, uint64_t capacity, bool minimize,
                   const std::function<SplitCloud&(const ValueVector&)>& learnerOf, RandomGenerator& random)
{
    // Make every learner first: making one may move the others.
    for (auto& [key, filter] : filters) learnerOf(key);
    std::vector<CollectedLeaf<F>> leaves;
    for (auto& [key, filter] : filters) collectLeaves(filter, &learnerOf(key), leaves, capacity, minimize);
    std::stable_sort(leaves.begin(), leaves.end(),
                     [](const CollectedLeaf<F>& a, const CollectedLeaf<F>& b) { return a.first > b.first; });
    uint64_t budget = splitBudget(leaves.size());
    for (const auto& [disagreement, leaf] : leaves) {
        if (budget == 0) {
            finishAndLearn(*leaf, capacity, minimize);
            continue;
        }
        // Only a real split uses up budget; a leaf that could not be split has already learned
        // inside splitLeaf.
        if (splitLeaf(*leaf, capacity, minimize, random)) --budget;
    }
}

// The template bodies live in this source file, so a further base filter needs its own
// instantiations here.
template class SplitFilter<HeapFilter>;
template class SplitFilter<SweepFilter>;
template void collectLeaves(SplitFilter<HeapFilter>&, SplitCloud*, std::vector<CollectedLeaf<HeapFilter>>&, uint64_t,
                            bool);
template void collectLeaves(SplitFilter<SweepFilter>&, SplitCloud*, std::vector<CollectedLeaf<SweepFilter>>&,
                            uint64_t, bool);
template bool splitLeaf(SplitFilter<HeapFilter>&, uint64_t, bool, RandomGenerator&);
template bool splitLeaf(SplitFilter<SweepFilter>&, uint64_t, bool, RandomGenerator&);
template void splitAndLearn(FilterMap<SplitFilter<HeapFilter>>&, uint64_t, bool,
                            const std::function<SplitCloud&(const ValueVector&)>&, RandomGenerator&);
template void splitAndLearn(FilterMap<SplitFilter<SweepFilter>>&, uint64_t, bool,
                            const std::function<SplitCloud&(const ValueVector&)>&, RandomGenerator&);

}  // namespace learning
