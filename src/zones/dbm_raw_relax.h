#pragma once
// The row relaxation shared by the closures and the extrapolations of raw
// matrices (kept inline so that each caller's vector clones inline it too).

#include "zones/dbm_raw.h"

namespace dbm::relax {

/// row[l] := min(row[l], via + pivot[l]) for every finite pivot[l].
/// The loop has no branch on the data so that it vectorises; the sum is
/// taken in unsigned arithmetic because an infinite pivot entry overflows it
/// (the result is then discarded).
inline void relax_row(raw_bound_t* __restrict row, const raw_bound_t* __restrict pivot, raw_bound_t via,
                      cindex_t dim)
{
    const uint32_t v = static_cast<uint32_t>(via);
    for (cindex_t l = 0; l < dim; ++l) {
        const raw_bound_t p = pivot[l];
        const raw_bound_t sum =
            static_cast<raw_bound_t>(v + static_cast<uint32_t>(p) - static_cast<uint32_t>((via | p) & 1));
        const raw_bound_t candidate = p == dbm_LS_INFINITY ? dbm_LS_INFINITY : sum;
        row[l] = candidate < row[l] ? candidate : row[l];
    }
}

}  // namespace dbm::relax
