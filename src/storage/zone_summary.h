#pragma once
// A two-word summary of a closed zone: a cheap necessary condition for
// inclusion, tested before any matrix comparison.
//
// `upper`: eight 8-bit lanes; clock i (from 1) goes to lane (i - 1) mod 8,
// which holds the largest 7-bit code of the raw bounds of x_k - x_0 (the
// clocks' upper bounds) of the clocks it takes. The code is monotone (never
// smaller for a larger bound) and saturates at 127, so Z within S implies
// that every lane of Z.upper is at most S.upper's lane.
// `order`: bit (i', j') (the lanes of clocks i != j) is set when the zone
// holds x_i <= x_j throughout for some such pair; Z within S implies that
// every order S holds, Z holds too (Z's bound on x_i - x_j is no larger than
// S's), and so does every bit made of them. Zones of one discrete part often
// differ only in the order of their clocks' resets, which the bounds alone do
// not see.
// mayLieWithin is that test: false proves that Z is not within S, true proves
// nothing. Lower bounds and the other diagonal bounds are not looked at, and
// beyond eight clocks lanes are shared; that only makes the test weaker,
// never wrong.

#include <cstddef>
#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "zones/bound.h"

namespace storage {

struct ZoneSummary {
    uint64_t upper = 0;
    uint64_t order = 0;

    /// The summary of a closed, non-empty matrix of dimension dim (>= 1).
    static ZoneSummary of(const dbm::raw_bound_t* matrix, uint32_t dim);
    /// As above; `strict` also gets the strict order of the matrix (see
    /// below) from the same pass.
    static ZoneSummary of(const dbm::raw_bound_t* matrix, uint32_t dim, uint64_t& strict);
};

/// The strict order of a zone: `order`'s lanes for x_i < x_j throughout.
/// Like `order`, Z within S implies that every bit of S's is set in Z's.
/// It tells apart zones whose clocks come in the same order, one with a
/// gap where the other has a tie or a touch. Zone storages do not keep it.

/// The column sums of a closed zone: eight 16-bit lanes. Column j >= 1 (the
/// bounds of x_i - x_j for every i, the diagonal's too) goes to lane
/// (j - 1) mod 8, which holds the sum of its columns' raw bounds, each
/// finite bound clamped to -2047 .. 2047 and an infinite one counted as
/// 2048, the sum clamped to 16 bits. Z within S bounds every x_i - x_j of Z
/// by S's; every step is monotone, so every lane of Z is at most S's. Zones
/// of one discrete part whose clocks come in the same order mostly differ in
/// the distances between them, which the order bits do not see and the sums
/// do. (Column 0, the upper bounds, the summary has.)
struct ColumnSums {
    static constexpr size_t laneCount = 8;
    int16_t lanes[laneCount];  // left as they are until of() fills them

    static ColumnSums of(const dbm::raw_bound_t* matrix, uint32_t dim);
};

/// False only when the zone with the sums `inner` cannot lie within the zone
/// with the sums `outer`.
inline bool mayLieWithin(const ColumnSums& inner, const ColumnSums& outer)
{
#ifdef __SSE2__
    const __m128i above = _mm_cmpgt_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(inner.lanes)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(outer.lanes)));
    return _mm_movemask_epi8(above) == 0;
#else
    bool above = false;
    for (size_t l = 0; l < ColumnSums::laneCount; ++l) above |= inner.lanes[l] > outer.lanes[l];
    return !above;
#endif
}

/// False only when the zone summarised by `inner` cannot lie within the zone
/// summarised by `outer`.
inline bool mayLieWithin(const ZoneSummary& inner, const ZoneSummary& outer)
{
    // Lanes are at most 127: setting the top bit of each lane of the outer
    // side keeps the subtraction from borrowing across lanes, and the top bit
    // survives exactly where that lane is not smaller.
    constexpr uint64_t top = 0x8080808080808080ULL;
    return (outer.order & ~inner.order) == 0 && (((outer.upper | top) - inner.upper) & top) == top;
}

}  // namespace storage
