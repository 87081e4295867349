#include "driver/cycle_fixpoint.h"

#include "driver/liveness_filters.h"
#include "runtime/symbolic_contexts.h"

namespace liveness {

void stepBack(SymbolicState* into, const CycleNode& n, dbm::fed_t& zone, std::vector<uint32_t>& scratch)
{
    past(*n.state, zone, scratch);
    ::stepBack(into, n.transition, zone, *n.condition);
}

bool cycleRepeats(std::vector<CycleNode>& nodes, const RoundCheck& round, std::vector<uint32_t>& scratch)
{
    size_t last = nodes.size() - 1;
    size_t current = 0;
    dbm::fed_t x;
    for (;;) {
        // A round may trim a zone by little: each back step counts as work and
        // may be interrupted.
        if (!round()) return false;
        x = nodes[last].zone;
        stepBack(nodes[current].state, nodes[last], x, scratch);
        CycleNode& c = nodes[current];
        // Every zone is inside the back image of the one before it: each
        // valuation can go once round and come back into the current sets.
        if (c.zone.isSubsetOf(x)) return true;
        c.zone &= x;
        if (c.zone.isEmpty()) return false;
        last = current;
        current = current + 1 == nodes.size() ? 0 : current + 1;
    }
}

}  // namespace liveness
