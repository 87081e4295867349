// Federations: clock operations, extrapolation, changes of the clock set, and
// the tests on constraints, points and delays.

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "zones/base.h"
#include "zones/federation.h"
#include "zones/federation_walk.h"
#include "zones/small_buffer.h"

namespace dbm {

namespace {

// Stands for "no such delay" and "no limit" in the delay tests; inside a matrix the missing bound
// is dbm_LS_INFINITY, so the two must not be mixed.
constexpr double infinity = std::numeric_limits<double>::infinity();

}  // namespace

// ----------------------------------------------------------- delay, past

void fed_t::up()
{
    forEachDBM(*this, [](dbm_t& d) { d.up(); });
}

// A null array means that no clock is stopped, so the plain delay is used and the per-DBM call
// sees a real array.
void fed_t::upStopped(const uint32_t stopped[])
{
    if (stopped == nullptr) {
        up();
        return;
    }
    forEachDBM(*this, [stopped](dbm_t& d) { d.upStopped(stopped); });
}

void fed_t::down()
{
    forEachDBM(*this, [](dbm_t& d) { d.down(); });
}

void fed_t::downStopped(const uint32_t stopped[])
{
    if (stopped == nullptr) {
        down();
        return;
    }
    forEachDBM(*this, [stopped](dbm_t& d) { d.downStopped(stopped); });
}

// ---------------------------------------------------------------- freeing

void fed_t::freeClock(cindex_t x)
{
    forEachDBM(*this, [x](dbm_t& d) { d.freeClock(x); });
}

void fed_t::freeUp(cindex_t x)
{
    forEachDBM(*this, [x](dbm_t& d) { d.freeUp(x); });
}

void fed_t::freeDown(cindex_t x)
{
    forEachDBM(*this, [x](dbm_t& d) { d.freeDown(x); });
}

void fed_t::freeAllUp()
{
    forEachDBM(*this, [](dbm_t& d) { d.freeAllUp(); });
}

void fed_t::freeAllDown()
{
    forEachDBM(*this, [](dbm_t& d) { d.freeAllDown(); });
}

// ---------------------------------------------------------- clock updates

void fed_t::assignValue(cindex_t x, int32_t value)
{
    forEachDBM(*this, [x, value](dbm_t& d) { d.assignValue(x, value); });
}

void fed_t::assignClock(cindex_t x, cindex_t y)
{
    // Assigning a clock to itself changes nothing, so the DBMs are not visited at all.
    if (x == y) return;
    forEachDBM(*this, [x, y](dbm_t& d) { d.assignClock(x, y); });
}

// Splits x := y + value into the simplest operation that gives it. The zero test comes first, so x
// := x + 0 reaches assignClock and ends there, while x := x + 3 becomes a shift of x by 3.
void fed_t::assignClockPlus(cindex_t x, cindex_t y, int32_t value)
{
    if (value == 0) {
        assignClock(x, y);
    } else if (x == y) {
        shiftClock(x, value);
    } else {
        forEachDBM(*this, [x, y, value](dbm_t& d) { d.assignClockPlus(x, y, value); });
    }
}

void fed_t::shiftClock(cindex_t x, int32_t value)
{
    if (value == 0) return;
    const cindex_t dim = ifed->dim;
    forEachDBM(*this, [x, value, dim](dbm_t& d) { dbm_shift_clock(d.getCopy(), dim, x, value); });
}

void fed_t::swapClocks(cindex_t x, cindex_t y)
{
    forEachDBM(*this, [x, y](dbm_t& d) { d.swapClocks(x, y); });
}

// ------------------------------------------------ weakening, strengthening

void fed_t::relaxLower(cindex_t c)
{
    forEachDBM(*this, [c](dbm_t& d) { d.relaxLower(c); });
}

void fed_t::relaxUpper(cindex_t c)
{
    forEachDBM(*this, [c](dbm_t& d) { d.relaxUpper(c); });
}

void fed_t::relaxAll()
{
    forEachDBM(*this, [](dbm_t& d) { d.relaxAll(); });
}

// Making bounds strict can empty a zone: x >= 5 with x <= 5 becomes x > 5 with x <= 5. The
// callback's result therefore decides whether the DBM stays in the list.
void fed_t::makeLowerStrict()
{
    forEachDBMDropEmpty(*this, [](dbm_t& d) { return d.makeLowerStrict(); });
}

void fed_t::makeUpperStrict()
{
    forEachDBMDropEmpty(*this, [](dbm_t& d) { return d.makeUpperStrict(); });
}

// Raises each finite upper bound to the next strict integer bound. A raw bound is twice the
// constant, plus 1 when weak, so x <= 5 (11) and x < 5 (10) both become x < 6 (12).
void fed_t::widenUpper()
{
    const cindex_t dim = ifed->dim;
    forEachDBM(*this, [dim](dbm_t& d) {
        raw_bound_t* m = d.getCopy();
        for (cindex_t i = 1; i < dim; ++i) {
            raw_bound_t& b = m[i * dim];
            // A clock without an upper bound keeps the infinity marker; arithmetic on the marker
            // would turn it into something else.
            if (b != dbm_LS_INFINITY) b = (b | 1) + 1;
        }
        dbm_close(m, dim);
    });
}

// ----------------------------------------------------------- extrapolation

void fed_t::extrapolateMaxBounds(const int32_t max[])
{
    // The dbm_ functions take a bare matrix that does not carry its size, so the dimension is read
    // once and captured. The other three extrapolations work the same way.
    const cindex_t dim = ifed->dim;
    forEachDBM(*this, [dim, max](dbm_t& d) { dbm_extrapolate_max(d.getCopy(), dim, max); });
}

void fed_t::extrapolateDiagonal(const int32_t max[])
{
    const cindex_t dim = ifed->dim;
    forEachDBM(*this, [dim, max](dbm_t& d) { dbm_extrapolate_diagonal_max(d.getCopy(), dim, max); });
}

void fed_t::extrapolateLU(const int32_t lower[], const int32_t upper[])
{
    const cindex_t dim = ifed->dim;
    forEachDBM(*this, [dim, lower, upper](dbm_t& d) { dbm_extrapolate_lu(d.getCopy(), dim, lower, upper); });
}

void fed_t::extrapolateDiagonalLU(const int32_t lower[], const int32_t upper[])
{
    const cindex_t dim = ifed->dim;
    forEachDBM(*this,
               [dim, lower, upper](dbm_t& d) { dbm_extrapolate_diagonal_lu(d.getCopy(), dim, lower, upper); });
}

// ------------------------------------------------- changing the clock set

namespace {

/// The shared zone of dimension 1.
dbm_t dimensionOneDBM()
{
    dbm_t one(1);
    one.setInit();
    return one;
}

/// Every DBM rebuilt through the mapping table (new clock k = old clock table[k]).
void rebuildThrough(fed_t& fed, const int32_t table[], cindex_t newDim)
{
    // Changes the DBMs but not the dimension stored in the body, so the callers must set that
    // afterwards.
    const cindex_t oldDim = fed.getDimension();
    forEachDBM(fed, [table, newDim, oldDim](dbm_t& d) {
        dbm_t rebuilt(newDim);
        // The new matrix is a valid zone before the resize writes into it, and d is read in full
        // before it is replaced.
        rebuilt.setInit();
        dbm_resize_by_table(rebuilt.getCopy(), d(), newDim, oldDim, table);
        d = std::move(rebuilt);
    });
}

}  // namespace

// Both clock sets are bit arrays of the same number of words, with one bit per clock that is
// present. The federation goes from the first set to the second, and table receives the indices of
// the new clocks.
void fed_t::resize(const uint32_t before[], const uint32_t after[], size_t words, cindex_t table[])
{
    // With an unchanged clock set the method returns before writing table, so a caller can rely on
    // its contents only after a real change.
    if (words == 0 || std::memcmp(before, after, words * sizeof(uint32_t)) == 0) return;
    // The new dimension is the number of bits set in `after`: a single word 1011 in binary gives
    // 3.
    cindex_t newDim = 0;
    for (size_t w = 0; w < words; ++w) newDim += static_cast<cindex_t>(__builtin_popcount(after[w]));
    // An empty federation has no DBM to rebuild, but the caller still needs the index table.
    if (ifed->size == 0) {
        base_bits_to_indices(after, words, table);
        setEmptyWithDimension(newDim);
        return;
    }
    // Below dimension 2 no real clock is left, so the DBMs of a non-empty federation would all
    // become the same zone, and one of them stands for all.
    if (newDim < 2) {
        *this = dimensionOneDBM();
        table[0] = 0;
        return;
    }
    // One slot for each bit the words can hold, which is enough for whatever clocks are set.
    base::SmallBuffer<int32_t, 64> mapping(words * 32);
    dbm_resize_tables(before, after, words, table, mapping.data());
    rebuildThrough(*this, mapping.data(), newDim);
    // Set last, because rebuildThrough asks the federation for its old dimension.
    ifed->dim = newDim;
}

// The same three cases as resize, for a caller that already has the mapping. For a new dimension
// below 2, or an empty federation, the table is not read.
void fed_t::changeClocks(const int32_t table[], cindex_t newDim)
{
    if (ifed->size == 0) {
        setEmptyWithDimension(newDim);
        return;
    }
    if (newDim < 2) {
        *this = dimensionOneDBM();
        return;
    }
    rebuildThrough(*this, table, newDim);
    ifed->dim = newDim;
}

// ------------------------------------------------------------------ tests

bool fed_t::intersectsConstraint(cindex_t i, cindex_t j, raw_bound_t bound) const
{
    for (const dbm_t& d : *this) {
        // Either the DBM's own bound is already as tight as the constraint, or its opposite bound
        // leaves room for it. For x <= 5 (raw 11) the negation is -10: a zone with x >= 5 (-9)
        // passes, one with x > 5 (-10) does not.
        if (bound >= d(i, j) || d(j, i) > dbm_bound_negate(bound)) return true;
    }
    return false;
}

bool fed_t::exceedsConstraint(cindex_t i, cindex_t j, raw_bound_t bound) const
{
    for (const dbm_t& d : *this) {
        if (d.exceedsConstraint(i, j, bound)) return true;
    }
    return false;
}

bool fed_t::isUnbounded() const
{
    for (const dbm_t& d : *this) {
        if (dbm_is_unbounded(d(), ifed->dim)) return true;
    }
    return false;
}

// The given dim is used to index the matrices, so it must be the dimension of this federation.
bool fed_t::containsPoint(const double point[], cindex_t dim) const
{
    for (const dbm_t& d : *this) {
        if (dbm_contains_point(point, d(), dim)) return true;
    }
    return false;
}

bool fed_t::containsIntPoint(const int32_t point[], cindex_t dim) const
{
    for (const dbm_t& d : *this) {
        if (dbm_contains_int_point(point, d(), dim)) return true;
    }
    return false;
}

// Looks for one DBM with the same matrix; a zone that is covered only by several DBMs together is
// not found.
bool fed_t::hasEqualDBM(const dbm_t& d) const
{
    // An empty zone counts as present in a federation of its dimension, whatever DBMs that
    // federation holds.
    if (d.isEmpty()) return d.getDimension() == ifed->dim;
    if (d.getDimension() != ifed->dim) return false;
    for (const dbm_t& mine : *this) {
        // The sameAs test comes first to spare the entry-by-entry comparison. The size is computed
        // in size_t so that the square of the dimension does not overflow a narrower type.
        if (mine.sameAs(d) || base_ints_equal(mine(), d(), size_t{ifed->dim} * ifed->dim)) return true;
    }
    return false;
}

bool fed_t::hasEqualDBM(const raw_bound_t* matrix, cindex_t dim) const
{
    if (dim != ifed->dim) return false;
    for (const dbm_t& mine : *this) {
        if (base_ints_equal(mine(), matrix, size_t{dim} * dim)) return true;
    }
    return false;
}

// Takes the largest result over the DBMs. With no DBM, or none giving more than 0, *result stays 0
// and the method returns false.
bool fed_t::pastDelay(const double point[], cindex_t dim, double* result, double limit) const
{
    *result = 0;
    for (const dbm_t& d : *this) {
        double r = 0;
        d.pastDelay(point, dim, &r, limit);
        if (r > *result) *result = r;
    }
    return *result > 0;
}

// Takes the smallest entry delay over the DBMs; on a tie the first DBM in the list supplies the
// bound and its strictness.
bool fed_t::delayToEnter(const double point[], cindex_t dim, double* delay, double* bound, bool* strict,
                         const uint32_t stopped[]) const
{
    // The bound and its strictness are written together or not at all, so passing just one of the
    // two pointers gives neither.
    const bool both = bound != nullptr && strict != nullptr;
    // Without a real clock, delaying changes nothing: the point is inside at once or never.
    if (ifed->dim == 1) {
        const bool in = ifed->size != 0;
        *delay = in ? 0 : infinity;
        if (both) {
            *bound = *delay;
            *strict = !in;
        }
        return in;
    }
    *delay = infinity;
    if (both) {
        *bound = infinity;
        *strict = true;
    }
    for (const dbm_t& d : *this) {
        double mine = infinity;
        double mineBound = infinity;
        bool mineStrict = true;
        d.delayToEnter(point, dim, &mine, &mineBound, &mineStrict, stopped);
        if (mine < *delay) {
            *delay = mine;
            if (both) {
                *bound = mineBound;
                *strict = mineStrict;
            }
        }
    }
    // Infinity is the only start value above DBL_MAX, so this tells whether some DBM gave a finite
    // delay.
    return *delay <= DBL_MAX;
}

// Finds the first delay that enters the federation, then follows the DBMs from one to the next for
// as long as they carry the valuation further. From x = 1 with x <= 3 and 3 <= x <= 5, it enters
// at 0, reaches 2 in the first DBM and 4 in the second, and stops there.
bool fed_t::delayInterval(const double point[], cindex_t dim, double* minDelay, double* maxDelay,
                          double* enterBound, bool* enterStrict, double* leaveBound, bool* leaveStrict,
                          const uint32_t stopped[]) const
{
    // Only enterBound is tested, so when it is given the other three bound pointers must be valid
    // too.
    const bool bounds = enterBound != nullptr;
    double eBound = infinity;
    bool eStrict = true;
    const bool entered = delayToEnter(point, dim, minDelay, &eBound, &eStrict, stopped);
    if (bounds) {
        *enterBound = eBound;
        *enterStrict = eStrict;
    }
    double maxD = 0;
    double lBound = 0;
    bool lStrict = false;
    // Every exit goes through here, so the maximum delay and the leave bound are written on
    // failure as well, as 0.
    const auto finish = [&](bool result) {
        *maxDelay = maxD;
        if (bounds) {
            *leaveBound = lBound;
            *leaveStrict = lStrict;
        }
        return result;
    };
    if (!entered) return finish(false);

    // The interval starts as the entry point alone; each DBM that reaches further then extends it.
    // At the start of a round, maxD and d are equal.
    maxD = *minDelay;
    lBound = eStrict ? next_double_above(eBound, 2e-6) : eBound;
    lStrict = eStrict;
    double bestExact = eBound;
    double d = *minDelay;
    const fdbm_t* lastUsed = nullptr;
    base::SmallBuffer<double, 16> p(dim);

    for (;;) {  // one round per delay d at which the valuation is examined
        p[0] = point[0];
        for (cindex_t k = 1; k < dim; ++k) {
            p[k] = (stopped != nullptr && dbm_bit_test(stopped, k)) ? point[k] : point[k] + d;
        }
        bool restart = false;
        for (const fdbm_t* node = ifed->head; node != nullptr && !restart; node = node->next) {
            // The DBM used last still holds the valuation at its own limit but cannot carry it
            // further, so it is passed over.
            if (node == lastUsed || !dbm_contains_point(p.data(), node->dbm(), dim)) continue;
            if (dim < 2) {
                maxD = lBound = infinity;
                lStrict = true;
                return finish(true);
            }
            // The clock that first reaches its upper bound in this DBM.
            const raw_bound_t* m = node->dbm();
            bool found = false;
            double o = 0;
            double exact = 0;
            bool strictBound = false;
            for (cindex_t i = 1; i < dim; ++i) {
                const raw_bound_t a = m[i * dim];
                if (a == dbm_LS_INFINITY) continue;
                const double c = dbm_bound_constant(a);
                double left = c - (p[i] - p[0]);
                // A strict bound cannot be reached, so the step stops just below it. The margin
                // shrinks tenfold, at most ten times, until the remaining delay is not negative,
                // which matters when the clock is already very near the bound.
                if (dbm_bound_is_strict(a)) {
                    double step = 2e-6;
                    double stepped = left;
                    for (int k = 0; k < 10; ++k, step /= 10) {
                        stepped = next_double_below(left, step);
                        if (stepped >= 0) break;
                    }
                    left = stepped;
                }
                // Keeps the tightest clock. `o` counts from the delayed valuation, while `exact`
                // counts from the original point to the bound itself: for x < 3 from x = 1, the
                // reachable delay is just under 2 and `exact` is 2.
                if (!found || left < o) {
                    found = true;
                    o = left;
                    exact = c - (point[i] - point[0]);
                    strictBound = dbm_bound_is_strict(a);
                }
            }
            // No upper bound in this DBM, so the valuation can stay in it forever.
            if (!found) {
                maxD = lBound = infinity;
                lStrict = true;
                return finish(true);
            }
            const double g = d + o;
            // A new round needs a strictly larger delay, and this is what makes the outer loop
            // end.
            if (g <= maxD) continue;  // this DBM does not reach further
            maxD = g;
            if (exact >= bestExact) {
                bestExact = exact;
                lBound = exact;
                lStrict = strictBound;
            }
            lastUsed = node;
            d = g;
            restart = true;
        }
        if (!restart) return finish(true);
    }
}

// The valuation comes from the first DBM alone. An empty federation throws before the null head is
// read.
void fed_t::getValuation(double point[], cindex_t dim, const bool free[]) const
{
    if (ifed->size == 0) throw std::out_of_range("No clock valuation for empty federations");
    ifed->head->dbm.getValuation(point, dim, free);
}

// Starts from the first DBM in the list that holds the point; a dimension below 2, or a point
// outside the federation, gives 0.
double fed_t::pastDelayChain(const double point[], cindex_t dim) const
{
    if (dim < 2) return 0;
    const fdbm_t* q = ifed->head;
    while (q != nullptr && !q->dbm.containsPoint(point, dim)) q = q->next;
    if (q == nullptr) return 0;
    double b = 0;
    for (;;) {
        const raw_bound_t* m = q->dbm();
        double e = infinity;
        for (cindex_t i = 1; i < dim; ++i) {
            double v = point[i] - b + dbm_bound_constant(m[i]);
            if (dbm_bound_is_strict(m[i])) v -= 0.5;
            e = std::min(e, v);
        }
        if (e <= b) return b;
        b = e;
        // Another DBM that continues q's lower facet and holds the valuation below its upper bounds.
        const fdbm_t* next = nullptr;
        for (const fdbm_t* r = ifed->head; r != nullptr && next == nullptr; r = r->next) {
            if (r == q) continue;
            bool fits = true;
            for (cindex_t j = 2; j < dim && fits; ++j) {
                const raw_bound_t upper = r->dbm(j, 0);
                fits = upper >= dbm_bound_negate(m[j]) && point[j] <= dbm_bound_constant(upper) + 0.5;
            }
            if (fits) next = r;
        }
        if (next == nullptr) return e;
        q = next;
    }
}

// ---------------------------------------------------------------- pruning

void fed_t::removeCoveredDBMs()
{
    if (ifed->size <= 1) return;
    // The loop relinks and frees nodes, so the list must belong to this federation alone.
    setMutable();
    const cindex_t dim = ifed->dim;
    fdbm_t** link = &ifed->head;
    while (*link != nullptr) {
        // The DBM is taken out before it is tested, since otherwise the federation would trivially
        // cover it. Of two equal DBMs only one goes, as the second is tested against what is left.
        fdbm_t* d = *link;
        *link = d->next;  // the rest of the federation is now the body's list
        --ifed->size;
        if (ifed->size == 0) {
            d->next = nullptr;
            *link = d;
            ifed->size = 1;
            return;
        }
        // A cheap test comes before the costly one: if this DBM includes all the others, it alone
        // is the federation.
        bool allInside = true;
        for (const fdbm_t* r = ifed->head; r != nullptr && allInside; r = r->next) {
            allInside = dbm_is_subset_eq(r->dbm(), d->dbm(), dim);
        }
        if (allInside) {
            fdbm_t::releaseList(ifed->head);
            d->next = nullptr;
            ifed->head = d;
            ifed->size = 1;
            return;
        }
        bool covered;
        try {
            covered = d->dbm.isSubsetOf(*this);
        } catch (...) {
            // The node goes back in its old place, so a failed test leaves the same set of
            // valuations.
            d->next = *link;
            *link = d;
            ++ifed->size;
            throw;
        }
        // On removal `link` already leads to the next node, so it is not moved.
        if (covered) {
            d->remove();
            if (ifed->size < 2) return;
            continue;
        }
        d->next = *link;
        *link = d;
        ++ifed->size;
        link = &d->next;
    }
}

}  // namespace dbm
