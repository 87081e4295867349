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

size_t dbm_analyze_min_graph(const raw_bound_t* dbm, cindex_t dim, uint32_t bits[])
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

    size_t count = 0;
    const ZeroCycleClasses classes(dbm, dim);
    const cindex_t* reps = classes.representatives.data();
    for (cindex_t ia = 0; ia < classes.count; ++ia) {
        const cindex_t a = reps[ia];
        const raw_bound_t* rowA = dbm + static_cast<size_t>(a) * dim;
        for (cindex_t ib = 0; ib < classes.count; ++ib) {
            const cindex_t b = reps[ib];
            const raw_bound_t ab = rowA[b];
            if (a == b || ab == INF) continue;
            bool redundant = false;
            for (cindex_t is = 0; is < classes.count && !redundant; ++is) {
                const cindex_t s = reps[is];
                if (s == a || s == b) continue;
                const raw_bound_t as = rowA[s];
                const raw_bound_t sb = dbm[static_cast<size_t>(s) * dim + b];
                redundant = as != INF && sb != INF && ab >= dbm_bound_add(as, sb);
            }
            if (!redundant) {
                set_bit(bits, static_cast<size_t>(a) * dim + b);
                ++count;
            }
        }
    }
    for (cindex_t ia = 0; ia < classes.count; ++ia) {
        const cindex_t first = reps[ia];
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
