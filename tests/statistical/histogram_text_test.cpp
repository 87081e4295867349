// The text form of the histogram plots: series, plot lines, average markers
// and comment lines.

#include "statistical/histogram_text.h"

#include "driver/confidence_interval.h"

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
