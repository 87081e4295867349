// The minimal graph of a closed zone: the fewest constraints whose closure
// gives the zone back. Clocks whose differences are fixed (zero cycles) form
// classes; a class is kept as a cycle through its members, and between class
// representatives only the edges that no third representative implies are kept.

#include "zones/mingraph.h"

#include <bit>

#include <immintrin.h>

#include "zones/dbm_raw.h"
#include "zones/mingraph_classes.h"
#include "zones/small_buffer.h"

namespace dbm {

namespace {

constexpr raw_bound_t INF = dbm_LS_INFINITY;

inline void set_bit(uint32_t bits[], size_t index) { bits[index >> 5] |= 1u << (index & 31); }
inline bool test_bit(const uint32_t bits[], size_t index) { return (bits[index >> 5] >> (index & 31)) & 1u; }

using Block = raw_bound_t __attribute__((vector_size(32)));
using UBlock = uint32_t __attribute__((vector_size(32)));
constexpr cindex_t LANES = 8;

/// flags |= the lanes of one block of row a where a path through s is at
/// least as tight (rowA[b] >= D[a][s] + D[s][b] for a finite D[s][b]), but
/// for lane s (`others` clears it). Vectors by reference only: by value
/// they would change the ABI where the caller is cloned.
inline void add_tighter_through(Block& flags, const Block& rowA, const Block& rowS, raw_bound_t as,
                                const Block& others)
{
    const UBlock u = reinterpret_cast<const UBlock&>(rowS);
    const UBlock a = UBlock{} + static_cast<uint32_t>(as);
    const Block sum = reinterpret_cast<Block>(a + u - ((a | u) & 1u));
    flags |= (rowS != INF) & (rowA >= sum) & others;
}

/// The redundancy flags of row a (nonzero: a -> b is implied through a third
/// representative) over n representatives whose rows are `width` apart
/// (LANES or 2 LANES), padded with infinite bounds: flags up to `width`.
inline void redundant_in_blocks(const raw_bound_t* m, cindex_t width, cindex_t n, cindex_t a, uint32_t* redundant)
{
    const raw_bound_t* rowA = m + static_cast<size_t>(a) * width;
    const bool two = width > LANES;
    Block lowA, highA = {};
    __builtin_memcpy(&lowA, rowA, sizeof lowA);
    if (two) __builtin_memcpy(&highA, rowA + LANES, sizeof highA);
    Block lowIndex, highIndex;
    for (cindex_t l = 0; l < LANES; ++l) {
        lowIndex[l] = static_cast<raw_bound_t>(l);
        highIndex[l] = static_cast<raw_bound_t>(LANES + l);
    }
    Block low = {};
    Block high = {};
    for (cindex_t s = 0; s < n; ++s) {
        const raw_bound_t as = rowA[s];
        if (s == a || as == INF) continue;
        const raw_bound_t* rowS = m + static_cast<size_t>(s) * width;
        // s -> s is no path to s.
        const raw_bound_t at = static_cast<raw_bound_t>(s);
        Block lowS;
        __builtin_memcpy(&lowS, rowS, sizeof lowS);
        const Block lowOthers = lowIndex != at;
        add_tighter_through(low, lowA, lowS, as, lowOthers);
        if (two) {
            Block highS;
            __builtin_memcpy(&highS, rowS + LANES, sizeof highS);
            const Block highOthers = highIndex != at;
            add_tighter_through(high, highA, highS, as, highOthers);
        }
    }
    __builtin_memcpy(redundant, &low, sizeof low);
    if (two) __builtin_memcpy(redundant + LANES, &high, sizeof high);
}

}  // namespace

ZeroCycleClasses::ZeroCycleClasses(const raw_bound_t* dbm, cindex_t dim)
    : representatives(dim), next(dim), count(0)
{
    base::SmallBuffer<uint8_t, 128> assigned(dim, 0);
    for (cindex_t c = 0; c < dim; ++c) {
        if (assigned[c]) continue;
        representatives[count++] = c;
        assigned[c] = 1;
        cindex_t last = c;
        const raw_bound_t* row = dbm + static_cast<size_t>(c) * dim;
        for (cindex_t l = c + 1; l < dim; ++l) {
            if (assigned[l]) continue;
            // x_l - x_c is fixed: the two bounds have opposite constants.
            if (dbm_bound_constant(row[l]) == -dbm_bound_constant(dbm[static_cast<size_t>(l) * dim + c])) {
                next[last] = l;
                last = l;
                assigned[l] = 1;
            }
        }
        next[last] = end;
    }
}

__attribute__((target_clones("avx2", "default"))) size_t mingraph_analyze_plain(const raw_bound_t* dbm, cindex_t dim,
                                                                               uint32_t bits[])
{
    const size_t words = dbm_min_graph_words(dim);
    for (size_t w = 0; w < words; ++w) bits[w] = 0;
    if (dim < 2) return 0;
    if (dim == 2) {
        set_bit(bits, 1);
        if (dbm[2] == INF) return 1;
        set_bit(bits, 2);
        return 2;
    }

    const ZeroCycleClasses classes(dbm, dim);
    size_t count = 0;
    // A free clock has no upper bound and no bound towards another clock,
    // and the bounds from other clocks to it are those implied through clock
    // 0 (x_i - x_c <= x_i + lower bound of x_c). Only its lower bound is then
    // minimal, and it lies on no path: it stays out of the cube. After
    // extrapolation many clocks are free. One branch-free pass marks the
    // clocks that are not.
    base::SmallBuffer<uint32_t, 64> boundBuffer(dim, 0u);
    uint32_t* __restrict bound = boundBuffer.data();
    for (cindex_t i = 1; i < dim; ++i) {
        const raw_bound_t* row = dbm + static_cast<size_t>(i) * dim;
        const raw_bound_t up = row[0];
        uint32_t any = 0;
        for (cindex_t j = 0; j < dim; ++j) {
            const raw_bound_t v = row[j];
            const uint32_t other = static_cast<uint32_t>(j != i);
            any |= static_cast<uint32_t>(v != INF) & other;
            const raw_bound_t implied = up == INF ? INF : dbm_bound_add(up, dbm[j]);
            bound[j] |= static_cast<uint32_t>(v != implied) & other;
        }
        bound[i] |= any;
    }
    base::SmallBuffer<cindex_t, 64> activeBuffer(classes.count);
    cindex_t* reps = activeBuffer.data();
    cindex_t n = 0;
    for (cindex_t ir = 0; ir < classes.count; ++ir) {
        const cindex_t c = classes.representatives[ir];
        const bool free = c != 0 && classes.next[c] == ZeroCycleClasses::end && bound[c] == 0;
        if (!free) {
            reps[n++] = c;
        } else if (dbm[c] != INF) {
            set_bit(bits, c);
            ++count;
        }
    }
    // The bounds between the remaining representatives as one dense matrix,
    // so that the redundancy test below runs over contiguous rows. Up to 16
    // representatives (up to 16 clocks, or more with enough free) its rows
    // are one or two vectors wide, and the test takes a row a vector at a
    // time; the padding (infinite bounds) only gives flags nobody reads.
    const bool blocks = n <= 2 * LANES;
    const cindex_t width = !blocks ? n : n <= LANES ? LANES : 2 * LANES;
    const raw_bound_t* m = dbm;
    base::SmallBuffer<raw_bound_t, 256> compact(n == dim && !blocks ? 0 : size_t{n} * width);
    if (n != dim || blocks) {
        for (cindex_t ia = 0; ia < n; ++ia) {
            const raw_bound_t* row = dbm + static_cast<size_t>(reps[ia]) * dim;
            raw_bound_t* to = compact.data() + size_t{ia} * width;
            for (cindex_t ib = 0; ib < n; ++ib) to[ib] = row[reps[ib]];
            for (cindex_t ib = n; ib < width; ++ib) to[ib] = INF;
        }
        m = compact.data();
    }
    // a -> b is redundant when a path a -> s -> b through a third
    // representative is at least as tight. Past 16 representatives the loop
    // is branch-free over b, so that the compiler vectorises the cube that
    // dominates this analysis.
    base::SmallBuffer<uint32_t, 64> redundantBuffer(width);
    uint32_t* __restrict redundant = redundantBuffer.data();
    for (cindex_t a = 0; a < n; ++a) {
        const raw_bound_t* rowA = m + static_cast<size_t>(a) * width;
        if (blocks) {
            redundant_in_blocks(m, width, n, a, redundant);
        } else {
            for (cindex_t b = 0; b < n; ++b) redundant[b] = 0;
        }
        for (cindex_t s = 0; s < n && !blocks; ++s) {
            const raw_bound_t as = rowA[s];
            if (s == a || as == INF) continue;
            const raw_bound_t* __restrict rowS = m + static_cast<size_t>(s) * width;
            const uint32_t keep = redundant[s];  // s -> s is no path to s
            for (cindex_t b = 0; b < n; ++b) {
                const raw_bound_t sb = rowS[b];
                const raw_bound_t sum = dbm_bound_add(as, sb);  // wraps when sb is infinite; masked below
                redundant[b] |= static_cast<uint32_t>((sb != INF) & (rowA[b] >= sum));
            }
            redundant[s] = keep;
        }
        const size_t rowBase = static_cast<size_t>(reps[a]) * dim;
        for (cindex_t b = 0; b < n; ++b) {
            const uint32_t kept = static_cast<uint32_t>((b != a) & (rowA[b] != INF) & (redundant[b] == 0));
            const size_t index = rowBase + reps[b];
            bits[index >> 5] |= kept << (index & 31);
            count += kept;
        }
    }
    for (cindex_t ia = 0; ia < classes.count; ++ia) {
        const cindex_t first = classes.representatives[ia];
        cindex_t member = first;
        if (classes.next[member] == ZeroCycleClasses::end) continue;
        while (classes.next[member] != ZeroCycleClasses::end) {
            set_bit(bits, static_cast<size_t>(member) * dim + classes.next[member]);
            ++count;
            member = classes.next[member];
        }
        set_bit(bits, static_cast<size_t>(member) * dim + first);
        ++count;
    }
    return count;
}

namespace {

// The AVX2 form for 3 to 16 clocks with the zero clock: a row is one or two
// vectors, and each step (classes, free clocks, redundancy, the kept bits)
// takes a row a vector at a time. Zones are closed, so that "x_l - x_c is
// fixed" is an equivalence: a clock's class is one mask, headed by its
// lowest member, the same classes the plain form finds member by member.

using Vec = __m256i;

__attribute__((target("avx2"))) inline uint32_t lanes_of(const Vec& m)
{
    return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(m)));
}

/// The bounds from[0 .. n), n <= 8, in the low lanes, infinite above; reads nothing past them.
__attribute__((target("avx2"))) inline Vec load_lanes(const raw_bound_t* from, cindex_t n)
{
    alignas(32) static constexpr int32_t firstLanes[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0};
    const Vec take = _mm256_loadu_si256(reinterpret_cast<const Vec*>(firstLanes + 8 - n));
    return _mm256_blendv_epi8(_mm256_set1_epi32(INF), _mm256_maskload_epi32(from, take), take);
}

/// The sums of bound a with each lane of s (garbage where s is infinite).
__attribute__((target("avx2"))) inline Vec add_lanes(const Vec& a, const Vec& s)
{
    const Vec weak = _mm256_and_si256(_mm256_or_si256(a, s), _mm256_set1_epi32(1));
    return _mm256_sub_epi32(_mm256_add_epi32(a, s), weak);
}

/// out[k * stride] := column k of the 8 x 8 block in[k * stride], k < 8.
__attribute__((target("avx2"))) inline void transpose8(const Vec* in, size_t stride, Vec* out)
{
    const Vec t0 = _mm256_unpacklo_epi32(in[0], in[stride]);
    const Vec t1 = _mm256_unpackhi_epi32(in[0], in[stride]);
    const Vec t2 = _mm256_unpacklo_epi32(in[2 * stride], in[3 * stride]);
    const Vec t3 = _mm256_unpackhi_epi32(in[2 * stride], in[3 * stride]);
    const Vec t4 = _mm256_unpacklo_epi32(in[4 * stride], in[5 * stride]);
    const Vec t5 = _mm256_unpackhi_epi32(in[4 * stride], in[5 * stride]);
    const Vec t6 = _mm256_unpacklo_epi32(in[6 * stride], in[7 * stride]);
    const Vec t7 = _mm256_unpackhi_epi32(in[6 * stride], in[7 * stride]);
    const Vec u0 = _mm256_unpacklo_epi64(t0, t2);
    const Vec u1 = _mm256_unpackhi_epi64(t0, t2);
    const Vec u2 = _mm256_unpacklo_epi64(t1, t3);
    const Vec u3 = _mm256_unpackhi_epi64(t1, t3);
    const Vec u4 = _mm256_unpacklo_epi64(t4, t6);
    const Vec u5 = _mm256_unpackhi_epi64(t4, t6);
    const Vec u6 = _mm256_unpacklo_epi64(t5, t7);
    const Vec u7 = _mm256_unpackhi_epi64(t5, t7);
    out[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
    out[stride] = _mm256_permute2x128_si256(u1, u5, 0x20);
    out[2 * stride] = _mm256_permute2x128_si256(u2, u6, 0x20);
    out[3 * stride] = _mm256_permute2x128_si256(u3, u7, 0x20);
    out[4 * stride] = _mm256_permute2x128_si256(u0, u4, 0x31);
    out[5 * stride] = _mm256_permute2x128_si256(u1, u5, 0x31);
    out[6 * stride] = _mm256_permute2x128_si256(u2, u6, 0x31);
    out[7 * stride] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

/// The kept constraints between the n representatives reps[] (rows of m,
/// OB blocks of eight bounds each, infinite past n and on the diagonal): a
/// -> b is kept unless a path a -> s -> b through a third representative is
/// at least as tight. Sets their bits and returns their count.
template <cindex_t OB>
__attribute__((target("avx2"))) size_t keep_irredundant(const raw_bound_t* m, cindex_t n, const int32_t* reps,
                                                        cindex_t dim, uint32_t bits[])
{
    constexpr cindex_t width = 8 * OB;
    const Vec inf = _mm256_set1_epi32(INF);
    const uint32_t inRange = (1u << n) - 1;
    size_t count = 0;
    for (cindex_t a = 0; a < n; ++a) {
        const raw_bound_t* rowA = m + a * width;
        Vec rowBlocks[OB], tightest[OB];  // tightest: lanes no path so far is as tight as
        uint32_t infinite = 0;
        for (cindex_t ob = 0; ob < OB; ++ob) {
            rowBlocks[ob] = _mm256_load_si256(reinterpret_cast<const Vec*>(rowA + 8 * ob));
            tightest[ob] = _mm256_set1_epi32(-1);
            infinite |= lanes_of(_mm256_cmpeq_epi32(rowBlocks[ob], inf)) << (8 * ob);
        }
        for (uint32_t through = ~infinite & inRange; through != 0; through &= through - 1) {
            const auto s = static_cast<cindex_t>(std::countr_zero(through));
            const Vec via = _mm256_set1_epi32(rowA[s]);
            for (cindex_t ob = 0; ob < OB; ++ob) {
                const Vec rowS = _mm256_load_si256(reinterpret_cast<const Vec*>(m + s * width + 8 * ob));
                const Vec looser = _mm256_cmpgt_epi32(add_lanes(via, rowS), rowBlocks[ob]);
                tightest[ob] = _mm256_and_si256(tightest[ob], _mm256_or_si256(looser, _mm256_cmpeq_epi32(rowS, inf)));
            }
        }
        uint32_t kept = ~infinite & inRange;
        uint32_t alone = 0;
        for (cindex_t ob = 0; ob < OB; ++ob) alone |= lanes_of(tightest[ob]) << (8 * ob);
        kept &= alone;
        const size_t rowBase = static_cast<size_t>(reps[a]) * dim;
        for (; kept != 0; kept &= kept - 1) {
            set_bit(bits, rowBase + static_cast<size_t>(reps[std::countr_zero(kept)]));
            ++count;
        }
    }
    return count;
}

/// dbm_analyze_min_graph for 3 <= dim <= 8 * NB (NB = 1 or 2, dim > 8 when 2).
template <cindex_t NB>
__attribute__((target("avx2"))) size_t analyze_in_vectors(const raw_bound_t* dbm, cindex_t dim, uint32_t bits[])
{
    constexpr cindex_t W = 8 * NB;
    const Vec inf = _mm256_set1_epi32(INF);
    Vec lane[NB];
    for (cindex_t b = 0; b < NB; ++b) {
        const auto f = static_cast<int32_t>(8 * b);
        lane[b] = _mm256_setr_epi32(f, f + 1, f + 2, f + 3, f + 4, f + 5, f + 6, f + 7);
    }
    // Row i's block b at rows[i * NB + b], column j's at cols[j * NB + b];
    // entries past the matrix are infinite.
    Vec rows[W * NB];
    Vec cols[W * NB];
    for (cindex_t i = 0; i < dim; ++i) {
        const raw_bound_t* row = dbm + static_cast<size_t>(i) * dim;
        if constexpr (NB == 1) {
            rows[i] = load_lanes(row, dim);
        } else {
            rows[2 * i] = _mm256_loadu_si256(reinterpret_cast<const Vec*>(row));
            rows[2 * i + 1] = load_lanes(row + 8, dim - 8);
        }
    }
    for (cindex_t k = dim * NB; k < W * NB; ++k) rows[k] = inf;
    for (cindex_t bi = 0; bi < NB; ++bi)
        for (cindex_t bj = 0; bj < NB; ++bj) transpose8(rows + 8 * bi * NB + bj, NB, cols + 8 * bj * NB + bi);

    const size_t words = dbm_min_graph_words(dim);
    for (size_t w = 0; w < words; ++w) bits[w] = 0;
    const uint32_t valid = (1u << dim) - 1;

    // Class of c: the clocks l with D[c][l] and D[l][c] of opposite constants.
    uint32_t classOf[W];
    const Vec zero = _mm256_setzero_si256();
    for (cindex_t c = 0; c < dim; ++c) {
        uint32_t members = 0;
        for (cindex_t b = 0; b < NB; ++b) {
            const Vec sum =
                _mm256_add_epi32(_mm256_srai_epi32(rows[c * NB + b], 1), _mm256_srai_epi32(cols[c * NB + b], 1));
            members |= lanes_of(_mm256_cmpeq_epi32(sum, zero)) << (8 * b);
        }
        classOf[c] = members & valid;
    }

    // Clocks that are not free (see the plain form): they have a finite
    // bound to another clock, or some bound other than the one implied
    // through clock 0 points at them. The first is a test of each row; only
    // the clocks that pass it (few, mostly) have their column compared.
    uint32_t open = 0;  // clocks from 1 whose rows are infinite but for the diagonal
    for (cindex_t i = 1; i < dim; ++i) {
        uint32_t infinite = 0;
        for (cindex_t b = 0; b < NB; ++b) infinite |= lanes_of(_mm256_cmpeq_epi32(rows[i * NB + b], inf)) << (8 * b);
        open |= static_cast<uint32_t>((~infinite & valid & ~(1u << i)) == 0) << i;
    }
    uint32_t bounded = ~open & valid;
    for (uint32_t pending = open; pending != 0; pending &= pending - 1) {
        const auto c = static_cast<cindex_t>(std::countr_zero(pending));
        // Lane i: x_i - x_c <= (x_i - x_0) + (x_0 - x_c), infinite with x_i's upper bound.
        const Vec lower = _mm256_set1_epi32(dbm[c]);
        uint32_t same = 0;
        for (cindex_t b = 0; b < NB; ++b) {
            const Vec ups = cols[b];
            const Vec implied = _mm256_blendv_epi8(add_lanes(lower, ups), inf, _mm256_cmpeq_epi32(ups, inf));
            same |= lanes_of(_mm256_cmpeq_epi32(cols[c * NB + b], implied)) << (8 * b);
        }
        // Rows from 1 but the clock's own.
        if ((~same & valid & ~1u & ~(1u << c)) != 0) bounded |= 1u << c;
    }

    size_t count = 0;
    alignas(32) int32_t reps[16] = {};
    cindex_t n = 0;
    for (cindex_t c = 0; c < dim; ++c) {
        if (static_cast<cindex_t>(std::countr_zero(classOf[c])) != c) continue;
        const bool free = c != 0 && classOf[c] == (1u << c) && ((bounded >> c) & 1) == 0;
        if (!free) {
            reps[n++] = static_cast<int32_t>(c);
        } else if (dbm[c] != INF) {
            set_bit(bits, c);
            ++count;
        }
    }

    // The bounds between the remaining representatives, rows of one or two
    // vectors, infinite past n and on the diagonal: then "s -> s is no path
    // to s" and "a path from a leaves a" both come from the infinity tests.
    // Clock 0 is always one, so 1 <= n <= dim <= W: said for the compiler,
    // which otherwise sees a second block when NB is 1, and rows never written.
    if (n == 0 || n > W) __builtin_unreachable();
    const cindex_t outBlocks = n <= 8 ? 1 : 2;
    const cindex_t width = 8 * outBlocks;
    alignas(32) raw_bound_t m[16 * 16];
    Vec pick[2], inside[2], high[2];
    const Vec count_n = _mm256_set1_epi32(static_cast<int32_t>(n));
    for (cindex_t ob = 0; ob < outBlocks; ++ob) {
        pick[ob] = _mm256_load_si256(reinterpret_cast<const Vec*>(reps + 8 * ob));
        inside[ob] = _mm256_cmpgt_epi32(count_n, lane[ob]);
        high[ob] = _mm256_cmpgt_epi32(pick[ob], _mm256_set1_epi32(7));
    }
    for (cindex_t a = 0; a < n; ++a) {
        const Vec* from = rows + static_cast<size_t>(reps[a]) * NB;
        for (cindex_t ob = 0; ob < outBlocks; ++ob) {
            Vec g = _mm256_permutevar8x32_epi32(from[0], pick[ob]);
            if constexpr (NB == 2) g = _mm256_blendv_epi8(g, _mm256_permutevar8x32_epi32(from[1], pick[ob]), high[ob]);
            g = _mm256_blendv_epi8(inf, g, inside[ob]);
            g = _mm256_blendv_epi8(g, inf, _mm256_cmpeq_epi32(lane[ob], _mm256_set1_epi32(static_cast<int32_t>(a))));
            _mm256_store_si256(reinterpret_cast<Vec*>(m + a * width + 8 * ob), g);
        }
    }

    // a -> b is redundant when a path a -> s -> b through a third
    // representative is at least as tight.
    count += outBlocks == 1 ? keep_irredundant<1>(m, n, reps, dim, bits) : keep_irredundant<2>(m, n, reps, dim, bits);

    // Each class of several clocks as a cycle through its members in order.
    for (cindex_t c = 0; c < dim; ++c) {
        uint32_t members = classOf[c];
        if (static_cast<cindex_t>(std::countr_zero(members)) != c || (members & (members - 1)) == 0) continue;
        cindex_t member = c;
        for (members &= members - 1; members != 0; members &= members - 1) {
            const auto next = static_cast<cindex_t>(std::countr_zero(members));
            set_bit(bits, static_cast<size_t>(member) * dim + next);
            ++count;
            member = next;
        }
        set_bit(bits, static_cast<size_t>(member) * dim + c);
        ++count;
    }
    return count;
}

}  // namespace

bool mingraph_analysis_in_vectors(cindex_t dim) { return dim >= 3 && dim <= 16 && dbm_cpu_has_avx2(); }

size_t dbm_analyze_min_graph(const raw_bound_t* dbm, cindex_t dim, uint32_t bits[])
{
    if (mingraph_analysis_in_vectors(dim))
        return dim <= 8 ? analyze_in_vectors<1>(dbm, dim, bits) : analyze_in_vectors<2>(dbm, dim, bits);
    return mingraph_analyze_plain(dbm, dim, bits);
}

size_t mingraph_drop_nonneg_bits(const raw_bound_t* dbm, cindex_t dim, uint32_t bits[], size_t count)
{
    if (!dbm_clocks_nonnegative) return count;
    for (cindex_t i = 1; i < dim; ++i) {
        if (dbm[i] > 0 && test_bit(bits, i)) {
            bits[i >> 5] &= ~(1u << (i & 31));
            --count;
        }
    }
    return count;
}

size_t mingraph_restore_nonneg_bits(const raw_bound_t* dbm, cindex_t dim, uint32_t bits[], size_t count)
{
    const ZeroCycleClasses classes(dbm, dim);
    const cindex_t* reps = classes.representatives.data();
    for (cindex_t ir = 1; ir < classes.count; ++ir) {
        const cindex_t r = reps[ir];
        if (dbm[r] != dbm_LE_ZERO || test_bit(bits, r)) continue;
        bool implied = false;
        for (cindex_t ie = 1; ie < classes.count && !implied; ++ie) {
            const cindex_t e = reps[ie];
            if (e == r) continue;
            const raw_bound_t er = dbm[static_cast<size_t>(e) * dim + r];
            implied = dbm[e] != INF && er != INF && dbm_bound_add(dbm[e], er) < 2;
        }
        if (!implied) {
            set_bit(bits, r);
            ++count;
        }
    }
    const cindex_t firstMember = classes.next[0];
    if (firstMember != ZeroCycleClasses::end && !test_bit(bits, firstMember)) {
        set_bit(bits, firstMember);
        ++count;
    }
    return count;
}

}  // namespace dbm
