// Moments of a sample and the t test built on them.
#include "sampling/hypothesis_tests.h"
#include "sampling/sample_statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace {

TEST(SampleStatistics, SumsAreCompensated)
{
    // In plain doubles 1e16 + 1 loses the 1.
    EXPECT_EQ(compensatedSum({1e16, 1, -1e16}), 1);
    EXPECT_EQ(compensatedSum({}), 0);
}

TEST(SampleStatistics, MeanAndUnbiasedVariance)
{
    const auto [mean, variance] = meanAndVariance({1, 2, 3, 4});
    EXPECT_DOUBLE_EQ(mean, 2.5);
    EXPECT_DOUBLE_EQ(variance, 5.0 / 3);
    EXPECT_DOUBLE_EQ(tStatistic({1, 2, 3, 4}, 0), 2.5 / (std::sqrt(5.0 / 3) / 2));
    try {
        meanAndVariance({7});
        FAIL() << "accepted";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "not enough samples to estimate variance (require at least 2)");
    }
}

TEST(SampleStatistics, StudentTTestGivesTheTwoSidedPValue)
{
    EXPECT_EQ(studentTTest({1, 2, 3}, 2), 1);  // t = 0
    EXPECT_EQ(studentTTest({2, 2}, 1), 0);  // no spread: t is infinite
    // Three degrees of freedom have a closed-form distribution function.
    EXPECT_NEAR(studentTTest({1, 2, 3, 4}, 0), 0.030466291662170963, 1e-12);
    EXPECT_THROW(studentTTest({1}, 0), std::logic_error);
}

}  // namespace
