#pragma once
// The learner of Q-learning without point variables: one value estimate per
// action, kept in a vector sorted by action identity, so that update and
// lookup are searches by halving and the best value walks the entries and the
// labels together once.

#include "driver/options/verification_options.h"
#include "learning/estimate.h"

#include <cstdint>
#include <iosfwd>
#include <vector>

namespace learner {

class SimpleRegressor {
public:
    struct Entry {
        uint64_t action = 0;
        qvar_t estimate;      ///< zero in a new entry
        uint64_t updates = 0;  ///< values added to the entry
    };

    /// The best finite mean (smallest when minimising) over the entries whose
    /// action is among `labels` (ascending; empty: every entry); the worst
    /// infinity when no entry counts.
    double getBestQ(bool minimize, const std::vector<uint64_t>& labels) const;
    /// Adds `value` to the action's entry (made when absent), the count set
    /// beforehand to min(updates, qlearning-alpha).
    void update(uint64_t action, double value, const LearnerOptions& options);
    /// The action's estimate with its number of updates as count; no value
    /// (NaN mean) when the action has no entry or its mean is NaN.
    qvar_t lookup(uint64_t action) const;

    const std::vector<Entry>& entries() const { return list; }

    /// "{", one line per entry: four tabs, "\"n\" : " and the mean ("\"inf\""
    /// when not finite), then a line with four tabs and "}". Sets the stream's
    /// precision to 16 digits first and leaves it so.
    void print(std::ostream& out, ActionNumbers& numbers) const;

private:
    std::vector<Entry>::const_iterator find(uint64_t action) const;
    std::vector<Entry> list;
};

}  // namespace learner
