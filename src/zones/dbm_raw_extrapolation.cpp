// Extrapolations of raw matrices by maximal constants. Each only removes or
// loosens bounds, so the re-closing relaxation needs no emptiness test and
// only runs through the clocks that some constant is compared with.

#include <bit>
#include <cstring>

#include "zones/dbm_raw.h"
#include "zones/dbm_raw_relax.h"
#include "zones/small_buffer.h"

namespace dbm {

namespace {

constexpr raw_bound_t INF = dbm_LS_INFINITY;

/// The lower bound a clock with bound m falls back to once it exceeds m:
/// x > m, or x >= 0 for a negative m.
inline raw_bound_t lifted_lower(int32_t m) { return m < 0 ? dbm_LE_ZERO : dbm_bound_ls(-m); }

/// Only a real bound (not the no-constant mark) asks for re-closing.
inline bool is_bound(int32_t m) { return m > dbm_NO_CONSTANT; }

inline int32_t constant(raw_bound_t b) { return dbm_bound_constant(b); }

using relax::relax_row;

/// Loosens row entries [0, n) that exceed the row's lower bound li or lie in a
/// column above its bound; returns non-zero when one was finite. No branch on
/// the data, so that the loop vectorises.
inline uint32_t loosen_entries(raw_bound_t* __restrict row, const uint32_t* __restrict above, int32_t li, cindex_t n)
{
    uint32_t gone = 0;
#pragma GCC unroll 1
    for (cindex_t j = 0; j < n; ++j) {
        const raw_bound_t v = row[j];
        const uint32_t g = (static_cast<uint32_t>(li < constant(v)) | above[j]) & static_cast<uint32_t>(v != INF);
        gone |= g;
        row[j] = g != 0 ? INF : v;
    }
    return gone;
}

/// above[j] := whether D[0][j] lies beyond upper[j], and top[j] := row 0's
/// entry after the extrapolation, for j < n; the same when seen twice.
inline void mark_above(uint32_t* __restrict above, raw_bound_t* __restrict top, const raw_bound_t* __restrict row0,
                       const int32_t* __restrict upper, cindex_t n)
{
#pragma GCC unroll 1
    for (cindex_t j = 0; j < n; ++j) {
        const bool beyond = constant(row0[j]) < -upper[j];
        above[j] = beyond ? 1 : 0;
        top[j] = beyond ? lifted_lower(upper[j]) : row0[j];
    }
}

inline void fill_entries(raw_bound_t* row, cindex_t n)
{
#pragma GCC unroll 1
    for (cindex_t j = 0; j < n; ++j) row[j] = INF;
}

/// Every entry of a row infinite.
inline void fill_row(raw_bound_t* row, cindex_t dim)
{
    relax::in_blocks(dim, [&](cindex_t at, cindex_t n) { fill_entries(row + at, n); });
}

/// A row of 9 to 16 entries infinite but for its diagonal, as two blocks
/// with the diagonal in its lanes: two stores, where filling entry by entry
/// and storing the diagonal after took a loop a block.
inline void fill_two_blocks(raw_bound_t* row, raw_bound_t diagonal, cindex_t i, cindex_t dim)
{
    using Vec = relax::Block;
    constexpr Vec lanes = {0, 1, 2, 3, 4, 5, 6, 7};
    const cindex_t second = dim - relax::LANES;
    const Vec inf = Vec{} + INF;
    const Vec at = Vec{} + static_cast<raw_bound_t>(i);
    const Vec a = lanes == at ? Vec{} + diagonal : inf;
    const Vec b = lanes + static_cast<raw_bound_t>(second) == at ? Vec{} + diagonal : inf;
    std::memcpy(row, &a, sizeof a);
    std::memcpy(row + second, &b, sizeof b);
}

/// loosen_entries over a whole row: a loosened entry is infinite and is left
/// alone the second time, so entries seen twice come out the same.
inline uint32_t loosen_row(raw_bound_t* row, const uint32_t* above, int32_t li, cindex_t dim)
{
    uint32_t gone = 0;
    relax::in_blocks(dim, [&](cindex_t at, cindex_t n) { gone |= loosen_entries(row + at, above + at, li, n); });
    return gone;
}

/// A row of 9 to 16 entries as two blocks of LANES, the second ending at the
/// row's end: prepare(a, b) on the blocks as read (it answers row[0]'s entry
/// and may lower both), row[0] := that, loosened where a constant exceeds li
/// or a column is above its bound (aboveA/B, lane masks), the diagonal kept,
/// and (when some entry went and row[0] is finite) relaxed through row 0 as
/// it ends (topA/B), all in registers, read once and written once: passes
/// one after the other would each read a block overlapping the one just
/// written, and such a read waits for that write. Entries in both blocks come
/// out the same in each, as each is worked out from the row as it came.
/// Answers whether one went.
template <class PrepareBlocks>
inline uint32_t loosen_relax_blocks(raw_bound_t* row, PrepareBlocks prepare, const relax::Block& aboveA,
                                    const relax::Block& aboveB, int32_t li, const relax::Block& topA,
                                    const relax::Block& topB, cindex_t i, cindex_t second)
{
    using Vec = relax::Block;
    constexpr Vec lanes = {0, 1, 2, 3, 4, 5, 6, 7};
    Vec a, b;
    std::memcpy(&a, row, sizeof a);
    std::memcpy(&b, row + second, sizeof b);
    const raw_bound_t first = prepare(a, b);
    a = lanes == 0 ? first : a;
    const Vec inf = Vec{} + INF;
    const Vec indexB = lanes + static_cast<raw_bound_t>(second);
    const Vec diagonal = Vec{} + static_cast<raw_bound_t>(i);
    // -1 in the lanes that go: a constant above li or a column above its
    // bound, but neither an infinite entry nor the diagonal.
    const Vec stayA = (a == inf) | (lanes == diagonal);
    const Vec stayB = (b == inf) | (indexB == diagonal);
    const Vec goneA = (((a >> 1) > li) | aboveA) & ~stayA;
    const Vec goneB = (((b >> 1) > li) | aboveB) & ~stayB;
    a = goneA != 0 ? inf : a;
    b = goneB != 0 ? inf : b;
    // Whether any lane went, read as four 64-bit words: half the extractions.
    using Words = uint64_t __attribute__((vector_size(32)));
    const Words any = reinterpret_cast<Words>(goneA | goneB);
    const uint32_t gone = ((any[0] | any[1]) | (any[2] | any[3])) != 0 ? 1 : 0;
    const raw_bound_t via = a[0];
    if (gone != 0 && via != INF) {
        relax::relax_block(a, topA, via);
        relax::relax_block(b, topB, via);
    }
    std::memcpy(row, &a, sizeof a);
    std::memcpy(row + second, &b, sizeof b);
    return gone;
}

/// The classical extrapolation, with lower = upper = max for the plain form.
void extrapolate(raw_bound_t* dbm, cindex_t dim, const int32_t lower[], const int32_t upper[])
{
    if (dim < 2) return;
    bool changed = false;
    for (cindex_t i = 1; i < dim; ++i) {
        if (constant(dbm[i]) < -upper[i]) {
            dbm[i] = lifted_lower(upper[i]);
            changed |= is_bound(upper[i]);
        }
    }
    for (cindex_t i = 1; i < dim; ++i) {
        raw_bound_t* row = dbm + static_cast<size_t>(i) * dim;
        for (cindex_t j = 0; j < dim; ++j) {
            if (j == i) continue;
            if (upper[j] == dbm_NO_CONSTANT) {
                row[j] = row[0];
                continue;
            }
            const int32_t c = constant(row[j]);
            if (lower[i] < c && c != dbm_INFINITY) {
                row[j] = INF;
                changed |= is_bound(lower[i]);
            } else if (c < -upper[j]) {
                row[j] = dbm_bound_ls(-upper[j]);
                changed = true;
            }
        }
    }
    if (changed) dbm_close_used(dbm, dim, lower, upper);
}

}  // namespace

void dbm_extrapolate_max(raw_bound_t* dbm, cindex_t dim, const int32_t max[])
{
    extrapolate(dbm, dim, max, max);
}

void dbm_extrapolate_lu(raw_bound_t* dbm, cindex_t dim, const int32_t lower[], const int32_t upper[])
{
    extrapolate(dbm, dim, lower, upper);
}

namespace {

/// The diagonal LU extrapolation; prepare(row) runs first on every row that
/// keeps some bound, before the row is read (the fused delay's row update),
/// and answers the row's entry 0, which it may leave to be written here.
/// Rows it fills read nothing but row 0 and their diagonal. Always inlined,
/// so that each caller's vector clone has its own copy. Rows of two blocks
/// take up_extrapolate_two_blocks instead.
template <class Prepare>
__attribute__((always_inline)) inline void extrapolate_diagonal_lu(raw_bound_t* dbm, cindex_t dim,
                                                                  const int32_t lower[], const int32_t upper[],
                                                                  Prepare prepare)
{
    if (dim < 2) return;
    // Clocks above their upper bound lose every bound on differences to
    // them. top is row 0 as it ends: their lower bounds lifted, the rest kept.
    base::SmallBuffer<uint32_t, 64> above(dim);
    base::SmallBuffer<raw_bound_t, 64> top(dim);
    relax::in_blocks(dim, [&](cindex_t at, cindex_t n) {
        mark_above(above.data() + at, top.data() + at, dbm + at, upper + at, n);
    });
    // Clock 0 is never above its bound; rewritten only when a negative bound
    // said so, as a lone store here would hold up each row's read of the block.
    if (above[0] != 0) {
        above[0] = 0;
        top[0] = dbm[0];
    }
    // The clocks whose rows keep some bound: row 0 and theirs are the only
    // rows a path can leave, as every other row goes to infinity.
    base::SmallBuffer<cindex_t, 64> kept(dim);
    cindex_t keptCount = 0;
    uint32_t loosened = 0;
    bool pivots = false;
    // Entries only got looser and the zone was closed: every path is at
    // least as long as before, so an entry tightens again only where it was
    // loosened, along a path of kept entries. A row that went to infinity is
    // left by no path. A column of a clock above its bound is infinite below
    // row 0, so such a clock lies on no path that improves an entry (0 -> k
    // -> j was no shorter than the unchanged D[0][j] before). Row 0 itself
    // keeps its values: its loosened entries are in such columns. Clock 0
    // and the kept clocks below their bounds are the only pivots, and the
    // kept rows the only rows that change.
    // Clock 0 comes first and its row is top, so each row takes that pivot
    // as soon as it is loosened; a row that lost nothing is left as it is by
    // it (D[i][j] <= D[i][0] + D[0][j] held before and row 0 only grew).
    // Row 0 is only written after every other row has read it.
    for (cindex_t i = 1; i < dim; ++i) {
        raw_bound_t* row = dbm + static_cast<size_t>(i) * dim;
        if (constant(dbm[i]) < -lower[i]) {
            const raw_bound_t diagonal = row[i];
            fill_row(row, dim);
            row[i] = diagonal;
            continue;
        }
        // An entry goes when its constant exceeds the row's lower bound or
        // when it lies in a column above its bound; the diagonal stays.
        row[0] = prepare(row);
        const raw_bound_t diagonal = row[i];
        const uint32_t gone = loosen_row(row, above.data(), lower[i], dim);
        row[i] = diagonal;
        if (gone != 0) {
            loosened = 1;
            if (row[0] != INF) relax_row(row, top.data(), row[0], dim);
        }
        kept[keptCount++] = i;
        pivots |= above[i] == 0;
    }
    for (cindex_t j = 1; j < dim; ++j) dbm[j] = top[j];
    if (loosened == 0 || !pivots) return;
    for (cindex_t p = 0; p < keptCount; ++p) {
        const cindex_t k = kept[p];
        if (above[k] != 0) continue;
        const raw_bound_t* pivot = dbm + static_cast<size_t>(k) * dim;
        for (cindex_t r = 0; r < keptCount; ++r) {
            const cindex_t i = kept[r];
            if (i == k) continue;
            raw_bound_t* row = dbm + static_cast<size_t>(i) * dim;
            const raw_bound_t via = row[k];
            if (via != INF) relax_row(row, pivot, via, dim);
        }
    }
}

/// The lanes of two lane masks (the second block from entry `second`) as
/// bits by entry index: a lane's bit is set when its mask lane is.
inline uint32_t lane_bits(const relax::Block& a, const relax::Block& b, cindex_t second)
{
    using Vec = relax::Block;
    constexpr Vec bit = {1, 2, 4, 8, 16, 32, 64, 128};
    Vec m = (a & bit) | (b & (bit << static_cast<raw_bound_t>(second)));
    m |= __builtin_shufflevector(m, m, 4, 5, 6, 7, 0, 1, 2, 3);
    m |= __builtin_shufflevector(m, m, 2, 3, 0, 1, 6, 7, 4, 5);
    m |= __builtin_shufflevector(m, m, 1, 0, 3, 2, 5, 4, 7, 6);
    return static_cast<uint32_t>(m[0]);
}

/// extrapolate_diagonal_lu (with the fused delay when Delay) on a matrix of
/// 9 to 16 clocks, rows as two blocks: row 0, the bounds and the marks stay
/// in registers, and which rows are filled and which kept comes from row 0 as
/// bit masks, so that no branch is taken per row on the data. Rows do not
/// read one another (each reads row 0, written last, and itself), so filled
/// rows may all go before the kept ones. Answers false when the delay cut by
/// the bounds is empty.
template <bool Delay>
__attribute__((always_inline)) inline bool up_extrapolate_two_blocks(raw_bound_t* dbm, cindex_t dim,
                                                                     const clock_constraint_t c[], size_t n,
                                                                     const int32_t lower[], const int32_t upper[])
{
    using Vec = relax::Block;
    constexpr Vec lanes = {0, 1, 2, 3, 4, 5, 6, 7};
    const cindex_t second = dim - relax::LANES;
    Vec r0a, r0b;
    std::memcpy(&r0a, dbm, sizeof r0a);
    std::memcpy(&r0b, dbm + second, sizeof r0b);
    Vec ceilA{}, ceilB{};
    if constexpr (Delay) {
        raw_bound_t ceiling[2 * relax::LANES];
        relax::ceilings_by_clock(ceiling, dim, c, n);
        std::memcpy(&ceilA, ceiling, sizeof ceilA);
        std::memcpy(&ceilB, ceiling + second, sizeof ceilB);
        // Empty when some D[0][k] + b_k < <= 0; the least bound of a clock
        // gives its least sum, and a clock with none an infinite one.
        Vec sa, sb;
        relax::sum_blocks(sa, r0a, ceilA);
        relax::sum_blocks(sb, r0b, ceilB);
        using Words = uint64_t __attribute__((vector_size(32)));
        const Words cut = reinterpret_cast<Words>((sa < dbm_LE_ZERO) | (sb < dbm_LE_ZERO));
        if (((cut[0] | cut[1]) | (cut[2] | cut[3])) != 0) {
            dbm[0] = -1;
            return false;
        }
    }
    Vec ua, ub, la, lb;
    std::memcpy(&ua, upper, sizeof ua);
    std::memcpy(&ub, upper + second, sizeof ub);
    std::memcpy(&la, lower, sizeof la);
    std::memcpy(&lb, lower + second, sizeof lb);
    // Clocks above their upper bound (never clock 0) lose every bound on
    // differences to them; top is row 0 as it ends, their lower bounds lifted.
    const Vec le0 = Vec{} + dbm_LE_ZERO;
    const Vec aboveA = ((r0a >> 1) < -ua) & (lanes != 0);
    const Vec aboveB = (r0b >> 1) < -ub;
    const Vec topA = aboveA != 0 ? (ua < 0 ? le0 : (-ua) * 2) : r0a;
    const Vec topB = aboveB != 0 ? (ub < 0 ? le0 : (-ub) * 2) : r0b;
    const uint32_t rows = ((uint32_t{1} << dim) - 1) & ~uint32_t{1};
    const uint32_t filled = lane_bits((r0a >> 1) < -la, (r0b >> 1) < -lb, second) & rows;
    const uint32_t kept = rows & ~filled;
    for (uint32_t m = filled; m != 0; m &= m - 1) {
        const auto i = static_cast<cindex_t>(std::countr_zero(m));
        raw_bound_t* row = dbm + static_cast<size_t>(i) * dim;
        fill_two_blocks(row, row[i], i, dim);
    }
    uint32_t loosened = 0;
    for (uint32_t m = kept; m != 0; m &= m - 1) {
        const auto i = static_cast<cindex_t>(std::countr_zero(m));
        raw_bound_t* row = dbm + static_cast<size_t>(i) * dim;
        loosened |= loosen_relax_blocks(
            row,
            [&](Vec& a, Vec& b) {
                if constexpr (Delay) {
                    return relax::delay_blocks(a, b, ceilA, ceilB, r0a, r0b);
                } else {
                    return a[0];
                }
            },
            aboveA, aboveB, lower[i], topA, topB, i, second);
    }
    std::memcpy(dbm, &topA, sizeof topA);
    std::memcpy(dbm + second, &topB, sizeof topB);
    // Re-closing through the kept clocks below their bounds (see
    // extrapolate_diagonal_lu), in the same order.
    const uint32_t pivots = kept & ~lane_bits(aboveA, aboveB, second);
    if (loosened == 0 || pivots == 0) return true;
    for (uint32_t p = pivots; p != 0; p &= p - 1) {
        const auto k = static_cast<cindex_t>(std::countr_zero(p));
        const raw_bound_t* pivot = dbm + static_cast<size_t>(k) * dim;
        for (uint32_t m = kept & ~(uint32_t{1} << k); m != 0; m &= m - 1) {
            raw_bound_t* row = dbm + static_cast<size_t>(std::countr_zero(m)) * dim;
            const raw_bound_t via = row[k];
            if (via != INF) relax::relax_two_blocks(row, pivot, via, dim);
        }
    }
    return true;
}

inline bool two_blocks(cindex_t dim) { return dim > relax::LANES && dim <= 2 * relax::LANES; }

}  // namespace

__attribute__((target_clones("avx2", "default"))) void dbm_extrapolate_diagonal_lu(raw_bound_t* dbm, cindex_t dim,
                                                                                  const int32_t lower[], const int32_t upper[])
{
    if (two_blocks(dim)) {
        up_extrapolate_two_blocks<false>(dbm, dim, nullptr, 0, lower, upper);
        return;
    }
    extrapolate_diagonal_lu(dbm, dim, lower, upper, [](raw_bound_t* row) { return row[0]; });
}

// With L = U = max the diagonal LU rule loosens exactly the entries of the
// diagonal maximal-bound rule, and both answer the closed matrix, so the
// maximal-bound form takes the LU pass and its re-closing through the few
// kept rows rather than a closure through every clock with a constant.
__attribute__((target_clones("avx2", "default"))) void dbm_extrapolate_diagonal_max(raw_bound_t* dbm, cindex_t dim,
                                                                                   const int32_t max[])
{
    if (two_blocks(dim)) {
        up_extrapolate_two_blocks<false>(dbm, dim, nullptr, 0, max, max);
        return;
    }
    extrapolate_diagonal_lu(dbm, dim, max, max, [](raw_bound_t* row) { return row[0]; });
}

// The delay changes each row from that row and row 0 alone and leaves row 0
// as it was, while the extrapolation decides from row 0 alone which rows it
// fills, reading nothing of them but their diagonal (which the delay keeps).
// So each kept row can take its delay just before it is loosened, and the
// filled rows need none: the same matrix as the delay followed by the
// extrapolation, in one pass over the rows.
__attribute__((target_clones("avx2", "default"))) bool dbm_up_bounded_extrapolate_lu(
    raw_bound_t* dbm, cindex_t dim, const clock_constraint_t c[], size_t n, const int32_t lower[],
    const int32_t upper[])
{
    if (two_blocks(dim)) return up_extrapolate_two_blocks<true>(dbm, dim, c, n, lower, upper);
    if (relax::delay_empties(dbm, c, n)) {
        dbm[0] = -1;
        return false;
    }
    extrapolate_diagonal_lu(dbm, dim, lower, upper,
                            [=](raw_bound_t* row) { return relax::delay_row_upper(row, dbm, c, n, dim); });
    return true;
}

}  // namespace dbm
