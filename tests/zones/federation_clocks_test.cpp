// Federations: clock operations, extrapolation, clock-set changes and the
// tests on constraints, points and delays.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "federation_oracle.h"
#include "zones/base.h"
#include "zones/federation.h"

#include "row_name.h"

using namespace fed_oracle;

namespace {

// Stands for a delay that does not exist as well as for one without an upper limit.
constexpr double inf = std::numeric_limits<double>::infinity();

/// x in [xlo, xhi], y in [ylo, yhi].
dbm_t box(int xlo, int xhi, int ylo, int yhi)
{
    // Lower bounds are written as differences from the reference clock, hence the minus sign: x >=
    // 3 is 0 - x <= -3.
    return zone(3, {{0, 1, le(-xlo)}, {1, 0, le(xhi)}, {0, 2, le(-ylo)}, {2, 0, le(yhi)}});
}

}  // namespace

TEST(FederationClocks, EmptyFederation)
{
    fed_t f(3);
    const int32_t max[] = {0, 3, 3};
    // With no DBM to work on, the updates must neither fail nor create one, and the dimension has
    // to stay.
    f.up();
    f.down();
    f.assignValue(1, 2);
    f.freeClock(2);
    f.extrapolateMaxBounds(max);
    f.extrapolateDiagonalLU(max, max);
    EXPECT_TRUE(f.isEmpty());
    EXPECT_EQ(f.getDimension(), 3u);
    const double point[] = {0, 1, 1};
    EXPECT_FALSE(f.containsPoint(point, 3));
    EXPECT_FALSE(f.intersectsConstraint(1, 0, le(3)));
    EXPECT_FALSE(f.exceedsConstraint(1, 0, le(3)));
    EXPECT_FALSE(f.isUnbounded());
    double v[3];
    try {
        f.getValuation(v, 3);
        // Reached only if no exception came; it then ends the test at once. The message compared
        // below is part of what callers can observe.
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "No clock valuation for empty federations");
    }
    // The start values 7 and true differ from the expected results, so the checks prove that the
    // outputs are written even when the call returns false.
    double minDelay = 0, maxDelay = 7, enter = 0, leave = 7;
    bool enterStrict = false, leaveStrict = true;
    EXPECT_FALSE(f.delayInterval(point, 3, &minDelay, &maxDelay, &enter, &enterStrict, &leave, &leaveStrict));
    // A smallest delay of infinity with a largest of 0 describes an empty interval.
    EXPECT_EQ(minDelay, inf);
    EXPECT_EQ(maxDelay, 0);
    EXPECT_EQ(leave, 0);
    EXPECT_FALSE(leaveStrict);
}

TEST(FederationClocks, PerDBMOperationsReverseASharedList)
{
    const dbm_t a = box(0, 1, 0, 1), b = box(3, 4, 0, 1);
    const fed_t original = federation(3, {a, b});
    fed_t f = original;
    // Assigning x to itself and shifting it by 0 leave every zone as it is, so neither call may
    // take a private body or reverse the list.
    f.assignClock(1, 1);
    f.shiftClock(1, 0);
    EXPECT_TRUE(f.sameAs(original)) << "no-op updates keep sharing";

    f.assignValue(2, 5);
    EXPECT_EQ(text(f), "(3<=x && y==5 && x<=4) || (y==5 && x<=1)");
    EXPECT_EQ(text(original), "(x<=1 && y<=1) || (3<=x && x<=4 && y<=1)");

    fed_t g = original;
    g.swapClocks(1, 2);
    // The second box has x in [3, 4] and y in [0, 1]; after the swap the ranges change places, and
    // the box comes first because the shared list was reversed.
    EXPECT_EQ(text(g), "(3<=y && x<=1 && y<=4) || (x<=1 && y<=1)");
    fed_t h = original;
    h.assignClockPlus(2, 1, 1);  // y := x + 1
    EXPECT_EQ(text(h), "(3<=x && x<=4 && x-y==-1) || (x<=1 && x-y==-1)");
    h.shiftClock(2, 1);
    // h already has its own body after the assignment, so the shift keeps the order and does not
    // reverse it again. Raising y by 1 moves x - y from -1 to -2.
    EXPECT_EQ(text(h), "(3<=x && x<=4 && x-y==-2) || (x<=1 && x-y==-2)");
    fed_t free = original;
    free.freeClock(2);
    EXPECT_EQ(text(free), "(3<=x && x<=4) || (x<=1)");

    fed_t points = federation(2, {closedInterval(1, 1), closedInterval(2, 3)});
    points.makeLowerStrict();
    // [1, 1] turns into 1 < x <= 1, which has no point, while [2, 3] only loses its end point 2.
    EXPECT_EQ(text(points), "(2<x && x<=3)") << "the point DBM becomes empty and is dropped";
    fed_t widened(closedInterval(1, 3));
    widened.widenUpper();
    // The upper bound goes from <= 3 to < 4, the next integer but strict, so fractional values
    // above 3 join while 4 does not.
    EXPECT_EQ(text(widened), "(1<=x && x<4)");
}

TEST(FederationClocks, ClockSetChanges)
{
    const fed_t f = federation(3, {box(1, 2, 3, 4), box(5, 6, 0, 1)});
    // Clocks {0, 1, 2} to {0, 2, 3}: y keeps its bounds as the first clock, the new clock is free.
    const uint32_t before[] = {0x7}, after[] = {0xD};
    uint32_t table[32] = {};
    fed_t r = f;
    // Bit k of a mask stands for clock k, so 0xD is binary 1101: clocks 0, 2 and 3. The table
    // receives the new index of each clock, here 2 to 1 and 3 to 2.
    r.resize(before, after, 1, table);
    EXPECT_EQ(r.getDimension(), 3u);
    EXPECT_EQ(table[2], 1u);
    EXPECT_EQ(table[3], 2u);
    // The text uses names by index, so the old y is now printed as x: its ranges [3, 4] and [0, 1]
    // appear in reversed list order.
    EXPECT_EQ(text(r), "(x<=1) || (3<=x && x<=4)");

    fed_t empty(3);
    empty.resize(before, after, 1, table);
    EXPECT_EQ(empty.getDimension(), 3u);
    EXPECT_TRUE(empty.isEmpty());

    fed_t one = f;
    const uint32_t onlyZero[] = {0x1};
    one.resize(before, onlyZero, 1, table);
    EXPECT_EQ(one.getDimension(), 1u);
    // Without real clocks both boxes shrink to the same single point, and only one DBM of it is
    // kept.
    EXPECT_EQ(one.size(), 1u);

    const int32_t swapTable[] = {0, 2, 1};
    fed_t swapped = f;
    // This table is its own inverse, so the test does not show whether it maps old indices to new
    // ones or the reverse.
    swapped.changeClocks(swapTable, 3);
    EXPECT_EQ(text(swapped), "(5<=y && x<=1 && y<=6) || (3<=x && 1<=y && x<=4 && y<=2)");
}

TEST(FederationClocks, ConstraintAndPointTests)
{
    // The -1 leaves the interval without an upper bound, so the second DBM is x > 3.
    const fed_t f = federation(2, {closedInterval(0, 1), interval(3, true, -1, false)});
    EXPECT_FALSE(fed_t(closedInterval(0, 1)).intersectsConstraint(0, 1, ls(-1))) << "x > 1 misses [0, 1]";
    EXPECT_TRUE(f.intersectsConstraint(0, 1, ls(-1)));
    // The question is whether some point breaks the constraint: x > 3 also holds values above 5,
    // while [0, 1] ends below it.
    EXPECT_TRUE(f.exceedsConstraint(1, 0, le(5)));
    EXPECT_FALSE(fed_t(closedInterval(0, 1)).exceedsConstraint(1, 0, le(5)));
    EXPECT_TRUE(f.isUnbounded());
    EXPECT_FALSE(fed_t(closedInterval(0, 1)).isUnbounded());
    const double in[] = {0, 3.5}, out[] = {0, 2};
    EXPECT_TRUE(f.containsPoint(in, 2));
    EXPECT_FALSE(f.containsPoint(out, 2));
    const int32_t three[] = {0, 3}, one[] = {0, 1};
    // The point 3 fails on the strict bound of x > 3 and is beyond [0, 1], whereas 1 is the
    // included end of the first DBM.
    EXPECT_FALSE(f.containsIntPoint(three, 2));
    EXPECT_TRUE(f.containsIntPoint(one, 2));
    EXPECT_TRUE(f.hasEqualDBM(closedInterval(0, 1)));
    EXPECT_FALSE(f.hasEqualDBM(closedInterval(0, 2)));
    // An empty DBM counts as held by any federation of its dimension, although no list entry
    // equals it.
    EXPECT_TRUE(f.hasEqualDBM(dbm_t(2)));
    // The matrix has only four entries, so the dimensions have to be compared before nine bounds
    // would be read.
    EXPECT_FALSE(f.hasEqualDBM(closedInterval(0, 1)(), 3));

    double v[2] = {0, 0};
    f.getValuation(v, 2);
    EXPECT_EQ(v[1], 0) << "the first DBM chooses";
    double back = 0;
    const double at[] = {0, 5};
    const fed_t lowerBounds = federation(2, {interval(3, true, -1, false), interval(1, true, -1, false)});
    // From x == 5 the bound x > 3 permits going back less than 2 and x > 1 less than 4. The second
    // wins, and since it is strict the result stays just under 4.
    EXPECT_TRUE(lowerBounds.pastDelay(at, 2, &back, 10));
    EXPECT_GT(back, 3.9) << "the largest over the DBMs";
    EXPECT_LT(back, 4);
    // The limit 1.5 lies below what the DBMs permit, so it is returned exactly.
    EXPECT_TRUE(lowerBounds.pastDelay(at, 2, &back, 1.5));
    EXPECT_EQ(back, 1.5);
}

TEST(FederationClocks, PastDelayChainFromTheContainingDBM)
{
    const fed_t f = federation(2, {closedInterval(6, 7), closedInterval(2, 4)});
    const double three[] = {0, 3}, five[] = {0, 5};
    // 3 lies in [2, 4], the second entry of the list, so the search cannot stop at the first DBM;
    // 3 - 2 gives 1.
    EXPECT_EQ(f.pastDelayChain(three, 2), 1) << "back to the lower bound 2";
    EXPECT_EQ(f.pastDelayChain(five, 2), 0) << "no DBM holds the valuation";
}

TEST(FederationClocks, DelayToEnterAndInterval)
{
    const double two[] = {0, 2};
    double minDelay = -1, maxDelay = -1, enter = -1, leave = -1;
    bool enterStrict = true, leaveStrict = true;

    const fed_t weak(closedInterval(0, 5));
    ASSERT_TRUE(weak.delayInterval(two, 2, &minDelay, &maxDelay, &enter, &enterStrict, &leave, &leaveStrict));
    EXPECT_EQ(minDelay, 0);
    EXPECT_EQ(maxDelay, 3);
    EXPECT_EQ(leave, 3);
    EXPECT_FALSE(leaveStrict);

    const fed_t strict(interval(0, false, 5, true));
    ASSERT_TRUE(strict.delayInterval(two, 2, &minDelay, &maxDelay, &enter, &enterStrict, &leave, &leaveStrict));
    // leave is the exact bound 5 - 2 = 3, and the flag tells that it is not reached. maxDelay is a
    // delay that can really be taken, so it lies slightly below 3.
    EXPECT_EQ(leave, 3);
    EXPECT_TRUE(leaveStrict);
    EXPECT_LT(maxDelay, 3);
    EXPECT_GT(maxDelay, 3 - 1e-5);

    const fed_t chain = federation(2, {closedInterval(0, 3), closedInterval(3, 6)});
    const double one[] = {0, 1};
    // The last four outputs may be omitted. From x == 1 the first DBM lasts until 3, where the
    // second takes over until 6, so the delay is 6 - 1 = 5.
    ASSERT_TRUE(chain.delayInterval(one, 2, &minDelay, &maxDelay));
    EXPECT_EQ(minDelay, 0);
    EXPECT_EQ(maxDelay, 5) << "the scan moves into the second DBM at delay 2";

    const fed_t open(interval(4, true, -1, false));
    ASSERT_TRUE(open.delayInterval(two, 2, &minDelay, &maxDelay, &enter, &enterStrict, &leave, &leaveStrict));
    // x > 4 is entered after more than 2 time units: enter holds the bound 2 itself, while
    // minDelay is a usable delay slightly above it.
    EXPECT_GT(minDelay, 2);
    EXPECT_LT(minDelay, 2 + 1e-5);
    EXPECT_EQ(enter, 2);
    EXPECT_TRUE(enterStrict);
    EXPECT_EQ(maxDelay, inf);
    // An infinite delay is not attained, so the end counts as strict.
    EXPECT_TRUE(leaveStrict);

    double delay = -1, bound = -1;
    bool s = false;
    fed_t point(1);
    point.setZero();
    const double origin[] = {0};
    // In dimension 1 delaying changes nothing, so the answer depends only on whether the
    // federation is empty: delay 0 or infinity.
    EXPECT_TRUE(point.delayToEnter(origin, 1, &delay, &bound, &s));
    EXPECT_EQ(delay, 0);
    EXPECT_FALSE(fed_t(1).delayToEnter(origin, 1, &delay));
    EXPECT_EQ(delay, inf);

    const fed_t later = federation(2, {closedInterval(6, 7), closedInterval(4, 5)});
    EXPECT_TRUE(later.delayToEnter(one, 2, &delay, &bound, &s));
    // The list starts with [6, 7], which needs a delay of 5 from x == 1, but [4, 5] needs only 3.
    // The smallest over all DBMs counts, not the first one found.
    EXPECT_EQ(delay, 3);
    EXPECT_EQ(bound, 3);
}

TEST(FederationClocks, RemoveCoveredDBMs)
{
    const dbm_t a = closedInterval(1, 4), b = closedInterval(0, 2), e = closedInterval(2, 5);
    fed_t f = federation(2, {a, b, e});
    f.removeCoveredDBMs();
    // Neither neighbour includes [1, 4] alone, but [0, 2] and [2, 5] together cover it. Those two
    // stay because each has points of its own, below 1 and above 4.
    ASSERT_EQ(f.size(), 2u);
    EXPECT_TRUE(f.begin()->sameAs(b));
    EXPECT_TRUE((++f.begin())->sameAs(e));

    fed_t inside = federation(2, {closedInterval(0, 5), closedInterval(1, 2), closedInterval(3, 4)});
    inside.removeCoveredDBMs();
    EXPECT_EQ(text(inside), "(x<=5)");
}

// -------------------------------------------------------------------- oracle

namespace {

class FederationClockOracle : public ::testing::TestWithParam<cindex_t> {
protected:
    cindex_t dim() const { return GetParam(); }
};

}  // namespace

TEST_P(FederationClockOracle, DelayPastAndExtrapolation)
{
    Random rnd(5000 + dim());
    for (int round = 0; round < 30; ++round) {
        const fed_t f = rnd.randomFed(dim(), 4);
        const std::string operands = "f = " + text(f);

        fed_t up = f;
        up.up();
        // A point belongs to the future of f exactly if going back in time from it meets some DBM
        // of f, so the expected answer needs no call of up itself.
        EXPECT_EQ(compare(up,
                          [&](const Point& p) {
                              for (const dbm_t& d : f) {
                                  if (!along(d(), dim(), p, -1).empty) return true;
                              }
                              return false;
                          }),
                  "")
            << "up\n" << operands << "\nresult " << text(up);
        fed_t down = f;
        down.down();
        // The mirror image: a point is in the past if going forward from it meets a DBM.
        EXPECT_EQ(compare(down,
                          [&](const Point& p) {
                              for (const dbm_t& d : f) {
                                  if (!along(d(), dim(), p, +1).empty) return true;
                              }
                              return false;
                          }),
                  "")
            << "down\n" << operands << "\nresult " << text(down);

        std::vector<int32_t> max(dim()), lower(dim()), upper(dim());
        for (cindex_t k = 1; k < dim(); ++k) {  // entry 0, the reference clock, stays 0
            max[k] = rnd.uniform(-1, 3);
            lower[k] = rnd.uniform(-1, 3);
            upper[k] = rnd.uniform(-1, 3);
        }
        using Extrapolation = void (*)(raw_bound_t*, cindex_t, const int32_t*, const int32_t*);
        // All entries share one signature so that a single loop can run them; the two maximum
        // variants ignore the fourth argument. Their order has to match the cases of the switch
        // below.
        const std::pair<const char*, Extrapolation> kinds[] = {
            {"max", [](raw_bound_t* m, cindex_t n, const int32_t* a, const int32_t*) { dbm::dbm_extrapolate_max(m, n, a); }},
            {"diagonal", [](raw_bound_t* m, cindex_t n, const int32_t* a, const int32_t*) {
                 dbm::dbm_extrapolate_diagonal_max(m, n, a);
             }},
            {"lu", [](raw_bound_t* m, cindex_t n, const int32_t* l, const int32_t* u) { dbm::dbm_extrapolate_lu(m, n, l, u); }},
            {"diagonal lu", [](raw_bound_t* m, cindex_t n, const int32_t* l, const int32_t* u) {
                 dbm::dbm_extrapolate_diagonal_lu(m, n, l, u);
             }},
        };
        for (int kind = 0; kind < 4; ++kind) {
            fed_t e = f;
            switch (kind) {
                case 0: e.extrapolateMaxBounds(max.data()); break;
                case 1: e.extrapolateDiagonal(max.data()); break;
                case 2: e.extrapolateLU(lower.data(), upper.data()); break;
                default: e.extrapolateDiagonalLU(lower.data(), upper.data()); break;
            }
            // DBM by DBM the raw extrapolation, in the same (reversed) order.
            std::vector<Matrix> expected;
            for (const dbm_t& d : f) {
                // The bounds are copied because the raw functions work in place and f is still
                // needed for the later checks.
                Matrix m(d(), d() + dim() * dim());
                kinds[kind].second(m.data(), dim(), kind < 2 ? max.data() : lower.data(), upper.data());
                // Inserting at the front reverses the sequence, as e shared its list with f before
                // its first update.
                expected.insert(expected.begin(), m);
            }
            // This stops the test on a mismatch, since the loop below indexes expected by the
            // entries of e.
            ASSERT_EQ(e.size(), expected.size());
            size_t k = 0;
            for (const dbm_t& d : e) {
                EXPECT_TRUE(std::equal(d(), d() + dim() * dim(), expected[k++].begin()))
                    << kinds[kind].first << "\n" << operands << "\nresult " << text(e);
            }
            // Extrapolation may only loosen bounds, so every point of f has to survive it.
            EXPECT_EQ(outside(f, [&](const Point& p) { return member(e, p); }), "")
                << kinds[kind].first << " lost a point\n" << operands << "\nresult " << text(e);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FederationClocks, FederationClockOracle, ::testing::Values(2u, 3u, 4u),
                         velmor::test::RowNameBy{dimensionName});
