#pragma once
// NaiveCloud: the sample cloud that counts how often each action occurs among
// the samples a run filter kept for one state key. A candidate action is worth
// its count. Counts age: every learn first halves them (never below 1), so an
// action that stops occurring fades towards 1, and a new one starts at 1.

#include "learning/action_candidate.h"
#include "learning/estimate.h"
#include "learning/filter_sample.h"

#include <cstddef>
#include <iosfwd>
#include <utility>
#include <vector>

class Edge;

namespace learning {

class NaiveCloud {
public:
    using Count = std::pair<const Edge*, double>;

    NaiveCloud() = default;
    NaiveCloud(const NaiveCloud&) = default;
    NaiveCloud& operator=(const NaiveCloud&) = default;
    NaiveCloud(NaiveCloud&&) = default;
    NaiveCloud& operator=(NaiveCloud&&) = default;
    virtual ~NaiveCloud() = default;

    /// Ages every count (max(1, c / 2)), then adds 1 per sample to its
    /// action's count, a new action starting at 1.
    virtual void learn(const FilterSamples& samples);

    /// Sets the value of every candidate whose action has a count to that
    /// count; others keep theirs. Returns the (smallest, largest) value set,
    /// (+inf, -inf) when none. The point is not read.
    virtual std::pair<double, double> lookup(std::vector<ActionCandidate>& candidates, size_t n,
                                             const double* point) const;

    /// The count object: `indent` tabs, "{", one "\n<tabs>\"number\":count" per
    /// pair (comma-separated), "\n", `indent` tabs, "}".
    void printCounts(std::ostream& out, unsigned indent, learner::ActionNumbers& numbers) const;

    /// (action, count) pairs sorted by the action's address; counts >= 1.
    std::vector<Count> counts;
};

}  // namespace learning
