// Federations: timed predecessors and successors avoiding bad zones, and the
// past after a subtraction.

#include <gtest/gtest.h>

#include "federation_oracle.h"
#include "zones/federation.h"

#include "row_name.h"

using namespace fed_oracle;

namespace {

dbm_t point(int x) { return closedInterval(x, x); }

}  // namespace

TEST(FederationTimedPredecessor, OneClockExamples)
{
    fed_t goal(closedInterval(2, 3));
    goal.timedPredecessor(fed_t(point(1)));
    EXPECT_EQ(text(goal), "(1<x && x<=3)") << "valuations at or below 1 must pass x == 1";

    // Here the goal itself contains the bad point. Valuations below 1 are already in the goal and
    // need no delay, 1 is bad at delay 0, and those above 1 never meet it.
    fed_t wide(closedInterval(0, 3));
    wide.timedPredecessor(fed_t(point(1)));
    EXPECT_EQ(wide.size(), 2u) << "a gap at x == 1 keeps the two DBMs apart";
    EXPECT_EQ(compare(wide, [](const Point& p) { return p[1] <= 3 && p[1] != 1; }), "") << text(wide);

    fed_t noBad(closedInterval(2, 3));
    // The integer argument is a dimension: this is the empty federation over one clock, not the
    // point 2. With nothing to avoid, the result is the plain past.
    noBad.timedPredecessor(fed_t(2));
    EXPECT_EQ(text(noBad), "(x<=3)");

    fed_t self(closedInterval(2, 3));
    // The argument is the object being changed, so bad must not be read after the goal was
    // overwritten. Since the end of the delay counts too, a goal that is entirely bad has no
    // predecessors.
    self.timedPredecessor(self);
    EXPECT_TRUE(self.isEmpty());

    // The forms with one bad DBM and with a bad matrix agree with the federation form.
    const fed_t twoBad = federation(2, {point(1), closedInterval(5, 6)});
    // Each goal is cut by the nearest bad zone below it: [2,3] is reached from above 1 and [7,8]
    // from above 6. Values in (3,5) have passed the first goal and would cross [5,6] on the way to
    // the second.
    fed_t byFed = federation(2, {closedInterval(2, 3), closedInterval(7, 8)});
    byFed.timedPredecessor(twoBad);
    EXPECT_EQ(compare(byFed, [](const Point& p) { return (p[1] > 1 && p[1] <= 3) || (p[1] > 6 && p[1] <= 8); }), "")
        << text(byFed);
    fed_t byDbm = federation(2, {closedInterval(2, 3), closedInterval(7, 8)});
    // Without [5,6] the goal [7,8] is reachable from everywhere above 1, which fills the gap seen
    // in the federation form.
    byDbm.timedPredecessor(point(1));
    fed_t byMatrix = federation(2, {closedInterval(2, 3), closedInterval(7, 8)});
    // The matrix belongs to a temporary DBM, which lives until the end of this full expression and
    // so outlasts the call.
    byMatrix.timedPredecessor(point(1)(), 2);
    EXPECT_EQ(byDbm.exactRelation(byMatrix), dbm::dbm_EQUAL) << text(byDbm) << " vs " << text(byMatrix);
    EXPECT_EQ(compare(byDbm, [](const Point& p) { return p[1] > 1 && p[1] <= 8; }), "") << text(byDbm);

    // A restriction narrows every past computed.
    const dbm_t atMostTwo = interval(0, false, 2, false);
    fed_t restricted(closedInterval(2, 3));
    // The unrestricted answer is 1 < x <= 3; the matrix cuts it at 2, although the goal reaches
    // beyond that.
    restricted.timedPredecessor(fed_t(point(1)), atMostTwo());
    EXPECT_EQ(text(restricted), "(1<x && x<=2)");
    fed_t restrictedDbm(closedInterval(2, 3));
    restrictedDbm.timedPredecessor(point(1), atMostTwo());
    EXPECT_EQ(text(restrictedDbm), "(1<x && x<=2)");
}

TEST(FederationTimedPredecessor, InclusionExamples)
{
    const fed_t goal(closedInterval(2, 3));
    const fed_t bad(point(1));
    // A delay of 0 is enough: 2 is in the goal and not bad.
    EXPECT_TRUE(fed_t(point(2)).isInTimedPredecessor(goal, bad));
    // Inclusion asks for the whole interval, and it fails here at 1 itself as well as below it.
    EXPECT_FALSE(fed_t(closedInterval(0, 1)).isInTimedPredecessor(goal, bad));
    // The empty federation is included in any set, whereas in the next line an empty goal has no
    // predecessors to include a point.
    EXPECT_TRUE(fed_t(2).isInTimedPredecessor(goal, bad));
    EXPECT_FALSE(fed_t(point(2)).isInTimedPredecessor(fed_t(2), bad));
    EXPECT_FALSE(goal.isInTimedPredecessor(goal, goal));
}

TEST(FederationTimedPredecessor, InclusionThatHoldsOnlyForTheUnion)
{
    // Two goal DBMs whose pasts meet along x - y == 1; a zone across that line
    // lies in their union but in neither past alone.
    const dbm_t g1 = zone(3, {{0, 1, le(-2)}, {1, 0, le(3)}, {0, 2, le(-2)}, {2, 0, le(3)}});
    const dbm_t g2 = zone(3, {{0, 1, le(-3)}, {1, 0, le(4)}, {0, 2, le(-1)}, {2, 0, le(2)}});
    const fed_t goal = federation(3, {g1, g2});
    // The differences run from 0 to 2, across the shared line. (1,1) reaches g1 after one time
    // unit and (2,0) reaches g2, but neither goal serves both points.
    const fed_t across(zone(3, {{2, 1, le(0)}, {1, 2, le(2)}, {1, 0, le(2)}, {2, 0, le(1)}}));
    fed_t goalPast = goal;
    goalPast.down();
    // These two assertions secure the premise: the inclusion is true as a set, yet the DBM-wise
    // relation does not report it. If the zones change and either fails, the checks below no
    // longer test the intended case.
    ASSERT_TRUE(across.isSubsetOf(goalPast));
    ASSERT_EQ(across.relation(goalPast) & dbm::dbm_SUBSET, 0);
    EXPECT_TRUE(across.isInTimedPredecessor(goal, fed_t(3)));
    // The bad zones lie beyond both goals, so they must not change the answer. The three calls
    // cover none, one and two bad DBMs.
    const fed_t farBad(zone(3, {{0, 1, le(-10)}, {0, 2, le(-10)}}));
    EXPECT_TRUE(across.isInTimedPredecessor(goal, farBad));
    const fed_t twoFarBad = federation(3, {farBad.const_dbmt(), zone(3, {{0, 1, le(-12)}})});
    EXPECT_TRUE(across.isInTimedPredecessor(goal, twoFarBad));
}

TEST(FederationTimedSuccessor, OneClockExamples)
{
    fed_t f(point(0));
    // A negative upper limit makes the interval unbounded, so bad is x >= 2, entered at a closed
    // bound.
    EXPECT_TRUE(f.timedSuccessor(fed_t(interval(2, false, -1, false))));
    EXPECT_EQ(text(f), "(x<=2)") << "the exact set x < 2 with its upper bound relaxed";

    fed_t g(point(0));
    const fed_t before = g;
    // The one difference from the case above is the strict bound, bad being x > 2, and here the
    // operation reports false.
    EXPECT_FALSE(g.timedSuccessor(fed_t(interval(2, true, -1, false))));
    EXPECT_TRUE(g.sameAs(before)) << "a failed test leaves the federation unchanged";

    fed_t h(closedInterval(0, 1));
    EXPECT_TRUE(h.timedSuccessor(fed_t(2)));
    EXPECT_EQ(text(h), "true");
    fed_t inside(closedInterval(1, 2));
    EXPECT_TRUE(inside.timedSuccessor(fed_t(closedInterval(0, 3))));
    // The start already lies in bad, so even a delay of 0 is ruled out. That is a successful call
    // with an empty result, not a failed one.
    EXPECT_TRUE(inside.isEmpty());
}

TEST(FederationSubtractDown, Examples)
{
    fed_t skipped(closedInterval(0, 5));
    // The values in (2,5] survive the subtraction, and their past covers the removed part again,
    // so the subtraction can be left out.
    skipped.subtractDown(closedInterval(1, 2));
    EXPECT_EQ(text(skipped), "(x<=5)") << "the bad DBM lies below the upper bound 5";

    fed_t subtracted(closedInterval(0, 5));
    // This DBM reaches above 5, so it removes the top of the interval; what is left is [0,4),
    // whose past is x < 4.
    subtracted.subtractDown(closedInterval(4, 6));
    EXPECT_EQ(text(subtracted), "(x<4)");

    fed_t byMatrix(closedInterval(0, 5));
    byMatrix.subtractDown(closedInterval(4, 6)());
    EXPECT_EQ(text(byMatrix), "(x<4)");
    fed_t byFed(closedInterval(0, 5));
    // The two cases combined: [1,2] leaves no trace and [4,6] cuts at 4.
    byFed.subtractDown(federation(2, {closedInterval(1, 2), closedInterval(4, 6)}));
    EXPECT_EQ(text(byFed), "(x<4)");
    fed_t self(closedInterval(0, 5));
    self.subtractDown(self);
    EXPECT_TRUE(self.isEmpty());

    // This is the test that tells the two cases apart: 5 lies above 2, but not above 6.
    EXPECT_TRUE(fed_t(closedInterval(0, 5)).hasHigherUpperBounds(closedInterval(1, 2)(), 2));
    EXPECT_FALSE(fed_t(closedInterval(0, 5)).hasHigherUpperBounds(closedInterval(4, 6)(), 2));
}

// -------------------------------------------------------------------- oracle

namespace {

class FederationTimedOracle : public ::testing::TestWithParam<cindex_t> {
protected:
    cindex_t dim() const { return GetParam(); }
    // Dimension 3 needs 31^2 = 961 grid points per comparison and dimension 4 needs 29791, hence
    // fewer rounds there.
    int rounds() const { return dim() <= 3 ? 40 : 20; }
};

}  // namespace

TEST_P(FederationTimedOracle, Predecessors)
{
    Random rnd(8000 + dim());
    for (int round = 0; round < rounds(); ++round) {
        // Both operands may be empty, which covers a goal that cannot be reached and a bad set
        // that excludes nothing.
        const fed_t goal = rnd.randomFed(dim(), 3, true);
        const fed_t bad = rnd.randomFed(dim(), 3, true);
        const std::string operands = "goal = " + text(goal) + "\nbad = " + text(bad);
        const auto expected = [&](const Point& p) { return inTimedPredecessor(goal, bad, p); };

        fed_t pred = goal;
        pred.timedPredecessor(bad);
        EXPECT_EQ(invariants(pred), "") << operands;
        EXPECT_EQ(compare(pred, expected), "") << operands << "\nresult " << text(pred);

        // Within a restriction that holds the goal: the same points inside it.
        const fed_t within = rnd.randomFed(dim(), 1, true);
        if (!within.isEmpty()) {
            fed_t inner = goal;
            // The goal is cut to the restriction first. A zone is convex, so a delay from a point
            // inside it to this goal stays inside, and the restriction removes no path, only
            // starting points outside.
            inner &= within;
            fed_t restricted = inner;
            restricted.timedPredecessor(bad, within.const_dbmt()());
            EXPECT_EQ(compare(restricted,
                              [&](const Point& p) { return member(within, p) && inTimedPredecessor(inner, bad, p); }),
                      "")
                << operands << "\nrestriction " << text(within) << "\nresult " << text(restricted);
        }

        if (bad.size() == 1) {
            fed_t byDbm = goal;
            byDbm.timedPredecessor(bad.const_dbmt());
            fed_t byMatrix = goal;
            byMatrix.timedPredecessor(bad.const_dbmt()(), dim());
            EXPECT_EQ(compare(byDbm, expected), "") << operands << "\nresult " << text(byDbm);
            EXPECT_EQ(compare(byMatrix, expected), "") << operands << "\nresult " << text(byMatrix);
        }

        // Inclusion: a part of the predecessors, and a random federation.
        fed_t part = rnd.randomFed(dim(), 2);
        // A random federation is seldom included, so this intersection supplies cases where the
        // answer must be true, the empty one among them.
        part &= pred;
        fed_t other = rnd.randomFed(dim(), 2, true);
        for (const fed_t* a : {&part, &other, &pred}) {
            // The expected answer comes from the grid and not from pred, so an error in
            // timedPredecessor cannot confirm itself here.
            const bool inside = outside(*a, expected).empty();
            EXPECT_EQ(a->isInTimedPredecessor(goal, bad), inside) << "a = " << text(*a) << "\n" << operands;
        }
    }
}

TEST_P(FederationTimedOracle, Successors)
{
    Random rnd(9000 + dim());
    for (int round = 0; round < rounds(); ++round) {
        const fed_t f = rnd.randomFed(dim(), 3, true);
        const fed_t bad = rnd.randomFed(dim(), 3, true);
        const std::string operands = "f = " + text(f) + "\nbad = " + text(bad);
        fed_t post = f;
        // A refusal is a valid outcome for random operands; what is checked then is that f kept
        // its bodies.
        if (!post.timedSuccessor(bad)) {
            EXPECT_TRUE(post.sameAs(f)) << operands;
            continue;
        }
        EXPECT_EQ(invariants(post), "") << operands;
        // The relaxed set holds the exact successors and stays in the future of f.
        const auto exact = [&](const Point& p) { return inTimedSuccessor(f, bad, p); };
        // The comparison is one-sided because relaxed bounds may add border points: for bad x >= 2
        // the result x <= 2 holds 2, which is no exact successor. The test against the future
        // below limits the other direction.
        std::string missing;
        forGrid(dim(), gridTop, [&](const Point& p) {
            if (missing.empty() && exact(p) && !member(post, p)) missing = dbm_oracle::show(p);
        });
        EXPECT_EQ(missing, "") << operands << "\nresult " << text(post);
        fed_t future = f;
        future.up();
        EXPECT_EQ(outside(post, [&](const Point& p) { return member(future, p); }), "")
            << operands << "\nresult " << text(post);
    }
}

TEST_P(FederationTimedOracle, SubtractDown)
{
    Random rnd(9500 + dim());
    for (int round = 0; round < rounds(); ++round) {
        const fed_t f = rnd.randomFed(dim(), 3);
        const fed_t bad = rnd.randomFed(dim(), 2);
        const std::string operands = "f = " + text(f) + "\nbad = " + text(bad);
        fed_t result = f;
        result.subtractDown(bad);
        EXPECT_EQ(invariants(result), "") << operands;
        // Between the past of f minus all of bad and the past of f.
        fed_t low = f;
        // The order matters: the past must be taken after the subtraction. For [0,5] and bad
        // [1,2], subtracting last would leave a hole at [1,2], which the past of (2,5] fills.
        low -= bad;
        low.down();
        fed_t high = f;
        high.down();
        // The result may lie anywhere between the bounds, so each side gets a subset test. For
        // [0,5] and bad [4,6] they are x < 4 and x <= 5.
        EXPECT_EQ(outside(low, [&](const Point& p) { return member(result, p); }), "")
            << operands << "\nresult " << text(result);
        EXPECT_EQ(outside(result, [&](const Point& p) { return member(high, p); }), "")
            << operands << "\nresult " << text(result);
    }
}

INSTANTIATE_TEST_SUITE_P(FederationClocks, FederationTimedOracle, ::testing::Values(2u, 3u, 4u),
                         velmor::test::RowNameBy{dimensionName});
