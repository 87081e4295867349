// Distribution and simulation plots and plotted series as JSON: the series of each plot,
// their points, and the confidence limits against closed forms
// (k = 0: upper = 1 - (alpha/2)^(1/n); k = n: lower = (alpha/2)^(1/n)).

#include "frontend/plot_json.h"

#include "driver/jobs/verification_job.h"

#include "row_name.h"
#include "statistical/sample_distribution.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <regex>
#include <sstream>

namespace {

/// Written in the stream's default format, which keeps the numbers short.
std::string plot_json(PlotKind kind, const FrequencyData& data, double alpha = 0.05)
{
    // write_plot only adds fields, so the object must be opened before it and closed after it. The
    // string is taken last, once send has handed over the text.
    std::ostringstream out;
    json_writer w(out);
    w.begin_object();
    // The plot gets its own copy of the data, so the caller's reference need not outlive this
    // call. The last value, 0.01, must match the one the first test passes to describeHistogram,
    // because that text ends up in the plot's "comments".
    write_plot(w, DistributionPlot{kind, std::make_shared<const FrequencyData>(data), alpha, 0.01});
    w.end_object();
    w.send();
    return out.str();
}

// total is the number of runs and may exceed sample.size(); the difference counts as runs without
// a value and lowers every probability. With width left at 0, the step counts used below fall into
// buckets of width 1.
FrequencyData distribution(bool continuous, const std::vector<double>& sample, uint64_t total, double width = 0)
{
    FrequencyData data;
    computeFrequencyData(data, continuous, 0, sample, total, "t", width);
    return data;
}

/// Counts 2, 3, 5 in buckets of width 0.5 from 1; mean 1.7.
FrequencyData two_three_five(uint64_t total)
{
    // A value on a boundary belongs to the bucket that starts there: 1 and 1.2 go to the first,
    // 1.5, 1.6 and 1.7 to the second, and the five 2s to the third. The mean is 17 / 10.
    return distribution(true, {1, 1.2, 1.5, 1.6, 1.7, 2, 2, 2, 2, 2}, total, 0.5);
}

/// The y values of every "points" array, in order.
std::vector<std::vector<double>> series_ys(const std::string& json)
{
    std::vector<std::vector<double>> all;
    // The match runs to the first closing bracket, which is enough because a points array holds
    // flat objects and no nested arrays.
    const std::regex points("\"points\":\\[([^\\]]*)\\]");
    const std::regex y("\"y\":([^,}]+)");
    for (std::sregex_iterator p(json.begin(), json.end(), points), end; p != end; ++p) {
        const std::string inner = (*p)[1];
        std::vector<double> ys;
        // The default-constructed iterator `end` closes both loops. strtod also reads the word
        // Infinity, so an infinite y would survive the round trip.
        for (std::sregex_iterator v(inner.begin(), inner.end(), y); v != end; ++v)
            ys.push_back(std::strtod((*v)[1].str().c_str(), nullptr));
        all.push_back(ys);
    }
    return all;
}

/// "title type color" of every series, in order.
std::vector<std::string> series_styles(const std::string& json)
{
    std::vector<std::string> styles;
    // This matches only where title, type and color follow each other directly after the brace.
    // The plot's own object is skipped because its title is followed by xlabel.
    const std::regex style("\\{\"title\":\"([^\"]*)\",\"type\":\"([^\"]*)\",\"color\":\"([^\"]*)\"");
    for (std::sregex_iterator s(json.begin(), json.end(), style), end; s != end; ++s)
        styles.push_back((*s)[1].str() + " " + (*s)[2].str() + " " + (*s)[3].str());
    return styles;
}

// Only line breaks are escaped, so the text passed in must hold no quotes or backslashes.
std::string json_text(const std::string& text) { return std::regex_replace(text, std::regex("\n"), "\\n"); }

TEST(PlotJson, CumulativeDistributionIsWrittenInFull)
{
    const FrequencyData data = two_three_five(10);
    // Each cumulative point stands at the start of a bucket and gives the share of runs below it:
    // 0, then 2/10, then 5/10. The average line reaches 1 because all ten runs gave a value.
    EXPECT_EQ(plot_json(PlotKind::cumulativeDistribution, data),
              "{\"title\":\"Cumulative Probability Distribution\",\"xlabel\":\"t\",\"ylabel\":\"probability\","
              "\"data\":[{\"title\":\"cumulative\",\"type\":\"l\",\"color\":\"0x000000\","
              "\"points\":[{\"x\":1,\"y\":0},{\"x\":1.5,\"y\":0.2},{\"x\":2,\"y\":0.5}]},"
              "{\"title\":\"average\",\"type\":\"pl\",\"color\":\"0x00DD00\","
              "\"points\":[{\"x\":1.7,\"y\":0},{\"x\":1.7,\"y\":1}]}],"
              "\"comments\":\"" +
                  json_text(describeHistogram(data, 0.05, 0.01)) + "\"}");
}

// What one kind of plot must show for the counts 2, 3, 5 in 20 runs. The series strings have the
// form that series_styles returns.
struct KindRow {
    const char* name;
    PlotKind kind;
    const char* title;
    const char* ylabel;
    std::vector<std::string> series;  ///< the average line last, always
    // The y of the average line's upper point. It equals the highest value drawn, except in the
    // two cumulative kinds, where it is the share of runs that gave a value, 10/20.
    double average_top;
};
using velmor::test::PrintTo;

class PlotKinds : public testing::TestWithParam<KindRow> {};

// Upper Clopper-Pearson end of 5 in 20 at alpha 0.05.
constexpr double upper_5_of_20 = 0.4910458717079575;

TEST_P(PlotKinds, SeriesAndAverageLine)
{
    const KindRow& row = GetParam();
    // Half the 20 runs gave no value.
    const std::string json = plot_json(row.kind, two_three_five(20));
    EXPECT_NE(json.find(std::string("{\"title\":\"") + row.title + "\",\"xlabel\":\"t\",\"ylabel\":\"" + row.ylabel +
                        "\",\"data\":["),
              std::string::npos)
        << json;
    // The rows leave out the average line, as it looks the same for each kind; it is added here at
    // the end, where the plot must put it.
    std::vector<std::string> expected = row.series;
    expected.push_back("average pl 0x00DD00");
    EXPECT_EQ(series_styles(json), expected);
    const auto ys = series_ys(json);
    ASSERT_FALSE(ys.empty());
    // The average line is the last series and its second point is the top. The stream prints six
    // significant digits, so 0.4910458717 comes back as 0.491046 and needs a tolerance.
    EXPECT_NEAR(ys.back().at(1), row.average_top, 1e-5);
    // The bound s + 1 leaves out the average line, which has two points however many buckets there
    // are.
    for (size_t s = 0; s + 1 < ys.size(); ++s) EXPECT_EQ(ys[s].size(), 3u) << "one point per bucket";
}

// The tops follow from the fullest bucket, 5 of 20 runs: count 5, probability 0.25, density 0.25 /
// 0.5 = 0.5. The interval kinds use its upper limit instead, divided by the width for the density.
// The number in b(0.500000) is the bucket width.
INSTANTIATE_TEST_SUITE_P(
    Kinds, PlotKinds,
    testing::Values(
        KindRow{"histogram", PlotKind::frequencyHistogram, "Frequency Histogram", "count",
                {"count b(0.500000) 0x0000FF"}, 5},
        KindRow{"cumulative", PlotKind::cumulativeDistribution, "Cumulative Probability Distribution", "probability",
                {"cumulative l 0x000000"}, 0.5},
        KindRow{"cumulative_intervals", PlotKind::cumulativeIntervals, "Cumulative Probability Confidence Intervals",
                "probability", {"upper limit k 0x0000DD", "lower limit k 0xDD0000", "cumulative l 0x000000"}, 0.5},
        KindRow{"probability", PlotKind::probabilityDistribution, "Probability Distribution", "probability",
                {"probability b(0.500000) 0x0000FF"}, 0.25},
        KindRow{"probability_intervals", PlotKind::probabilityIntervals, "Probability Confidence Intervals",
                "probability", {"upper limit b(0.500000) 0xA0A0FF", "lower limit b(0.500000) 0x0000FF"}, upper_5_of_20},
        KindRow{"density_intervals", PlotKind::densityIntervals, "Probability Density Confidence Intervals",
                "probability density", {"upper limit b(0.500000) 0xA0A0FF", "lower limit b(0.500000) 0x0000FF"},
                upper_5_of_20 / 0.5},
        KindRow{"density", PlotKind::densityDistribution, "Probability Density Distribution", "probability density",
                {"density b(0.500000) 0x0000FF"}, 0.5}),
    velmor::test::RowName{});

TEST(PlotJson, PointsOfTheBucketSeries)
{
    const FrequencyData data = two_three_five(20);
    // Exact comparison works here because these short decimals are printed in full and parse back
    // to the same doubles as the literals.
    EXPECT_EQ(series_ys(plot_json(PlotKind::frequencyHistogram, data))[0], (std::vector<double>{2, 3, 5}));
    EXPECT_EQ(series_ys(plot_json(PlotKind::probabilityDistribution, data))[0], (std::vector<double>{0.1, 0.15, 0.25}));
    // Density is probability divided by the bucket width: 0.1 / 0.5 = 0.2 for the first bucket.
    EXPECT_EQ(series_ys(plot_json(PlotKind::densityDistribution, data))[0], (std::vector<double>{0.2, 0.3, 0.5}));
    EXPECT_EQ(series_ys(plot_json(PlotKind::cumulativeDistribution, data))[0], (std::vector<double>{0, 0.1, 0.25}));
}

TEST(PlotJson, ConfidenceLimitsOfOneFullBucket)
{
    // Four equal step counts: one bucket of width 1 that holds every run.
    const FrequencyData data = distribution(false, {3, 3, 3, 3}, 4);
    // 0.025 is half of alpha 0.05, and the exponent is 1/n for n = 4. That gives about 0.602 as
    // the upper limit for no hits and 0.398 as the lower limit for all hits.
    const double none_upper = 1 - std::pow(0.025, 0.25);
    const double all_lower = std::pow(0.025, 0.25);

    auto probability = series_ys(plot_json(PlotKind::probabilityIntervals, data));
    // With k = n the upper limit is exactly 1, so no tolerance is given; only the lower limit
    // comes from the formula.
    EXPECT_EQ(probability[0], std::vector<double>{1});
    EXPECT_NEAR(probability[1].at(0), all_lower, 1e-6);
    auto density = series_ys(plot_json(PlotKind::densityIntervals, data));
    EXPECT_EQ(density[0], std::vector<double>{1});
    // Below the only bucket lies nothing yet.
    auto cumulative = series_ys(plot_json(PlotKind::cumulativeIntervals, data));
    // The series come as upper limit, lower limit, cumulative. At the start of the bucket 0 of 4
    // runs lie below, so the case k = 0 applies, although the bucket itself is full.
    EXPECT_NEAR(cumulative[0].at(0), none_upper, 1e-6);
    EXPECT_EQ(cumulative[1], std::vector<double>{0});
    EXPECT_EQ(cumulative[2], std::vector<double>{0});
}

TEST(PlotJson, ConfidenceLimitsOfAnEmptyBucket)
{
    // Step counts 0 and 2: buckets 0, 1, 2 with counts 1, 0, 1.
    const FrequencyData data = distribution(false, {0, 2}, 2);
    // The checks below pick the middle bucket by index, so the test stops here if the empty bucket
    // was dropped.
    ASSERT_EQ(data.counts, (std::vector<double>{1, 0, 1}));
    auto probability = series_ys(plot_json(PlotKind::probabilityIntervals, data));
    // For 0 of 2 runs the upper limit is 1 - sqrt(0.025), about 0.842: an empty bucket still has a
    // wide interval, while its lower limit is exactly 0.
    EXPECT_NEAR(probability[0].at(1), 1 - std::pow(0.025, 0.5), 1e-6);
    EXPECT_EQ(probability[1].at(1), 0);
    auto density = series_ys(plot_json(PlotKind::densityIntervals, data));
    EXPECT_EQ(density[1].at(1), 0);
}

TEST(PlotJson, EveryLevelOfTheOptionsIsWritten)
{
    // The alpha option ranges over [0, 1]; its ends must not lose a finished result.
    const FrequencyData data = two_three_five(20);
    for (double alpha : {0.0, 1.0}) {
        // The kinds are taken by number, so a kind numbered above 6 needs a new bound here.
        for (int kind = 0; kind <= 6; ++kind) {
            std::string json;
            // The assignment stands inside the macro so that a throw is reported with its alpha
            // and kind and the remaining combinations still run.
            EXPECT_NO_THROW(json = plot_json(static_cast<PlotKind>(kind), data, alpha)) << alpha << " " << kind;
            EXPECT_EQ(json.find("Mean estimate"), std::string::npos) << json;
        }
    }
}

TEST(PlotJson, NamedSeriesAndPoints)
{
    // The series take these vectors by address, so they must live until both are written.
    const std::vector<PlotPoint> points{{0, 1}, {2.5, INFINITY}};
    const std::vector<PlotPoint> none;
    std::ostringstream out;
    json_writer w(out);
    write_named_series(w, {"x", "pl", "red", &points});
    // write_named_series puts no separator between series; that is left to the caller.
    w.write_raw(",");
    write_named_series(w, {"y", "l", "0x00ff00", &none});
    w.send();
    EXPECT_EQ(out.str(), "{\"title\":\"x\",\"type\":\"pl\",\"color\":\"red\",\"points\":[{\"x\":0,\"y\":1},"
                         "{\"x\":2.5,\"y\":Infinity}]},"
                         "{\"title\":\"y\",\"type\":\"l\",\"color\":\"0x00ff00\",\"points\":[]}");
}

// The plot shares the job instead of copying it, so a test may change the job and call this again.
std::string simulation_json(const std::shared_ptr<SimulationJob>& data)
{
    std::ostringstream out;
    json_writer w(out);
    w.begin_object();
    write_plot(w, SimulationPlot{data, "time"});
    w.end_object();
    w.send();
    return out.str();
}

TEST(SimulationPlotJson, OneLinePerRunTitledOncePerSeries)
{
    auto data = std::make_shared<SimulationJob>();
    data->addSeries("k", nullptr, 0).runs = {{{0, 1}, {2, 3}}, {{0, 1}}};
    data->addSeries("x", nullptr, 1).runs = {{{0, 0}}, {{1, std::numeric_limits<double>::infinity()}}};
    // Each run becomes its own line. Only the first run of a series carries the title and the full
    // colour; the second has an empty title and a lighter shade, 0xff2d2d after 0xff0000.
    EXPECT_EQ(simulation_json(data),
              "{\"title\":\"Simulations (2)\",\"xlabel\":\"time\",\"ylabel\":\"value\",\"data\":["
              "{\"title\":\"k\",\"type\":\"l\",\"color\":\"0xff0000\",\"points\":[{\"x\":0,\"y\":1},{\"x\":2,\"y\":3}]},"
              "{\"title\":\"\",\"type\":\"l\",\"color\":\"0xff2d2d\",\"points\":[{\"x\":0,\"y\":1}]},"
              "{\"title\":\"x\",\"type\":\"l\",\"color\":\"0x00ffff\",\"points\":[{\"x\":0,\"y\":0}]},"
              "{\"title\":\"\",\"type\":\"l\",\"color\":\"0x2dffff\",\"points\":[{\"x\":1,\"y\":Infinity}]}"
              "],\"comments\":\"\"}");
}

TEST(SimulationPlotJson, WithoutRunsThePlotIsEmpty)
{
    auto data = std::make_shared<SimulationJob>();
    // The braces come from simulation_json itself; write_plot adds no field at all, not even a
    // title. A series that has no runs changes nothing.
    EXPECT_EQ(simulation_json(data), "{}");
    data->addSeries("k", nullptr, 0);
    EXPECT_EQ(simulation_json(data), "{}");
}

TEST(PlotJson, ComparisonPlotDrawsScaledDecisions)
{
    std::ostringstream out;
    json_writer w(out);
    w.begin_object();
    // Point i lies at x = 0 + i * 0.5 with y = 2.0 * value, so 1.0, 0.5, 0.0 are drawn at heights
    // 2, 1, 0. The comments still explain the unscaled values.
    write_plot(w, ComparisonPlot{"time", {1.0, 0.5, 0.0}, 0, 0.5, 2.0});
    w.end_object();
    w.send();
    EXPECT_EQ(out.str(), "{\"title\":\"Probability Comparison\",\"xlabel\":\"time\",\"ylabel\":\"comparison\","
                         "\"data\":[{\"title\":\"Probability comparison\",\"type\":\"b\",\"color\":\"0xA0A0A0\","
                         "\"points\":[{\"x\":0,\"y\":2},{\"x\":0.5,\"y\":1},{\"x\":1,\"y\":0}]}],"
                         "\"comments\":\"Value 0.0 means less-than is true.\\nValue 0.5 means probabilities are "
                         "indistinguishable.\\nValue 1.0 means greater-than is true.\\n\"}");
}

}  // namespace
