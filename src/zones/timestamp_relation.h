#pragma once
// Difference-bound relations between two clock valuations, in time-stamp form.
//
// A valuation of the clocks x_1 .. x_{dim-1} (clock 0 the reference) is
// written as a moment `now` and one stamp r_i per clock, x_i = now - r_i;
// r_0 stands for now itself. Waiting changes only now, x_i := v sets
// r_i = now - v and x_i := x_k sets r_i = r_k, and a zone bounds differences
// of stamps (x_i - x_j = r_j - r_i). So one step of a timed automaton (zone
// before, guard, clock writes, waiting, zone after) is a conjunction of
// difference bounds over the 2 * dim variables (now and stamps before, now
// and stamps after), and so is every composition of steps: the middle
// variables of a closed DBM project out exactly. Variable 0, the moment
// before, is the reference: shifting all moments together changes nothing.
//
// Variables: index i < dim is the stamp of clock i before (0: now before),
// index dim + i the same after. Entry (a, b) bounds v_a - v_b.
//
// Bounds use the raw encoding of zones/bound.h ((c << 1) | weak) widened to
// 64 bits, so that bounds which grow with every composed round cannot wrap;
// a relation whose constants pass `limit()` is reported by `tooLarge()` and
// its owner gives up on it. Nothing here throws but std::bad_alloc.

#include "zones/bound.h"
#include "zones/dbm_raw.h"

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace dbm {

class TimestampRelation {
public:
    /// A clock write: (clock, v), v >= 0 sets the clock to v, v < 0 copies
    /// clock -v into it (the form in which the step-back context records them).
    using ClockWrite = std::pair<int32_t, int32_t>;

    /// The unconstrained relation over clocks 0 .. dim-1 (dim >= 1).
    explicit TimestampRelation(cindex_t dim = 1);

    cindex_t clocks() const { return dim; }
    /// Back to the unconstrained relation over dim clocks, keeping the storage.
    void reset(cindex_t dim);

    /// The valuation before lies in the closed zone `zone` (dim x dim).
    void constrainBefore(const raw_bound_t* zone);
    /// The valuation after lies in the closed zone `zone`.
    void constrainAfter(const raw_bound_t* zone);
    /// The valuation before satisfies x_i - x_j bounded by c.bound.
    void constrainBefore(const clock_constraint_t& c);
    /// The valuation after is the one before with `writes` applied in order
    /// and then, when `delay`, any amount of waiting. Writes of clocks outside
    /// 1 .. dim-1 are ignored. Pre: copies name clocks below dim.
    void linkByStep(const ClockWrite* writes, size_t count, bool delay);

    /// Closes the matrix; false when the relation is empty.
    bool close();
    /// Pre: closed. Whether some pair of valuations is related.
    bool isEmpty() const { return empty; }

    /// out := a followed by b (pairs (u, w) with some v: a(u, v) and b(v, w)),
    /// closed; false when empty. Pre: both closed, same dimension.
    static bool compose(const TimestampRelation& a, const TimestampRelation& b, TimestampRelation& out);

    /// The valuations before that are related to some valuation after, as a
    /// closed zone written into `zone` (dim x dim). False when a bound does
    /// not fit a 32-bit raw bound. Pre: closed and not empty.
    bool domain(raw_bound_t* zone) const;

    /// Pre: closed and not empty. Every related pair is at least 1 apart in time.
    bool lastsAtLeastOne() const { return at(0, dim) <= dbm_bound_le(-1); }
    /// Pre: closed and not empty. x after is at least x before plus the time
    /// between them (x is not written, or set to a value no lower).
    bool growsWithTime(cindex_t x) const { return at(dim + x, x) <= dbm_LE_ZERO; }
    /// Pre: closed and not empty. x before is bounded above.
    bool boundedBefore(cindex_t x) const { return at(0, x) != std::numeric_limits<int64_t>::max(); }

    /// Some finite constant is larger in magnitude than limit().
    bool tooLarge() const;
    static constexpr int64_t limit() { return int64_t{1} << 40; }

private:
    int64_t& at(cindex_t a, cindex_t b) { return m[a * width + b]; }
    int64_t at(cindex_t a, cindex_t b) const { return m[a * width + b]; }
    void tighten(cindex_t a, cindex_t b, int64_t bound);

    cindex_t dim;
    cindex_t width;
    bool empty = false;
    std::vector<int64_t> m;
};

}  // namespace dbm
