/*
 * Checks that a set of closed integer intervals stays sorted, disjoint and non-touching through
 * single inserts and merges, and that membership and intersection treat both ends as included. The
 * insert cases are table rows compared through their printed form, while the other operations are
 * compared directly.
 */
#include "runtime/interval_set.h"

#include "row_name.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using velmor::test::PrintTo;

struct InsertRow {
    const char* name;
    IntervalSet before;
    Interval added;
    IntervalSet after;
};

class IntervalInsert : public ::testing::TestWithParam<InsertRow> {};

TEST_P(IntervalInsert, KeepsSortedDisjointNonTouching)
{
    // The parameter is const and insert changes the set in place, so the test works on a copy.
    IntervalSet s = GetParam().before;
    s.insert(GetParam().added);
    std::ostringstream got, want;
    got << s;
    want << GetParam().after;
    EXPECT_EQ(got.str(), want.str());
}

// Neighbouring integers count as touching: [0,2], [3,3] and [4,6] become [0,6]. A reversed
// interval such as [5,4] is empty and adds nothing. The rows at INT32_MAX and INT32_MIN catch a
// touch test that computes end + 1 or start - 1 and overflows.
INSTANTIATE_TEST_SUITE_P(
    Rows, IntervalInsert,
    ::testing::Values(
        InsertRow{"FillsTheGapJoiningBoth", {{0, 2}, {4, 6}}, {3, 3}, {{0, 6}}},
        InsertRow{"ReversedAddsNothing", {{0, 2}, {4, 6}}, {5, 4}, {{0, 2}, {4, 6}}},
        InsertRow{"IntoEmpty", {}, {7, 9}, {{7, 9}}},
        InsertRow{"BetweenTwo", {{0, 1}, {10, 12}}, {5, 6}, {{0, 1}, {5, 6}, {10, 12}}},
        InsertRow{"SpansSeveral", {{0, 1}, {4, 5}, {8, 9}}, {2, 8}, {{0, 9}}},
        InsertRow{"TouchesAtTheEnd", {{5, 6}}, {7, 7}, {{5, 7}}},
        InsertRow{"TouchesAtTheStart", {{5, 6}}, {3, 4}, {{3, 6}}},
        InsertRow{"AtTheTopOfTheRange", {{-3, -1}}, {INT32_MAX, INT32_MAX}, {{-3, -1}, {INT32_MAX, INT32_MAX}}},
        InsertRow{"AtTheBottomOfTheRange",
                  {{INT32_MIN, INT32_MIN}}, {INT32_MIN + 1, INT32_MIN + 2}, {{INT32_MIN, INT32_MIN + 2}}}),
    velmor::test::RowName{});

TEST(IntervalSet, MergeAndContains)
{
    IntervalSet a{{0, 2}, {10, 11}};
    // Nothing overlaps here, but each added interval touches one of a's: 3 follows 2, and 9
    // precedes 10.
    mergeIntervals(a, IntervalSet{{3, 4}, {8, 9}});
    EXPECT_EQ(a, (IntervalSet{{0, 4}, {8, 11}}));
    EXPECT_TRUE(a.contains(4));
    EXPECT_FALSE(a.contains(5));
    EXPECT_TRUE(a.contains(8));
    EXPECT_FALSE(IntervalSet{}.contains(0));
}

TEST(IntervalSet, Intersects)
{
    const IntervalSet a{{0, 2}, {10, 12}, {20, 20}};
    EXPECT_TRUE(intersects(a, IntervalSet{{12, 15}}));
    EXPECT_TRUE(intersects(IntervalSet{{-5, -1}, {19, 30}}, a));
    // These intervals fill the gaps of a exactly, so an end off by one on either side would report
    // a false hit.
    EXPECT_FALSE(intersects(a, IntervalSet{{3, 9}, {13, 19}, {21, 40}}));
    EXPECT_FALSE(intersects(a, IntervalSet{}));
    EXPECT_FALSE(intersects(IntervalSet{}, a));
}

}  // namespace
