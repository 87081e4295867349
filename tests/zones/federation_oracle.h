#pragma once
// Brute-force helpers for the federation tests: random zones and federations
// over 1 to 3 clocks, exact membership of grid points (quarter steps, so that
// strict and non-strict borders and every ordering of fractional parts are
// sampled), the delay interval of a point in a zone, and the text form of
// operands for failure messages.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dbm_builders.h"
#include "dbm_oracle.h"
#include "zones/federation.h"

namespace fed_oracle {

using dbm::cindex_t;
using dbm::dbm_t;
using dbm::fed_t;
using dbm::raw_bound_t;
using dbm_oracle::Matrix;
using dbm_oracle::Point;
using dbm_builders::le;
using dbm_builders::ls;

constexpr raw_bound_t INF = dbm::dbm_LS_INFINITY;

class Names : public dbm::ClockAccessor {
public:
    const std::string& getClockName(cindex_t k) const override { return names.at(k); }
    std::vector<std::string> names{"t0", "x", "y", "z", "u", "v", "w", "p", "q"};
};

inline const Names& names()
{
    static const Names n;
    return n;
}

inline std::string text(const fed_t& f) { return f.toString(names()); }
inline std::string text(const dbm_t& d) { return d.toString(names()); }

/// The zone of the given constraints (on the unconstrained zone of dimension dim).
inline dbm_t zone(cindex_t dim, const std::vector<dbm::clock_constraint_t>& constraints)
{
    dbm_t d(dim);
    d.setInit();
    d.constrainAll(constraints.data(), constraints.size());
    return d;
}

/// One clock x (dimension 2): lo <= x <= hi with the given strictness (hi < 0: unbounded).
inline dbm_t interval(int lo, bool loStrict, int hi, bool hiStrict)
{
    std::vector<dbm::clock_constraint_t> c{{0, 1, dbm::dbm_bound(-lo, loStrict)}};
    if (hi >= 0) c.push_back({1, 0, dbm::dbm_bound(hi, hiStrict)});
    return zone(2, c);
}
/// lo <= x <= hi.
inline dbm_t closedInterval(int lo, int hi) { return interval(lo, false, hi, false); }

/// A federation of the DBMs in this order (no inclusion test).
inline fed_t federation(cindex_t dim, const std::vector<dbm_t>& dbms)
{
    fed_t f(dim);
    for (const dbm_t& d : dbms) {
        fed_t one(d);
        f.appendFrom(one);
    }
    return f;
}

/// The DBMs of a federation in list order.
inline std::vector<dbm_t> dbms(const fed_t& f) { return std::vector<dbm_t>(f.begin(), f.end()); }

/// The federation holds exactly these DBMs (the same bodies), in this order.
inline bool sameOrder(const fed_t& f, const std::vector<dbm_t>& expected)
{
    const std::vector<dbm_t> got = dbms(f);
    if (got.size() != expected.size()) return false;
    for (size_t k = 0; k < got.size(); ++k) {
        if (!got[k].sameAs(expected[k])) return false;
    }
    return true;
}

inline bool member(const dbm_t& d, const Point& p)
{
    return !d.isEmpty() && dbm_oracle::member(d(), d.getDimension(), p);
}
inline bool member(const fed_t& f, const Point& p)
{
    for (const dbm_t& d : f) {
        if (dbm_oracle::member(d(), f.getDimension(), p)) return true;
    }
    return false;
}

/// Grid range: a zone made by Random has a point of every non-empty region
/// with coordinates at most 7 (lower bounds up to 3, differences up to 2).
constexpr double gridTop = 7.5;

/// Every point of the quarter grid {0, 1/4, ..., hi} over the clocks 1 .. dim-1.
inline void forGrid(cindex_t dim, double hi, const std::function<void(const Point&)>& f, double step = 0.25)
{
    Point p(dim, 0.0);
    while (true) {
        f(p);
        cindex_t i = 1;
        while (i < dim && p[i] + step > hi) p[i++] = 0.0;
        if (i >= dim) return;
        p[i] += step;
    }
}

/// The first grid point where the federation and the expected set disagree, or "".
inline std::string compare(const fed_t& result, const std::function<bool(const Point&)>& expected, double hi = gridTop)
{
    std::string failure;
    forGrid(result.getDimension(), hi, [&](const Point& p) {
        if (!failure.empty()) return;
        const bool got = member(result, p);
        if (got != expected(p)) {
            failure = dbm_oracle::show(p) + (got ? " is in the result but not expected" : " is missing from the result");
        }
    });
    return failure;
}

/// The first grid point of a outside b (a subset test on the grid), or "".
inline std::string outside(const fed_t& a, const std::function<bool(const Point&)>& b, double hi = gridTop)
{
    std::string failure;
    forGrid(a.getDimension(), hi, [&](const Point& p) {
        if (failure.empty() && member(a, p) && !b(p)) failure = dbm_oracle::show(p);
    });
    return failure;
}

/// The representation invariants: size, dimension, every DBM non-empty and closed.
inline std::string invariants(const fed_t& f)
{
    size_t n = 0;
    for (const dbm_t& d : f) {
        ++n;
        if (d.isEmpty()) return "an empty DBM in the list";
        if (d.getDimension() != f.getDimension()) return "a DBM of another dimension";
        if (!dbm_oracle::closed(d(), d.getDimension())) return "a DBM that is not closed";
    }
    if (n != f.size()) return "size differs from the list length";
    return "";
}

struct Random {
    explicit Random(uint32_t seed) : rng(seed) {}

    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    bool coin() { return uniform(0, 1) == 1; }

    /// A closed non-empty zone from a few random constraints with small constants.
    dbm_t randomDbm(cindex_t dim)
    {
        dbm_t d(dim);
        d.setInit();
        if (dim == 1) return d;
        while (true) {
            Matrix m(size_t{dim} * dim);
            dbm::dbm_init(m.data(), dim);
            const int n = uniform(1, 2 + static_cast<int>(dim));
            for (int k = 0; k < n; ++k) {
                const cindex_t i = static_cast<cindex_t>(uniform(0, static_cast<int>(dim) - 1));
                cindex_t j = static_cast<cindex_t>(uniform(0, static_cast<int>(dim) - 2));
                if (j >= i) ++j;
                raw_bound_t b;
                if (i == 0) {
                    b = dbm::dbm_bound(-uniform(0, 3), coin());  // x_j > c or x_j >= c
                } else if (j == 0) {
                    b = dbm::dbm_bound(uniform(0, 4), coin());
                } else {
                    b = dbm::dbm_bound(uniform(-2, 2), coin());
                }
                if (uniform(0, 4) == 0) b |= 1;  // weak bounds meet more often
                raw_bound_t& e = m[i * dim + j];
                e = std::min(e, b);
                if (uniform(0, 5) == 0) {  // an equality now and then
                    raw_bound_t& r = m[j * dim + i];
                    r = std::min(r, dbm::dbm_bound_negate(e | 1) | 1);
                    e |= 1;
                }
            }
            if (dbm::dbm_close(m.data(), dim)) {
                d.copyFrom(m.data(), dim);
                return d;
            }
        }
    }
    /// 1 .. maxSize random DBMs (possibly none when allowEmpty), no inclusion test.
    fed_t randomFed(cindex_t dim, int maxSize = 4, bool allowEmpty = false)
    {
        const int n = uniform(allowEmpty ? 0 : 1, maxSize);
        fed_t f(dim);
        for (int k = 0; k < n; ++k) {
            fed_t one(randomDbm(dim));
            f.appendFrom(one);
        }
        return f;
    }

    std::mt19937 rng;
};

/// The delays t >= 0 for which p + t * r lies in the zone: an interval.
struct Interval {
    bool empty = true;
    double lo = 0, hi = 0;
    bool loOpen = false, hiOpen = false;
};

inline Interval along(const raw_bound_t* d, cindex_t dim, const Point& p, int r)
{
    Interval iv{false, 0.0, std::numeric_limits<double>::infinity(), false, true};
    for (cindex_t i = 0; i < dim; ++i) {
        for (cindex_t j = 0; j < dim; ++j) {
            const raw_bound_t b = d[i * dim + j];
            if (i == j || b == INF) continue;
            const int a = (i == 0 ? 0 : r) - (j == 0 ? 0 : r);
            const double base = p[i] - p[j];
            const double c = b >> 1;
            const bool strict = dbm::dbm_bound_is_strict(b);
            if (a == 0) {
                if (!dbm_oracle::satisfies(base, b)) return Interval{};
            } else if (a > 0) {  // t (<) (c - base) / a
                const double bound = (c - base) / a;
                if (bound < iv.hi || (bound == iv.hi && strict)) {
                    iv.hi = bound;
                    iv.hiOpen = strict;
                }
            } else {  // t (>) (base - c) / -a
                const double bound = (base - c) / -a;
                if (bound > iv.lo || (bound == iv.lo && strict)) {
                    iv.lo = bound;
                    iv.loOpen = strict;
                }
            }
        }
    }
    iv.empty = !(iv.lo < iv.hi || (iv.lo == iv.hi && !iv.loOpen && !iv.hiOpen));
    return iv;
}

/// Some delay inside iv is also below the first bad delay (not reaching it
/// when the bad set is entered at a closed bound).
inline bool meetsBefore(const Interval& iv, double firstBad, bool badClosed)
{
    if (iv.empty) return false;
    if (iv.lo < firstBad) return true;
    return iv.lo == firstBad && !iv.loOpen && !badClosed;
}

/// The first delay at which p + t * r enters the federation: (time, entered at a closed bound).
inline std::pair<double, bool> firstEntry(const fed_t& f, const Point& p, int r)
{
    double first = std::numeric_limits<double>::infinity();
    bool closed = false;
    for (const dbm_t& d : f) {
        const Interval iv = along(d(), f.getDimension(), p, r);
        if (iv.empty) continue;
        if (iv.lo < first || (iv.lo == first && !iv.loOpen)) {
            closed = iv.lo < first ? !iv.loOpen : (closed || !iv.loOpen);
            first = iv.lo;
        }
    }
    return {first, closed};
}

/// p lies in the timed predecessors of goal avoiding bad: some delay reaches
/// goal with no valuation on the way (the end included) in bad.
inline bool inTimedPredecessor(const fed_t& goal, const fed_t& bad, const Point& p)
{
    const auto [firstBad, badClosed] = firstEntry(bad, p, +1);
    for (const dbm_t& g : goal) {
        if (meetsBefore(along(g(), goal.getDimension(), p, +1), firstBad, badClosed)) return true;
    }
    return false;
}

/// p is reached from f by a delay on which no valuation (both ends included) lies in bad.
inline bool inTimedSuccessor(const fed_t& f, const fed_t& bad, const Point& p)
{
    const auto [firstBad, badClosed] = firstEntry(bad, p, -1);
    for (const dbm_t& d : f) {
        if (meetsBefore(along(d(), f.getDimension(), p, -1), firstBad, badClosed)) return true;
    }
    return false;
}

/// Names the rows of the tests run once per dimension: "Dimension3".
inline std::string dimensionName(cindex_t dim) { return "Dimension" + std::to_string(dim); }

}  // namespace fed_oracle
