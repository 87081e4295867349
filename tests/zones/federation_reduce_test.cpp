// Federations: the thorough reductions.

#include <gtest/gtest.h>

#include "federation_oracle.h"
#include "zones/federation.h"

#include "row_name.h"

using namespace fed_oracle;

TEST(FederationReduce, OneClockExamples)
{
    // The two intervals share x == 1, so their union is convex and one DBM can replace them.
    fed_t touching = federation(2, {closedInterval(0, 1), closedInterval(1, 2)});
    touching.complementReduce();
    EXPECT_EQ(text(touching), "(x<=2)");

    fed_t apart = federation(2, {closedInterval(0, 1), closedInterval(3, 4)});
    apart.complementReduce();
    EXPECT_EQ(text(apart), "(x<=1) || (3<=x && x<=4)") << "one hole, two DBMs either way";

    const dbm_t first = closedInterval(0, 6);
    fed_t inside = federation(2, {first, closedInterval(1, 2), closedInterval(3, 5), closedInterval(6, 6)});
    inside.groupMerge();
    ASSERT_EQ(inside.size(), 1u);
    // Comparing bodies is stricter than comparing sets: the DBM that includes the others has to
    // survive itself, not as an equal copy.
    EXPECT_TRUE(inside.begin()->sameAs(first));

    // [0,1] and (1,2] have no point in common but leave no gap, so they must count as one
    // component. [5,6] is separated by (2,5) and stays alone.
    fed_t components = federation(2, {closedInterval(0, 1), interval(1, true, 2, false), closedInterval(5, 6)});
    components.componentReduce();
    EXPECT_EQ(components.size(), 2u);
    EXPECT_EQ(compare(components, [](const Point& p) { return p[1] <= 2 || (p[1] >= 5 && p[1] <= 6); }), "")
        << text(components);
    // The position of the joined DBM in the list is left open, so the check searches for it.
    EXPECT_TRUE(std::any_of(components.begin(), components.end(),
                            [](const dbm_t& d) { return text(d) == "(x<=2)"; }))
        << text(components);
}

TEST(FederationReduce, GroupMergeFindsABetterDecomposition)
{
    // Four quarters of a square around a pivot that shares their bounds.
    const auto box = [](int xlo, int xhi, int ylo, int yhi) {
        // A constraint {i, j, b} bounds clock i minus clock j, so a lower bound goes in negated: x
        // >= 1 becomes 0 - x <= -1.
        return zone(3, {{0, 1, le(-xlo)}, {1, 0, le(xhi)}, {0, 2, le(-ylo)}, {2, 0, le(yhi)}});
    };
    // The closed boxes overlap along their edges and meet at (1,1); together they fill [0,2] by
    // [0,2], which is itself a zone.
    fed_t f = federation(3, {box(0, 1, 0, 1), box(1, 2, 0, 1), box(0, 1, 1, 2), box(1, 2, 1, 2)});
    f.groupMerge();
    EXPECT_EQ(text(f), "(x<=2 && y<=2)");
    fed_t g = federation(3, {box(0, 1, 0, 1), box(1, 2, 0, 1), box(0, 1, 1, 2), box(1, 2, 1, 2)});
    g.componentReduce();
    EXPECT_EQ(text(g), "(x<=2 && y<=2)");
}

namespace {

class FederationReduceOracle : public ::testing::TestWithParam<cindex_t> {
protected:
    cindex_t dim() const { return GetParam(); }
};

/// A federation whose DBMs can often be joined: random zones cut into pieces.
fed_t fragmented(Random& rnd, cindex_t dim)
{
    fed_t f(dim);
    const int n = rnd.uniform(1, 3);
    for (int k = 0; k < n; ++k) {
        const dbm_t d = rnd.randomDbm(dim);
        // The zone is split along a second one and both parts are kept, so they cover d without
        // overlapping. For d = [0,4] and [1,2], pieces holds [0,1) and (2,4], and rest becomes
        // [1,2].
        fed_t pieces = dbm::subtractDBMs(d, rnd.randomDbm(dim));
        fed_t rest(d);
        rest -= pieces;
        f.appendFrom(pieces);
        f.appendFrom(rest);
    }
    // Cut pieces of one zone are disjoint; the extra zones add arbitrary overlaps and inclusions.
    if (rnd.coin()) {
        fed_t extra = rnd.randomFed(dim, 2);
        f.appendFrom(extra);
    }
    return f;
}

}  // namespace

TEST_P(FederationReduceOracle, ReductionsKeepTheSet)
{
    Random rnd(10000 + dim());
    for (int round = 0; round < 30; ++round) {
        const fed_t original = fragmented(rnd, dim());
        const auto inOriginal = [&](const Point& p) { return member(original, p); };
        for (int kind = 0; kind < 3; ++kind) {
            // Each reduction starts again from the original, so a result cannot hide or cause a
            // failure in the next one.
            fed_t f = original;
            f.setMutable();
            const char* name = kind == 0 ? "complementReduce" : kind == 1 ? "groupMerge" : "componentReduce";
            switch (kind) {
                case 0: f.complementReduce(); break;
                case 1: f.groupMerge(); break;
                default: f.componentReduce(); break;
            }
            const std::string operands = std::string(name) + "\nf = " + text(original) + "\nresult " + text(f);
            EXPECT_EQ(invariants(f), "") << operands;
            EXPECT_LE(f.size(), original.size()) << operands;
            // The grid has 31 values per clock (0 to 7.5 in quarters), so dimension 4 costs 31^3 =
            // 29791 membership tests per comparison. Keep that in mind when raising the number of
            // rounds.
            EXPECT_EQ(compare(f, inOriginal), "") << operands;
        }
    }
}

// The dimension counts the reference clock, so these rows have one, two and three real clocks.
INSTANTIATE_TEST_SUITE_P(FederationClocks, FederationReduceOracle, ::testing::Values(2u, 3u, 4u),
                         velmor::test::RowNameBy{dimensionName});
