// Clock valuations against a dbm::dbm_t: point tests, the delays that bring a
// valuation into or out of the zone, and the choice of a point inside it.

#include "zones/dbm.h"

#include "zones/base.h"
#include "zones/small_buffer.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace dbm {

namespace {

constexpr double plusInfinity = std::numeric_limits<double>::infinity();
/// The step that moves a delay past a strict bound.
constexpr double strictStep = 2e-6;

using Point = base::SmallBuffer<double, 32>;

bool isStopped(const uint32_t stopped[], cindex_t k) { return stopped != nullptr && dbm_bit_test(stopped, k); }

/// point delayed by u into q (stopped clocks stay).
void delayPoint(const double point[], cindex_t dim, double u, const uint32_t stopped[], double q[])
{
    q[0] = point[0];
    for (cindex_t k = 1; k < dim; ++k) q[k] = isStopped(stopped, k) ? point[k] : point[k] + u;
}

}  // namespace

bool dbm_t::containsPoint(const double point[], cindex_t dim) const
{
    // Tested before the dimension, so an empty zone answers false whatever dim is.
    if (isEmpty()) return false;
    requireDimension(dim, "containsPoint");
    return dbm_contains_point(point, body()->matrix(), dim);
}

bool dbm_t::delayToEnter(const double point[], cindex_t dim, double* delay, double* bound, bool* strict,
                         const uint32_t stopped[]) const
{
    // The pair is written only when both pointers are given; one alone is ignored.
    const bool outputs = bound != nullptr && strict != nullptr;
    if (isEmpty()) {
        *delay = plusInfinity;
        if (outputs) {
            *bound = plusInfinity;
            *strict = true;
        }
        return false;
    }
    requireDimension(dim, "delayToEnter");
    const raw_bound_t* d = body()->matrix();
    if (dbm_contains_point(point, d, dim)) {
        *delay = 0;
        if (outputs) {
            *bound = 0;
            *strict = false;
        }
        return true;
    }
    *delay = plusInfinity;
    // Without clocks a delay changes nothing, so a point outside stays outside.
    if (dim <= 1) return false;
    Point q(dim);
    auto insideAfter = [&](double u) {
        delayPoint(point, dim, u, stopped, q.data());
        return dbm_contains_point(q.data(), d, dim);
    };
    // A zone is convex, so a waiting point enters it when its last unmet lower bound is reached.
    // Each lower bound therefore gives one candidate delay, and the full point test decides
    // whether the other constraints hold there too.
    for (cindex_t i = 1; i < dim; ++i) {
        const raw_bound_t b = d[i];
        // d[i] bounds x_0 - x_i: for x>=3 the constant is -3, and a clock at 1 needs 0 - 1 + 3 =
        // 2.
        const double needed = point[0] - point[i] - dbm_bound_constant(b);
        if (needed < 0) continue;
        double t;
        bool accepted;
        if (dbm_bound_is_weak(b)) {
            t = needed;
            accepted = t < *delay && insideAfter(t);
        } else {
            t = next_double_above(needed, strictStep);
            // A strict bound is not met at needed itself, so a point just past it and the point to
            // be reported must both lie inside. The cheap comparison with the best delay so far
            // comes first and spares point tests.
            accepted = t < *delay && insideAfter(next_double_above(needed, 2e-12)) && insideAfter(t);
        }
        if (accepted) {
            *delay = t;
            if (outputs) {
                *bound = needed;
                *strict = dbm_bound_is_strict(b);
            }
        }
    }
    // Still infinite when no candidate was accepted.
    return *delay <= std::numeric_limits<double>::max();
}

bool dbm_t::delayToLeave(const double point[], cindex_t dim, double* maxDelay, double* bound, bool* strict,
                         const uint32_t stopped[]) const
{
    const bool outputs = bound != nullptr && strict != nullptr;
    *maxDelay = plusInfinity;
    if (outputs) {
        *bound = plusInfinity;
        *strict = true;
    }
    if (isEmpty()) return false;
    requireDimension(dim, "delayToLeave");
    if (dim < 2) return true;
    const raw_bound_t* d = body()->matrix();
    for (cindex_t i = 1; i < dim; ++i) {
        const raw_bound_t a = d[i * dim];
        // A stopped clock does not move towards its upper bound, and an infinite bound limits
        // nothing.
        if (isStopped(stopped, i) || a == dbm_LS_INFINITY) continue;
        // For x<=5 and a clock at 2 this leaves 3.
        const double c = dbm_bound_constant(a) - (point[i] - point[0]);
        // Already above an upper bound, which waiting cannot mend. The outputs carry a meaning
        // only when the result is true.
        if (c < 0) return false;
        const double candidate = dbm_bound_is_weak(a) ? c : next_double_below(c, strictStep);
        if (candidate < *maxDelay) {
            *maxDelay = candidate;
            if (outputs) {
                *bound = c;
                *strict = dbm_bound_is_strict(a);
            }
        }
    }
    return true;
}

bool dbm_t::pastDelay(const double point[], cindex_t dim, double* result, double limit) const
{
    if (isEmpty()) {
        *result = plusInfinity;
        return false;
    }
    requireDimension(dim, "pastDelay");
    if (dim == 1) {
        *result = limit;
        return true;
    }
    const raw_bound_t* d = body()->matrix();
    Point q(dim);
    for (cindex_t k = 0; k < dim; ++k) q[k] = point[k];
    *result = 0;
    for (cindex_t i = 1; i < dim; ++i) {
        const raw_bound_t b = d[i];
        // The way back to the lower bound: for x>=1 and a clock at 4 it is -1 - 0 + 4 = 3. A
        // negative value means that the clock is already below it.
        double back = dbm_bound_constant(b) - point[0] + point[i];
        if (back < 0) continue;
        if (dbm_bound_is_strict(b)) back = next_double_below(back, strictStep);
        if (back > *result) {
            // Constraints compare differences, so raising the reference alone has this effect and
            // leaves the differences between clocks as they are.
            q[0] = point[0] + back;  // every clock moved back by `back`
            if (dbm_contains_point(q.data(), d, dim)) *result = back;
            q[0] = point[0];
        }
    }
    // The cap comes after the search, so the capped delay itself is not tested against the zone.
    if (*result > limit) *result = limit;
    return *result > 0;
}

void dbm_t::getValuation(double point[], cindex_t dim, const bool free[]) const
{
    if (isEmpty()) throw std::out_of_range("No clock valuation for empty DBMs");
    requireDimension(dim, "getValuation");
    const raw_bound_t* d = body()->matrix();
    // fixed[k]: clock k has its value (given, or chosen earlier in the loop).
    base::SmallBuffer<bool, 64> fixed(dim);
    // A null free leaves each clock to be chosen; otherwise the clocks not marked free keep the
    // values the caller put in point.
    for (cindex_t k = 0; k < dim; ++k) fixed[k] = free != nullptr && !free[k];
    point[0] = 0;
    for (cindex_t k = 1; k < dim; ++k) {
        if (!fixed[k]) point[k] = 0;
    }
    // Chooses the clocks in index order. Each gets the interval left by its own bounds and by its
    // differences to the clocks fixed so far, so an earlier choice narrows the later ones.
    for (cindex_t i = 1; i < dim; ++i) {
        if (fixed[i]) continue;
        double lo = -static_cast<double>(dbm_bound_constant(d[i]));
        bool loStrict = dbm_bound_is_strict(d[i]);
        double hi = dbm_bound_constant(d[i * dim]);
        bool hiStrict = dbm_bound_is_strict(d[i * dim]);
        for (cindex_t k = 1; k < dim; ++k) {
            if (!fixed[k]) continue;
            const raw_bound_t toK = d[i * dim + k];  // x_i - x_k
            if (toK != dbm_LS_INFINITY) {
                const double v = point[k] + dbm_bound_constant(toK);
                // On a tie the strict bound wins, since it is the tighter one; the lower side does
                // the same.
                if (v < hi || (v == hi && !hiStrict)) {
                    hi = v;
                    hiStrict = dbm_bound_is_strict(toK);
                }
            }
            const raw_bound_t fromK = d[k * dim + i];  // x_k - x_i
            if (fromK != dbm_LS_INFINITY) {
                const double w = point[k] - dbm_bound_constant(fromK);
                if (w > lo || (w == lo && !loStrict)) {
                    lo = w;
                    loStrict = dbm_bound_is_strict(fromK);
                }
            }
        }
        double value;
        // Prefers the smallest integer in the interval. A weak integer lower bound is itself that
        // integer.
        if (!loStrict && lo == std::floor(lo)) {
            value = lo;
        } else {
            // The first integer above lo: 3 for x>2 as well as for x>=2.5.
            const double c = std::floor(lo) + 1;
            if (hi >= c) {
                // For 2<x<3 the integer 3 is excluded, so the midpoint 2.5 is taken.
                value = (hiStrict && hi == c) ? (lo + hi) / 2 : c;
            } else {
                // No integer fits. Between 2.5 and 2.7 this gives 2.7 for a weak upper bound and
                // 2.6 for a strict one.
                value = hiStrict ? (lo + hi) / 2 : hi;
            }
        }
        point[i] = value;
        fixed[i] = true;
    }
    // Given values were not compared with each other above, so a combination that does not fit the
    // zone shows up only here, after point has been written.
    if (!dbm_contains_point(point, d, dim)) throw std::out_of_range("Clock valuation");
}

}  // namespace dbm
