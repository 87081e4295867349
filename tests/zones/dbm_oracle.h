#pragma once
// Brute-force helpers for the raw matrix tests: random zones built from
// constraint lists, exact membership of points, and a grid of half-integer
// points over which two sets are compared.

#include <cstdint>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "zones/dbm_raw.h"

namespace dbm_oracle {

using dbm::cindex_t;
using dbm::raw_bound_t;
using Matrix = std::vector<raw_bound_t>;
using Point = std::vector<double>;  // [0] is the reference clock, 0

inline constexpr raw_bound_t INF = dbm::dbm_LS_INFINITY;

inline std::string show(const raw_bound_t* d, cindex_t dim)
{
    std::ostringstream out;
    for (cindex_t i = 0; i < dim; ++i) {
        out << "  ";
        for (cindex_t j = 0; j < dim; ++j) {
            const raw_bound_t b = d[i * dim + j];
            if (b == INF)
                out << "   inf";
            else
                out << (dbm::dbm_bound_is_strict(b) ? "  <" : " <=") << (b >> 1);
        }
        out << '\n';
    }
    return out.str();
}
inline std::string show(const Matrix& d, cindex_t dim) { return show(d.data(), dim); }

inline std::string show(const Point& p)
{
    std::ostringstream out;
    out << '(';
    for (size_t i = 1; i < p.size(); ++i) out << (i > 1 ? ", " : "") << p[i];
    out << ')';
    return out.str();
}

/// Exact test of one raw bound on a difference of half-integers.
inline bool satisfies(double difference, raw_bound_t b)
{
    if (b == INF) return true;
    const double c = b >> 1;
    return dbm::dbm_bound_is_strict(b) ? difference < c : difference <= c;
}

/// p satisfies every entry of the matrix (no tolerance, no closure needed).
inline bool member(const raw_bound_t* d, cindex_t dim, const Point& p)
{
    for (cindex_t i = 0; i < dim; ++i)
        for (cindex_t j = 0; j < dim; ++j)
            if (!satisfies(p[i] - p[j], d[i * dim + j])) return false;
    return true;
}
inline bool member(const Matrix& d, cindex_t dim, const Point& p) { return member(d.data(), dim, p); }

/// Exists t >= 0 with p + t * r in the matrix's set (r[0] must be 0).
inline bool exists_along(const raw_bound_t* d, cindex_t dim, const Point& p, const std::vector<int>& r)
{
    double lo = 0, hi = 1e18;
    bool loStrict = false, hiStrict = false;
    for (cindex_t i = 0; i < dim; ++i) {
        for (cindex_t j = 0; j < dim; ++j) {
            const raw_bound_t b = d[i * dim + j];
            if (b == INF) continue;
            const int a = r[i] - r[j];
            const double base = p[i] - p[j];
            const double c = b >> 1;
            const bool strict = dbm::dbm_bound_is_strict(b);
            if (a == 0) {
                if (!satisfies(base, b)) return false;
            } else if (a > 0) {  // t (<) (c - base) / a
                const double bound = (c - base) / a;
                if (bound < hi || (bound == hi && strict)) {
                    hi = bound;
                    hiStrict = strict;
                }
            } else {  // t (>) (base - c) / -a
                const double bound = (base - c) / -a;
                if (bound > lo || (bound == lo && strict)) {
                    lo = bound;
                    loStrict = strict;
                }
            }
        }
    }
    return lo < hi || (lo == hi && !loStrict && !hiStrict);
}

/// Independent closedness test: D[i][j] <= D[i][k] + D[k][j] over finite terms.
inline bool closed(const raw_bound_t* d, cindex_t dim)
{
    for (cindex_t i = 0; i < dim; ++i)
        for (cindex_t j = 0; j < dim; ++j)
            for (cindex_t k = 0; k < dim; ++k) {
                const int64_t a = d[i * dim + k], b = d[k * dim + j];
                if (a == INF || b == INF) continue;
                const int64_t c = (a >> 1) + (b >> 1);
                const bool strict = ((a & 1) == 0) || ((b & 1) == 0);
                if (d[i * dim + j] > 2 * c + (strict ? 0 : 1)) return false;
            }
    return true;
}
inline bool closed(const Matrix& d, cindex_t dim) { return closed(d.data(), dim); }

/// Every point of the grid {lo, lo + 1/2, ..., hi} over the clocks 1 .. dim-1.
inline void for_grid(cindex_t dim, double lo, double hi, const std::function<void(const Point&)>& f)
{
    Point p(dim, 0.0);
    for (cindex_t i = 1; i < dim; ++i) p[i] = lo;
    while (true) {
        f(p);
        cindex_t i = 1;
        while (i < dim && p[i] + 0.5 > hi) p[i++] = lo;
        if (i >= dim) return;
        p[i] += 0.5;
    }
}

/// Compares the result matrix with the expected set on the grid; returns the
/// first disagreeing point as text, or "" when they agree.
inline std::string compare_on_grid(const Matrix& result, cindex_t dim, const std::function<bool(const Point&)>& expected,
                                   double lo = -1.0, double hi = 5.5)
{
    std::string failure;
    for_grid(dim, lo, hi, [&](const Point& p) {
        if (!failure.empty()) return;
        const bool got = member(result, dim, p);
        if (got != expected(p)) failure = show(p) + (got ? " is in the result but not expected" : " is missing");
    });
    return failure;
}

/// A closed, non-empty zone made from random constraints with small constants,
/// together with its constraints.
struct RandomZones {
    explicit RandomZones(uint32_t seed) : rng(seed) {}

    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    bool coin() { return uniform(0, 1) == 1; }

    raw_bound_t randomBound(int lo, int hi) { return dbm::dbm_bound(uniform(lo, hi), coin()); }

    /// A random constraint x_i - x_j (<) c, i != j.
    dbm::clock_constraint_t constraint(cindex_t dim, int lo = -3, int hi = 4)
    {
        const cindex_t i = uniform(0, dim - 1);
        cindex_t j = uniform(0, dim - 2);
        if (j >= i) ++j;
        if (i == 0) return {i, j, randomBound(-hi, 0)};  // a lower bound -x_j (<) -c
        if (j == 0) return {i, j, randomBound(0, hi)};
        return {i, j, randomBound(lo, hi)};
    }

    /// Closed non-empty zone: init, some random constraints (closed by full closure).
    Matrix zone(cindex_t dim, int constraints)
    {
        if (dim == 1) return Matrix{1};
        while (true) {
            Matrix d(dim * dim);
            dbm::dbm_init(d.data(), dim);
            for (int k = 0; k < constraints; ++k) {
                const auto c = constraint(dim);
                raw_bound_t& e = d[c.i * dim + c.j];
                if (c.bound < e) e = c.bound;
            }
            if (coin()) {  // sometimes an equality between two clocks, for zero cycles
                const cindex_t i = uniform(1, dim - 1), j = uniform(0, dim - 1);
                if (i != j) {
                    const int c = j == 0 ? uniform(0, 3) : uniform(-2, 2);
                    d[i * dim + j] = std::min(d[i * dim + j], dbm::dbm_bound_le(c));
                    d[j * dim + i] = std::min(d[j * dim + i], dbm::dbm_bound_le(-c));
                }
            }
            if (dbm::dbm_close(d.data(), dim)) return d;
        }
    }

    std::mt19937 rng;
};

}  // namespace dbm_oracle
