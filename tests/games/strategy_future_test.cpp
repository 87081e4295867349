// Letting time pass under a strategy: the in-place form against the plain
// form on random federations, and the plain form against a point-by-point
// reading of "the future of z cut from the first point outside z where time
// leaves the allowed region after having been in it" on one clock.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../support/row_name.h"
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

class ClockX : public dbm::ClockAccessor {
public:
    const std::string& getClockName(dbm::cindex_t) const override { return name; }
    std::string name = "x";
};

std::string text(const dbm::fed_t& f) { return f.toString(ClockX()); }

bool sameSet(const dbm::fed_t& a, const dbm::fed_t& b)
{
    dbm::fed_t ab = a, ba = b;
    ab -= b;
    ba -= a;
    return ab.isEmpty() && ba.isEmpty();
}

bool holds(const dbm::fed_t& f, double x)
{
    const double point[2] = {0.0, x};
    return f.containsPoint(point, 2);
}

bool holds(const dbm::dbm_t& z, double x)
{
    const double point[2] = {0.0, x};
    return z.containsPoint(point, 2);
}

/// Half-integer points: on one clock with integer bounds every non-empty set
/// the definition quantifies over holds one of them.
std::vector<double> grid()
{
    std::vector<double> points;
    for (int k = 0; k <= 30; ++k) points.push_back(k / 2.0);
    return points;
}

/// Whether x is in the delayed zone, read off the definition point by point.
bool oracle(const dbm::fed_t& zone, const dbm::fed_t& allowed, double x)
{
    const std::vector<double> points = grid();
    for (const dbm::dbm_t& z : zone) {
        bool reached = false, cut = false;
        for (double v : points) reached |= v <= x && holds(z, v);
        for (double q : points) {
            if (q > x || holds(allowed, q) || holds(z, q)) continue;
            for (double u : points) cut |= u <= q && holds(z, u) && holds(allowed, u);
        }
        if (reached && !cut) return true;
    }
    return false;
}

class Spans {
public:
    explicit Spans(uint32_t seed) : random(seed) {}

    dbm::fed_t next(int most)
    {
        dbm::fed_t f(2);
        for (int k = pick(0, most); k > 0; --k) {
            const int lo = pick(0, 7);
            const int hi = pick(0, 3) == 0 ? -1 : lo + pick(0, 4);
            const dbm::dbm_t z = span(lo, lo != hi && pick(0, 1) == 0, hi, lo != hi && pick(0, 1) == 0);
            if (!z.isEmpty()) f |= z;
        }
        return f;
    }
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); }

private:
    std::mt19937 random;
};

TEST(StrategyFuture, OneClockMatchesThePointwiseReading)
{
    Spans spans(7);
    StrategyFuture future;  // one object for every case: its scratch is reused
    int cutCases = 0;
    for (int k = 0; k < 400; ++k) {
        dbm::fed_t zone = spans.next(2);
        if (zone.isEmpty()) zone = span(0, false, 0, false);
        const dbm::fed_t allowed = spans.next(3);
        const dbm::fed_t plain = StrategyFuture::of(zone, allowed);
        dbm::fed_t inPlace = zone;
        future.restrict(inPlace, allowed);
        ASSERT_TRUE(sameSet(inPlace, plain)) << "case " << k;
        dbm::fed_t whole = zone;
        whole.up();
        if (!sameSet(whole, plain)) ++cutCases;
        for (double x : grid()) {
            ASSERT_EQ(holds(plain, x), oracle(zone, allowed, x))
                << "case " << k << " x = " << x << " zone " << text(zone) << " allowed " << text(allowed);
        }
    }
    EXPECT_GT(cutCases, 50) << "the generated cases should often cut the future";
}

TEST(StrategyFuture, TwoClocksInPlaceEqualsThePlainForm)
{
    std::mt19937 random(11);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    auto federation = [&](int most) {
        dbm::fed_t f(3);
        for (int k = pick(1, most); k > 0; --k) {
            dbm::dbm_t z(3);
            z.setInit();
            for (dbm::cindex_t c = 1; c <= 2; ++c) {
                const int lo = pick(0, 4);
                z.constrain(0, c, bound(-lo, pick(0, 1) == 0));
                if (pick(0, 3) != 0) z.constrain(c, 0, bound(lo + pick(0, 4), pick(0, 1) == 0));
            }
            if (pick(0, 2) == 0) z.constrain(1, 2, bound(pick(-2, 2), pick(0, 1) == 0));
            if (!z.isEmpty()) f |= z;
        }
        return f;
    };
    StrategyFuture future;
    int cutCases = 0;
    for (int k = 0; k < 300; ++k) {
        const dbm::fed_t zone = federation(2);
        const dbm::fed_t allowed = pick(0, 5) == 0 ? dbm::fed_t(3) : federation(3);
        dbm::fed_t inPlace = zone;
        future.restrict(inPlace, allowed);
        ASSERT_TRUE(sameSet(inPlace, StrategyFuture::of(zone, allowed))) << "case " << k;
        dbm::fed_t whole = zone;
        whole.up();
        EXPECT_TRUE(inPlace.isSubsetOf(whole));
        EXPECT_TRUE(zone.isSubsetOf(inPlace)) << "the zone itself always stays";
        if (!sameSet(whole, inPlace)) ++cutCases;
    }
    EXPECT_GT(cutCases, 30) << "the generated cases should often cut the future";
}

struct FutureRow {
    const char* name;
    std::vector<dbm::dbm_t> zone, allowed, expected;
};
using velmor::test::PrintTo;

class StrategyFutureRows : public testing::TestWithParam<FutureRow> {};

TEST_P(StrategyFutureRows, CutsTheFutureWhereTheStrategyStopsCovering)
{
    const FutureRow& row = GetParam();
    auto fed = [](const std::vector<dbm::dbm_t>& zones) {
        dbm::fed_t f(2);
        for (const dbm::dbm_t& z : zones) f |= z;
        return f;
    };
    dbm::fed_t zone = fed(row.zone);
    StrategyFuture().restrict(zone, fed(row.allowed));
    EXPECT_TRUE(sameSet(zone, fed(row.expected))) << text(zone);
}

const FutureRow futureRows[] = {
    {"nothing_decided_keeps_the_whole_future", {span(1, false, 1, false)}, {}, {span(1, false, -1, false)}},
    {"waiting_then_a_move_region", {span(0, false, 0, false)},
     {span(0, false, 2, false), span(2, true, 4, false)}, {span(0, false, 4, false)}},
    {"a_losing_window_is_never_jumped", {span(0, false, 0, false)},
     {span(0, false, 1, false), span(3, true, -1, false)}, {span(0, false, 1, false)}},
    {"the_zone_itself_is_no_gap", {span(0, false, 2, false)}, {span(1, false, 5, true)},
     {span(0, false, 5, true)}},
    {"an_open_end_stops_before_the_point", {span(0, false, 0, false)}, {span(0, false, 5, true)},
     {span(0, false, 5, true)}},
};
INSTANTIATE_TEST_SUITE_P(Rows, StrategyFutureRows, testing::ValuesIn(futureRows), velmor::test::RowName{});

}  // namespace
