#pragma once
// What a sup, inf or bounds query learns of one of its expressions: the query
// analysis makes one record per expression, the search's bound stages fill
// them in and the model checker writes the answer from them.

#include <cstdint>
#include <utility>
#include <vector>

/// The value set of one sup, inf or bounds expression: sorted disjoint closed
/// intervals (raw bounds for clocks), and whether a reached state touched it.
struct BoundResult {
    std::vector<std::pair<int32_t, int32_t>> intervals;
    bool known = false;
};
