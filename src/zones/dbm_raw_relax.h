#pragma once
// The row relaxation shared by the closures and the extrapolations of raw
// matrices (kept inline so that each caller's vector clones inline it too).

#include "zones/dbm_raw.h"

namespace dbm::relax {

/// row[l] := min(row[l], via + pivot[l]) for every finite pivot[l].
/// The loop has no branch on the data so that it vectorises; the sum is
/// taken in unsigned arithmetic because an infinite pivot entry overflows it
/// (the result is then discarded).
inline void relax_entries(raw_bound_t* __restrict row, const raw_bound_t* __restrict pivot, raw_bound_t via,
                          cindex_t dim)
{
    const uint32_t v = static_cast<uint32_t>(via);
#pragma GCC unroll 1
    for (cindex_t l = 0; l < dim; ++l) {
        const raw_bound_t p = pivot[l];
        const raw_bound_t sum =
            static_cast<raw_bound_t>(v + static_cast<uint32_t>(p) - static_cast<uint32_t>((via | p) & 1));
        const raw_bound_t candidate = p == dbm_LS_INFINITY ? dbm_LS_INFINITY : sum;
        row[l] = candidate < row[l] ? candidate : row[l];
    }
}

/// Entries taken at a time: one AVX2 vector of bounds.
inline constexpr cindex_t LANES = 8;

/// The same in whole blocks of LANES entries, the last block ending at the
/// row's end: the step only lowers an entry to its candidate, so an entry
/// seen twice comes out the same, and no scalar remainder is left.
inline void relax_row(raw_bound_t* __restrict row, const raw_bound_t* __restrict pivot, raw_bound_t via,
                      cindex_t dim)
{
    if (dim < LANES || dim % LANES == 0) {
        relax_entries(row, pivot, via, dim);
        return;
    }
    const cindex_t whole = dim - dim % LANES;
    relax_entries(row, pivot, via, whole);
    relax_entries(row + dim - LANES, pivot + dim - LANES, via, LANES);
}

}  // namespace dbm::relax
