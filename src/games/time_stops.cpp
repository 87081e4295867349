/*
 * Collects the single-clock upper bounds of a state's invariant and cuts a federation down to the
 * part where at least one of them is reached.
 */
#include "games/time_stops.h"

#include <algorithm>

#include "runtime/symbolic_contexts.h"
#include "runtime/symbolic_state.h"
#include "zones/bound.h"

namespace zuba {

void recordTimeStops(SymbolicState& state, std::vector<dbm::clock_constraint_t>& out)
{
    // Entries the caller already had lie before this index and escape the filter below.
    const size_t from = out.size();
    recordInvariants(&state, out);
    out.erase(std::remove_if(out.begin() + static_cast<std::ptrdiff_t>(from), out.end(),
                             [](const dbm::clock_constraint_t& c) { return c.i == 0 || c.j != 0; }),
              out.end());
}

dbm::fed_t atTimeStop(const dbm::fed_t& p, const std::vector<dbm::clock_constraint_t>& stops)
{
    dbm::fed_t out(p.getDimension());
    if (p.isEmpty()) return out;
    for (const dbm::clock_constraint_t& c : stops) {
        dbm::fed_t piece = p;
        // Swapping the indices turns x <= 5 into x >= 5.
        if (piece.constrain(c.j, c.i, dbm::dbm_bound_border(c.bound))) out.mergeFrom(piece);
    }
    return out;
}

}  // namespace zuba
