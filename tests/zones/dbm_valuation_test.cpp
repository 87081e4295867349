/*
 * Checks the numeric answers a zone gives about concrete clock values: whether a point lies in it,
 * which point it picks, and how long time may run until it is entered or left, or may run
 * backwards. The tests build small zones from {i, j, bound} triples that limit clock i minus clock
 * j, with index 0 as the reference clock, so {0, 1, le(-2)} means x >= 2. A dbm_t built from a
 * dimension alone is empty. Out parameters are reused, so an expectation belongs to the last call
 * above it.
 */
#include "dbm_builders.h"
#include "zones/dbm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

using namespace dbm_builders;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

}  // namespace

// The weak bound x <= 2 gives way a little outwards and the strict bound x < 2 draws back a little
// inwards: 1e-15 above 2 still passes, 5e-15 below 2 is still refused, and 2e-14 is decisive on
// either side.
TEST(DBMValuation, PointTestTolerance)
{
    const dbm_t weak = zone(2, {{1, 0, le(2)}});
    const dbm_t strict = zone(2, {{1, 0, ls(2)}});
    const double a[] = {0, 2 + 1e-15};
    const double b[] = {0, 2 + 2e-14};
    const double c[] = {0, 2 - 5e-15};
    const double d[] = {0, 2 - 2e-14};
    EXPECT_TRUE(weak.containsPoint(a, 2));
    EXPECT_FALSE(weak.containsPoint(b, 2));
    EXPECT_FALSE(strict.containsPoint(c, 2));
    EXPECT_TRUE(strict.containsPoint(d, 2));
    EXPECT_FALSE(dbm_t(2).containsPoint(a, 2));
    EXPECT_THROW(weak.containsPoint(a, 3), std::invalid_argument);

    const int32_t in[] = {0, 2};
    const int32_t out[] = {0, 3};
    EXPECT_TRUE(weak.contains(in, 2));
    EXPECT_FALSE(weak.contains(out, 2));
}

TEST(DBMValuation, ChosenValuesForOneClock)
{
    struct Case {
        std::vector<clock_constraint_t> constraints;
        double value;
    };
    // A weak lower bound is taken itself, a strict one gives the next integer if that fits, else
    // the midpoint: 2 < x <= 5 gives 3, but 2 < x < 3 gives 2.5.
    const std::vector<Case> cases = {
        {{{0, 1, le(-2)}, {1, 0, le(5)}}, 2},
        {{{0, 1, ls(-2)}, {1, 0, le(5)}}, 3},
        {{{0, 1, ls(-2)}, {1, 0, ls(3)}}, 2.5},
        {{{0, 1, ls(0)}, {1, 0, ls(1)}}, 0.5},
        {{}, 0},
    };
    for (const Case& c : cases) {
        double p[2] = {7, 7};
        zone(2, c.constraints).getValuation(p, 2);
        EXPECT_EQ(p[0], 0);
        EXPECT_EQ(p[1], c.value);
    }
}

TEST(DBMValuation, ValuationFollowsDiagonalsAndFixedClocks)
{
    // x, y in [0, 10], y - x > 3
    const dbm_t d = zone(3, {{1, 0, le(10)}, {2, 0, le(10)}, {1, 2, ls(-3)}});
    double p[3];
    d.getValuation(p, 3);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[2], 4);

    double q[3] = {0, 0, 7};
    // True marks a clock to be chosen, false one to keep. y = 7 demands x < 4, so 0 fits, while y
    // = 2 further down would demand x < -1.
    const bool freeX[] = {true, true, false};
    d.getValuation(q, 3, freeX);
    EXPECT_EQ(q[2], 7);
    EXPECT_EQ(q[1], 0);
    EXPECT_TRUE(d.containsPoint(q, 3));

    double r[3] = {0, 0, 2};  // y = 2 fixed: no x fits
    try {
        d.getValuation(r, 3, freeX);
        ADD_FAILURE() << "no valuation exists";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Clock valuation");
    }
    try {
        dbm_t(3).getValuation(r, 3);
        ADD_FAILURE() << "empty";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "No clock valuation for empty DBMs");
    }
}

TEST(DBMValuation, DelayToEnter)
{
    const double x1[] = {0, 1};
    double delay = -1;
    double bound = -1;
    bool strict = true;
    EXPECT_TRUE(zone(2, {{0, 1, le(-3)}}).delayToEnter(x1, 2, &delay, &bound, &strict));
    EXPECT_EQ(delay, 2);
    EXPECT_EQ(bound, 2);
    EXPECT_FALSE(strict);

    // A strict bound has no smallest delay, so 2e-6 is added to delay, while bound keeps the exact
    // limit 2.
    EXPECT_TRUE(zone(2, {{0, 1, ls(-3)}}).delayToEnter(x1, 2, &delay, &bound, &strict));
    EXPECT_EQ(delay, 2 + 2e-6);
    EXPECT_EQ(bound, 2);
    EXPECT_TRUE(strict);

    EXPECT_TRUE(zone(2, {{1, 0, le(3)}}).delayToEnter(x1, 2, &delay, &bound, &strict));
    EXPECT_EQ(delay, 0);
    EXPECT_EQ(bound, 0);

    const double x6[] = {0, 6};
    EXPECT_FALSE(zone(2, {{0, 1, le(-3)}, {1, 0, le(5)}}).delayToEnter(x6, 2, &delay, &bound, &strict));
    EXPECT_EQ(delay, inf);

    EXPECT_FALSE(dbm_t(2).delayToEnter(x1, 2, &delay, &bound, &strict));
    EXPECT_EQ(delay, inf);
    EXPECT_EQ(bound, inf);

    // x >= 3 and y <= 1: only reachable when y does not advance.
    const dbm_t d = zone(3, {{0, 1, le(-3)}, {2, 0, le(1)}});
    // x needs a delay of 2, which would take y to 2, above its limit of 1. Bit k of the stop set
    // holds clock k still, so with bit 2 set y stays at 0.
    const double p[] = {0, 1, 0};
    EXPECT_FALSE(d.delayToEnter(p, 3, &delay));
    const uint32_t stopY = 1u << 2;
    EXPECT_TRUE(d.delayToEnter(p, 3, &delay, nullptr, nullptr, &stopY));
    EXPECT_EQ(delay, 2);
}

TEST(DBMValuation, DelayToLeaveAndPastDelay)
{
    const double x2[] = {0, 2};
    double delay = -1;
    double bound = -1;
    bool strict = false;
    EXPECT_TRUE(zone(2, {{1, 0, le(5)}}).delayToLeave(x2, 2, &delay, &bound, &strict));
    EXPECT_EQ(delay, 3);
    EXPECT_EQ(bound, 3);
    EXPECT_FALSE(strict);
    EXPECT_TRUE(zone(2, {{1, 0, ls(5)}}).delayToLeave(x2, 2, &delay, &bound, &strict));
    EXPECT_EQ(delay, 3 - 2e-6);
    EXPECT_TRUE(strict);
    const double x6[] = {0, 6};
    EXPECT_FALSE(zone(2, {{1, 0, le(5)}}).delayToLeave(x6, 2, &delay));
    // With clock 1 stopped its upper bound plays no part: the call succeeds and reports no limit
    // although 6 is above 5.
    const uint32_t stopX = 1u << 1;
    EXPECT_TRUE(zone(2, {{1, 0, le(5)}}).delayToLeave(x6, 2, &delay, nullptr, nullptr, &stopX));
    EXPECT_EQ(delay, inf);
    EXPECT_FALSE(dbm_t(2).delayToLeave(x2, 2, &delay));

    const double x5[] = {0, 5};
    double back = -1;
    // The last argument caps the way back: from 5 down to 2 is 3, but a cap of 1 gives 1.
    EXPECT_TRUE(zone(2, {{0, 1, le(-2)}, {1, 0, le(10)}}).pastDelay(x5, 2, &back, 10));
    EXPECT_EQ(back, 3);
    EXPECT_TRUE(zone(2, {{0, 1, le(-2)}}).pastDelay(x5, 2, &back, 1));
    EXPECT_EQ(back, 1);
    EXPECT_TRUE(zone(2, {{0, 1, ls(-2)}}).pastDelay(x5, 2, &back, 10));
    EXPECT_EQ(back, 3 - 2e-6);
    const double x1[] = {0, 1};
    EXPECT_FALSE(zone(2, {{0, 1, le(-2)}}).pastDelay(x1, 2, &back, 10));
    EXPECT_FALSE(dbm_t(2).pastDelay(x5, 2, &back, 10));
    EXPECT_EQ(back, inf);
}
