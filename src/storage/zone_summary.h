#pragma once
// A two-word summary of a closed zone's clock bounds: a cheap necessary
// condition for inclusion, tested before any matrix comparison.
//
// For the first eight clocks (1 to 8) each word holds one 8-bit lane with a
// 7-bit code: `upper` codes the raw bound of x_i - x_0 (the clock's upper
// bound), `lower` codes 1 minus the raw bound of x_0 - x_i (which grows with
// the clock's lower bound). Both codes are monotone (never smaller for a
// larger value) and saturate at 127, so that
//   Z within S  implies  Z's upper bounds <= S's and Z's lower bounds >= S's
//               implies  every lane of Z.upper <= S.upper's lane and every
//                        lane of S.lower <= Z.lower's lane.
// `order` has one bit per ordered pair (i, j) of the first eight clocks, i != j,
// set when the zone holds x_i <= x_j throughout; Z within S implies that every
// order S holds, Z holds too (Z's bound on x_i - x_j is no larger than S's).
// Zones of one discrete part often differ only in the order of their clocks'
// resets, which the bounds alone do not see.
// mayLieWithin is that test: false proves that Z is not within S, true proves
// nothing. Clocks beyond the eighth and the other diagonal bounds are not
// looked at; they only make the test weaker, never wrong.

#include <cstdint>

#include "zones/bound.h"

namespace storage {

struct ZoneSummary {
    uint64_t upper = 0;
    uint64_t lower = 0;
    uint64_t order = 0;

    /// The summary of a closed, non-empty matrix of dimension dim (>= 1).
    static ZoneSummary of(const dbm::raw_bound_t* matrix, uint32_t dim);
};

/// False only when the zone summarised by `inner` cannot lie within the zone
/// summarised by `outer`.
inline bool mayLieWithin(const ZoneSummary& inner, const ZoneSummary& outer)
{
    // Lanes are at most 127: setting the top bit of each lane of the larger
    // side keeps the subtraction from borrowing across lanes, and the top bit
    // survives exactly where that lane is not smaller.
    constexpr uint64_t top = 0x8080808080808080ULL;
    return (outer.order & ~inner.order) == 0 && (((outer.upper | top) - inner.upper) & top) == top &&
           (((inner.lower | top) - outer.lower) & top) == top;
}

}  // namespace storage
