// The text form of a zone: a conjunction of clock constraints such as
// (1<=x && x-y<3 && y==2), "true" without constraints, "false" when empty.

#include "zones/dbm.h"

#include "zones/mingraph.h"
#include "zones/small_buffer.h"

#include <cstring>
#include <string>

namespace dbm {

namespace {

bool testBit(const uint32_t bits[], size_t k) { return (bits[k / 32] >> (k % 32)) & 1u; }

/// Clears bit k; true when it was set.
bool clearBit(uint32_t bits[], size_t k)
{
    const uint32_t mask = 1u << (k % 32);
    const bool was = (bits[k / 32] & mask) != 0;
    bits[k / 32] &= ~mask;
    return was;
}

const char* comparison(raw_bound_t b) { return dbm_bound_is_weak(b) ? "<=" : "<"; }

}  // namespace

std::string dbm_t::toString(const ClockAccessor& clocks, bool all) const
{
    if (isEmpty()) return "false";
    const cindex_t dim = getDimension();
    const raw_bound_t* d = body()->matrix();
    const size_t words = dbm_min_graph_words(dim);
    base::SmallBuffer<uint32_t, 32> bits(words, 0u);
    size_t n;
    if (all) {
        // n counts each off-diagonal entry, although infinite ones get no bit; the loops below
        // then end by their own bounds instead of by n.
        n = size_t{dim} * (dim - 1);
        for (cindex_t i = 0; i < dim; ++i) {
            for (cindex_t j = 0; j < dim; ++j) {
                const size_t k = size_t{i} * dim + j;
                if (i != j && d[k] <= dbm_LE_OVERFLOW) bits[k / 32] |= 1u << (k % 32);
            }
        }
    } else {
        size_t count;
        const uint32_t* cached = body()->getMinGraph(count);
        // Works on a copy, because the loop below clears bits and the cached graph stays with the
        // body.
        std::memcpy(bits.data(), cached, words * sizeof(uint32_t));
        n = mingraph_drop_nonneg_bits(d, dim, bits.data(), count);
    }
    if (n == 0) return "true";

    std::string text = "(";
    bool first = true;
    for (cindex_t i = 0; i < dim && n > 0; ++i) {
        for (cindex_t j = 0; j < dim && n > 0; ++j) {
            const size_t k = size_t{i} * dim + j;
            if (!testBit(bits.data(), k)) continue;
            const raw_bound_t b = d[k];
            const raw_bound_t r = d[size_t{j} * dim + i];
            const int32_t c = dbm_bound_constant(b);
            // Two opposite bounds that add up to <=0 fix the difference: x-y<=3 with y-x<=-3 means
            // x-y==3. Infinity is ruled out before the addition.
            const bool equal = r != dbm_LS_INFINITY && dbm_bound_add(r, b) == dbm_LE_ZERO;
            // The opposite bit goes too, so that the pair is printed once; n drops for it only if
            // it was set.
            if (equal && clearBit(bits.data(), size_t{j} * dim + i)) --n;
            if (!first) text += " && ";
            first = false;
            if (i == 0) {
                if (equal) {
                    // Row 0 bounds 0 - x_j, so the constant changes sign: a weak bound of -1 reads
                    // 1<=x.
                    text += clocks.getClockName(j) + "==" + std::to_string(-c);
                } else {
                    text += std::to_string(-c) + comparison(b) + clocks.getClockName(j);
                }
            } else if (equal) {
                text += clocks.getClockName(i);
                // A zero difference between two clocks reads x==y; against the reference it still
                // needs its constant, as in x==0.
                if (j > 0 && b == dbm_LE_ZERO) {
                    text += "==" + clocks.getClockName(j);
                } else {
                    if (j > 0) text += "-" + clocks.getClockName(j);
                    text += "==" + std::to_string(c);
                }
            } else if (j > 0 && c == 0) {
                // x-y<0 is shortened to x<y.
                text += clocks.getClockName(i) + comparison(b) + clocks.getClockName(j);
            } else {
                text += clocks.getClockName(i);
                if (j > 0) text += "-" + clocks.getClockName(j);
                text += comparison(b) + std::to_string(c);
            }
            --n;
        }
    }
    return text + ")";
}

}  // namespace dbm
