/*
 * Links strategy moves and concrete clock values to the edge lists and zones that the delay-window
 * templates test.
 */
#include "games/move_delays.h"

#include <cmath>

#include "runtime/edge.h"
#include "zones/small_buffer.h"

namespace zuba {

bool moveListsEdge(uint64_t key, const Edge* edge)
{
    // Key 0 has no edge array to walk, so it must be answered before moveTransition.
    if (key == 0) return edge == nullptr;
    for (Edge* const* e = moveTransition(key).begin(); *e != nullptr; ++e) {
        if (*e == edge) return true;
    }
    return false;
}

dbm::fed_t pointZone(const double* valuation, dbm::cindex_t n)
{
    if (n == 0) return dbm::fed_t(dbm::cindex_t{0});
    base::SmallBuffer<dbm::raw_bound_t, 256> matrix(size_t{n} * n);
    for (dbm::cindex_t i = 0; i < n; ++i) {
        for (dbm::cindex_t j = 0; j < n; ++j) {
            const double delta = valuation[i] - valuation[j];
            const double ceiling = std::ceil(delta);
            const auto c = static_cast<int32_t>(ceiling);
            // The low bit marks a non-strict bound: 2.0 gives 5 (<= 2), 2.3 gives 6 (< 3) and -2.3
            // gives -4 (< -2), so a clock at 2.3 spans the open interval (2, 3).
            matrix[size_t{i} * n + j] = c * 2 + (ceiling == delta ? 1 : 0);
        }
    }
    dbm::fed_t result(n);
    // If closing finds the bounds contradictory, the result stays empty.
    if (dbm::dbm_close(matrix.data(), n)) result.assignMatrix(matrix.data());
    return result;
}

}  // namespace zuba
