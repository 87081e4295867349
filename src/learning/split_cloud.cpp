/*
 * Answers lookups for a point through a binary tree that starts as one leaf and grows by split. An
 * inner node owns its children, and lookup follows a single path down and leaves the scoring to
 * the naive cloud at the leaf. Children live on the heap, so moving a node keeps pointers to its
 * descendants valid, while copying creates new ones.
 */
#include "learning/split_cloud.h"

#include <ostream>

namespace learning {

SplitCloud::SplitCloud(const ActionIndex& index, const uint64_t* counts)
{
    // The added 1 keeps an action without samples on this side from counting zero: counts 0 and 4
    // become 1 and 5.
    this->counts.reserve(index.size());
    for (const auto& [action, number] : index)
        this->counts.emplace_back(action, static_cast<double>(counts[number] + 1));
}

SplitCloud::SplitCloud(const SplitCloud& other)
    : NaiveCloud(other),
      low(other.low ? std::make_unique<SplitCloud>(*other.low) : nullptr),
      high(other.high ? std::make_unique<SplitCloud>(*other.high) : nullptr),
      splitIndex(other.splitIndex),
      splitValue(other.splitValue)
{
}

SplitCloud& SplitCloud::operator=(const SplitCloud& other)
{
    // Copying first leaves this tree whole if an allocation fails, and also works when other is
    // one of its own descendants.
    if (this != &other) {
        SplitCloud copy(other);
        *this = std::move(copy);
    }
    return *this;
}

SplitCloud::~SplitCloud() = default;

std::pair<double, double> SplitCloud::lookup(std::vector<ActionCandidate>& candidates, size_t n,
                                             const double* point) const
{
    const SplitCloud* node = this;
    while (!node->isLeaf()) {
        // Tested before the coordinate is read, so the point is never indexed at or past n.
        if (node->splitIndex >= n) return {0.0, 0.0};
        // NaN fails the comparison and so goes high.
        const SplitCloud* next = node->splitValue > point[node->splitIndex] ? node->low.get() : node->high.get();
        if (next == nullptr) return {0.0, 0.0};
        node = next;
    }
    // The qualified call bypasses the virtual lookup, which would enter this function again for
    // the same leaf.
    return node->NaiveCloud::lookup(candidates, n, point);
}

std::pair<SplitCloud*, SplitCloud*> SplitCloud::split(uint64_t index, double threshold, const ActionIndex& actions,
                                                      const uint64_t* below, const uint64_t* above)
{
    splitIndex = index;
    splitValue = threshold;
    low = std::make_unique<SplitCloud>(actions, below);
    high = std::make_unique<SplitCloud>(actions, above);
    counts.clear();
    counts.shrink_to_fit();
    return {low.get(), high.get()};
}

void SplitCloud::printTree(std::ostream& out, unsigned indent, learner::ActionNumbers& numbers) const
{
    if (isLeaf()) {
        printCounts(out, indent, numbers);
        return;
    }
    const std::string inner(indent + 1, '\t');
    out << std::string(indent, '\t') << "{\"var\":" << splitIndex << ",\"bound\":" << splitValue << ",\n"
        << inner << "\"low\":\n";
    // One child missing happens only to a hand-built tree; print it empty.
    if (low) low->printTree(out, indent + 2, numbers);
    else SplitCloud().printTree(out, indent + 2, numbers);
    out << '\n' << inner << ",\"high\":\n";
    if (high) high->printTree(out, indent + 2, numbers);
    else SplitCloud().printTree(out, indent + 2, numbers);
    out << '\n' << std::string(indent, '\t') << '}';
}

}  // namespace learning
