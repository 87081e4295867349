/*
 * Tests a cloud that keeps statistics of the sample points for each action and values an action as
 * its sample count times exp(-distance) from their mean. The distance is Mahalanobis when an
 * inverse covariance matrix could be made and Euclidean otherwise, and it is capped at 10. Point
 * value 0 is left out, so points of dimension n lead to a matrix of n - 1 rows. A batch with
 * samples replaces the earlier statistics instead of adding to them, so the order of the learn()
 * calls decides what lookup() sees.
 */
#include "cloud_fixture.h"
#include "learning/covariance_cloud.h"
#include "row_name.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace cloud_fixture;
using learning::ActionStatistics;
using learning::CovarianceCloud;

namespace {

Edge edges[2];
const Edge* const a = &edges[0];
const Edge* const b = &edges[1];

/// m samples of `dimension` values in general position (no three on a line).
FilterSamples spread(size_t dimension, size_t m, const Edge* action)
{
    FilterSamples out;
    for (size_t s = 0; s < m; ++s) {
        ValueVector p = ValueVector::zeros(dimension);
        // Each coordinate gets its own frequency, so the coordinates do not depend on each other
        // linearly, which would leave the covariance matrix without an inverse. The fixed formula
        // gives the same points in each run.
        for (size_t j = 0; j < dimension; ++j) p.data[j] = 10 * std::sin(1.3 * static_cast<double>(s + 1) * (static_cast<double>(j) + 1.7));
        out.push_back({p, action, 0});
    }
    return out;
}

struct InverseRow {
    const char* name;
    size_t dimension;
    size_t samples;
    bool inverse;
};
using velmor::test::PrintTo;

class CovarianceInverse : public ::testing::TestWithParam<InverseRow> {};

TEST_P(CovarianceInverse, EnoughSamplesGiveAnInverse)
{
    CovarianceCloud cloud;
    cloud.learn(spread(GetParam().dimension, GetParam().samples, a));
    const ActionStatistics& s = cloud.statistics.at(a);
    // Holds even without an inverse; it says that the last batch had samples for the action, not
    // that a matrix exists.
    EXPECT_TRUE(s.valid);
    EXPECT_EQ(s.count, GetParam().samples);
    const size_t d = GetParam().dimension - 1;
    // The matrix is stored flat, so dimension 4 gives 3 * 3 = 9 numbers; an empty vector means
    // there is no inverse.
    EXPECT_EQ(s.inverse.size(), GetParam().inverse ? d * d : 0u);
}

const InverseRow inverseRows[] = {
    {"one sample never", 3, 1, false},
    {"dimension 3 with 3 samples", 3, 3, true},
    {"dimension 4 with 4 samples", 4, 4, true},
    {"dimension 5 with 6 samples is too few", 5, 6, false},
    {"dimension 5 with 7 samples", 5, 7, true},
};
INSTANTIATE_TEST_SUITE_P(Rows, CovarianceInverse, ::testing::ValuesIn(inverseRows), velmor::test::RowName{});

struct DistanceRow {
    const char* name;
    // Must contain samples of action a, because the test looks up the statistics of a and at()
    // throws if there are none.
    FilterSamples samples;
    std::vector<double> at;
    double distance;
};

class CovarianceDistance : public ::testing::TestWithParam<DistanceRow> {};

TEST_P(CovarianceDistance, DistanceFromTheMeanIsCappedAtTen)
{
    CovarianceCloud cloud;
    cloud.learn(GetParam().samples);
    // The cap is applied to the squared distance: at 22 with mean 2 and inverse 0.5 it is 20 * 20
    // * 0.5 = 200, above 100, so the result is 10. The Euclidean row with 6 and 8 gives 36 + 64 =
    // 100 and reaches 10 by itself. With a single point value nothing is left to compare, and the
    // distance is 0.
    EXPECT_DOUBLE_EQ(cloud.statistics.at(a).distance(GetParam().at.data()), GetParam().distance);
}

// (0, 1) and (0, 3): mean 2, variance 2, inverse 0.5.
const DistanceRow distanceRows[] = {
    {"Mahalanobis with an inverse", {sample({0, 1}, a), sample({0, 3}, a)}, {0, 4}, std::sqrt(2.0)},
    {"point value 0 takes no part", {sample({0, 1}, a), sample({9, 3}, a)}, {-50, 4}, std::sqrt(2.0)},
    {"Mahalanobis past 100 is 10", {sample({0, 1}, a), sample({0, 3}, a)}, {0, 22}, 10},
    {"identical samples fall back to Euclid", {sample({0, 0, 0}, a), sample({0, 0, 0}, a)}, {5, 3, 4}, 5},
    {"Euclid at exactly 100 is not capped", {sample({0, 0, 0}, a), sample({0, 0, 0}, a)}, {0, 6, 8}, 10},
    {"Euclid past 100 is 10", {sample({0, 0, 0}, a), sample({0, 0, 0}, a)}, {0, 20, 30}, 10},
    {"one point value has no distance", {sample({3}, a), sample({4}, a)}, {100}, 0},
};
INSTANTIATE_TEST_SUITE_P(Rows, CovarianceDistance, ::testing::ValuesIn(distanceRows), velmor::test::RowName{});

TEST(CovarianceLookup, CountTimesCloseness)
{
    CovarianceCloud cloud;
    cloud.learn({sample({0, 1}, a), sample({0, 3}, a), sample({0, 5}, b)});
    auto list = candidates({a, b, nullptr}, -1);
    // The temporary vector lives until the end of this statement, so its pointer is good for the
    // call but must not be kept.
    const auto [lo, hi] = cloud.lookup(list, 2, std::vector<double>{0, 2}.data());
    EXPECT_DOUBLE_EQ(list[0].value, 2.0) << "at the mean";
    EXPECT_DOUBLE_EQ(list[1].value, std::exp(-3.0)) << "one sample: Euclid";
    EXPECT_EQ(list[2].value, -1) << "unknown actions keep their value";
    EXPECT_EQ(lo, -1) << "and still enter the range";
    EXPECT_DOUBLE_EQ(hi, 2.0);

    // Unlike the counting cloud, where an empty batch halves the counts, this one ignores it.
    cloud.learn({});
    EXPECT_TRUE(cloud.statistics.at(b).valid) << "no samples change nothing";
    // b has no sample here, so its count drops to 0 and it gets a tiny positive value instead of
    // keeping the -1 of an unknown action.
    cloud.learn({sample({0, 1}, a)});
    list = candidates({a, b}, -1);
    cloud.lookup(list, 2, std::vector<double>{0, 1}.data());
    EXPECT_EQ(list[1].value, 1e-100) << "missing from the last batch";
    EXPECT_EQ(cloud.statistics.at(b).count, 0u);
    // Now a is the missing one. b is valued at 1 * exp(0) = 1 exactly at 9, which shows that its
    // old sample at 5 no longer pulls the mean.
    cloud.learn({sample({0, 9}, b)});
    list = candidates({a, b}, -1);
    cloud.lookup(list, 2, std::vector<double>{0, 9}.data());
    EXPECT_EQ(list[0].value, 1e-100);
    EXPECT_DOUBLE_EQ(list[1].value, 1.0) << "back once a batch has it";
}

}  // namespace
