// The value sets of bounds queries: the intervals a clock's zones give, as
// raw bounds, joined as the sets of values they stand for.

#include "driver/search/reachability_filter.h"

#include "row_name.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

using Intervals = std::vector<std::pair<int32_t, int32_t>>;

constexpr int32_t infinity = 0x7FFFFFFE;
/// Raw lower bounds x >= c and x > c, raw upper bounds x <= c and x < c.
constexpr int32_t atLeast(int32_t c) { return 2 * c + 1; }
constexpr int32_t above(int32_t c) { return 2 * c; }
constexpr int32_t atMost(int32_t c) { return 2 * c + 1; }
constexpr int32_t below(int32_t c) { return 2 * c; }

struct Row {
    const char* name;
    bool clock;
    Intervals added;  ///< in this order
    Intervals expected;
};
using velmor::test::PrintTo;

class BoundsValueSets : public ::testing::TestWithParam<Row> {};

TEST_P(BoundsValueSets, JoinWhereTheValuesMeet)
{
    const Row& row = GetParam();
    Intervals list;
    for (const auto& [lo, hi] : row.added) ReachabilityBounds::add(list, lo, hi, row.clock);
    EXPECT_EQ(list, row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BoundsValueSets,
    ::testing::Values(
        Row{"ClockClosedAtTheMeetingPoint", true, {{atLeast(0), below(3)}, {atLeast(3), atMost(5)}},
            {{atLeast(0), atMost(5)}}},
        Row{"ClockOpenOnBothSidesOfAPoint", true, {{atLeast(0), below(3)}, {above(3), atMost(5)}},
            {{atLeast(0), below(3)}, {above(3), atMost(5)}}},
        Row{"ClockAboveAfterAtLeast", true, {{atLeast(4), infinity}, {above(4), infinity}}, {{atLeast(4), infinity}}},
        Row{"ClockAtLeastAfterAbove", true, {{above(4), infinity}, {atLeast(4), infinity}}, {{atLeast(4), infinity}}},
        Row{"ClockPointsApart", true, {{atLeast(3), atMost(3)}, {atLeast(4), atMost(4)}},
            {{atLeast(3), atMost(3)}, {atLeast(4), atMost(4)}}},
        Row{"ClockOpenIntervalBetweenPoints", true,
            {{atLeast(3), atMost(3)}, {atLeast(4), atMost(4)}, {above(3), below(4)}}, {{atLeast(3), atMost(4)}}},
        Row{"IntegersNextToEachOther", false, {{3, 3}, {4, 4}}, {{3, 4}}},
        Row{"IntegersApart", false, {{3, 3}, {5, 5}}, {{3, 3}, {5, 5}}}),
    velmor::test::RowName{});

}  // namespace
