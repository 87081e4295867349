// The text form of the histogram plots: series, plot lines, average markers
// and comment lines.

#include "statistical/histogram_text.h"

#include "sampling/confidence_interval.h"

#include "row_name.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>
#include <string>

namespace {

/// Counts {3, 1} of width 3 from 3: values 3, 3, 4 and 7 out of 10 runs.
FrequencyData threeAndOne()
{
    FrequencyData d;
    d.samples = {3, 3, 4, 7};
    d.title = "t";
    d.counts = {3, 1};
    d.totalRuns = 10;
    d.remainingRuns = 6;
    d.maxCount = 3;
    d.minimum = 3;
    d.maximum = 7;
    d.mean = 4.25;
    d.bucketWidth = 3;
    d.bucketCount = 2;
    return d;
}

struct SeriesRow {
    const char* name;
    HistogramSeries series;
    const char* text;
};

class HistogramSeriesText : public testing::TestWithParam<SeriesRow> {};

TEST_P(HistogramSeriesText, PointsOfTheRecord)
{
    std::ostringstream out;
    out << std::setprecision(15);
    writeSeriesText(out, histogramSeries(GetParam().series, threeAndOne(), 0.05));
    EXPECT_EQ(out.str(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    ThreeAndOne, HistogramSeriesText,
    testing::Values(SeriesRow{"Count", HistogramSeries::count, "2 3 3 6 1"},
                    SeriesRow{"Cumulative", HistogramSeries::cumulative, "3 3 0 6 0.3 9 0.4"},
                    SeriesRow{"Probability", HistogramSeries::probability, "2 3 0.3 6 0.1"},
                    SeriesRow{"DensityIsNotClamped", HistogramSeries::density, "2 3 0.1 6 0.0333333333333333"}),
    velmor::test::RowName{});

TEST(HistogramText, LimitsAreClopperPearsonOfTheCounts)
{
    const FrequencyData d = threeAndOne();
    const auto lower = histogramSeries(HistogramSeries::cumulativeLower, d, 0.05);
    const auto upper = histogramSeries(HistogramSeries::cumulativeUpper, d, 0.05);
    const auto bars = histogramSeries(HistogramSeries::densityUpper, d, 0.05);
    ASSERT_EQ(lower.size(), 3u);
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(lower[0].y, 0.0);  // no run below the first edge
    const double below[] = {0, 3, 4};
    for (size_t i = 0; i < 3; ++i) {
        const ConfidenceInterval ci(10, static_cast<uint64_t>(below[i]), 0.05);
        EXPECT_EQ(lower[i].y, ci.lower) << i;
        EXPECT_EQ(upper[i].y, ci.upper) << i;
        EXPECT_EQ(lower[i].x, 3.0 + 3.0 * static_cast<double>(i));
    }
    // Density limits are divided by the width, never clamped.
    EXPECT_EQ(bars[0].y, ConfidenceInterval(10, 3, 0.05).upper / 3);
}

TEST(HistogramText, BandSpansEachBucketsProbability)
{
    std::ostringstream out;
    out << std::setprecision(15);
    writeSeriesText(out, histogramBandSeries(HistogramBandSeries::band, threeAndOne(), 0.2));
    // Bucket probabilities 0.3 and 0.1: low at the left edge, high at the right, cut at 0.
    EXPECT_EQ(out.str(), "4 3 0.1 6 0.5 6 0 9 0.3");
}

/// K of n runs fall in the second bucket, the rest in the third; the first
/// bucket is empty. Bounds at 95% from a published table of intervals for a
/// proportion (Wald's, and Wilson's with continuity correction), to 4 places.
struct ProportionRow {
    const char* name;
    uint64_t K;
    uint64_t n;
    double waldLower, waldUpper, wilsonLower, wilsonUpper;
};

using velmor::test::PrintTo;

class CumulativeBounds : public testing::TestWithParam<ProportionRow> {};

TEST_P(CumulativeBounds, AgreeWithPublishedIntervals)
{
    const ProportionRow& row = GetParam();
    FrequencyData d;
    d.counts = {0, static_cast<double>(row.K), static_cast<double>(row.n - row.K)};
    d.totalRuns = row.n;
    d.minimum = 1;
    d.bucketWidth = 2;
    d.bucketCount = 3;
    const double z = 1.959963984540054;
    using B = HistogramBandSeries;
    const auto waldLower = histogramBandSeries(B::waldLower, d, z);
    const auto waldUpper = histogramBandSeries(B::waldUpper, d, z);
    const auto wilsonLower = histogramBandSeries(B::wilsonLower, d, z);
    const auto wilsonUpper = histogramBandSeries(B::wilsonUpper, d, z);
    for (const auto* s : {&waldLower, &waldUpper, &wilsonLower, &wilsonUpper}) {
        ASSERT_EQ(s->size(), 4u);
        EXPECT_EQ((*s)[2].x, 5.0);
    }
    EXPECT_NEAR(waldLower[2].y, row.waldLower, 5e-5);
    EXPECT_NEAR(waldUpper[2].y, row.waldUpper, 5e-5);
    EXPECT_NEAR(wilsonLower[2].y, row.wilsonLower, 5e-5);
    EXPECT_NEAR(wilsonUpper[2].y, row.wilsonUpper, 5e-5);
    // No run below the first two edges: nothing lies below them for sure;
    // every run below the last edge: everything does.
    for (size_t i : {0u, 1u}) {
        EXPECT_EQ(waldLower[i].y, 0.0) << i;
        EXPECT_EQ(waldUpper[i].y, 0.0) << i;
        EXPECT_EQ(wilsonLower[i].y, 0.0) << i;
        EXPECT_GT(wilsonUpper[i].y, 0.0) << i;
    }
    EXPECT_EQ(waldLower[3].y, 1.0);
    EXPECT_EQ(wilsonUpper[3].y, 1.0);
    EXPECT_LT(wilsonLower[3].y, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Proportions, CumulativeBounds,
                         testing::Values(ProportionRow{"EightyOneOf263", 81, 263, 0.2522, 0.3638, 0.2535, 0.3682},
                                         ProportionRow{"FifteenOf148", 15, 148, 0.0527, 0.1500, 0.0598, 0.1644},
                                         ProportionRow{"NoneOfTwenty", 0, 20, 0.0, 0.0, 0.0, 0.2005},
                                         ProportionRow{"OneOf29", 1, 29, 0.0, 0.1009, 0.0018, 0.1963}),
                         velmor::test::RowName{});

TEST(HistogramText, FrequencyPlotWithItsComments)
{
    std::ostringstream out;
    out << std::setprecision(3) << std::fixed;
    writeHistogramPlot(out, HistogramPlot::frequency, threeAndOne(), 0.05, 0.01);
    const std::string text = out.str();
    const std::string head = "P 'Frequency FrequencyData' 't' 'count'\\\n"
                             "D 'count' b(3) 0x0000FF 2 3 3 6 1 \\\n"
                             "D 'average' pl 0x00DD00 2 4.25 0 4.25 3 \\\n"
                             "C Parameters: \u03b1=0.05, \u03b5=0.01, bucket width=3, bucket count=2 \\\n"
                             "C Runs: 10 in total, 4 (40%) displayed, 6 (60%) remaining \\\n"
                             "C Displayed sample set: { 3,3,4,7 } \\\n"
                             "C Mean from displayed sample: ";
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_EQ(text.substr(text.size() - 3), " \\\n");
    // The caller's format comes back.
    EXPECT_EQ(out.precision(), 3);
    EXPECT_TRUE(out.flags() & std::ios_base::fixed);
}

TEST(HistogramText, IntervalPlotsDrawEveryLimit)
{
    std::ostringstream out;
    writeHistogramPlot(out, HistogramPlot::cumulativeIntervals, threeAndOne(), 0, 0.01);
    const std::string text = out.str();
    EXPECT_NE(text.find("D 'upper limit' k 0x0000DD 3 3 "), std::string::npos) << text;
    EXPECT_NE(text.find("D 'cumulative probability' l 0x000000 3 3 0 6 0.3 9 0.4 \\\n"), std::string::npos) << text;
    EXPECT_NE(text.find("D 'lower limit' k 0xDD0000 3 3 0 "), std::string::npos) << text;
    // The marker reaches the share of runs with a value.
    EXPECT_NE(text.find("D 'average' pl 0x00DD00 2 4.25 0 4.25 0.4 \\\n"), std::string::npos) << text;
    // Without alpha: no parameters line and no mean.
    EXPECT_EQ(text.find("C Parameters"), std::string::npos) << text;
    EXPECT_EQ(text.find("C Mean"), std::string::npos) << text;
}

TEST(HistogramText, RangeAndSummary)
{
    std::ostringstream out;
    writeHistogramRange(threeAndOne(), out);
    out << '|';
    writeHistogramSummary(threeAndOne(), out);
    writeHistogramSummary(FrequencyData{}, out);
    EXPECT_EQ(out.str(), "[3,7] in steps of 3|Values in [3,7] mean=4.25 steps=3: 3 1\n");
}

}  // namespace
