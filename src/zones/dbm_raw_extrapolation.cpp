// Extrapolations of raw matrices by maximal constants. Each only removes or
// loosens bounds, so the re-closing relaxation needs no emptiness test and
// only runs through the clocks that some constant is compared with.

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

/// mark_above over a row 0 of 9 to 16 entries as two blocks, the second
/// ending at the row's end, both read before either is written. A clock
/// above its bound is marked with every bit set, so that the marks load as
/// a lane mask.
inline void mark_above_two_blocks(uint32_t* above, raw_bound_t* top, const raw_bound_t* row0, const int32_t* upper,
                                  cindex_t dim)
{
    using Vec = relax::Block;
    const cindex_t second = dim - relax::LANES;
    Vec ra, rb, ua, ub;
    std::memcpy(&ra, row0, sizeof ra);
    std::memcpy(&rb, row0 + second, sizeof rb);
    std::memcpy(&ua, upper, sizeof ua);
    std::memcpy(&ub, upper + second, sizeof ub);
    const Vec le0 = Vec{} + dbm_LE_ZERO;
    // lifted_lower lane by lane: < -m is (-m) << 1, from a non-negative m.
    const Vec liftedA = ua < 0 ? le0 : (-ua) * 2;
    const Vec liftedB = ub < 0 ? le0 : (-ub) * 2;
    const Vec beyondA = (ra >> 1) < -ua;
    const Vec beyondB = (rb >> 1) < -ub;
    const Vec topA = beyondA != 0 ? liftedA : ra;
    const Vec topB = beyondB != 0 ? liftedB : rb;
    std::memcpy(top, &topA, sizeof topA);
    std::memcpy(top + second, &topB, sizeof topB);
    std::memcpy(above, &beyondA, sizeof beyondA);
    std::memcpy(above + second, &beyondB, sizeof beyondB);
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
/// row's end: prepare(a, b, second) on the blocks as read (it answers
/// row[0]'s entry and may lower both), row[0] := that, loosen_entries, the diagonal kept, and (when
/// some entry went and row[0] is finite) relax_row through top, all on both
/// blocks in registers, read once and written once. The passes one after
/// the other would each read a block that overlaps the one the pass before
/// has just written (or row[0], written alone), and such a read waits until
/// that write is done. Entries in both blocks come out the same in each, as
/// each is worked out from the row as it came. Answers whether one went.
template <class PrepareBlocks>
inline uint32_t loosen_relax_two_blocks(raw_bound_t* row, PrepareBlocks prepare, const uint32_t* above, int32_t li,
                                        const raw_bound_t* top, cindex_t i, cindex_t dim)
{
    using Vec = relax::Block;
    constexpr Vec lanes = {0, 1, 2, 3, 4, 5, 6, 7};
    const cindex_t second = dim - relax::LANES;
    Vec a, b;
    Vec aboveA, aboveB;  // lane masks (mark_above_two_blocks)
    std::memcpy(&a, row, sizeof a);
    std::memcpy(&b, row + second, sizeof b);
    std::memcpy(&aboveA, above, sizeof aboveA);
    std::memcpy(&aboveB, above + second, sizeof aboveB);
    const raw_bound_t first = prepare(a, b, second);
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
        Vec topA, topB;
        std::memcpy(&topA, top, sizeof topA);
        std::memcpy(&topB, top + second, sizeof topB);
        relax::relax_block(a, topA, via);
        relax::relax_block(b, topB, via);
    }
    std::memcpy(row, &a, sizeof a);
    std::memcpy(row + second, &b, sizeof b);
    return gone != 0 ? 1 : 0;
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
/// Rows of two blocks take prepareBlocks(a, b, second) instead, the same
/// update on the row's blocks held in registers.
/// Rows it fills read nothing but row 0 and their diagonal. Always inlined,
/// so that each caller's vector clone has its own copy.
template <class Prepare, class PrepareBlocks>
__attribute__((always_inline)) inline void extrapolate_diagonal_lu(raw_bound_t* dbm, cindex_t dim,
                                                                  const int32_t lower[], const int32_t upper[],
                                                                  Prepare prepare, PrepareBlocks prepareBlocks)
{
    if (dim < 2) return;
    // Clocks above their upper bound lose every bound on differences to
    // them. top is row 0 as it ends: their lower bounds lifted, the rest kept.
    base::SmallBuffer<uint32_t, 64> above(dim);
    base::SmallBuffer<raw_bound_t, 64> top(dim);
    const bool twoBlocks = dim > relax::LANES && dim <= 2 * relax::LANES;
    if (twoBlocks) {
        mark_above_two_blocks(above.data(), top.data(), dbm, upper, dim);
    } else {
        relax::in_blocks(dim, [&](cindex_t at, cindex_t n) {
            mark_above(above.data() + at, top.data() + at, dbm + at, upper + at, n);
        });
    }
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
            if (twoBlocks) {
                fill_two_blocks(row, diagonal, i, dim);
            } else {
                fill_row(row, dim);
                row[i] = diagonal;
            }
            continue;
        }
        // An entry goes when its constant exceeds the row's lower bound or
        // when it lies in a column above its bound; the diagonal stays.
        if (twoBlocks) {
            loosened |= loosen_relax_two_blocks(row, prepareBlocks, above.data(), lower[i], top.data(), i, dim);
        } else {
            row[0] = prepare(row);
            const raw_bound_t diagonal = row[i];
            const uint32_t gone = loosen_row(row, above.data(), lower[i], dim);
            row[i] = diagonal;
            if (gone != 0) {
                loosened = 1;
                if (row[0] != INF) relax_row(row, top.data(), row[0], dim);
            }
        }
        kept[keptCount++] = i;
        pivots |= above[i] == 0;
    }
    if (twoBlocks) {
        // top[0] is D[0][0] as it was (see above): the whole row in two blocks.
        relax::Block a, b;
        std::memcpy(&a, top.data(), sizeof a);
        std::memcpy(&b, top.data() + (dim - relax::LANES), sizeof b);
        std::memcpy(dbm, &a, sizeof a);
        std::memcpy(dbm + (dim - relax::LANES), &b, sizeof b);
    } else {
        for (cindex_t j = 1; j < dim; ++j) dbm[j] = top[j];
    }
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

}  // namespace

__attribute__((target_clones("avx2", "default"))) void dbm_extrapolate_diagonal_lu(raw_bound_t* dbm, cindex_t dim,
                                                                                  const int32_t lower[], const int32_t upper[])
{
    extrapolate_diagonal_lu(
        dbm, dim, lower, upper, [](raw_bound_t* row) { return row[0]; },
        [](relax::Block& a, relax::Block&, cindex_t) { return a[0]; });
}

// With L = U = max the diagonal LU rule loosens exactly the entries of the
// diagonal maximal-bound rule, and both answer the closed matrix, so the
// maximal-bound form takes the LU pass and its re-closing through the few
// kept rows rather than a closure through every clock with a constant.
__attribute__((target_clones("avx2", "default"))) void dbm_extrapolate_diagonal_max(raw_bound_t* dbm, cindex_t dim,
                                                                                   const int32_t max[])
{
    extrapolate_diagonal_lu(
        dbm, dim, max, max, [](raw_bound_t* row) { return row[0]; },
        [](relax::Block& a, relax::Block&, cindex_t) { return a[0]; });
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
    if (relax::delay_empties(dbm, c, n)) {
        dbm[0] = -1;
        return false;
    }
    // Rows of two blocks find their new upper bound in the blocks, through
    // the bounds laid out by clock, where a walk over the bounds would
    // branch on each row's entries.
    base::SmallBuffer<raw_bound_t, 64> ceiling(dim > relax::LANES && dim <= 2 * relax::LANES ? dim : 0);
    if (ceiling.size() != 0) relax::ceilings_by_clock(ceiling.data(), dim, c, n);
    extrapolate_diagonal_lu(
        dbm, dim, lower, upper, [=](raw_bound_t* row) { return relax::delay_row_upper(row, dbm, c, n, dim); },
        [&](relax::Block& a, relax::Block& b, cindex_t second) {
            return relax::delay_two_blocks(a, b, ceiling.data(), dbm, second);
        });
    return true;
}

}  // namespace dbm
