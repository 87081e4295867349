// Extrapolations of raw matrices by maximal constants. Each only removes or
// loosens bounds, so the re-closing relaxation needs no emptiness test and
// only runs through the clocks that some constant is compared with.

#include "zones/dbm_raw.h"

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

void dbm_extrapolate_diagonal_lu(raw_bound_t* dbm, cindex_t dim, const int32_t lower[], const int32_t upper[])
{
    if (dim < 2) return;
    bool changed = false;
    // Row 0 is only written after every other row has read it.
    for (cindex_t i = 1; i < dim; ++i) {
        raw_bound_t* row = dbm + static_cast<size_t>(i) * dim;
        if (constant(dbm[i]) < -lower[i]) {
            for (cindex_t j = 0; j < dim; ++j) {
                if (j != i) row[j] = INF;
            }
            continue;
        }
        for (cindex_t j = 0; j < dim; ++j) {
            if (j == i) continue;
            if (lower[i] < constant(row[j]) || constant(dbm[j]) < -upper[j]) {
                changed |= row[j] != INF;
                row[j] = INF;
            }
        }
    }
    for (cindex_t j = 1; j < dim; ++j) {
        if (constant(dbm[j]) < -upper[j]) dbm[j] = lifted_lower(upper[j]);
    }
    if (changed) dbm_close_used(dbm, dim, lower, upper);
}

}  // namespace dbm
