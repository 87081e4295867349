// Federations: the data model, copy-on-write and list order, assignment,
// text form, approximate relations, moving DBMs, pruning, hulls and the
// subtraction kernel.

#include <gtest/gtest.h>

#include "federation_oracle.h"
#include "zones/federation.h"
#include "zones/mingraph.h"

using namespace fed_oracle;
using dbm::fdbm_t;

namespace {

/// One clock x: A = [0, 1], B = [2, 3], E = [4, 5].
struct FederationThreeDBMs : ::testing::Test {
    // The three intervals are pairwise disjoint with gaps between them, so no zone includes
    // another, and every expected list below can name a, b and e as separate entries.
    dbm_t a = closedInterval(0, 1);
    dbm_t b = closedInterval(2, 3);
    dbm_t e = closedInterval(4, 5);
    fed_t abe = federation(2, {a, b, e});
};

}  // namespace

TEST_F(FederationThreeDBMs, CopyThenConstrainLeavesTheOriginalAndReversesTheCopy)
{
    fed_t copy = abe;
    EXPECT_TRUE(copy.sameAs(abe));
    EXPECT_TRUE(copy.constrain(1, 0, le(10)));  // changes nothing but needs a private body
    EXPECT_FALSE(copy.sameAs(abe));
    EXPECT_TRUE(sameOrder(abe, {a, b, e}));
    // The private copy comes out back to front: [0, 1], [2, 3], [4, 5] turns into [4, 5], [2, 3],
    // [0, 1]. Code that first writes to a shared federation must not rely on the old list order.
    EXPECT_TRUE(sameOrder(copy, {e, b, a})) << text(copy);
}

TEST_F(FederationThreeDBMs, TextJoinsTheZonesInListOrder)
{
    // The lower bound 0 of the first zone is left out, since clocks are non-negative anyway; the
    // second argument true, used further down, prints it.
    EXPECT_EQ(text(abe), "(x<=1) || (2<=x && x<=3) || (4<=x && x<=5)");
    EXPECT_EQ(text(fed_t(3)), "false");
    EXPECT_EQ(abe.toString(names(), true), "(0<=x && x<=1) || (2<=x && x<=3) || (4<=x && x<=5)");
}

TEST_F(FederationThreeDBMs, HashIgnoresTheOrder)
{
    fed_t reversed = federation(2, {e, b, a});
    // Both federations hold the same zones in opposite order, so the hash has to combine its DBMs
    // in a way that ignores position.
    EXPECT_EQ(abe.hash(7), reversed.hash(7));
    // This relies on the two values not colliding for seed 7, so a change of hash function could
    // fail here without being wrong.
    EXPECT_NE(abe.hash(7), federation(2, {a, b}).hash(7));
    EXPECT_EQ(fed_t(2).hash(3), fed_t(2).hash(3));
}

TEST_F(FederationThreeDBMs, ConstrainDropsEmptiedDBMs)
{
    fed_t f = abe;
    EXPECT_TRUE(f.constrain(1, 0, le(3)));  // x <= 3
    // [4, 5] has no point with x <= 3 and is dropped; the two survivors appear reversed because f
    // still shared its list with abe.
    EXPECT_EQ(text(f), "(2<=x && x<=3) || (x<=1)");
    // The constraint reads 0 - x < -3. The largest value left is 3 itself, which the strict bound
    // excludes, so nothing remains and the result is false. The dimension has to outlive the last
    // DBM.
    EXPECT_FALSE(f.constrain(0, 1, ls(-3)));  // x > 3
    EXPECT_TRUE(f.isEmpty());
    EXPECT_EQ(f.getDimension(), 2u);
    fed_t empty(2);
    // With no constraints to apply, the result only reports whether the federation is non-empty,
    // so it is false here.
    EXPECT_FALSE(empty.constrainAll(nullptr, 0));
}

TEST(FederationBasic, EmptyFederationsAndSharing)
{
    fed_t empty(3);
    fed_t shared = empty;
    shared.setEmpty();
    EXPECT_TRUE(shared.sameAs(empty)) << "setEmpty of an empty federation keeps sharing";
    // Changing the dimension needs a new body, so shared moves to dimension 4 while empty must
    // stay at 3.
    shared.setEmptyWithDimension(4);
    EXPECT_FALSE(shared.sameAs(empty));
    EXPECT_EQ(shared.getDimension(), 4u);
    EXPECT_EQ(empty.getDimension(), 3u);

    fed_t zero(3);
    zero.setZero();
    fed_t again = zero;
    again.setZero();
    EXPECT_TRUE(again.sameAs(zero)) << "setZero of the zero federation keeps its body";
    EXPECT_EQ(text(zero), "(x==y && y==0)");
    fed_t init(3);
    init.setInit();
    EXPECT_EQ(text(init), "true");

    fed_t f(closedInterval(1, 2));
    // Assigning an empty DBM leaves no list entry behind, but the federation still takes over its
    // dimension, 5 instead of 2.
    f = dbm_t(5);
    EXPECT_TRUE(f.isEmpty());
    EXPECT_EQ(f.getDimension(), 5u);
}

TEST(FederationBasic, AssigningADBMTheFederationHolds)
{
    const dbm_t a = closedInterval(0, 1);
    fed_t f = federation(2, {a, closedInterval(3, 4)});
    // held refers into f's own list. The assignment has to secure this DBM before it drops the old
    // list, or it would read through a dangling reference.
    const dbm_t& held = *f.begin();
    f = held;
    ASSERT_EQ(f.size(), 1u);
    EXPECT_TRUE(f.begin()->sameAs(a));
}

TEST(FederationBasic, ApproximateRelations)
{
    const fed_t empty2(2);
    const fed_t f(closedInterval(0, 2));
    EXPECT_EQ(empty2.relation(fed_t(2)), dbm::dbm_EQUAL);
    EXPECT_EQ(empty2.relation(f), dbm::dbm_SUBSET);
    EXPECT_EQ(f.relation(empty2), dbm::dbm_SUPERSET);
    // Federations of different dimensions are not comparable, so the result is DIFFERENT even
    // though the right side is empty.
    EXPECT_EQ(f.relation(fed_t(3)), dbm::dbm_DIFFERENT);
    EXPECT_EQ(f.relation(f), dbm::dbm_EQUAL);

    // Included only as a union: the approximate relation does not see it.
    const fed_t g = federation(2, {interval(0, false, 1, false), interval(1, true, 2, false)});
    // g is [0, 1] joined with (1, 2], which is exactly [0, 2], so the two sets are equal. Still,
    // no single DBM of g includes [0, 2], and only the inclusion of g's DBMs in f is found.
    EXPECT_EQ(f.relation(g), dbm::dbm_SUPERSET);
    EXPECT_EQ(g.relation(f), dbm::dbm_SUBSET);

    const fed_t h = federation(2, {closedInterval(0, 1), closedInterval(3, 4)});
    EXPECT_EQ(h.relation(federation(2, {closedInterval(3, 4), closedInterval(0, 1)})), dbm::dbm_EQUAL);
    EXPECT_EQ(h.relation(closedInterval(0, 4)), dbm::dbm_SUBSET);
    EXPECT_EQ(h.relation(closedInterval(0, 1)), dbm::dbm_SUPERSET);
    EXPECT_EQ(h.relation(dbm_t(2)), dbm::dbm_SUPERSET);
    EXPECT_EQ(fed_t(2).relation(dbm_t(2)), dbm::dbm_EQUAL);
    EXPECT_TRUE(h.oneIncludes(closedInterval(3, 4)));
    // [1, 3] meets both DBMs of h, at 1 and at 3, but lies in neither, and one DBM alone has to
    // include it.
    EXPECT_FALSE(h.oneIncludes(closedInterval(1, 3)));
}

TEST(FederationBasic, MovingDBMsBetweenFederations)
{
    const dbm_t a = closedInterval(0, 1), b = closedInterval(2, 3), c = closedInterval(4, 5);
    const dbm_t d = closedInterval(6, 7), e = closedInterval(8, 9);

    fed_t three = federation(2, {a, b, c});
    fed_t two = federation(2, {d, e});
    three.moveFrom(two);
    // Two entries go in front of three although three is the receiver. The nodes change owner,
    // which is why two ends up empty.
    EXPECT_TRUE(sameOrder(three, {d, e, a, b, c})) << "the shorter list comes first";
    EXPECT_TRUE(two.isEmpty());

    fed_t left = federation(2, {a, b});
    fed_t right = federation(2, {d, e});
    left.moveFrom(right);
    EXPECT_TRUE(sameOrder(left, {a, b, d, e})) << "equal sizes: this federation first";

    // Equal DBMs: the other's one stays.
    const dbm_t a2 = closedInterval(0, 1);
    fed_t mine = federation(2, {a, b});
    fed_t other = federation(2, {a2});
    mine.mergeFrom(other);
    // The order shows which duplicate went: a left mine, then the lists {b} and {a2} of equal size
    // were joined with mine first. Had a2 been dropped instead, the list would be a, b.
    EXPECT_TRUE(sameOrder(mine, {b, a2})) << text(mine);

    fed_t self = federation(2, {a, b});
    // Source and target are the same list here, so both calls have to notice this; otherwise
    // emptying the source would lose every DBM.
    self.moveFrom(self);
    self.mergeFrom(self);
    EXPECT_EQ(self.size(), 2u) << "moving a federation into itself changes nothing";
}

TEST(FederationBasic, RemoveIncludedKeepsTheEarlierOfEqualDBMs)
{
    const dbm_t a = closedInterval(0, 2), b = closedInterval(0, 2), inner = closedInterval(1, 2);
    fed_t f = federation(2, {inner, a, b, closedInterval(4, 5)});
    f.removeIncluded();
    ASSERT_EQ(f.size(), 2u);
    // a and b have the same bounds but are built separately, so comparing values could not tell
    // which one stayed. inner goes as well, although it stands before the DBMs that include it.
    EXPECT_TRUE(f.begin()->sameAs(a));
}

TEST(FederationBasic, HullsAndTests)
{
    fed_t f = federation(2, {closedInterval(1, 2), closedInterval(4, 5)});
    fed_t hull = f;
    hull.convexHull();
    // The hull also covers the gap between 2 and 4, so it holds points that f does not.
    EXPECT_EQ(text(hull), "(1<=x && x<=5)");
    hull.convexUnion(closedInterval(7, 8));
    EXPECT_EQ(text(hull), "(1<=x && x<=8)");
    fed_t none(2);
    // The union starts from an empty federation, so the result is the hull of f's two DBMs and not
    // a copy of f.
    none.convexUnion(f);
    EXPECT_EQ(text(none), "(1<=x && x<=5)");

    EXPECT_EQ(fed_t(2).maxValueOthersZero(1), 0);
    fed_t two = federation(3, {zone(3, {{1, 0, le(4)}}), zone(3, {{1, 0, le(7)}, {0, 2, le(-1)}})});
    // The second zone allows x up to 7 but has no point with y == 0, so only the first one counts.
    // The call changes the federation it is asked about, as the size below confirms.
    EXPECT_EQ(two.maxValueOthersZero(1), 4) << "the DBM with y >= 1 is dropped";
    EXPECT_EQ(two.size(), 1u);

    EXPECT_TRUE(f.intersects(f));
    const fed_t empty(2);
    // True here does not prove a common point: the same empty object passes, while two separate
    // empty federations do not.
    EXPECT_TRUE(empty.intersects(empty)) << "an empty federation intersects itself";
    EXPECT_FALSE(empty.intersects(fed_t(2)));
    EXPECT_FALSE(f.intersects(fed_t(2)));
    EXPECT_FALSE(f.intersects(fed_t(closedInterval(3, 3))));
    EXPECT_TRUE(f.intersects(fed_t(closedInterval(5, 9))));
}

TEST(FederationBasic, WidenedCopiesAndLowerBounds)
{
    fed_t f(closedInterval(1, 2));
    f.addWidenedCopies();
    // The copy of [1, 2] gets a strict lower bound and its upper bound moves from <= 2 to < 3, so
    // together the two DBMs cover [1, 3).
    EXPECT_EQ(text(f), "(1<x && x<3) || (1<=x && x<=2)") << "widened DBMs first, then the originals";

    const fed_t g = federation(3, {zone(3, {{0, 1, le(-2)}, {0, 2, ls(-1)}}), zone(3, {{0, 1, ls(-3)}})});
    const int32_t noBound[] = {0, dbm::dbm_NO_CONSTANT, dbm::dbm_NO_CONSTANT};
    // The bounds are collected across the DBMs: x > 3 from the second beats x >= 2 from the first,
    // while y > 1 comes from the first alone. Upper bounds are not taken over.
    const dbm_t lower = g.lowerBoundsDBM(noBound);
    EXPECT_EQ(lower(0, 1), ls(-3)) << "the tightest lower bound of x";
    EXPECT_EQ(lower(0, 2), ls(-1));
    EXPECT_EQ(lower(1, 0), INF);
}

TEST(FederationBasic, SatisfiedSide)
{
    const dbm_t d = closedInterval(1, 3);
    const dbm::clock_constraint_t below{1, 0, le(5)};  // x <= 5: satisfied
    const dbm::clock_constraint_t above{0, 1, ls(-5)};  // x > 5: d is wholly in its negation
    EXPECT_EQ(dbm::satisfiedSide(d, below).bound, le(5));
    // Negating 0 - x < -5 swaps the clocks, flips the sign and turns strict into weak: x - 0 <= 5.
    const dbm::clock_constraint_t negation = dbm::satisfiedSide(d, above);
    EXPECT_EQ(negation.i, 1u);
    EXPECT_EQ(negation.j, 0u);
    EXPECT_EQ(negation.bound, le(5));
}

// ---------------------------------------------------------------- subtractDBM

namespace {

std::pair<size_t, fdbm_t*> subtractNode(const dbm_t& d, const dbm_t& s)
{
    size_t count = 0;
    const uint32_t* bits = s.getMinGraph(count);
    // The new node is given up to subtractDBM, so the caller owns only the returned list and has
    // to release it or hand it to a federation. The returned number is the length of that list.
    return fdbm_t::subtractDBM(fdbm_t::create(d, nullptr), s(), s.getDimension(), bits, count);
}

}  // namespace

TEST(FederationSubtractDBM, InsideDisjointAndOneCut)
{
    const dbm_t d = closedInterval(1, 2);
    auto inside = subtractNode(d, closedInterval(0, 3));
    // [1, 2] lies wholly in [0, 3], so no piece is left and there is no list to release.
    EXPECT_EQ(inside.first, 0u);
    EXPECT_EQ(inside.second, nullptr);

    // The node is created here and not through subtractNode because its address is needed for the
    // comparison below.
    fdbm_t* node = fdbm_t::create(d, nullptr);
    const dbm_t s = closedInterval(5, 6);
    size_t count = 0;
    const uint32_t* bits = s.getMinGraph(count);
    auto disjoint = fdbm_t::subtractDBM(node, s(), 2, bits, count);
    EXPECT_EQ(disjoint.first, 1u);
    EXPECT_EQ(disjoint.second, node) << "a disjoint DBM comes back in its own node";
    EXPECT_TRUE(node->dbm.sameAs(d)) << "and unchanged";
    fdbm_t::releaseList(disjoint.second);

    auto cut = subtractNode(closedInterval(1, 4), interval(0, false, 2, false));
    ASSERT_EQ(cut.first, 1u);
    // Cutting [1, 4] along x <= 2 keeps the negated side x > 2; the lower bound 0 of the
    // subtracted zone cuts nothing off.
    EXPECT_EQ(text(cut.second->dbm), "(2<x && x<=4)");
    fdbm_t::releaseList(cut.second);
}

TEST(FederationSubtractDBM, SharedBodyIsNeverAltered)
{
    const dbm_t d = zone(3, {{1, 0, le(4)}, {2, 0, le(4)}});
    const dbm_t before = d;
    auto pieces = subtractNode(d, zone(3, {{0, 1, le(-1)}, {1, 0, le(2)}, {0, 2, le(-1)}, {2, 0, le(2)}}));
    EXPECT_TRUE(d.sameAs(before));
    // If the shared body were altered in place, d and before would change together and sameAs
    // would still hold, so the bounds themselves are checked too.
    EXPECT_EQ(text(d), "(x<=4 && y<=4)");
    // The federation takes over the list along with its length, so nothing is released by hand
    // here.
    fed_t result = fed_t::fromList(3, pieces.first, pieces.second);
    EXPECT_EQ(invariants(result), "");
}
