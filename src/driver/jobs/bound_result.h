#pragma once
// What a sup, inf or bounds query learns of one of its expressions: the query
// analysis makes one record per expression, the search's bound stages fill
// them in and the model checker writes the answer from them.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

/// The value set of one sup, inf or bounds expression: sorted disjoint closed
/// intervals (raw bounds for clocks), and whether a reached state touched it.
/// A clock read up to a threshold (see driver/model_checker_bounds.cpp) is
/// exact at or below that constant only: above it the search learns whether
/// values lie there, not which.
struct BoundResult {
    std::vector<std::pair<int32_t, int32_t>> intervals;
    bool known = false;
    /// The clock's threshold, a plain constant; noThreshold: read exactly.
    int32_t threshold = noThreshold;
    /// A state showed values above the threshold that no argument settled.
    bool above = false;
    /// The values were shown to grow without limit (time runs free, or a
    /// loop takes them past every bound): above the threshold they are
    /// taken as reached, up to infinity.
    bool unbounded = false;
    /// The trace records of the first such states (a supremum's or bounds'),
    /// whose ways may show the values grow without limit.
    std::vector<int32_t> witnesses;

    static constexpr int32_t noThreshold = -1;
    static constexpr size_t keptWitnesses = 4;
};
