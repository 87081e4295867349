#pragma once
// zuba::StrategyFuture: letting time pass in a zone under a game strategy.
//
// A strategy names, for a discrete state, the region W where it waits and the
// regions where it takes a move. Time passes only where it waits: a move is
// taken as soon as its region is entered (the opponent may still move first).
// With M the move regions outside W, the delayed zone of a zone Z is the union
// over the DBMs z of Z of:
//   - z itself: every point of it may act at once;
//   - from the points of z whose way out of z runs through W only, their
//     future as long as it stays in W;
//   - where that future leaves W into M: the point where M is entered (a
//     closed border), or, where M begins right after the last point of W (an
//     open border, which has no first point), the part of M passed before
//     some clock reaches its next integer value (up to its ceiling): the
//     first clock region entered, where the move is taken.
// A zone that meets neither W nor a move region keeps its whole future. An
// empty strategy (no decided moves) cuts nothing.
//
// Why the open border is soundly a whole clock region: the strategy's regions
// are unions of zones with integer bounds, so every clock region lies in or out
// of each of them, and so do the parts in which the solver won them (the rank a
// winning strategy descends along). A region entered right after the wait
// region was won no later than the last waiting point, so the controller
// taking the move anywhere in it still descends; time passing on into the next
// region might not. Beyond its ceiling (the largest constant the game's zones
// were extrapolated with) a clock crosses no region border.
//
// Both strategy stores delay through this one computation, so they give the
// same delayed zones; the concrete simulator reads its waiting windows off it
// too. The object keeps its scratch federations between delays, reusing their
// bodies where nothing else shares them (DBMs and list nodes come from the
// zone library's pools). Not thread-safe.

#include <cstdint>
#include <vector>

#include "zones/federation.h"

namespace zuba {

class StrategyFuture {
public:
    /// Per clock (index 0 unused) the largest constant compared with it; an
    /// absent or negative entry stands for the largest constant of that clock
    /// in the regions and the zone.
    using Ceilings = std::vector<int32_t>;

    /// The delayed zone, computed with a scratch of its own: the reference the
    /// reused object is tested against, and the concrete users' form.
    static dbm::fed_t of(const dbm::fed_t& zone, const dbm::fed_t& wait, const dbm::fed_t& allowed,
                         const Ceilings& ceilings = {});

    /// The points from which time passing as the strategy lets it reaches x:
    /// x itself; the points where it waits from which waiting, through its
    /// waiting region or x, reaches a point of x in its regions (a move region
    /// entered on the way is entered at a point of x: a closed border is one,
    /// and an open one leads into a clock region, which x, a zone with integer
    /// bounds, holds whole or not at all); and, outside its regions, where it
    /// says nothing, the whole past of x.
    static dbm::fed_t pastOf(const dbm::fed_t& x, const dbm::fed_t& wait, const dbm::fed_t& allowed);

    /// In place: zone becomes of(zone, wait, allowed, ceilings). `allowed` is
    /// the union of all the strategy's regions, `wait` the part where it waits
    /// (wait ⊆ allowed). Pre: same dimensions.
    void restrict(dbm::fed_t& zone, const dbm::fed_t& wait, const dbm::fed_t& allowed, const Ceilings& ceilings = {});

private:
    /// Adds the delayed points of one DBM to `result`.
    void delayOne(const dbm::dbm_t& z, const dbm::fed_t& wait, const dbm::fed_t& allowed, const Ceilings& ceilings);
    /// Removes from `entered` every point that some clock reaches an integer
    /// value on the way to, after the exit (the part of `after` from there).
    void cutAtIntegers(const dbm::fed_t& wait, const dbm::fed_t& allowed, const dbm::dbm_t& z,
                       const Ceilings& ceilings);

    dbm::fed_t result;
    dbm::fed_t part;     // z, then its launching part and its future
    dbm::fed_t rest;     // z outside W, then its past
    dbm::fed_t after;    // the future beyond the first exit from W
    dbm::fed_t moves;    // the move regions reached after the exit
    dbm::fed_t entered;  // the part of them entered through an open border
    dbm::fed_t cut;
};

}  // namespace zuba
