#include "games/strategy_future.h"

#include <cassert>
#include <utility>

namespace zuba {

dbm::fed_t StrategyFuture::of(const dbm::fed_t& zone, const dbm::fed_t& allowed)
{
    dbm::fed_t result(zone.getDimension());
    for (const dbm::dbm_t& z : zone) {
        dbm::fed_t reached = allowed;
        reached &= z;
        reached.up();
        reached -= allowed;
        reached -= z;
        reached.up();
        dbm::fed_t future(z);
        future.up();
        future -= reached;
        result |= future;
    }
    return result;
}

void StrategyFuture::restrict(dbm::fed_t& zone, const dbm::fed_t& allowed)
{
    assert(allowed.isEmpty() || allowed.getDimension() == zone.getDimension());
    if (allowed.isEmpty()) {
        zone.up();
        return;
    }
    result.setEmptyWithDimension(zone.getDimension());
    for (const dbm::dbm_t& z : zone) {
        future = z;
        future.up();
        // U & z, built from z so that the scratch keeps its own body.
        cut = z;
        cut &= allowed;
        // A DBM that meets U nowhere is never left from inside U: its whole
        // future stays, as in the plain form.
        if (!cut.isEmpty()) {
            cut.up();
            cut -= allowed;
            cut -= z;
            if (!cut.isEmpty()) {
                cut.up();
                future -= cut;
            }
        }
        result |= future;
    }
    // The old zone's body becomes the next delay's result body.
    std::swap(zone, result);
}

}  // namespace zuba
