// Closures, constraints, intersections and the tests of raw matrices.

#include "zones/dbm_raw.h"

#include <bit>
#include <cstring>

#include <immintrin.h>

#include "zones/dbm_raw_relax.h"

#include "zones/small_buffer.h"

namespace dbm {

namespace {

constexpr raw_bound_t INF = dbm_LS_INFINITY;

/// Inline capacity of touched-clock bit strings: 256 clocks.
using ClockBits = base::SmallBuffer<uint32_t, 8>;

using relax::relax_row;

/// Relaxation of every row through pivot k, with the emptiness test of
/// the full closure. Returns false (unmarked) when a diagonal entry drops below 1.
inline bool close_pivot(raw_bound_t* dbm, cindex_t dim, cindex_t k)
{
    const raw_bound_t* pivot = dbm + static_cast<size_t>(k) * dim;
    raw_bound_t* row = dbm;
    for (cindex_t i = 0; i < dim; ++i, row += dim) {
        if (i == k) continue;
        const raw_bound_t via = row[k];
        if (via != INF) relax_row(row, pivot, via, dim);
        if (row[i] < dbm_LE_ZERO) return false;
    }
    return true;
}

/// The one-entry closure step for any dim: entry (i, j) is lowered to c,
/// which does not contradict D[j][i]. Row i's relaxation writes c into it
/// (D[j][j] is <= 0), whether or not it is there already.
inline __attribute__((always_inline)) void close_entry_step(raw_bound_t* dbm, cindex_t dim, cindex_t i, cindex_t j,
                                                            raw_bound_t c)
{
    if (i == j) return;
    const raw_bound_t* rowJ = dbm + static_cast<size_t>(j) * dim;
    relax_row(dbm + static_cast<size_t>(i) * dim, rowJ, c, dim);
    raw_bound_t* row = dbm;
    for (cindex_t k = 0; k < dim; ++k, row += dim) {
        // Rows i and j cannot improve: D[i][i] + c == c, and D[j][i] + c >= 1.
        if (k == i || k == j) continue;
        const raw_bound_t dki = row[i];
        if (dki == INF) continue;
        const raw_bound_t t = dbm_bound_add(dki, c);
        // The relaxation writes t into row[j] itself (D[j][j] is <= 0); a
        // store of it just before would hold up the relaxation's wider read.
        if (t < row[j]) relax_row(row, rowJ, t, dim);
    }
}

inline void mark_empty(raw_bound_t* dbm) { dbm[0] = -1; }

/// The entries lowered by one operation: the clocks they touch and the last
/// entry, so that a single change is closed by the cheaper one-entry step.
class LoweredEntries {
public:
    explicit LoweredEntries(cindex_t dim) : touched(dbm_bits_words(dim), 0u) {}

    void note(cindex_t i, cindex_t j)
    {
        dbm_bit_set(touched.data(), i);
        dbm_bit_set(touched.data(), j);
        ++count;
        lastI = i;
        lastJ = j;
    }

    /// Closes the matrix again; false when it turns out empty.
    bool close(raw_bound_t* dbm, cindex_t dim)
    {
        if (count == 1) {
            if (dim > 2) close_entry_step(dbm, dim, lastI, lastJ, dbm[static_cast<size_t>(lastI) * dim + lastJ]);
            return true;
        }
        return count == 0 || dbm_close_touched(dbm, dim, touched.data());
    }

private:
    ClockBits touched;
    size_t count = 0;
    cindex_t lastI = 0;
    cindex_t lastJ = 0;
};

// The comparisons run over blocks without an early exit inside a block, so
// that they vectorise; the exit test comes once per block.
constexpr size_t BLOCK = 64;

inline bool differ_block(const raw_bound_t* a, const raw_bound_t* b)
{
    uint32_t diff = 0;
    for (size_t k = 0; k < BLOCK; ++k) diff |= static_cast<uint32_t>(a[k] ^ b[k]);
    return diff != 0;
}

using Lanes = raw_bound_t __attribute__((vector_size(32)));

/// above |= a[k] > b[k] lane by lane, k in [0, 8). Vectors pass by
/// reference only: their passing by value differs between the clones.
inline void add_above(Lanes& above, const raw_bound_t* a, const raw_bound_t* b)
{
    Lanes x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    above |= x > y;
}

inline bool any_lane(const Lanes& v)
{
    using Words = uint64_t __attribute__((vector_size(32)));
    Words w;
    std::memcpy(&w, &v, sizeof w);
    return (w[0] | w[1] | w[2] | w[3]) != 0;
}

/// a[l] <= b[l] for every l in [from, end). Eight lanes at a time (four in
/// the plain clone), the last eight ending at `end` and overlapping the ones
/// before (an entry compared twice answers the same), so that no entry is
/// left to a scalar loop; the lanes are looked at once per 64 entries.
inline bool all_le(const raw_bound_t* a, const raw_bound_t* b, size_t from, size_t end)
{
    if (end < from + 8) {
        int above = 0;
        for (size_t l = from; l < end; ++l) above |= a[l] > b[l] ? 1 : 0;
        return above == 0;
    }
    Lanes above = {};
    // Up to 256 entries (zones of 16 clocks) with no exit on the way: where
    // the first entry above lies is not to be predicted, and the rest of
    // such a short run costs less than a mispredicted exit.
    const size_t look = end - from <= 256 ? 0 : 56;
    for (size_t l = from; l + 8 <= end; l += 8) {
        add_above(above, a + l, b + l);
        if (((l - from) & look) == 56 && any_lane(above)) return false;
    }
    add_above(above, a + end - 8, b + end - 8);
    return !any_lane(above);
}

template <typename IndexOf>
bool constrain_records(raw_bound_t* dbm, cindex_t dim, const clock_constraint_t c[], size_t n, IndexOf indexOf)
{
    if (n == 0) return true;
    LoweredEntries lowered(dim);
    for (size_t r = 0; r < n; ++r) {
        const cindex_t i = indexOf(c[r].i);
        const cindex_t j = indexOf(c[r].j);
        const raw_bound_t b = c[r].bound;
        raw_bound_t& entry = dbm[static_cast<size_t>(i) * dim + j];
        if (b >= entry) continue;
        entry = b;
        if (dbm_bound_contradicts(b, dbm[static_cast<size_t>(j) * dim + i])) {
            mark_empty(dbm);
            return false;
        }
        lowered.note(i, j);
    }
    return lowered.close(dbm, dim);
}

/// Makes the weak bounds among D[0][i] (lower) or D[i][0] (upper) strict.
bool tighten_bounds(raw_bound_t* dbm, cindex_t dim, bool lower)
{
    if (dim <= 1) return true;
    LoweredEntries lowered(dim);
    for (cindex_t i = 1; i < dim; ++i) {
        raw_bound_t& entry = lower ? dbm[i] : dbm[static_cast<size_t>(i) * dim];
        const raw_bound_t opposite = lower ? dbm[static_cast<size_t>(i) * dim] : dbm[i];
        if (!dbm_bound_is_weak(entry) || entry == INF) continue;
        entry = dbm_bound_strict(entry);
        if (dbm_bound_contradicts(entry, opposite)) {
            mark_empty(dbm);
            return false;
        }
        if (lower) {
            lowered.note(0, i);
        } else {
            lowered.note(i, 0);
        }
    }
    return lowered.close(dbm, dim);
}

}  // namespace

// ---------------------------------------------------------------- closures

bool dbm_close(raw_bound_t* dbm, cindex_t dim)
{
    for (cindex_t k = 0; k < dim; ++k) {
        if (!close_pivot(dbm, dim, k)) {
            mark_empty(dbm);
            return false;
        }
    }
    return true;
}

// Cloned for AVX2: it re-closes every stored zone that is unpacked, and zones after several constraints.
__attribute__((target_clones("avx2", "default"))) bool dbm_close_touched(raw_bound_t* dbm, cindex_t dim,
                                                                        const uint32_t touched[])
{
    if (dim < 2) return true;
    const size_t words = dbm_bits_words(dim);
    for (size_t w = 0; w < words; ++w) {
        for (uint32_t bits = touched[w], b = 0; bits != 0; bits >>= 1, ++b) {
            if ((bits & 1u) == 0) continue;
            const cindex_t k = static_cast<cindex_t>(32 * w + b);
            if (k >= dim) return true;
            if (!close_pivot(dbm, dim, k)) return false;
        }
    }
    return true;
}

namespace {

/// dbm_close_graph's two-block loop (9 to 16 clocks) on AVX2, over the
/// `count` rows listed in `rows`. A row's finite entries are kept as a mask
/// beside it: the rows that go through a pivot are then one shift and one
/// sign collection over all masks instead of a read of the pivot's column,
/// and a relaxed row's mask takes the pivot row's (the sum is finite where
/// the pivot's entry is).
__attribute__((target("avx2"))) void close_graph_rows_avx2(raw_bound_t* dbm, cindex_t dim, const cindex_t* rows,
                                                          cindex_t count, cindex_t first)
{
    alignas(32) int32_t finite[16] = {};
    const __m256i inf = _mm256_set1_epi32(INF);
    const uint32_t valid = (1u << dim) - 1;
    for (cindex_t r = 0; r < count; ++r) {
        const raw_bound_t* row = dbm + static_cast<size_t>(rows[r]) * dim;
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + dim - relax::LANES));
        const auto lowInf = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(low, inf))));
        const auto highInf =
            static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(high, inf))));
        finite[r] = static_cast<int32_t>(~(lowInf | (highInf << (dim - relax::LANES))) & valid);
    }
    for (cindex_t p = first; p < count; ++p) {
        const cindex_t k = rows[p];
        const __m128i toSign = _mm_cvtsi32_si128(static_cast<int>(31 - k));
        const __m256i a = _mm256_sll_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(finite)), toSign);
        const __m256i b = _mm256_sll_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(finite + 8)), toSign);
        uint32_t through = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(a))) |
                           static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(b))) << 8;
        through &= ~(uint32_t{1} << p);
        const raw_bound_t* pivot = dbm + static_cast<size_t>(k) * dim;
        const int32_t pivotFinite = finite[p];
        for (; through != 0; through &= through - 1) {
            const auto r = static_cast<cindex_t>(std::countr_zero(through));
            raw_bound_t* row = dbm + static_cast<size_t>(rows[r]) * dim;
            relax::relax_two_blocks(row, pivot, row[k], dim);
            finite[r] |= pivotFinite;
        }
    }
}

bool cpu_has_avx2()
{
    // Asked at the first call, not by the loader: a resolver run while the
    // program is being linked in memory crashes under the thread sanitizer.
    static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return avx2;
}

/// dbm_close_graph, with or without the AVX2 loop for 9 to 16 clocks.
inline void close_graph(raw_bound_t* dbm, cindex_t dim, const uint32_t touched[], bool avx2)
{
    if (dim < 2) return;
    // Row 0 and the touched clocks' rows, each once: a pivot's column is
    // finite nowhere else.
    base::SmallBuffer<cindex_t, 64> rows(dim);
    cindex_t count = 0;
    rows[count++] = 0;
    for (cindex_t k = 1; k < dim; ++k) {
        // Written always, kept when touched: no branch on the bits.
        rows[count] = k;
        count += dbm_bit_test(touched, k) ? 1 : 0;
    }
    const bool zeroPivot = dbm_bit_test(touched, 0);
    if (dim > relax::LANES && dim <= 2 * relax::LANES && avx2) {
        close_graph_rows_avx2(dbm, dim, rows.data(), count, zeroPivot ? 0 : 1);
        return;
    }
    if (dim > relax::LANES && dim <= 2 * relax::LANES) {
        // Whether a row has a finite entry in the pivot's column is not to
        // be predicted: the rows that go through the pivot are chosen as a
        // mask first, with no branch. Relaxing a row changes no other row's
        // entry in the pivot's column, so the mask stays right throughout.
        for (cindex_t p = zeroPivot ? 0 : 1; p < count; ++p) {
            const cindex_t k = rows[p];
            const raw_bound_t* pivot = dbm + static_cast<size_t>(k) * dim;
            uint32_t through = 0;
            for (cindex_t r = 0; r < count; ++r)
                through |= static_cast<uint32_t>(dbm[static_cast<size_t>(rows[r]) * dim + k] != INF) << r;
            through &= ~(uint32_t{1} << p);
            for (; through != 0; through &= through - 1) {
                raw_bound_t* row = dbm + static_cast<size_t>(rows[std::countr_zero(through)]) * dim;
                relax::relax_two_blocks(row, pivot, row[k], dim);
            }
        }
        return;
    }
    for (cindex_t p = zeroPivot ? 0 : 1; p < count; ++p) {
        const cindex_t k = rows[p];
        const raw_bound_t* pivot = dbm + static_cast<size_t>(k) * dim;
        for (cindex_t r = 0; r < count; ++r) {
            raw_bound_t* row = dbm + static_cast<size_t>(rows[r]) * dim;
            const raw_bound_t via = row[k];
            if (r != p && via != INF) relax_row(row, pivot, via, dim);
        }
    }
}

}  // namespace

bool dbm_cpu_has_avx2() { return cpu_has_avx2(); }

__attribute__((target_clones("avx2", "default"))) void dbm_close_graph(raw_bound_t* dbm, cindex_t dim,
                                                                      const uint32_t touched[])
{
    close_graph(dbm, dim, touched, cpu_has_avx2());
}

__attribute__((target_clones("avx2", "default"))) void dbm_close_graph_plain(raw_bound_t* dbm, cindex_t dim,
                                                                            const uint32_t touched[])
{
    close_graph(dbm, dim, touched, false);
}

__attribute__((target_clones("avx2", "default"))) void dbm_close_entry(raw_bound_t* dbm, cindex_t dim, cindex_t i,
                                                                      cindex_t j)
{
    if (dim > 2) close_entry_step(dbm, dim, i, j, dbm[static_cast<size_t>(i) * dim + j]);
}

// The entry is not stored before the relaxation reads its row: a row read
// right after a narrower write into it waits until that write is done.
__attribute__((target_clones("avx2", "default"))) void dbm_lower_entry(raw_bound_t* dbm, cindex_t dim, cindex_t i,
                                                                      cindex_t j, raw_bound_t c)
{
    if (dim > 2 && i != j) {
        close_entry_step(dbm, dim, i, j, c);
    } else {
        dbm[static_cast<size_t>(i) * dim + j] = c;
    }
}

// Cloned for AVX2: a reset steps back through it, once for every zone of the federation.
__attribute__((target_clones("avx2", "default"))) bool dbm_close_clock(raw_bound_t* dbm, cindex_t dim, cindex_t k)
{
    if (!close_pivot(dbm, dim, k)) {
        mark_empty(dbm);
        return false;
    }
    return true;
}

void dbm_close_used(raw_bound_t* dbm, cindex_t dim, const int32_t first[], const int32_t second[])
{
    for (cindex_t k = 0; k < dim; ++k) {
        if (first[k] == dbm_NO_CONSTANT && second[k] == dbm_NO_CONSTANT) continue;
        const raw_bound_t* pivot = dbm + static_cast<size_t>(k) * dim;
        raw_bound_t* row = dbm;
        for (cindex_t i = 0; i < dim; ++i, row += dim) {
            if (i != k && row[k] != INF) relax_row(row, pivot, row[k], dim);
        }
    }
}

// ------------------------------------------ initialisation and constraints

// Cloned for AVX2: every stored zone that is unpacked starts from it.
__attribute__((target_clones("avx2", "default"))) void dbm_init(raw_bound_t* dbm, cindex_t dim)
{
    const size_t n = static_cast<size_t>(dim) * dim;
    for (size_t l = 0; l < dim; ++l) dbm[l] = dbm_LE_ZERO;
    for (size_t l = dim; l < n; ++l) dbm[l] = INF;
    for (size_t i = 1; i < dim; ++i) dbm[i * dim + i] = dbm_LE_ZERO;
}

bool dbm_constrain1(raw_bound_t* dbm, cindex_t dim, cindex_t i, cindex_t j, raw_bound_t b)
{
    raw_bound_t& entry = dbm[static_cast<size_t>(i) * dim + j];
    if (b >= entry) return true;
    entry = b;
    if (dbm_bound_contradicts(b, dbm[static_cast<size_t>(j) * dim + i])) {
        mark_empty(dbm);
        return false;
    }
    if (dim > 2) close_entry_step(dbm, dim, i, j, b);
    return true;
}

bool dbm_constrain_all(raw_bound_t* dbm, cindex_t dim, const clock_constraint_t c[], size_t n)
{
    return constrain_records(dbm, dim, c, n, [](uint32_t k) { return static_cast<cindex_t>(k); });
}

bool dbm_constrain_all_indexed(raw_bound_t* dbm, cindex_t dim, const cindex_t table[],
                               const clock_constraint_t c[], size_t n)
{
    return constrain_records(dbm, dim, c, n, [table](uint32_t k) { return table[k]; });
}

bool dbm_constrain_value(raw_bound_t* dbm, cindex_t dim, cindex_t k, int32_t v)
{
    const raw_bound_t upper = dbm_bound_le(v);      // x_k <= v
    const raw_bound_t lower = dbm_bound_le(-v);     // -x_k <= -v
    raw_bound_t& up = dbm[static_cast<size_t>(k) * dim];
    raw_bound_t& low = dbm[k];
    raw_bound_t& diagonal = dbm[static_cast<size_t>(k) * dim + k];
    if (up > upper) {
        up = upper;
        if (low <= dbm_bound_ls(-v)) {  // x_k > v
            mark_empty(dbm);
            diagonal = -1;
            return false;
        }
        if (low > lower) low = lower;
    } else {
        if (low <= lower) return true;
        low = lower;
        if (up <= dbm_bound_ls(v)) {  // x_k < v
            mark_empty(dbm);
            diagonal = -1;
            return false;
        }
    }
    return dbm_close_clock(dbm, dim, 0) && dbm_close_clock(dbm, dim, k);
}

bool dbm_tighten_touch(raw_bound_t* dbm, cindex_t dim, cindex_t i, cindex_t j, raw_bound_t b,
                       uint32_t touched[])
{
    raw_bound_t& entry = dbm[static_cast<size_t>(i) * dim + j];
    if (b >= entry) return true;
    entry = b;
    if (dbm_bound_contradicts(b, dbm[static_cast<size_t>(j) * dim + i])) return false;
    dbm_bit_set(touched, i);
    dbm_bit_set(touched, j);
    return true;
}

// The entries of `other` below the matrix's are found eight at a time and
// lowered in the order of the cells. Opposite entries that contradict are
// looked for once every entry is lowered: a pair that contradicts then
// contradicts as the entries end (an entry only falls, and the test is
// monotone and symmetric), and any pair empties the matrix.
__attribute__((target_clones("avx2", "default"))) bool dbm_intersection(raw_bound_t* dbm, const raw_bound_t* other,
                                                                       cindex_t dim)
{
    if (dim <= 1) return true;
    const size_t n = static_cast<size_t>(dim) * dim;
    base::SmallBuffer<uint32_t, 256> cells(n);  // the lowered cells
    size_t count = 0;
    const auto lower = [&](size_t from, size_t end) {
        for (size_t l = from; l < end; ++l) {
            if (other[l] >= dbm[l]) continue;
            dbm[l] = other[l];
            cells[count++] = static_cast<uint32_t>(l);
        }
    };
    Lanes above = {};  // lanes where `other` lies above the matrix
    const auto block = [&](size_t from) {
        Lanes d, o;
        std::memcpy(&d, dbm + from, sizeof d);
        std::memcpy(&o, other + from, sizeof o);
        above |= o > d;
        if (any_lane(o < d)) lower(from, from + 8);
    };
    bool within;  // no entry of `other` above the matrix's
    if (n < 8) {
        lower(0, n);
        within = all_le(other, dbm, 0, n);
    } else {
        // The last block ends at the last cell; its cells lowered before are
        // no longer above `other`, and those above stay above.
        size_t l = 0;
        for (; l + 8 <= n; l += 8) block(l);
        if (l < n) block(n - 8);
        within = !any_lane(above);
    }
    // `other` lies within the matrix: the matrix is now `other`, which is
    // closed, and not empty when its diagonal is the matrix's (a lowered
    // diagonal entry is left to the contradiction test below).
    if (within && count != 0) {
        bool diagonalKept = true;
        for (cindex_t i = 0; i < dim; ++i) diagonalKept &= other[static_cast<size_t>(i) * (dim + 1)] >= dbm_LE_ZERO;
        if (diagonalKept) return true;
    }
    LoweredEntries lowered(dim);
    for (size_t k = 0; k < count; ++k) {
        const cindex_t i = static_cast<cindex_t>(cells[k] / dim);
        const cindex_t j = static_cast<cindex_t>(cells[k] % dim);
        if (dbm_bound_contradicts(dbm[cells[k]], dbm[static_cast<size_t>(j) * dim + i])) {
            mark_empty(dbm);
            return false;
        }
        lowered.note(i, j);
    }
    return lowered.close(dbm, dim);
}

bool dbm_relaxed_intersection(raw_bound_t* dst, const raw_bound_t* a, const raw_bound_t* b, cindex_t dim)
{
    LoweredEntries lowered(dim);
    for (cindex_t i = 0; i < dim; ++i) {
        for (cindex_t j = 0; j < dim; ++j) {
            const size_t ij = static_cast<size_t>(i) * dim + j;
            const raw_bound_t v = a[ij] == INF ? INF : dbm_bound_weak(a[ij]);
            dst[ij] = v;
            // An infinite entry of b becomes 0x7FFFFFFF and never wins.
            const raw_bound_t w = dbm_bound_weak(b[ij]);
            if (w >= v) continue;
            dst[ij] = w;
            if (dbm_bound_contradicts(w, dbm_bound_weak(a[static_cast<size_t>(j) * dim + i]))) {
                mark_empty(dst);
                return false;
            }
            lowered.note(i, j);
        }
    }
    return lowered.close(dst, dim);
}

void dbm_convex_union(raw_bound_t* dbm, const raw_bound_t* other, cindex_t dim)
{
    if (dim < 2) return;
    const size_t last = static_cast<size_t>(dim) * dim - 1;
    for (size_t l = 1; l < last; ++l) {
        if (other[l] > dbm[l]) dbm[l] = other[l];
    }
}

bool dbm_tighten_down(raw_bound_t* dbm, cindex_t dim) { return tighten_bounds(dbm, dim, true); }

bool dbm_tighten_up(raw_bound_t* dbm, cindex_t dim) { return tighten_bounds(dbm, dim, false); }

// -------------------------------------------------------------------- tests

__attribute__((target_clones("avx2", "default"))) int dbm_relation(const raw_bound_t* a, const raw_bound_t* b,
                                                                  cindex_t dim)
{
    if (a == b || dim <= 1) return dbm_EQUAL;
    const size_t end = static_cast<size_t>(dim) * dim - 1;
    size_t l = 1;
    while (l + BLOCK <= end && !differ_block(a + l, b + l)) l += BLOCK;
    while (l < end && a[l] == b[l]) ++l;
    if (l == end) return dbm_EQUAL;
    if (a[l] > b[l]) return all_le(b, a, l + 1, end) ? dbm_SUPERSET : dbm_DIFFERENT;
    return all_le(a, b, l + 1, end) ? dbm_SUBSET : dbm_DIFFERENT;
}

const char* dbm_relation_name(int code)
{
    switch (code) {
    case dbm_DIFFERENT: return "Different";
    case dbm_SUPERSET: return "Superset";
    case dbm_SUBSET: return "Subset";
    case dbm_EQUAL: return "Equal";
    default: return "Error";
    }
}

__attribute__((target_clones("avx2", "default"))) bool dbm_is_subset_eq(const raw_bound_t* a, const raw_bound_t* b,
                                                                       cindex_t dim)
{
    if (a == b || dim <= 1) return true;
    return all_le(a, b, 1, static_cast<size_t>(dim) * dim - 1);
}

bool dbm_may_intersect(const raw_bound_t* a, const raw_bound_t* b, cindex_t dim)
{
    // Zones that miss each other mostly do so on a clock's own bounds: those
    // pairs go first, the differences after.
    for (cindex_t i = 1; i < dim; ++i) {
        const size_t i0 = static_cast<size_t>(i) * dim;
        if (a[i0] != INF && dbm_bound_contradicts(a[i0], b[i])) return false;
        if (b[i0] != INF && dbm_bound_contradicts(b[i0], a[i])) return false;
    }
    for (cindex_t i = 2; i < dim; ++i) {
        for (cindex_t j = 1; j < i; ++j) {
            const size_t ij = static_cast<size_t>(i) * dim + j;
            const size_t ji = static_cast<size_t>(j) * dim + i;
            if (a[ij] != INF && dbm_bound_contradicts(a[ij], b[ji])) return false;
            if (b[ij] != INF && dbm_bound_contradicts(b[ij], a[ji])) return false;
        }
    }
    return true;
}

bool dbm_is_empty(const raw_bound_t* dbm, cindex_t dim)
{
    for (cindex_t i = 0; i < dim; ++i) {
        if (dbm[static_cast<size_t>(i) * dim + i] < dbm_LE_ZERO) return true;
    }
    return false;
}

bool dbm_is_unbounded(const raw_bound_t* dbm, cindex_t dim)
{
    for (cindex_t i = 1; i < dim; ++i) {
        if (dbm[static_cast<size_t>(i) * dim] <= dbm_LE_OVERFLOW) return false;
    }
    return true;
}

bool dbm_has_zero(const raw_bound_t* dbm, cindex_t dim)
{
    for (cindex_t j = 1; j < dim; ++j) {
        if (dbm[j] <= 0) return false;
    }
    return true;
}

bool dbm_is_init(const raw_bound_t* dbm, cindex_t dim)
{
    for (cindex_t i = 0; i < dim; ++i) {
        for (cindex_t j = 0; j < dim; ++j) {
            const raw_bound_t expected = (i == 0 || i == j) ? dbm_LE_ZERO : INF;
            if (dbm[static_cast<size_t>(i) * dim + j] != expected) return false;
        }
    }
    return true;
}

bool dbm_is_free_all_up(const raw_bound_t* dbm, cindex_t dim)
{
    if (dbm[0] != dbm_LE_ZERO) return false;
    for (cindex_t i = 1; i < dim; ++i) {
        for (cindex_t j = 0; j < dim; ++j) {
            const raw_bound_t expected = i == j ? dbm_LE_ZERO : INF;
            if (dbm[static_cast<size_t>(i) * dim + j] != expected) return false;
        }
    }
    return true;
}

uint32_t dbm_test_free_all_down(const raw_bound_t* dbm, cindex_t dim)
{
    for (cindex_t i = 0; i < dim; ++i) {
        const raw_bound_t* row = dbm + static_cast<size_t>(i) * dim;
        for (cindex_t j = 1; j < dim; ++j) {
            if (j != i && row[j] != row[0]) return i | (j << 16);
        }
    }
    return 0;
}

bool dbm_contains_int_point(const int32_t p[], const raw_bound_t* dbm, cindex_t dim)
{
    for (cindex_t i = 0; i < dim; ++i) {
        for (cindex_t j = 0; j < dim; ++j) {
            const raw_bound_t b = dbm[static_cast<size_t>(i) * dim + j];
            if (b == INF) continue;
            const int64_t needed = 2 * (static_cast<int64_t>(p[i]) - p[j]) + 1;
            if (b < needed) return false;
        }
    }
    return true;
}

bool dbm_contains_point(const double p[], const raw_bound_t* dbm, cindex_t dim)
{
    constexpr double tolerance = 1e-14;
    for (cindex_t i = 0; i < dim; ++i) {
        for (cindex_t j = 0; j < dim; ++j) {
            const raw_bound_t b = dbm[static_cast<size_t>(i) * dim + j];
            if (b == INF) continue;
            const double x = dbm_bound_constant(b) + p[j];
            if (dbm_bound_is_weak(b) ? p[i] - x >= tolerance : x - p[i] <= tolerance) return false;
        }
    }
    return true;
}

bool dbm_is_closed(const raw_bound_t* dbm, cindex_t dim)
{
    for (cindex_t k = 0; k < dim; ++k) {
        const raw_bound_t* pivot = dbm + static_cast<size_t>(k) * dim;
        for (cindex_t i = 0; i < dim; ++i) {
            const raw_bound_t via = dbm[static_cast<size_t>(i) * dim + k];
            if (via > dbm_LE_OVERFLOW) continue;
            const raw_bound_t* row = dbm + static_cast<size_t>(i) * dim;
            for (cindex_t j = 0; j < dim; ++j) {
                if (pivot[j] <= dbm_LE_OVERFLOW && row[j] > dbm_bound_add(via, pivot[j])) return false;
            }
        }
    }
    return true;
}

bool dbm_is_diagonal_le_zero(const raw_bound_t* dbm, cindex_t dim)
{
    for (cindex_t i = 0; i < dim; ++i) {
        if (dbm[static_cast<size_t>(i) * dim + i] > dbm_LE_ZERO) return false;
    }
    return true;
}

bool dbm_check_valid(const raw_bound_t* dbm, cindex_t dim)
{
    if (!dbm_is_closed(dbm, dim)) return false;
    for (cindex_t i = 0; i < dim; ++i) {
        if (dbm[static_cast<size_t>(i) * dim + i] < dbm_LE_ZERO) return false;
        if (dbm[i] > dbm_LE_ZERO) return false;
    }
    return true;
}

}  // namespace dbm
