// The clean-up of simulated series before they are plotted.

#include "driver/jobs/simulation_cleanup.h"

#include "driver/jobs/verification_job.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// NaN compares unequal even to itself, so the tests check sizes and the surviving points instead
// of looking for it.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(RemoveNaNPoints, DropsNaNPointsThenEmptyRunsThenEmptySeries)
{
    SimulationJob data;
    // Of the four runs, the first keeps two of its three points, the second loses its only point
    // and goes, the third was empty from the start, and the fourth stays. Series "b" loses both
    // runs and goes too, which moves "c" to index 1.
    data.addSeries("a", nullptr, 0).runs = {{{0, 1}, {1, nan}, {2, 3}}, {{0, nan}}, {}, {{5, 5}}};
    data.addSeries("b", nullptr, 0).runs = {{{0, nan}, {1, nan}}, {}};
    data.addSeries("c", nullptr, 0).runs = {{{0, 7}}};
    removeNaNPoints(data);
    ASSERT_EQ(data.series.size(), 2u);
    EXPECT_EQ(data.series[0].name, "a");
    ASSERT_EQ(data.series[0].runs.size(), 2u);
    ASSERT_EQ(data.series[0].runs[0].size(), 2u);
    EXPECT_EQ(data.series[0].runs[0][1].x, 2);
    EXPECT_EQ(data.series[0].runs[1][0].y, 5);
    EXPECT_EQ(data.series[1].name, "c");
}

TEST(SimulationJob, ClearForgetsTheQuery)
{
    SimulationJob data;
    data.runLimit = 3;
    data.acceptLimit = 2;
    data.hasCondition = true;
    data.runsTried = 5;
    data.addSeries("a", nullptr, 0);
    // With a condition set, the slots follow acceptLimit, 2, and not runLimit, 3.
    EXPECT_EQ(data.runSlots(), 2u);
    data.clear();
    EXPECT_TRUE(data.series.empty());
    EXPECT_FALSE(data.hasCondition);
    EXPECT_EQ(data.runsTried, 0u);
    EXPECT_EQ(data.runSlots(), 0u);
}

}  // namespace
