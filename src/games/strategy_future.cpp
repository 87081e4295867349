#include "games/strategy_future.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace zuba {

namespace {

using dbm::cindex_t;

/// The largest finite constant bounding clock j from below or above in f.
int32_t largestConstant(const dbm::fed_t& f, cindex_t j, int32_t largest)
{
    for (const dbm::dbm_t& d : f) {
        const dbm::raw_bound_t lower = d(0, j), upper = d(j, 0);
        largest = std::max(largest, -dbm::dbm_bound_constant(lower));
        if (dbm::dbm_bound_is_finite(upper)) largest = std::max(largest, dbm::dbm_bound_constant(upper));
    }
    return largest;
}

}  // namespace

dbm::fed_t StrategyFuture::of(const dbm::fed_t& zone, const dbm::fed_t& wait, const dbm::fed_t& allowed,
                              const Ceilings& ceilings)
{
    StrategyFuture fresh;
    dbm::fed_t out = zone;
    fresh.restrict(out, wait, allowed, ceilings);
    return out;
}

dbm::fed_t StrategyFuture::pastOf(const dbm::fed_t& x, const dbm::fed_t& wait, const dbm::fed_t& allowed)
{
    dbm::fed_t result = x;
    dbm::fed_t unruled = x;
    unruled.down();
    if (allowed.isEmpty()) return unruled;
    unruled -= allowed;
    result |= unruled;
    dbm::fed_t target = x;
    target &= allowed;
    if (wait.isEmpty() || target.isEmpty()) return result;
    dbm::fed_t bad(x.getDimension());
    bad.setInit();
    bad -= wait;
    bad -= target;
    target.timedPredecessor(bad);
    target &= wait;
    result |= target;
    return result;
}

void StrategyFuture::restrict(dbm::fed_t& zone, const dbm::fed_t& wait, const dbm::fed_t& allowed,
                              const Ceilings& ceilings)
{
    assert(allowed.isEmpty() || allowed.getDimension() == zone.getDimension());
    if (allowed.isEmpty()) {
        zone.up();
        return;
    }
    result.setEmptyWithDimension(zone.getDimension());
    for (const dbm::dbm_t& z : zone) delayOne(z, wait, allowed, ceilings);
    // The pieces meet where waiting enters a move region: joined, the
    // concrete users read one window across them.
    if (result.size() > 1) {
        result.setMutable();
        dbm::ifed_t::mergeReduce(result.ifedPtr(), result.getDimension());
    }
    // The old zone's body becomes the next delay's result body.
    std::swap(zone, result);
}

void StrategyFuture::delayOne(const dbm::dbm_t& z, const dbm::fed_t& wait, const dbm::fed_t& allowed,
                              const Ceilings& ceilings)
{
    // A DBM that meets no region of the strategy is never left from inside
    // one: its whole future stays.
    part = z;
    part &= allowed;
    if (part.isEmpty()) {
        part = z;
        part.up();
        result |= part;
        return;
    }
    result |= z;
    // The launching part: the points of z that wait until they leave z.
    part = z;
    part &= wait;
    if (part.isEmpty()) return;
    rest = z;
    rest -= wait;
    if (!rest.isEmpty()) {
        rest.down();
        part -= rest;
        if (part.isEmpty()) return;
    }
    part.up();
    // The future beyond the first point outside W; none: it waits for ever.
    after = part;
    after -= wait;
    if (after.isEmpty()) {
        result |= part;
        return;
    }
    after.up();
    part -= after;
    result |= part;
    moves = after;
    moves &= allowed;
    moves -= wait;
    if (moves.isEmpty()) return;
    // Closed borders: the first points of the exit that lie in a move region.
    // after is closed under delay, so its lower border holds exactly the
    // points it has no point just before.
    cut = after.lowerBorder();
    entered = cut;
    entered &= moves;
    result |= entered;
    // Open borders: the move regions entered right after the exit, up to a
    // point outside them or to a closed border (where a move is taken).
    rest = after;
    rest -= moves;
    cut |= rest;
    cut.up();
    entered = moves;
    entered -= cut;
    if (entered.isEmpty()) return;
    cutAtIntegers(wait, allowed, z, ceilings);
    result |= entered;
}

void StrategyFuture::cutAtIntegers(const dbm::fed_t& wait, const dbm::fed_t& allowed, const dbm::dbm_t& z,
                                   const Ceilings& ceilings)
{
    const cindex_t dim = entered.getDimension();
    for (cindex_t j = 1; j < dim && !entered.isEmpty(); ++j) {
        // A point q of `entered` meets x_j at an integer after the exit only
        // at floor(q_j): the exit lies less than one unit before it.
        int32_t lo = dbm::dbm_INFINITY, hi = -1;
        for (const dbm::dbm_t& d : entered) {
            lo = std::min(lo, -dbm::dbm_bound_constant(d(0, j)));
            const dbm::raw_bound_t upper = d(j, 0);
            if (!dbm::dbm_bound_is_finite(upper)) {
                hi = dbm::dbm_INFINITY;
            } else {
                const int32_t c = dbm::dbm_bound_constant(upper);
                hi = std::max(hi, dbm::dbm_bound_is_strict(upper) ? c - 1 : c);
            }
        }
        int32_t ceiling = j < ceilings.size() ? ceilings[j] : -1;
        if (ceiling < 0) {
            dbm::fed_t zf(z);
            ceiling = largestConstant(zf, j, largestConstant(allowed, j, largestConstant(wait, j, 0)));
        }
        hi = std::min(hi, ceiling);
        for (int32_t k = std::max(lo, 0); k <= hi && !entered.isEmpty(); ++k) {
            cut = after;
            if (!cut.constrain(j, 0, dbm::dbm_bound_le(k)) || !cut.constrain(0, j, dbm::dbm_bound_le(-k))) continue;
            cut.up();
            entered -= cut;
        }
    }
}

}  // namespace zuba
