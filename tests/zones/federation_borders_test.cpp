// Federations: borders and the split extrapolation.

#include <gtest/gtest.h>

#include <set>

#include "federation_oracle.h"
#include "zones/federation.h"

#include "row_name.h"

using namespace fed_oracle;

TEST(FederationBorders, OneClockExamples)
{
    const fed_t closed(closedInterval(1, 3));
    EXPECT_EQ(text(closed.lowerBorder()), "(x==1)");
    EXPECT_EQ(text(closed.upperBorder()), "(x==3)");
    // Every point that can reach x == 1 by delaying belongs to the past, down to x == 0.
    EXPECT_EQ(text(closed.pastOfLowerBorder()), "(x<=1)");

    const fed_t open(interval(1, true, 3, false));
    // (1, 3] has no smallest value, so there is no first point to form a lower border, and hence
    // no past of one either.
    EXPECT_TRUE(open.lowerBorder().isEmpty());
    EXPECT_TRUE(open.pastOfLowerBorder().isEmpty());
    EXPECT_EQ(text(open.upperBorder()), "(x==3)");

    const fed_t two = federation(2, {closedInterval(1, 2), closedInterval(2, 3)});
    EXPECT_EQ(text(two.lowerBorder()), "(x==1)") << "x == 2 continues the first DBM";
    // The end x == 2 of the first DBM is no border for the same reason: the second DBM lets time
    // go on to 3.
    EXPECT_EQ(text(two.upperBorder()), "(x==3)");

    // A strict lower bound anywhere empties the past of the lower border.
    const fed_t mixed = federation(2, {closedInterval(0, 1), interval(4, true, 5, false)});
    // [0, 1] has a weak lower bound, yet the strict one of (4, 5] is enough to empty the whole
    // result.
    EXPECT_TRUE(mixed.pastOfLowerBorder().isEmpty());
}

TEST(FederationBorders, DimensionOneAndEmpty)
{
    fed_t one(1);
    one.setInit();
    // With only the reference clock there is a single point, which is its own lower border, and no
    // clock has an upper bound to end at. sameAs also demands that the body is shared, not
    // rebuilt.
    EXPECT_TRUE(one.lowerBorder().sameAs(one));
    EXPECT_TRUE(one.upperBorder().isEmpty());
    EXPECT_TRUE(one.pastOfLowerBorder().isEmpty());
    const fed_t empty(2);
    EXPECT_TRUE(empty.lowerBorder().sameAs(empty));
    EXPECT_TRUE(empty.upperBorder().sameAs(empty));
    EXPECT_TRUE(empty.pastOfLowerBorder().sameAs(empty));
}

TEST(FederationBorders, TwoClockFacets)
{
    // 1 <= x <= 2, 1 <= y <= 2: the lower facets x == 1 and y == 1.
    const fed_t square(zone(3, {{0, 1, le(-1)}, {1, 0, le(2)}, {0, 2, le(-1)}, {2, 0, le(2)}}));
    const fed_t lower = square.lowerBorder();
    EXPECT_EQ(lower.size(), 2u);
    EXPECT_EQ(text(lower), "(1<=x && y==1 && x<=2) || (x==1 && 1<=y && y<=2)") << "the facet of y first";
    const fed_t past = square.pastOfLowerBorder();
    const double inside[] = {0, 0.5, 0.5}, beyond[] = {0, 1.5, 1.5};
    // Index 0 is the reference clock. From (0.5, 0.5) a delay of 0.5 reaches the corner (1, 1),
    // whereas (1.5, 1.5) is already past both facets and delaying only leads further away.
    EXPECT_TRUE(past.containsPoint(inside, 3));
    EXPECT_FALSE(past.containsPoint(beyond, 3));
}

TEST(FederationSplitExtrapolation, Examples)
{
    const dbm::clock_constraint_t atMostFive{1, 0, le(5)};
    fed_t f(closedInterval(4, 5));
    const int32_t three[] = {0, 3};
    // Both bounds of [4, 5] exceed the maximum 3, so they would loosen to x > 3 with no upper
    // bound. The zone lies wholly on the side x <= 5, and that side is imposed again afterwards.
    f.splitExtrapolate(&atMostFive, &atMostFive + 1, three);
    EXPECT_EQ(text(f), "(3<x && x<=5)") << "extrapolation alone would give 3 < x";
    ASSERT_EQ(f.size(), 1u);
    // The raw encoding is twice the value, plus one if the bound is weak: x <= 5 is 2 * 5 + 1 =
    // 11, and 0 - x < -3 is 2 * -3 = -6.
    EXPECT_EQ(f.const_dbmt()(1, 0), 11);
    EXPECT_EQ(f.const_dbmt()(0, 1), -6);

    fed_t g(closedInterval(0, 10));
    const int32_t twenty[] = {0, 20};
    g.splitExtrapolate(&atMostFive, &atMostFive + 1, twenty);
    // The constraint splits [0, 10] into [0, 5] and (5, 10]. The maximum 20 lies above every
    // bound, so both halves stay exact and can be joined again.
    EXPECT_EQ(text(g), "(x<=10)") << "split in two, then merged again";

    fed_t h(closedInterval(4, 5));
    h.splitExtrapolate(nullptr, nullptr, three);
    EXPECT_EQ(text(h), "(3<x)");
}

namespace {

class FederationBorderOracle : public ::testing::TestWithParam<cindex_t> {
protected:
    cindex_t dim() const { return GetParam(); }
};

bool satisfies(const Point& p, const dbm::clock_constraint_t& c)
{
    return dbm_oracle::satisfies(p[c.i] - p[c.j], c.bound);
}

}  // namespace

TEST_P(FederationBorderOracle, BordersLieInTheFederation)
{
    // The seed is fixed for each dimension, so a failing round can be repeated.
    Random rnd(6000 + dim());
    for (int round = 0; round < 30; ++round) {
        const fed_t f = rnd.randomFed(dim(), 4);
        const auto inF = [&](const Point& p) { return member(f, p); };
        for (const fed_t& border : {f.lowerBorder(), f.upperBorder()}) {
            EXPECT_EQ(invariants(border), "");
            // Only containment is checked, so an empty border passes; the exact borders are pinned
            // by the examples above.
            EXPECT_EQ(outside(border, inF), "") << "f = " << text(f) << "\nborder " << text(border);
        }
    }
}

TEST_P(FederationBorderOracle, SplitExtrapolationKeepsTheSides)
{
    Random rnd(7000 + dim());
    for (int round = 0; round < 30; ++round) {
        const fed_t f = rnd.randomFed(dim(), 3);
        std::vector<dbm::clock_constraint_t> constraints;
        const int n = rnd.uniform(0, 3);
        for (int k = 0; k < n; ++k) {
            const cindex_t i = static_cast<cindex_t>(rnd.uniform(1, static_cast<int>(dim()) - 1));
            const cindex_t j = rnd.coin() ? 0 : static_cast<cindex_t>(rnd.uniform(0, static_cast<int>(dim()) - 1));
            // A clock compared with itself gives no usable constraint, so fewer than n may remain,
            // possibly none.
            if (i == j) continue;
            // Against the reference clock the value starts at 0, because clocks are not negative;
            // a difference of two clocks may well be below zero.
            constraints.push_back({i, j, dbm::dbm_bound(rnd.uniform(j == 0 ? 0 : -2, 4), rnd.coin())});
        }
        std::vector<int32_t> max(dim());
        for (cindex_t k = 0; k < dim(); ++k) max[k] = rnd.uniform(-1, 3);
        max[0] = 0;

        fed_t e = f;
        e.splitExtrapolate(constraints.data(), constraints.data() + constraints.size(), max.data());
        fed_t plain = f;
        // The plain extrapolation is the outer limit: the result has to lie between f and plain,
        // and has to equal plain if there are no constraints to split on.
        plain.extrapolateMaxBounds(max.data());

        std::string operands = "f = " + text(f) + "\nconstraints:";
        for (const auto& c : constraints) {
            operands += " (" + std::to_string(c.i) + "," + std::to_string(c.j) + "," + std::to_string(c.bound) + ")";
        }
        operands += "\nresult " + text(e);
        EXPECT_EQ(invariants(e), "") << operands;
        EXPECT_EQ(outside(f, [&](const Point& p) { return member(e, p); }), "") << "lost a point\n" << operands;
        EXPECT_EQ(outside(e, [&](const Point& p) { return member(plain, p); }), "")
            << "beyond the plain extrapolation\n" << operands;
        if (constraints.empty()) {
            EXPECT_EQ(compare(e, [&](const Point& p) { return member(plain, p); }), "") << operands;
        }
        // Every point of the result has the sides of some point of f.
        const auto sides = [&](const Point& p) {
            uint32_t s = 0;
            // Bit k is set if the point satisfies constraint k. For example, satisfying the first
            // and third of three constraints gives 1 + 4 = 5. At most three constraints are drawn,
            // so the mask has room.
            for (size_t k = 0; k < constraints.size(); ++k) s |= (satisfies(p, constraints[k]) ? 1u : 0u) << k;
            return s;
        };
        std::set<uint32_t> fSides;
        forGrid(dim(), gridTop, [&](const Point& p) {
            // The sides are gathered over all of f and not per DBM, so a point of the result may
            // match a point from another DBM.
            if (member(f, p)) fSides.insert(sides(p));
        });
        EXPECT_EQ(outside(e, [&](const Point& p) { return fSides.count(sides(p)) != 0; }), "")
            << "crossed a constraint\n" << operands;
    }
}

// The dimension counts the reference clock, so these are one, two and three real clocks.
INSTANTIATE_TEST_SUITE_P(FederationClocks, FederationBorderOracle, ::testing::Values(2u, 3u, 4u),
                         velmor::test::RowNameBy{dimensionName});
