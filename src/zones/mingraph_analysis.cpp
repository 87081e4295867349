// The minimal graph of a closed zone: the fewest constraints whose closure
// gives the zone back. Clocks whose differences are fixed (zero cycles) form
// classes; a class is kept as a cycle through its members, and between class
// representatives only the edges that no third representative implies are kept.

#include "zones/mingraph.h"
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

__attribute__((target_clones("avx2", "default"))) size_t dbm_analyze_min_graph(const raw_bound_t* dbm, cindex_t dim,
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
