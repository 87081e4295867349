// Bucket width and count of a sample's histogram, the record's other fields,
// and the description text beside the plots.
#include "statistical/sample_distribution.h"

#include "driver/options/option_parsing.h"
#include "row_name.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

// Checks how a sample becomes a histogram and then text. computeFrequencyData() fills a
// FrequencyData record with the sample, its range and mean, the run totals and the buckets;
// describeHistogram() turns such a record into lines of text. An option of 0 leaves the width or
// count to be chosen from the sample. An empty sample or a refused option leaves the record as it
// was, while describing a record without values throws. The constant tiny is the gap between 1 and
// the next larger double, used for widths that are widened by the smallest step.
constexpr double tiny = 0x1p-52;
constexpr double inf = std::numeric_limits<double>::infinity();

struct BucketRow {
    const char* name;
    std::vector<double> sample;
    bool continuous;
    uint64_t countOption;
    double widthOption;
    double width;  ///< NaN: expected to be NaN
    std::vector<double> counts;
};
using velmor::test::PrintTo;

class BucketRules : public testing::TestWithParam<BucketRow> {};

TEST_P(BucketRules, WidthAndCounts)
{
    const BucketRow& row = GetParam();
    FrequencyData data;
    computeFrequencyData(data, row.continuous, row.countOption, row.sample, row.sample.size() + 1, "t",
                         row.widthOption);
    // NaN equals nothing, itself included, so rows that expect a NaN width need their own check.
    if (std::isnan(row.width)) EXPECT_TRUE(std::isnan(data.bucketWidth)) << data.bucketWidth;
    else EXPECT_EQ(data.bucketWidth, row.width);
    EXPECT_EQ(data.counts, row.counts);
    EXPECT_EQ(data.bucketCount, row.counts.size());
    // The tallest bucket is taken from the expected counts, so the rows need not state it.
    double most = 0;
    for (double c : row.counts) most = std::max(most, c);
    EXPECT_EQ(data.maxCount, static_cast<uint64_t>(most));
}

// A finite value's bucket is (value - minimum) / width, rounded down, so the maximum may need one
// bucket more than asked for: {0, 9} with count 3 has width 3, and 9 falls in the fourth. For
// reals with a whole maximum the count option includes that bucket: {0, 3} with 4 gives 3 / (4 -
// 1) = 1, while a count of 1 gives 2 / 0 = inf or 0 / 0 = NaN. A width option of 2 over a span of
// 9 picks 4 buckets, so the width becomes 2.25, slightly widened. A leading NaN makes the width
// NaN.
INSTANTIATE_TEST_SUITE_P(
    Samples, BucketRules,
    testing::Values(
        // Whole numbers: width round(5 / 2) = 3, halves away from zero; buckets [3, 6) and [6, 9).
        BucketRow{"steps_round_halves_away", {3, 5, 5, 8}, false, 0, 0, 3, {3, 1}},
        BucketRow{"steps_all_equal", {4, 4}, false, 0, 0, 1, {2}},
        BucketRow{"steps_width_below_one_becomes_one", {0, 1}, false, 0, 0.3, 1, {1, 1}},
        BucketRow{"steps_width_option_above_span", {1, 5}, false, 0, 10, 1, {2}},
        BucketRow{"steps_count_option", {0, 9}, false, 3, 0, 3, {1, 0, 0, 1}},
        BucketRow{"real_all_equal", {2, 2, 2}, true, 0, 0, tiny, {3}},
        // A whole maximum gets a bucket of its own past the span.
        BucketRow{"real_whole_maximum_adds_a_bucket", {0.5, 1.5, 2.0}, true, 0, 0, 0.75, {1, 1, 1}},
        // Without the widening 1.75 would index bucket 2.
        BucketRow{"real_widened_to_hold_the_maximum", {0.25, 0.5, 1.75}, true, 0, 0, 0.75 * (1 + tiny), {2, 1}},
        BucketRow{"real_width_option_above_span", {1.5, 5.5}, true, 0, 10, 10, {2}},
        BucketRow{"real_width_option_sets_the_count", {0.5, 4.5, 9.5}, true, 0, 2, 9.0 / 4 * (1 + tiny), {1, 1, 0, 1}},
        BucketRow{"real_count_option_whole_maximum", {0, 3}, true, 4, 0, 1, {1, 0, 0, 1}},
        BucketRow{"real_count_option_one_whole_maximum", {1, 3}, true, 1, 0, inf, {2}},
        BucketRow{"real_count_option_one_all_equal", {2, 2}, true, 1, 0, NAN, {2}},
        // NaN never indexes a bucket of its own: it is counted last.
        BucketRow{"steps_nan_counted_last", {1, NAN, 3}, false, 0, 0, 1, {1, 0, 2}},
        BucketRow{"steps_nan_first_leaves_one_bucket", {NAN, 1, 3}, false, 0, 0, NAN, {3}},
        BucketRow{"real_nan_first_counted_last", {NAN, 1.5, 3.5}, true, 0, 0, NAN, {0, 3}},
        BucketRow{"real_nan_first_with_width_option", {NAN, 1.5}, true, 0, 0.5, NAN, {2}},
        BucketRow{"real_infinity_counted_last", {0.5, 1.5, inf}, true, 0, 0, inf, {2, 0, 1}}),
    velmor::test::RowName{});

TEST(FrequencyData, ComputeFillsTheRecord)
{
    FrequencyData data;
    const std::vector<double> sample{2.5, 0.5, 1.5};
    computeFrequencyData(data, true, 0, sample, 5, "run duration in time", 0);
    // The values stay in the order given; the record's sample is not sorted.
    EXPECT_EQ(data.samples, sample);
    EXPECT_EQ(data.title, "run duration in time");
    EXPECT_TRUE(data.continuous);
    EXPECT_EQ(data.totalRuns, 5u);
    // The 5 runs less the 3 that gave a value.
    EXPECT_EQ(data.remainingRuns, 2u);
    EXPECT_EQ(data.minimum, 0.5);
    EXPECT_EQ(data.maximum, 2.5);
    EXPECT_EQ(data.mean, 1.5);
    EXPECT_TRUE(data.hasHistogram());

    // Its own sample computed again, as whole numbers now.
    computeFrequencyData(data, false, 0, data.samples, 3, "steps", 0);
    // The call above passes the record's own samples as its input, so they must not be cleared or
    // overwritten before they have been read.
    EXPECT_EQ(data.samples, sample);
    EXPECT_EQ(data.remainingRuns, 0u);
    // The span 2.5 - 0.5 = 2 is cut in two for three values.
    EXPECT_EQ(data.bucketWidth, 1);
}

TEST(FrequencyData, EmptySampleChangesNothing)
{
    FrequencyData data;
    computeFrequencyData(data, false, 0, {1, 2}, 2, "first", 0);
    computeFrequencyData(data, true, 0, {}, 9, "second", 0);
    // The second call does not clear the record, so a caller that reuses one still finds the
    // previous sample in it after passing an empty one.
    EXPECT_EQ(data.title, "first");
    EXPECT_EQ(data.totalRuns, 2u);
    EXPECT_EQ(data.samples.size(), 2u);
}

struct CapRow {
    const char* name;
    std::vector<double> sample;
    bool continuous;
    uint64_t countOption;
    double widthOption;
    const char* message;  ///< null: accepted
};

class BucketCap : public testing::TestWithParam<CapRow> {};

TEST_P(BucketCap, MoreThanAMillionBucketsIsAnOptionError)
{
    const CapRow& row = GetParam();
    FrequencyData data;
    // The record is filled first, so that a refused call can be seen to leave it alone.
    computeFrequencyData(data, false, 0, {7}, 1, "kept", 0);
    if (!row.message) {
        computeFrequencyData(data, row.continuous, row.countOption, row.sample, row.sample.size(), "t", row.widthOption);
        EXPECT_LE(data.bucketCount, maxBucketCount);
        return;
    }
    try {
        computeFrequencyData(data, row.continuous, row.countOption, row.sample, row.sample.size(), "t", row.widthOption);
        FAIL() << "accepted";
    } catch (const OptionsException& e) {
        // The text names the option that was set and repeats its value as given, not the width or
        // count worked out from it.
        EXPECT_STREQ(e.what(), row.message);
    }
    // The number of buckets has to be checked before anything is written: the title and the single
    // bucket of {7} are still those of the first call.
    EXPECT_EQ(data.title, "kept");
    EXPECT_EQ(data.counts.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Options, BucketCap,
    testing::Values(
        CapRow{"real_fine_width", {0, 100}, true, 0, 1e-9, "Invalid value 1e-09 used for histogram-bar-width: the "
                                                           "histogram would need more than 1000000 buckets"},
        CapRow{"steps_fine_width", {0, 1e9}, false, 0, 1e-3, "Invalid value 0.001 used for histogram-bar-width: the "
                                                             "histogram would need more than 1000000 buckets"},
        // A million asked for, but the whole width rounds 1.4 down and needs more.
        CapRow{"steps_count_rounded_down", {0, 1.4e6}, false, 1000000, 0,
               "Invalid value 1000000 used for histogram-bar-count: the histogram would need more than 1000000 "
               "buckets"},
        CapRow{"real_width_over_infinite_span", {0, inf}, true, 0, 1, "Invalid value 1 used for histogram-bar-width: "
                                                                      "the histogram would need more than 1000000 "
                                                                      "buckets"},
        CapRow{"real_exactly_a_million", {0, 0.5}, true, 1000000, 0, nullptr},
        CapRow{"steps_exactly_a_million", {0, 999999}, false, 0, 1, nullptr}),
    velmor::test::RowName{});

struct DescribeRow {
    const char* name;
    std::vector<double> sample;
    uint64_t totalRuns;
    double alpha;
    const char* text;
};

class Description : public testing::TestWithParam<DescribeRow> {};

TEST_P(Description, Text)
{
    const DescribeRow& row = GetParam();
    FrequencyData data;
    computeFrequencyData(data, false, 0, row.sample, row.totalRuns, "t", 0);
    EXPECT_EQ(describeHistogram(data, row.alpha, 0.01), row.text);
}

INSTANTIATE_TEST_SUITE_P(
    Samples, Description,
    testing::Values(
        // Three digits beyond the precision of the mean: 2 ± 2.48.
        DescribeRow{"few_values_listed", {1, 2, 3}, 10, 0.05,
                    "Parameters: α=0.05, ε=0.01, bucket width=1, bucket count=3\n"
                    "Runs: 10 in total, 3 (30%) displayed, 7 (70%) remaining\n"
                    "Displayed sample set: { 1,2,3 }\n"
                    "Mean estimate of displayed sample: 2 ± 2.48 (95% CI)"},
        DescribeRow{"many_values_spanned", {10, 11, 12, 13, 14, 15}, 6, 0.05,
                    "Parameters: α=0.05, ε=0.01, bucket width=2, bucket count=3\n"
                    "Runs: 6 in total, 6 (100%) displayed, 0 (0%) remaining\n"
                    "Span of displayed sample: [10, 15]\n"
                    "Mean estimate of displayed sample: 12.5 ± 1.963 (95% CI)"},
        // One value says nothing of its spread: fifteen digits, no estimate.
        DescribeRow{"one_value_full_precision", {1.0 / 3}, 3, 0.05,
                    "Parameters: α=0.05, ε=0.01, bucket width=1, bucket count=1\n"
                    "Runs: 3 in total, 1 (33.333%) displayed, 2 (66.667%) remaining\n"
                    "Displayed sample set: { 0.333333333333333 }\n"},
        DescribeRow{"alpha_zero_one_value", {4}, 1, 0,
                    "Runs: 1 in total, 1 (100%) displayed, 0 (0%) remaining\n"
                    "Displayed sample set: { 4 }\n"},
        // Without a confidence level the values stay, the estimate goes.
        DescribeRow{"alpha_zero_keeps_the_values", {1, 2, 3}, 3, 0,
                    "Runs: 3 in total, 3 (100%) displayed, 0 (0%) remaining\n"
                    "Displayed sample set: { 1,2,3 }\n"},
        DescribeRow{"alpha_one_has_no_estimate", {1, 2, 3}, 3, 1,
                    "Parameters: α=1, ε=0.01, bucket width=1, bucket count=3\n"
                    "Runs: 3 in total, 3 (100%) displayed, 0 (0%) remaining\n"
                    "Displayed sample set: { 1,2,3 }\n"}),
    velmor::test::RowName{});

TEST(Description, NoValuesIsALogicError)
{
    // A record that was never filled is a mistake of the caller and not a bad option, so the error
    // is of another type than the one for too many buckets.
    EXPECT_THROW(describeHistogram(FrequencyData{}, 0.05, 0.05), std::logic_error);
}

}  // namespace
