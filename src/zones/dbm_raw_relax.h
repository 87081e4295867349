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

/// Runs step(first, count) over entries [0, dim) in whole blocks of LANES,
/// the last block ending at the row's end and overlapping the one before, so
/// that no scalar remainder is left. Only for steps that give the same
/// result when an entry is seen twice.
template <class Step>
inline void in_blocks(cindex_t dim, Step&& step)
{
    if (dim < LANES || dim % LANES == 0) {
        step(cindex_t{0}, dim);
        return;
    }
    step(cindex_t{0}, dim - dim % LANES);
    step(dim - LANES, LANES);
}

/// relax_entries over the whole row: the step only lowers an entry to its
/// candidate, so an entry seen twice comes out the same.
inline void relax_row(raw_bound_t* __restrict row, const raw_bound_t* __restrict pivot, raw_bound_t via,
                      cindex_t dim)
{
    in_blocks(dim, [&](cindex_t at, cindex_t n) { relax_entries(row + at, pivot + at, via, n); });
}

}  // namespace dbm::relax
