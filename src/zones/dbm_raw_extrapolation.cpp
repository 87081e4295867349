// Extrapolations of raw matrices by maximal constants. Each only removes or
// loosens bounds, so the re-closing relaxation needs no emptiness test and
// only runs through the clocks that some constant is compared with.

#include "zones/dbm_raw.h"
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

void dbm_extrapolate_diagonal_max(raw_bound_t* dbm, cindex_t dim, const int32_t max[])
{
    if (dim < 2) return;
    bool changed = false;
    for (cindex_t i = 1; i < dim; ++i) {
        raw_bound_t* row = dbm + static_cast<size_t>(i) * dim;
        if (constant(dbm[i]) < -max[i]) {
            // Above its constant: the clock keeps only its lifted lower bound.
            row[0] = INF;
            dbm[i] = lifted_lower(max[i]);
            for (cindex_t j = 1; j < dim; ++j) {
                if (j == i) continue;
                row[j] = INF;
                raw_bound_t& column = dbm[static_cast<size_t>(j) * dim + i];
                changed |= column != INF;
                column = INF;
            }
        } else {
            for (cindex_t j = 0; j < dim; ++j) {
                if (j != i && row[j] != INF && max[i] < constant(row[j])) {
                    row[j] = INF;
                    changed = true;
                }
            }
        }
    }
    if (changed) dbm_close_used(dbm, dim, max, max);
}

__attribute__((target_clones("avx2", "default"))) void dbm_extrapolate_diagonal_lu(raw_bound_t* dbm, cindex_t dim,
                                                                                  const int32_t lower[], const int32_t upper[])
{
    if (dim < 2) return;
    // Clocks above their upper bound lose every bound on differences to them.
    base::SmallBuffer<uint32_t, 64> above(dim);
    for (cindex_t j = 0; j < dim; ++j) above[j] = constant(dbm[j]) < -upper[j] ? 1 : 0;
    // The other entries loosened to infinity; few, most of the time, so that
    // re-closing only them beats a full closure.
    // As i << 16 | j: dimensions stay far below 2^16.
    base::SmallBuffer<uint32_t, 256> loosened(size_t{dim} * dim);
    size_t count = 0;
    uint32_t columnsLoosened = 0;
    // Row 0 is only written after every other row has read it.
    for (cindex_t i = 1; i < dim; ++i) {
        raw_bound_t* row = dbm + static_cast<size_t>(i) * dim;
        if (constant(dbm[i]) < -lower[i]) {
            const raw_bound_t diagonal = row[i];
            for (cindex_t j = 0; j < dim; ++j) row[j] = INF;
            row[i] = diagonal;
            continue;
        }
        // An entry goes when its constant exceeds the row's lower bound or
        // when it lies in such a column; the diagonal stays. The loops below
        // have no branches, so that they vectorise: which entries go is data.
        const int32_t li = lower[i];
        auto exceeds = [li](raw_bound_t v) { return static_cast<uint32_t>(li < constant(v)); };
        uint32_t inColumn = 0, elsewhere = 0;
        for (cindex_t j = 0; j < dim; ++j) {
            const raw_bound_t v = row[j];
            const uint32_t gone =
                (exceeds(v) | above[j]) & static_cast<uint32_t>(v != INF) & static_cast<uint32_t>(j != i);
            inColumn |= gone & above[j];
            elsewhere |= gone & (above[j] ^ 1u);
        }
        if ((inColumn | elsewhere) == 0) continue;
        columnsLoosened |= inColumn;
        if (elsewhere != 0) {
            for (cindex_t j = 0; j < dim; ++j) {
                const raw_bound_t v = row[j];
                loosened[count] = i << 16 | j;
                count += exceeds(v) & (above[j] ^ 1u) & static_cast<uint32_t>(v != INF) & static_cast<uint32_t>(j != i);
            }
        }
        const raw_bound_t diagonal = row[i];
        for (cindex_t j = 0; j < dim; ++j) {
            const raw_bound_t v = row[j];
            row[j] = (exceeds(v) | above[j]) != 0 ? INF : v;
        }
        row[i] = diagonal;
    }
    for (cindex_t j = 1; j < dim; ++j) {
        const raw_bound_t lifted = lifted_lower(upper[j]);
        dbm[j] = above[j] != 0 ? lifted : dbm[j];
    }
    if (count == 0 && columnsLoosened == 0) return;
    if (count * 4 > size_t{dim} * dim) {
        dbm_close_used(dbm, dim, lower, upper);
        return;
    }
    // Every other entry was tight before and only paths got longer, so they
    // stay tight: the loosened entries alone are relaxed through each pivot.
    // A column of a clock above its bound is empty below row 0, so such a
    // clock (every clock without upper constant among them) is no pivot, and
    // its column is what goes through clock 0.
    for (cindex_t k = 0; k < dim && count > 0; ++k) {
        if (above[k]) continue;
        const raw_bound_t* pivot = dbm + static_cast<size_t>(k) * dim;
        for (size_t l = 0; l < count; ++l) {
            const cindex_t i = loosened[l] >> 16, j = loosened[l] & 0xFFFF;
            if (i == k || j == k) continue;
            raw_bound_t* row = dbm + static_cast<size_t>(i) * dim;
            const raw_bound_t ik = row[k];
            const raw_bound_t kj = pivot[j];
            if (ik == INF || kj == INF) continue;
            const raw_bound_t t = dbm_bound_add(ik, kj);
            if (t < row[j]) row[j] = t;
        }
    }
    if (columnsLoosened == 0) return;
    // Those columns are infinite already in every row without an upper bound:
    // D[i][j] = D[i][0] + D[0][j]. Whole rows, without branches, so that the
    // loop vectorises (row 0 is finite: the sums cannot overflow); the
    // diagonal is put back.
    for (cindex_t i = 1; i < dim; ++i) {
        raw_bound_t* row = dbm + static_cast<size_t>(i) * dim;
        const raw_bound_t i0 = row[0];
        if (i0 == INF) continue;
        const raw_bound_t diagonal = row[i];
        const uint32_t v = static_cast<uint32_t>(i0);
        for (cindex_t j = 1; j < dim; ++j) {
            const raw_bound_t p = dbm[j];
            const auto sum = static_cast<raw_bound_t>(v + static_cast<uint32_t>(p) - static_cast<uint32_t>((i0 | p) & 1));
            row[j] = above[j] != 0 ? sum : row[j];
        }
        row[i] = diagonal;
    }
}

}  // namespace dbm
