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

/// One block of LANES bounds in a vector, and its lanes read as unsigned.
using Block = raw_bound_t __attribute__((vector_size(32)));
using UBlock = uint32_t __attribute__((vector_size(32)));
static_assert(sizeof(Block) == LANES * sizeof(raw_bound_t), "a block is one vector");

/// relax_entries on a block held in a vector, lane by lane (by reference:
/// a vector by value would change the ABI where the caller is cloned).
inline void relax_block(Block& row, const Block& pivot, raw_bound_t via)
{
    const UBlock v = UBlock{} + static_cast<uint32_t>(via);
    const Block sum =
        reinterpret_cast<Block>(v + reinterpret_cast<UBlock>(pivot) - reinterpret_cast<UBlock>((via | pivot) & 1));
    const Block candidate = pivot == dbm_LS_INFINITY ? Block{} + dbm_LS_INFINITY : sum;
    row = candidate < row ? candidate : row;
}

/// relax_entries over a row of 9 to 15 entries as two blocks of LANES, the
/// second ending at the row's end, both read before either is written: a
/// block read right after the overlapping one was written waits until that
/// write is done. The overlapping entries come out the same in both, each
/// worked out from the row as it came.
inline void relax_two_blocks(raw_bound_t* __restrict row, const raw_bound_t* __restrict pivot, raw_bound_t via,
                             cindex_t dim)
{
    const cindex_t second = dim - LANES;
    Block a, b, pa, pb;
    __builtin_memcpy(&a, row, sizeof a);
    __builtin_memcpy(&b, row + second, sizeof b);
    __builtin_memcpy(&pa, pivot, sizeof pa);
    __builtin_memcpy(&pb, pivot + second, sizeof pb);
    relax_block(a, pa, via);
    relax_block(b, pb, via);
    __builtin_memcpy(row, &a, sizeof a);
    __builtin_memcpy(row + second, &b, sizeof b);
}

/// relax_entries over the whole row: the step only lowers an entry to its
/// candidate, so an entry seen twice comes out the same.
inline void relax_row(raw_bound_t* __restrict row, const raw_bound_t* __restrict pivot, raw_bound_t via,
                      cindex_t dim)
{
    if (dim > LANES && dim < 2 * LANES) {
        relax_two_blocks(row, pivot, via, dim);
        return;
    }
    in_blocks(dim, [&](cindex_t at, cindex_t n) { relax_entries(row + at, pivot + at, via, n); });
}

/// row[j] := min(row[j], upper + D[0][j]) for j < n, for a finite upper:
/// row 0 is finite, so the sums need no infinity test. Row and row 0 never
/// overlap (restrict), so that the loop vectorises.
inline void lower_entries(raw_bound_t* __restrict row, const raw_bound_t* __restrict top, raw_bound_t upper,
                          cindex_t n)
{
#pragma GCC unroll 1
    for (cindex_t j = 0; j < n; ++j) {
        const raw_bound_t t = dbm_bound_add(upper, top[j]);
        row[j] = t < row[j] ? t : row[j];
    }
}

/// The same over the whole row, whose entry 0 is upper itself and stays
/// (D[0][0] is <= 0), in blocks like relax_row: lowering twice gives the same.
inline void lower_by_row0(raw_bound_t* row, const raw_bound_t* top, raw_bound_t upper, cindex_t dim)
{
    in_blocks(dim, [&](cindex_t at, cindex_t n) { lower_entries(row + at, top + at, upper, n); });
}

/// The least D[a][i_k] + b_k over the bounds x_{i_k} <= b_k: a delayed row's new upper bound.
inline raw_bound_t delayed_upper(const raw_bound_t* row, const clock_constraint_t c[], size_t n)
{
    raw_bound_t upper = dbm_LS_INFINITY;
    for (size_t k = 0; k < n; ++k) {
        const raw_bound_t via = row[c[k].i];
        if (via == dbm_LS_INFINITY || c[k].bound == dbm_LS_INFINITY) continue;
        const raw_bound_t sum = dbm_bound_add(via, c[k].bound);
        upper = sum < upper ? sum : upper;
    }
    return upper;
}

/// delay_row, but a row whose new upper bound lowers nothing is not written:
/// answers the bound for row[0], which the caller writes (a row lowered
/// through row 0 has it written already).
inline raw_bound_t delay_row_upper(raw_bound_t* row, const raw_bound_t* top, const clock_constraint_t c[], size_t n,
                                   cindex_t dim)
{
    const raw_bound_t upper = delayed_upper(row, c, n);
    if (upper < row[0]) {
        row[0] = upper;
        lower_by_row0(row, top, upper, dim);
    }
    return upper;
}

/// A delayed row's new upper bound (delayed_upper), written to row[0]; when it is below the old one the
/// row passes it on through row 0 (top). Row 0 itself is left alone.
inline void delay_row(raw_bound_t* row, const raw_bound_t* top, const clock_constraint_t c[], size_t n,
                      cindex_t dim)
{
    const raw_bound_t upper = delayed_upper(row, c, n);
    // The old upper bound already passed its own bound through row 0
    // (closed: D[a][j] <= D[a][0] + D[0][j]), so a new bound no lower
    // than it tightens nothing in the row.
    const raw_bound_t old = row[0];
    row[0] = upper;
    if (upper < old) lower_by_row0(row, top, upper, dim);
}

/// ceiling[k] := the least bound b of the bounds x_k <= b (infinite for a
/// clock without one), for k < dim. Pre: every bound names a clock below dim.
inline void ceilings_by_clock(raw_bound_t* ceiling, cindex_t dim, const clock_constraint_t c[], size_t n)
{
    if (dim > LANES && dim <= 2 * LANES) {
        const Block inf = Block{} + dbm_LS_INFINITY;
        __builtin_memcpy(ceiling, &inf, sizeof inf);
        __builtin_memcpy(ceiling + (dim - LANES), &inf, sizeof inf);
    } else {
        for (cindex_t k = 0; k < dim; ++k) ceiling[k] = dbm_LS_INFINITY;
    }
    for (size_t k = 0; k < n; ++k) ceiling[c[k].i] = c[k].bound < ceiling[c[k].i] ? c[k].bound : ceiling[c[k].i];
}

/// sum := the lanes' sums row + ceiling, infinite where either is (by
/// reference, as vectors go: see relax_block).
inline void sum_blocks(Block& sum, const Block& row, const Block& ceiling)
{
    const Block plain = reinterpret_cast<Block>(reinterpret_cast<UBlock>(row) + reinterpret_cast<UBlock>(ceiling) -
                                                reinterpret_cast<UBlock>((row | ceiling) & 1));
    const Block inf = Block{} + dbm_LS_INFINITY;
    sum = (row == inf) | (ceiling == inf) ? inf : plain;
}

/// delay_row_upper on a row of two blocks a and b (the second from some
/// entry `second`) held in registers, with the bounds laid out by clock
/// (ceilings_by_clock) and row 0 in the same two blocks: the new upper bound
/// is the least lane of the sums, the same bound as delayed_upper's (a sum
/// grows with the bound, so a clock's least bound gives its least sum).
/// Blocks overlap; entries in both come out the same in each. Answers the
/// bound for entry 0, unwritten.
inline raw_bound_t delay_blocks(Block& a, Block& b, const Block& ca, const Block& cb, const Block& ta,
                                const Block& tb)
{
    Block sa, sb;
    sum_blocks(sa, a, ca);
    sum_blocks(sb, b, cb);
    Block m = sa < sb ? sa : sb;
    Block s = __builtin_shufflevector(m, m, 4, 5, 6, 7, 0, 1, 2, 3);
    m = s < m ? s : m;
    s = __builtin_shufflevector(m, m, 2, 3, 0, 1, 6, 7, 4, 5);
    m = s < m ? s : m;
    s = __builtin_shufflevector(m, m, 1, 0, 3, 2, 5, 4, 7, 6);
    m = s < m ? s : m;
    const raw_bound_t upper = m[0];
    if (upper < a[0]) {
        // Row 0 is finite: the sums need no infinity test (lower_entries).
        const UBlock u = UBlock{} + static_cast<uint32_t>(upper);
        const Block la = reinterpret_cast<Block>(u + reinterpret_cast<UBlock>(ta) - reinterpret_cast<UBlock>((upper | ta) & 1));
        const Block lb = reinterpret_cast<Block>(u + reinterpret_cast<UBlock>(tb) - reinterpret_cast<UBlock>((upper | tb) & 1));
        a = la < a ? la : a;
        b = lb < b ? lb : b;
    }
    return upper;
}

/// Whether a delay cut by these bounds leaves the zone empty: D[0][i_k] + b_k < 0.
inline bool delay_empties(const raw_bound_t* top, const clock_constraint_t c[], size_t n)
{
    for (size_t k = 0; k < n; ++k) {
        if (c[k].bound != dbm_LS_INFINITY && dbm_bound_add(top[c[k].i], c[k].bound) < dbm_LE_ZERO) return true;
    }
    return false;
}

}  // namespace dbm::relax
