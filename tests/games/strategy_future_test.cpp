// Letting time pass under a strategy: the delayed zone against a
// point-by-point reading of its definition (time passes only where the
// strategy waits; a move region is entered at its closed border, or through
// an open one up to the first integer a clock reaches) on one clock and on
// two, and a reused object against a fresh one.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "../support/row_name.h"
#include "games/move_delays.h"
#include "games/strategy_future.h"
#include "zones/dbm.h"
#include "zones/federation.h"

using zuba::StrategyFuture;

namespace {

dbm::raw_bound_t bound(int32_t c, bool strict) { return c * 2 + (strict ? 0 : 1); }

/// lo (<|<=) x (<|<=) hi over dimension 2; hi < 0: no upper bound.
dbm::dbm_t span(int32_t lo, bool strictLo, int32_t hi, bool strictHi)
{
    dbm::dbm_t z(2);
    z.setInit();
    if (hi >= 0) z.constrain(1, 0, bound(hi, strictHi));
    z.constrain(0, 1, bound(-lo, strictLo));
    return z;
}

class Clocks : public dbm::ClockAccessor {
public:
    const std::string& getClockName(dbm::cindex_t c) const override { return names[c]; }
    std::vector<std::string> names = {"t0", "x", "y"};
};

std::string text(const dbm::fed_t& f) { return f.toString(Clocks()); }

bool sameSet(const dbm::fed_t& a, const dbm::fed_t& b)
{
    dbm::fed_t ab = a, ba = b;
    ab -= b;
    ba -= a;
    return ab.isEmpty() && ba.isEmpty();
}

/// The points of one ray of time, x_c = offset[c] + t for t on a grid fine
/// enough that every border of a zone with integer bounds (on a ray whose
/// offsets are quarters) is a grid point with grid points between two borders.
struct Ray {
    std::vector<double> offset;  // per clock, offset[0] = 0
    static constexpr double step = 0.125;
    static constexpr int points = 120;

    std::vector<double> at(int k) const
    {
        std::vector<double> p(offset.size(), 0.0);
        for (size_t c = 1; c < p.size(); ++c) p[c] = offset[c] + k * step;
        return p;
    }
};

bool in(const dbm::fed_t& f, const std::vector<double>& p)
{
    return f.containsPoint(p.data(), static_cast<dbm::cindex_t>(p.size()));
}

bool in(const dbm::dbm_t& z, const std::vector<double>& p)
{
    return z.containsPoint(p.data(), static_cast<dbm::cindex_t>(p.size()));
}

/// Some clock takes an integer value at most its ceiling on the ray in (from, to].
bool crossesInteger(const Ray& ray, int from, int to, const StrategyFuture::Ceilings& ceilings)
{
    for (size_t c = 1; c < ray.offset.size(); ++c) {
        const double lo = ray.at(from)[c], hi = ray.at(to)[c];
        const double next = std::floor(lo) + 1;  // the first integer above lo
        if (next <= hi && next <= ceilings[c]) return true;
    }
    return false;
}

/// Whether point k of the ray is in the delayed zone, read off the definition.
bool oracle(const dbm::fed_t& zone, const dbm::fed_t& wait, const dbm::fed_t& allowed,
            const StrategyFuture::Ceilings& ceilings, const Ray& ray, int k)
{
    dbm::fed_t moves = allowed;
    moves -= wait;
    auto W = [&](int j) { return in(wait, ray.at(j)); };
    auto M = [&](int j) { return in(moves, ray.at(j)); };
    for (const dbm::dbm_t& z : zone) {
        dbm::fed_t zf(z);
        zf &= allowed;
        if (zf.isEmpty()) {
            for (int a = 0; a <= k; ++a)
                if (in(z, ray.at(a))) return true;
            continue;
        }
        if (in(z, ray.at(k))) return true;
        for (int a = 0; a < k; ++a) {
            if (!in(z, ray.at(a))) continue;
            // a waits until it leaves z.
            bool launches = true;
            for (int b = a; b < Ray::points && launches; ++b) launches = !in(z, ray.at(b)) || W(b);
            if (!launches) continue;
            int e = a;  // the last waiting point
            while (e + 1 <= k && W(e + 1)) ++e;
            if (e == k) return true;
            if (e + 1 == k && M(k)) return true;  // the first point after the wait, closed or open
            bool open = true;
            for (int b = e + 1; b <= k && open; ++b) open = M(b);
            // An open border: the wait ends at its own point e, M starts just after.
            if (open && !crossesInteger(ray, e, k, ceilings)) {
                // e + 1 is a grid point after e; a closed border would hold it with
                // nothing of W just before it, an open one lies beyond e.
                const std::vector<double> mid = ray.at(e);
                std::vector<double> justAfter = mid;
                for (size_t c = 1; c < justAfter.size(); ++c) justAfter[c] += Ray::step / 4;
                if (in(moves, justAfter)) return true;
            }
        }
    }
    return false;
}

class Federations {
public:
    Federations(uint32_t seed, dbm::cindex_t dim) : random(seed), dim(dim) {}

    dbm::fed_t next(int most, int lowest = 0)
    {
        dbm::fed_t f(dim);
        for (int k = pick(lowest, most); k > 0; --k) {
            dbm::dbm_t z(dim);
            z.setInit();
            for (dbm::cindex_t c = 1; c < dim; ++c) {
                const int lo = pick(0, 6);
                z.constrain(0, c, bound(-lo, pick(0, 1) == 0));
                if (pick(0, 3) != 0) z.constrain(c, 0, bound(lo + pick(0, 4), pick(0, 1) == 0));
            }
            if (dim == 3 && pick(0, 2) == 0) z.constrain(1, 2, bound(pick(-2, 2), pick(0, 1) == 0));
            if (!z.isEmpty()) f |= z;
        }
        return f;
    }
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); }

private:
    std::mt19937 random;
    dbm::cindex_t dim;
};

/// Cases on `dim` clocks checked against the oracle along rays; returns how
/// many cases let time pass inside a move region (past an open border).
int checkAgainstOracle(dbm::cindex_t dim, uint32_t seed, int cases, const std::vector<Ray>& rays)
{
    Federations feds(seed, dim);
    const StrategyFuture::Ceilings ceilings(dim, 9);
    StrategyFuture future;  // one object for every case: its scratch is reused
    int openEntries = 0;
    for (int n = 0; n < cases; ++n) {
        dbm::fed_t zone = feds.next(2, 1);
        if (zone.isEmpty()) continue;
        const dbm::fed_t wait = feds.next(3);
        dbm::fed_t allowed = feds.next(3);
        allowed |= wait;
        dbm::fed_t delayed = zone;
        future.restrict(delayed, wait, allowed, ceilings);
        EXPECT_TRUE(sameSet(delayed, StrategyFuture::of(zone, wait, allowed, ceilings))) << "case " << n;
        bool open = false;
        for (const Ray& ray : rays) {
            for (int k = 0; k < Ray::points - 8; ++k) {
                const bool want = oracle(zone, wait, allowed, ceilings, ray, k);
                if (in(delayed, ray.at(k)) != want) {
                    ADD_FAILURE() << "case " << n << " point " << k << " of the ray from (" << ray.offset[1]
                                  << (dim == 3 ? ", " + std::to_string(ray.offset[2]) : "") << "): oracle "
                                  << want << "\nzone " << text(zone) << "\nwait " << text(wait) << "\nallowed "
                                  << text(allowed) << "\ndelayed " << text(delayed);
                    return openEntries;
                }
                // Time passed inside a move region: only past an open border.
                if (want && k > 0 && !in(zone, ray.at(k - 1)) && !in(wait, ray.at(k - 1)) &&
                    !in(wait, ray.at(k)) && in(allowed, ray.at(k - 1)))
                    open = true;
            }
        }
        openEntries += open ? 1 : 0;
    }
    return openEntries;
}

TEST(StrategyFuture, OneClockMatchesThePointwiseReading)
{
    const std::vector<Ray> rays = {Ray{{0.0, 0.0}}};
    EXPECT_GT(checkAgainstOracle(2, 7, 600, rays), 60) << "cases should often pass an open border";
}

TEST(StrategyFuture, TwoClocksMatchThePointwiseReading)
{
    // Rays from points of an axis, a quarter apart: their clocks' integer
    // values fall apart, so the first region entered ends at either clock.
    std::vector<Ray> rays;
    for (int q = 0; q <= 12; ++q) {
        rays.push_back(Ray{{0.0, q / 4.0, 0.0}});
        if (q > 0) rays.push_back(Ray{{0.0, 0.0, q / 4.0}});
    }
    EXPECT_GT(checkAgainstOracle(3, 11, 150, rays), 15) << "cases should often pass an open border";
}

/// pastOf against the delays themselves: a point lies in the past of x under
/// the strategy exactly when the delayed zone of its clock region (the unit
/// of the strategy's and x's bounds) meets x. Returns how many points came
/// into x only by waiting through a move region's border.
int checkPastAgainstDelays(dbm::cindex_t dim, uint32_t seed, int cases, const std::vector<Ray>& rays)
{
    Federations feds(seed, dim);
    const StrategyFuture::Ceilings ceilings(dim, 20);  // past every constant drawn
    int throughBorders = 0;
    for (int n = 0; n < cases; ++n) {
        const dbm::fed_t x = feds.next(2, 1);
        const dbm::fed_t wait = feds.next(3);
        dbm::fed_t allowed = feds.next(3);
        allowed |= wait;
        const dbm::fed_t past = StrategyFuture::pastOf(x, wait, allowed);
        for (const Ray& ray : rays) {
            for (int k = 0; k < Ray::points - 8; ++k) {
                const std::vector<double> u = ray.at(k);
                dbm::fed_t reached = StrategyFuture::of(zuba::pointZone(u.data(), dim), wait, allowed, ceilings);
                reached &= x;
                const bool want = !reached.isEmpty();
                if (in(past, u) != want) {
                    ADD_FAILURE() << "case " << n << " point " << k << " of the ray from (" << ray.offset[1]
                                  << (dim == 3 ? ", " + std::to_string(ray.offset[2]) : "") << "): delays say "
                                  << want << "\nx " << text(x) << "\nwait " << text(wait) << "\nallowed "
                                  << text(allowed) << "\npast " << text(past);
                    return throughBorders;
                }
                dbm::fed_t moves = allowed;
                moves -= wait;
                if (want && in(wait, u) && !in(x, u)) {
                    dbm::fed_t alsoMoving = x;
                    alsoMoving &= moves;
                    alsoMoving &= reached;
                    throughBorders += alsoMoving.isEmpty() ? 0 : 1;
                }
            }
        }
    }
    return throughBorders;
}

TEST(StrategyFuture, PastMatchesTheDelaysOfEachRegion)
{
    EXPECT_GT(checkPastAgainstDelays(2, 5, 400, {Ray{{0.0, 0.0}}}), 100) << "waiting should often end in a move";
    std::vector<Ray> rays;
    for (int q = 0; q <= 8; ++q) {
        rays.push_back(Ray{{0.0, q / 4.0, 0.0}});
        if (q > 0) rays.push_back(Ray{{0.0, 0.0, q / 4.0}});
    }
    EXPECT_GT(checkPastAgainstDelays(3, 13, 100, rays), 10) << "waiting should often end in a move";
}

struct FutureRow {
    const char* name;
    std::vector<dbm::dbm_t> zone, wait, moves, expected;
    int32_t ceiling;
};
using velmor::test::PrintTo;

class StrategyFutureRows : public testing::TestWithParam<FutureRow> {};

TEST_P(StrategyFutureRows, LetsTimePassWhereTheStrategyWaits)
{
    const FutureRow& row = GetParam();
    auto fed = [](const std::vector<dbm::dbm_t>& zones) {
        dbm::fed_t f(2);
        for (const dbm::dbm_t& z : zones) f |= z;
        return f;
    };
    dbm::fed_t zone = fed(row.zone);
    dbm::fed_t allowed = fed(row.moves);
    allowed |= fed(row.wait);
    StrategyFuture().restrict(zone, fed(row.wait), allowed, {0, row.ceiling});
    EXPECT_TRUE(sameSet(zone, fed(row.expected))) << text(zone);
}

const FutureRow futureRows[] = {
    {"nothing_decided_keeps_the_whole_future", {span(1, false, 1, false)}, {}, {}, {span(1, false, -1, false)}, 4},
    {"a_move_at_a_closed_border_is_taken_there", {span(0, false, 0, false)}, {span(0, false, 2, true)},
     {span(2, false, 4, false)}, {span(0, false, 2, false)}, 4},
    {"a_move_past_an_open_border_within_its_first_unit", {span(0, false, 0, false)}, {span(0, false, 2, false)},
     {span(2, true, 4, false)}, {span(0, false, 3, true)}, 4},
    {"past_every_ceiling_the_region_has_no_end", {span(0, false, 0, false)}, {span(0, false, 2, false)},
     {span(2, true, -1, false)}, {span(0, false, -1, false)}, 2},
    {"a_losing_window_is_never_jumped", {span(0, false, 0, false)}, {span(0, false, 1, false)},
     {span(3, true, -1, false)}, {span(0, false, 1, false)}, 4},
    {"waiting_for_ever", {span(1, false, 1, false)}, {span(0, false, -1, false)}, {}, {span(1, false, -1, false)}, 4},
    {"points_outside_the_wait_act_at_once", {span(0, false, 2, false)}, {span(1, false, 5, true)}, {},
     {span(0, false, 5, true)}, 4},
    {"a_move_region_inside_the_zone_stops_the_points_before_it", {span(0, false, 3, false)},
     {span(0, false, 1, true), span(2, true, -1, false)}, {span(1, false, 2, false)}, {span(0, false, -1, false)}, 4},
    {"a_move_region_at_the_zones_end_stops_time", {span(0, false, 2, false)},
     {span(0, false, 1, true), span(2, true, -1, false)}, {span(1, false, 2, false)}, {span(0, false, 2, false)}, 4},
};
INSTANTIATE_TEST_SUITE_P(Rows, StrategyFutureRows, testing::ValuesIn(futureRows), velmor::test::RowName{});

}  // namespace
