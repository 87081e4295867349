// Clock operations on raw matrices: delay and past, freeing, updates,
// weakening, and changing the set of clocks.

#include <algorithm>
#include <utility>

#include "zones/dbm_raw.h"
#include "zones/dbm_raw_relax.h"
#include "zones/small_buffer.h"

namespace dbm {

namespace {

constexpr raw_bound_t INF = dbm_LS_INFINITY;

inline raw_bound_t& at(raw_bound_t* dbm, cindex_t dim, cindex_t i, cindex_t j)
{
    return dbm[static_cast<size_t>(i) * dim + j];
}

/// b + delta on the constant, for a finite b (twice delta on the raw value).
inline raw_bound_t shifted(raw_bound_t b, int32_t delta)
{
    return static_cast<raw_bound_t>(static_cast<uint32_t>(b) + 2u * static_cast<uint32_t>(delta));
}

/// Makes the strict entries of column k (column) or of row k weak. An entry
/// stays strict when a path from -> m -> to through a third clock, with its
/// step in that column or row taken weak, gives the same constant.
template <bool column>
void relax_clock(raw_bound_t* dbm, cindex_t dim, cindex_t k)
{
    for (cindex_t j = 0; j < dim; ++j) {
        const cindex_t from = column ? j : k;
        const cindex_t to = column ? k : j;
        raw_bound_t& entry = at(dbm, dim, from, to);
        if (entry == INF || dbm_bound_is_weak(entry)) continue;
        const raw_bound_t w = dbm_bound_weak(entry);
        entry = w;
        for (cindex_t m = 0; m < dim; ++m) {
            raw_bound_t first = at(dbm, dim, from, m);
            raw_bound_t second = at(dbm, dim, m, to);
            if (first == INF || second == INF) continue;
            if constexpr (column) {
                second = dbm_bound_weak(second);
            } else {
                first = dbm_bound_weak(first);
            }
            const raw_bound_t s = dbm_bound_add(first, second);
            if (s < w) {
                entry = s;
                break;
            }
        }
    }
}

}  // namespace

// ------------------------------------------------- delay, past and freeing

void dbm_up(raw_bound_t* dbm, cindex_t dim)
{
    for (cindex_t i = 1; i < dim; ++i) at(dbm, dim, i, 0) = INF;
}

// After the delay every upper bound is gone, so the bounds are the only edges
// into clock 0 and a shortest path uses at most one of them:
// D'[a][c] = min(D[a][c], m_a + D[0][c]) with m_a = min_k(D[a][i_k] + b_k),
// the new upper bound of x_a. A negative cycle must pass such an edge and
// leave 0 along row 0, so the zone is empty exactly when D[0][i_k] + b_k < 0
// for some k. Row 0 and the diagonal keep their values otherwise.
// Cloned for AVX2: the row updates are the delay's inner loop on every successor.
__attribute__((target_clones("avx2", "default"))) bool dbm_up_bounded(raw_bound_t* dbm, cindex_t dim,
                                                                      const clock_constraint_t c[], size_t n)
{
    if (relax::delay_empties(dbm, c, n)) {
        dbm[0] = -1;
        return false;
    }
    for (cindex_t a = 1; a < dim; ++a) relax::delay_row(dbm + static_cast<size_t>(a) * dim, dbm, c, n, dim);
    return true;
}

void dbm_up_stop(raw_bound_t* dbm, cindex_t dim, const uint32_t stopped[])
{
    for (cindex_t i = 1; i < dim; ++i) {
        if (dbm_bit_test(stopped, i)) {
            // The running clocks move away from a stopped one.
            for (cindex_t j = 1; j < dim; ++j) {
                if (j != i && !dbm_bit_test(stopped, j)) at(dbm, dim, j, i) = INF;
            }
        } else {
            at(dbm, dim, i, 0) = INF;
        }
    }
}

void dbm_down_from(raw_bound_t* dbm, cindex_t dim, cindex_t first)
{
    for (cindex_t j = first; j < dim; ++j) {
        raw_bound_t& low = dbm[j];
        if (low > 0) continue;  // already x_j >= 0
        low = dbm_LE_ZERO;
        for (cindex_t k = 1; k < dim; ++k) {
            if (at(dbm, dim, k, j) < low && dbm[k] <= dbm_LE_OVERFLOW) low = at(dbm, dim, k, j);
        }
    }
}

void dbm_down_stop(raw_bound_t* dbm, cindex_t dim, const uint32_t stopped[])
{
    if (dim < 2) return;
    for (cindex_t i = 1; i < dim; ++i) {
        if (dbm[i] <= 0 && !dbm_bit_test(stopped, i)) dbm[i] = dbm_LE_ZERO;
    }
    for (cindex_t i = 1; i < dim; ++i) {
        if (dbm_bit_test(stopped, i)) continue;
        for (cindex_t j = 1; j < dim; ++j) {
            if (dbm_bit_test(stopped, j) || dbm[j] > dbm_LE_OVERFLOW) continue;
            const raw_bound_t t = dbm_bound_add_inf(dbm[j], at(dbm, dim, j, i));
            if (t < dbm[i]) dbm[i] = t;
        }
        if (dbm[i] > dbm_LE_OVERFLOW) continue;
        for (cindex_t k = 1; k < dim; ++k) {
            if (dbm_bit_test(stopped, k)) at(dbm, dim, k, i) = dbm_bound_add_inf(dbm[i], at(dbm, dim, k, 0));
        }
    }
}

void dbm_free_clock(raw_bound_t* dbm, cindex_t dim, cindex_t k)
{
    for (cindex_t j = 0; j < dim; ++j) {
        if (j == k) continue;
        at(dbm, dim, k, j) = INF;
        at(dbm, dim, j, k) = at(dbm, dim, j, 0);
    }
}

void dbm_free_up(raw_bound_t* dbm, cindex_t dim, cindex_t k)
{
    for (cindex_t j = 0; j < dim; ++j) {
        if (j != k) at(dbm, dim, k, j) = INF;
    }
}

void dbm_free_all_up(raw_bound_t* dbm, cindex_t dim)
{
    const size_t n = static_cast<size_t>(dim) * dim;
    for (size_t l = dim; l < n; ++l) dbm[l] = INF;
    for (cindex_t i = 1; i < dim; ++i) at(dbm, dim, i, i) = dbm_LE_ZERO;
}

void dbm_free_down(raw_bound_t* dbm, cindex_t dim, cindex_t k)
{
    for (cindex_t j = 0; j < dim; ++j) {
        if (j != k) at(dbm, dim, j, k) = at(dbm, dim, j, 0);
    }
}

void dbm_free_all_down(raw_bound_t* dbm, cindex_t dim)
{
    if (dim < 2) return;
    for (cindex_t j = 0; j < dim; ++j) {
        raw_bound_t* row = dbm + static_cast<size_t>(j) * dim;
        for (cindex_t k = 1; k < dim; ++k) {
            if (k != j) row[k] = row[0];
        }
    }
}

// ------------------------------------------------------------ clock updates

void dbm_update_value(raw_bound_t* dbm, cindex_t dim, cindex_t k, int32_t v)
{
    if (v == 0 && k != 0 && dim >= 2) {
        // A reset: adding <= 0 leaves a bound as it is, so row k becomes
        // row 0 and column k column 0, both with <= 0 where they cross.
        // Row 0 is read before its entry k is written: a read of it right
        // after that write would wait until the write is done.
        raw_bound_t* row = &at(dbm, dim, k, 0);
        std::copy(dbm, dbm + dim, row);
        row[0] = dbm_LE_ZERO;
        row[k] = dbm_LE_ZERO;
        dbm[k] = dbm_LE_ZERO;
        for (cindex_t j = 1; j < dim; ++j) at(dbm, dim, j, k) = at(dbm, dim, j, 0);
        return;
    }
    const raw_bound_t up = dbm_bound_le(v);
    const raw_bound_t low = dbm_bound_le(-v);
    at(dbm, dim, k, 0) = up;
    dbm[k] = low;
    if (dim < 2) return;
    for (cindex_t j = 1; j < dim; ++j) {
        at(dbm, dim, k, j) = dbm_bound_add_inf(up, dbm[j]);
        at(dbm, dim, j, k) = dbm_bound_add_inf(at(dbm, dim, j, 0), low);
    }
}

void dbm_copy_clock(raw_bound_t* dbm, cindex_t dim, cindex_t x, cindex_t y)
{
    if (x == y || dim == 0) return;
    for (cindex_t j = 0; j < dim; ++j) {
        if (j == x) continue;
        at(dbm, dim, x, j) = at(dbm, dim, y, j);
        at(dbm, dim, j, x) = at(dbm, dim, j, y);
    }
}

void dbm_shift_clock(raw_bound_t* dbm, cindex_t dim, cindex_t x, int32_t d)
{
    if (d == 0 || dim == 0) return;
    for (cindex_t j = 0; j < dim; ++j) {
        raw_bound_t& row = at(dbm, dim, x, j);
        if (row != INF) row = shifted(row, d);
        raw_bound_t& column = at(dbm, dim, j, x);
        if (column != INF) column = shifted(column, -d);
    }
}

void dbm_update_clock(raw_bound_t* dbm, cindex_t dim, cindex_t x, cindex_t y, int32_t d)
{
    if (x == y) {
        dbm_shift_clock(dbm, dim, x, d);
        return;
    }
    if (d == 0) {
        dbm_copy_clock(dbm, dim, x, y);
        return;
    }
    for (cindex_t j = 0; j < dim; ++j) {
        const raw_bound_t yj = at(dbm, dim, y, j);
        at(dbm, dim, x, j) = yj == INF ? INF : shifted(yj, d);
        const raw_bound_t jy = at(dbm, dim, j, y);
        at(dbm, dim, j, x) = jy == INF ? INF : shifted(jy, -d);
    }
    at(dbm, dim, x, x) = dbm_LE_ZERO;
}

void dbm_swap_clocks(raw_bound_t* dbm, cindex_t dim, cindex_t x, cindex_t y)
{
    if (x == y) return;
    for (cindex_t i = 0; i < dim; ++i) std::swap(at(dbm, dim, i, x), at(dbm, dim, i, y));
    for (cindex_t j = 0; j < dim; ++j) std::swap(at(dbm, dim, x, j), at(dbm, dim, y, j));
}

// ------------------------------------------------- weakening, strengthening

void dbm_relax_all(raw_bound_t* dbm, cindex_t dim)
{
    const size_t n = static_cast<size_t>(dim) * dim;
    for (size_t l = 1; l < n; ++l) {
        if (dbm[l] != INF) dbm[l] |= 1;
    }
}

void dbm_relax_down_clock(raw_bound_t* dbm, cindex_t dim, cindex_t k) { relax_clock<true>(dbm, dim, k); }

void dbm_relax_up_clock(raw_bound_t* dbm, cindex_t dim, cindex_t k) { relax_clock<false>(dbm, dim, k); }

// ------------------------------------------------- changing the set of clocks

uint32_t dbm_resize_tables(const uint32_t old_bits[], const uint32_t new_bits[], size_t words,
                           cindex_t index_of[], int32_t table[])
{
    uint32_t j = 0;
    int32_t s = 0;
    for (size_t w = 0; w < words; ++w) {
        const uint32_t oldWord = old_bits[w];
        const uint32_t newWord = new_bits[w];
        for (uint32_t b = 0; b < 32 && ((oldWord | newWord) >> b) != 0; ++b) {
            const bool inOld = (oldWord >> b) & 1u;
            if ((newWord >> b) & 1u) {
                index_of[32 * w + b] = j;
                table[j] = inOld ? s : -1;
                ++j;
            }
            if (inOld) ++s;
        }
    }
    return j;
}

void dbm_resize_by_table(raw_bound_t* new_dbm, const raw_bound_t* old_dbm, cindex_t new_dim,
                         cindex_t old_dim, const int32_t table[])
{
    new_dbm[0] = dbm_LE_ZERO;
    if (new_dim <= 1) return;
    for (cindex_t k = 1; k < new_dim; ++k) {
        new_dbm[k] = table[k] < 0 ? dbm_LE_ZERO : old_dbm[table[k]];
    }
    for (cindex_t i = 1; i < new_dim; ++i) {
        raw_bound_t* row = new_dbm + static_cast<size_t>(i) * new_dim;
        if (table[i] < 0) {
            for (cindex_t k = 0; k < new_dim; ++k) row[k] = INF;
        } else {
            const raw_bound_t* old = old_dbm + static_cast<size_t>(table[i]) * old_dim;
            row[0] = old[0];
            // A new clock is free: its column holds this clock's upper bound.
            for (cindex_t k = 1; k < new_dim; ++k) row[k] = table[k] < 0 ? old[0] : old[table[k]];
        }
        row[i] = dbm_LE_ZERO;
    }
}

uint32_t dbm_resize(const raw_bound_t* old_dbm, raw_bound_t* new_dbm, cindex_t old_dim,
                    const uint32_t old_bits[], const uint32_t new_bits[], size_t words, cindex_t index_of[])
{
    base::SmallBuffer<int32_t, 256> table(32 * words);
    const uint32_t new_dim = dbm_resize_tables(old_bits, new_bits, words, index_of, table.data());
    new_dbm[0] = dbm_LE_ZERO;
    if (new_dim > 1) dbm_resize_by_table(new_dbm, old_dbm, new_dim, old_dim, table.data());
    return new_dim;
}

}  // namespace dbm
