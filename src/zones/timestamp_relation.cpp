#include "zones/timestamp_relation.h"

#include <algorithm>
#include <limits>

namespace dbm {

namespace {

constexpr int64_t kInfinity = std::numeric_limits<int64_t>::max();

/// The sum of two raw bounds (a path through a middle variable).
int64_t add(int64_t a, int64_t b)
{
    if (a == kInfinity || b == kInfinity) return kInfinity;
    return a + b - ((a | b) & 1);
}

int64_t widen(raw_bound_t b) { return b == dbm_LS_INFINITY ? kInfinity : static_cast<int64_t>(b); }

int64_t weak(int64_t c) { return c * 2 + 1; }

/// Relaxes every pair through the pivots [from, to); false on a negative cycle.
bool closeThrough(std::vector<int64_t>& m, cindex_t width, cindex_t from, cindex_t to)
{
    for (cindex_t k = from; k < to; ++k) {
        const int64_t* rowK = &m[k * width];
        for (cindex_t i = 0; i < width; ++i) {
            int64_t* rowI = &m[i * width];
            const int64_t ik = rowI[k];
            if (ik == kInfinity) continue;
            for (cindex_t j = 0; j < width; ++j) {
                const int64_t through = add(ik, rowK[j]);
                if (through < rowI[j]) rowI[j] = through;
            }
        }
        if (m[k * width + k] < dbm_LE_ZERO) return false;
    }
    for (cindex_t i = 0; i < width; ++i) {
        if (m[i * width + i] < dbm_LE_ZERO) return false;
    }
    return true;
}

}  // namespace

TimestampRelation::TimestampRelation(cindex_t dim) { reset(dim); }

void TimestampRelation::reset(cindex_t clocks)
{
    dim = clocks;
    width = 2 * clocks;
    empty = false;
    m.assign(static_cast<size_t>(width) * width, kInfinity);
    for (cindex_t i = 0; i < width; ++i) at(i, i) = dbm_LE_ZERO;
}

void TimestampRelation::tighten(cindex_t a, cindex_t b, int64_t bound)
{
    if (bound < at(a, b)) at(a, b) = bound;
}

void TimestampRelation::constrainBefore(const raw_bound_t* zone)
{
    // x_i - x_j = r_j - r_i: entry (i, j) of the zone bounds (j, i) here.
    for (cindex_t i = 0; i < dim; ++i) {
        for (cindex_t j = 0; j < dim; ++j) {
            if (i != j) tighten(j, i, widen(zone[i * dim + j]));
        }
    }
}

void TimestampRelation::constrainAfter(const raw_bound_t* zone)
{
    for (cindex_t i = 0; i < dim; ++i) {
        for (cindex_t j = 0; j < dim; ++j) {
            if (i != j) tighten(dim + j, dim + i, widen(zone[i * dim + j]));
        }
    }
}

void TimestampRelation::constrainBefore(const clock_constraint_t& c) { tighten(c.j, c.i, widen(c.bound)); }

void TimestampRelation::linkByStep(const ClockWrite* writes, size_t count, bool delay)
{
    // Each stamp after is a variable before plus an offset: its own stamp,
    // or now - v for a write of v, or what the copied clock's stamp was.
    static thread_local std::vector<std::pair<cindex_t, int64_t>> source;
    source.resize(dim);
    for (cindex_t i = 0; i < dim; ++i) source[i] = {i, 0};
    for (size_t w = 0; w < count; ++w) {
        const int32_t x = writes[w].first;
        const int32_t v = writes[w].second;
        if (x <= 0 || static_cast<cindex_t>(x) >= dim) continue;
        if (v >= 0) {
            source[x] = {0, -static_cast<int64_t>(v)};
        } else {
            source[x] = source[static_cast<cindex_t>(-v)];
        }
    }
    for (cindex_t i = 1; i < dim; ++i) {
        const auto [var, offset] = source[i];
        tighten(dim + i, var, weak(offset));
        tighten(var, dim + i, weak(-offset));
    }
    // The moment after is not before the moment before; equal without waiting.
    tighten(0, dim, dbm_LE_ZERO);
    if (!delay) tighten(dim, 0, dbm_LE_ZERO);
}

bool TimestampRelation::close()
{
    empty = !closeThrough(m, width, 0, width);
    return !empty;
}

bool TimestampRelation::compose(const TimestampRelation& a, const TimestampRelation& b, TimestampRelation& out)
{
    const cindex_t n = a.dim;
    const cindex_t w = 3 * n;
    // Before, middle, after; a fills the first two blocks, b the last two.
    static thread_local std::vector<int64_t> joint;
    joint.assign(static_cast<size_t>(w) * w, kInfinity);
    for (cindex_t i = 0; i < 2 * n; ++i) {
        for (cindex_t j = 0; j < 2 * n; ++j) joint[i * w + j] = a.at(i, j);
    }
    for (cindex_t i = 0; i < 2 * n; ++i) {
        for (cindex_t j = 0; j < 2 * n; ++j) {
            int64_t& cell = joint[(i + n) * w + (j + n)];
            cell = std::min(cell, b.at(i, j));
        }
    }
    // Both are closed, so every shorter path changes blocks only at a middle
    // variable: the middle variables suffice as pivots.
    out.dim = n;
    out.width = 2 * n;
    out.m.resize(static_cast<size_t>(out.width) * out.width);
    if (!closeThrough(joint, w, n, 2 * n)) {
        out.empty = true;
        return false;
    }
    auto outer = [n](cindex_t v) { return v < n ? v : v + n; };
    for (cindex_t i = 0; i < out.width; ++i) {
        for (cindex_t j = 0; j < out.width; ++j) out.at(i, j) = joint[outer(i) * w + outer(j)];
    }
    out.empty = false;
    return true;
}

bool TimestampRelation::domain(raw_bound_t* zone) const
{
    for (cindex_t i = 0; i < dim; ++i) {
        for (cindex_t j = 0; j < dim; ++j) {
            const int64_t b = at(j, i);
            if (b == kInfinity) {
                zone[i * dim + j] = dbm_LS_INFINITY;
            } else if (b >= dbm_LE_OVERFLOW || b <= -static_cast<int64_t>(dbm_LE_OVERFLOW)) {
                return false;
            } else {
                zone[i * dim + j] = static_cast<raw_bound_t>(b);
            }
        }
    }
    return true;
}

bool TimestampRelation::tooLarge() const
{
    const int64_t bound = 2 * limit();
    for (int64_t b : m) {
        if (b != kInfinity && (b > bound || b < -bound)) return true;
    }
    return false;
}

}  // namespace dbm
