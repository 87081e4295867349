/*
 * Checks how a logistic regression cloud learns from samples and then rates candidate actions.
 * Training makes a class of each action seen, and a lookup writes the percentages into the
 * candidates that match a class and returns the lowest and highest value in the list. Without a
 * model a lookup returns two zeros and leaves the list as it was.
 */
#include "cloud_fixture.h"
#include "learning/logistic_cloud.h"

#include <gtest/gtest.h>

#include <limits>

using namespace cloud_fixture;
using learning::LogisticRegressionCloud;

namespace {

// Actions are told apart by address, so blank edges are enough.
Edge edges[3];
const Edge* const a = &edges[0];
const Edge* const b = &edges[1];
const Edge* const c = &edges[2];

/// b where the second value is high, a where it is low; the first value is noise.
FilterSamples separated()
{
    FilterSamples out;
    for (int i = 0; i < 40; ++i) {
        // Runs from -19.5 to 19.5 and never hits 0, which gives each action 20 samples.
        const double x = i - 19.5;
        out.push_back(sample({static_cast<double>(i % 3), x}, x > 0 ? b : a));
    }
    return out;
}

TEST(LogisticCloud, ValuesAreProbabilitiesInPercentFlooredAtOne)
{
    LogisticRegressionCloud cloud;
    testing::internal::CaptureStdout();
    cloud.learn(separated());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "training writes nothing to the protocol channel";
    ASSERT_TRUE(cloud.model);
    EXPECT_EQ(cloud.actions, (std::vector<const Edge*>{a, b})) << "classes in order of first appearance";

    for (const double x : {-100.0, 100.0}) {
        // The order b, c, a differs from the class order a, b, so values written by class position
        // would land on the wrong candidates. The start value -7 shows which entries were left
        // alone.
        auto list = candidates({b, c, a}, -7);
        const auto [lo, hi] = cloud.lookup(list, 2, std::vector<double>{1, x}.data());
        const double winner = x > 0 ? list[0].value : list[2].value;
        const double loser = x > 0 ? list[2].value : list[0].value;
        EXPECT_GT(winner, 99);
        EXPECT_LE(winner, 100);
        EXPECT_EQ(loser, 1) << "a probability below 1% still weighs 1";
        EXPECT_EQ(list[1].value, -7) << "an action that is no class keeps its value";
        // The range covers candidates without a class too, hence the untouched -7 as its lower
        // end.
        EXPECT_EQ(lo, -7);
        EXPECT_EQ(hi, winner);
    }
}

TEST(LogisticCloud, WithoutAModelALookupChangesNothing)
{
    LogisticRegressionCloud cloud;
    auto list = candidates({a, b}, 3);
    EXPECT_EQ(cloud.lookup(list, 2, std::vector<double>{0, 0}.data()), std::make_pair(0.0, 0.0));
    cloud.learn(separated());
    LogisticRegressionCloud copy = cloud;
    EXPECT_EQ(copy.model, cloud.model) << "copies share the model";
    // Learning from no samples drops this cloud's model but still counts as training. The earlier
    // copy holds its own reference to the model and goes on using it.
    cloud.learn({});
    EXPECT_TRUE(cloud.trained);
    EXPECT_FALSE(cloud.model);
    EXPECT_EQ(cloud.lookup(list, 2, std::vector<double>{0, 0}.data()), std::make_pair(0.0, 0.0));
    EXPECT_EQ(values(list), (std::vector<double>{3, 3}));
    copy.lookup(list, 2, std::vector<double>{0, 50}.data());
    EXPECT_GT(list[1].value, 50) << "the copy keeps the model";
}

TEST(LogisticCloud, OneClassGetsEveryProbability)
{
    LogisticRegressionCloud cloud;
    // Waiting, the null action, is the only class here; a has no sample and must keep its 0.
    cloud.learn({sample({1}, nullptr), sample({2}, nullptr), sample({3}, nullptr)});
    auto list = candidates({nullptr, a}, 0);
    cloud.lookup(list, 1, std::vector<double>{2}.data());
    EXPECT_GE(list[0].value, 1);
    EXPECT_LE(list[0].value, 100);
    EXPECT_EQ(list[1].value, 0);
}

}  // namespace
