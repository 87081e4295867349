// The walk over the constraints of one DBM, minimal or complete.

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "runtime/errors.h"
#include "runtime/minimal_constraints.h"
#include "zones/dbm.h"

namespace {

using dbm::clock_constraint_t;
using dbm::dbm_t;
using C = MinimalConstraintIterator::Constraint;

// Starts from the unconstrained zone and expects the constraints to leave it non-empty, since the
// iterator refuses an empty DBM.
dbm_t zone(dbm::cindex_t dim, const std::vector<clock_constraint_t>& constraints)
{
    dbm_t d(dim);
    d.setInit();
    EXPECT_TRUE(d.constrainAll(constraints.data(), constraints.size()));
    return d;
}

std::vector<C> walk(const MinimalConstraintIterator& it)
{
    std::vector<C> out;
    for (auto pos = it.begin(); pos != it.end(); ++pos) out.push_back(*pos);
    return out;
}

TEST(MinimalConstraintIterator, MinimalWalkYieldsRowMajorConstraintsWithInvertedStrictBit)
{
    // 2 <= x1 <= 5: raw bounds -3 at (0, 1) and 11 at (1, 0).
    const dbm_t d = zone(2, {{1, 0, dbm::dbm_bound_le(5)}, {0, 1, dbm::dbm_bound_le(-2)}});
    MinimalConstraintIterator it(&d, true);
    // The walk hands out the raw bound with its low bit flipped: x1 >= 2 is raw -3 and comes out
    // as -4, x1 <= 5 is raw 11 and comes out as 10.
    EXPECT_EQ(walk(it), (std::vector<C>{{0, 1, -4}, {1, 0, 10}}));
}

TEST(MinimalConstraintIterator, StrictBoundsComeOutWithTheLowBitSet)
{
    // x1 < 4 and x1 - x2 < 1, both strict.
    const dbm_t d = zone(3, {{1, 0, dbm::dbm_bound_ls(4)}, {1, 2, dbm::dbm_bound_ls(1)}});
    MinimalConstraintIterator it(&d, true);
    const std::vector<C> got = walk(it);
    ASSERT_FALSE(got.empty());
    for (const C& c : got) {
        const int32_t raw = d(c.i, c.j);
        // The flip touches strictness alone, so shifting the low bit away gives the same bound on
        // both sides. The strict x1 - x2 < 1 is raw 2 and appears as 3.
        EXPECT_EQ(c.b, raw ^ 1);
        EXPECT_EQ(c.b >> 1, raw >> 1);
    }
    EXPECT_NE(std::find(got.begin(), got.end(), C{1, 2, (1 << 1) | 1}), got.end());
}

TEST(MinimalConstraintIterator, CompleteWalkVisitsEveryEntryIncludingDiagonalAndInfinity)
{
    const dbm_t d = zone(2, {});
    MinimalConstraintIterator it(&d, false);
    const std::vector<C> got = walk(it);
    ASSERT_EQ(got.size(), 4u);
    // The complete walk goes row by row through dim * dim cells. The unconstrained x1 leaves
    // infinity at (1, 0), which is yielded with its low bit flipped like every other cell.
    const std::vector<std::pair<uint32_t, uint32_t>> cells{{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(got[k].i, cells[k].first);
        EXPECT_EQ(got[k].j, cells[k].second);
        EXPECT_EQ(got[k].b, d(got[k].i, got[k].j) ^ 1);
    }
    EXPECT_EQ(got[2].b, dbm::dbm_LS_INFINITY ^ 1);
}

TEST(MinimalConstraintIterator, NextAtTheLastConstraintReachesTheEnd)
{
    const dbm_t d = zone(2, {{1, 0, dbm::dbm_bound_le(5)}, {0, 1, dbm::dbm_bound_le(-2)}});
    MinimalConstraintIterator it(&d, true);
    auto pos = it.begin();
    // The call moves the position passed to it and also returns where it ended up. After the
    // second constraint it runs to index 4, which is dim * dim and marks the end.
    it.next(pos);
    ASSERT_NE(pos, it.end());
    EXPECT_EQ(it.current(pos), (C{1, 0, 10}));
    EXPECT_EQ(it.next(pos), it.end());
    EXPECT_EQ(pos.index(), 4u);
}

TEST(MinimalConstraintIterator, DimensionOneHasNoMinimalConstraint)
{
    dbm_t d(1);
    d.setInit();
    MinimalConstraintIterator it(&d, true);
    // A single clock leaves just the diagonal cell: the minimal walk starts at its end, while the
    // complete walk yields that one cell.
    EXPECT_EQ(it.begin(), it.end());
    MinimalConstraintIterator all(&d, false);
    EXPECT_EQ(walk(all).size(), 1u);
}

TEST(MinimalConstraintIterator, MinimalWalkMatchesTheBodysGraph)
{
    // Three clocks with a chain of differences: the walk yields exactly the
    // cached minimal graph, and the graph describes the zone.
    const dbm_t d = zone(4, {{1, 2, dbm::dbm_bound_le(1)},
                             {2, 3, dbm::dbm_bound_le(2)},
                             {3, 0, dbm::dbm_bound_ls(7)},
                             {0, 1, dbm::dbm_bound_le(-1)}});
    MinimalConstraintIterator it(&d, true);
    const std::vector<C> got = walk(it);
    size_t count = 0;
    // The graph is a bit set with one bit per matrix cell, and count receives the number of bits
    // set.
    const uint32_t* bits = d.getMinGraph(count);
    EXPECT_EQ(got.size(), count);
    dbm_t rebuilt(4);
    rebuilt.setInit();
    for (const C& c : got) {
        // Cell (i, j) is bit i * 4 + j, so (1, 2) is bit 6 of word 0. Together with the equal
        // counts this ties the walk to the cached graph.
        EXPECT_TRUE((bits[(c.i * 4 + c.j) >> 5] >> ((c.i * 4 + c.j) & 31)) & 1u);
        // The flipped low bit must be turned back before the constraint is applied, or strict and
        // non-strict bounds would swap and the rebuilt zone would differ.
        const clock_constraint_t back{c.i, c.j, c.b ^ 1};
        EXPECT_TRUE(rebuilt.constrainAll(&back, 1));
    }
    EXPECT_TRUE(rebuilt == d);
}

TEST(MinimalConstraintIterator, EmptyDBMIsRefused)
{
    // A DBM that has not been through setInit is empty, and the constructor refuses it in both
    // modes.
    const dbm_t empty(3);
    EXPECT_THROW(MinimalConstraintIterator(&empty, true), Bug);
    EXPECT_THROW(MinimalConstraintIterator(&empty, false), Bug);
}

}  // namespace
