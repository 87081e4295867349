/*
 * Turns a frequency table into plot text. writeHistogramPlot picks a layout by plot kind, gets the
 * points of each data line from histogramSeries, then adds the average marker and the comment
 * lines. histogramBandSeries computes further bounds and is not part of that path. The
 * calculations divide by the total number of runs and by the bucket width, so both must be above
 * zero.
 */
#include "statistical/histogram_text.h"

#include "sampling/confidence_interval.h"
#include "sampling/sample_statistics.h"
#include "statistical/sample_distribution.h"
#include "statistical/statistics.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string_view>

namespace {

// An empty style stands for bars because their width is known only from the data, when the line is
// written.
struct DataLine {
    std::string_view name;
    std::string_view style;  ///< empty: bars of the bucket width, "b(w)"
    std::string_view colour;
    HistogramSeries series;
};

// Only the first lineCount entries of lines are filled; the rest are empty and must not be written
// out.
struct PlotLayout {
    std::string_view title;
    std::string_view ylabel;
    size_t lineCount;
    DataLine lines[3];
};

using S = HistogramSeries;

/// Indexed by HistogramPlot.
constexpr PlotLayout layouts[] = {
    {"Frequency FrequencyData", "count", 1, {{"count", "", "0x0000FF", S::count}}},
    {"Probability Distribution", "probability", 1, {{"probability", "", "0x0000FF", S::probability}}},
    {"Probability Density Distribution", "probability density", 1, {{"density", "", "0x0000FF", S::density}}},
    {"Cumulative Probability Distribution", "probability", 1, {{"cumulative", "l", "0x000000", S::cumulative}}},
    {"Probability Confidence Intervals",
     "probability",
     2,
     {{"upper limit", "", "0xA0A0FF", S::probabilityUpper}, {"lower limit", "", "0x0000FF", S::probabilityLower}}},
    {"Probability Density Confidence Intervals",
     "probability density",
     2,
     {{"upper limit", "", "0xA0A0FF", S::densityUpper}, {"lower limit", "", "0x0000FF", S::densityLower}}},
    {"Cumulative Probability Confidence Intervals",
     "probability",
     3,
     {{"upper limit", "k", "0x0000DD", S::cumulativeUpper},
      {"cumulative probability", "l", "0x000000", S::cumulative},
      {"lower limit", "k", "0xDD0000", S::cumulativeLower}}},
};

// Counts are kept as doubles. The cast drops any fraction, so callers should pass whole numbers.
ConfidenceInterval limits(const FrequencyData& data, double successes, double alpha)
{
    return ConfidenceInterval(data.totalRuns, static_cast<uint64_t>(successes), alpha);
}

/// The top of the average marker.
double averageHeight(HistogramPlot plot, const FrequencyData& data, double alpha)
{
    // The marker's height follows the scale of the plot. With 100 runs, a largest bucket of 20 and
    // width 0.5 it is 20 for frequency, 0.2 for probability and 0.4 for density; with 10 runs
    // remaining it is 0.9 for the cumulative plots.
    const auto n = static_cast<double>(data.totalRuns);
    const auto m = static_cast<double>(data.maxCount);
    const double displayed = 1 - static_cast<double>(data.remainingRuns) / n;
    switch (plot) {
    case HistogramPlot::frequency: return m;
    case HistogramPlot::probability: return m / n;
    case HistogramPlot::density: return m / n / data.bucketWidth;
    case HistogramPlot::cumulative:
    case HistogramPlot::cumulativeIntervals: return displayed;
    case HistogramPlot::probabilityIntervals: return limits(data, m, alpha).upper;
    case HistogramPlot::densityIntervals: return limits(data, m, alpha).upper / data.bucketWidth;
    }
    return 0;
}

void writeComments(std::ostream& out, const FrequencyData& data, double alpha, double epsilon)
{
    const auto total = static_cast<double>(data.totalRuns);
    const auto remaining = static_cast<double>(data.remainingRuns);
    // The precision set here and again below is left changed; writeHistogramPlot restores the
    // stream afterwards.
    out.precision(5);
    if (alpha > 0)
        out << "C Parameters: α=" << alpha << ", ε=" << epsilon << ", bucket width=" << data.bucketWidth
            << ", bucket count=" << data.bucketCount << " \\\n";
    // With 200 runs of which 50 remain, this reports 150 (75%) displayed and 50 (25%) remaining.
    out << "C Runs: " << data.totalRuns << " in total, " << data.totalRuns - data.remainingRuns << " ("
        << 100 - remaining / total * 100 << "%) displayed, " << data.remainingRuns << " ("
        << remaining / total * 100 << "%) remaining \\\n";
    const ConfidenceInterval interval = studentTInterval(data.samples, alpha);
    out.precision(describedPrecision(data.mean, interval));
    // Up to five values are listed one by one; from six on only their range is given.
    if (data.samples.size() > 5) {
        out << "C Span of displayed sample: [" << data.minimum << ", " << data.maximum << "] \\\n";
    } else {
        out << "C Displayed sample set: { ";
        for (size_t i = 0; i < data.samples.size(); ++i) out << (i > 0 ? "," : "") << data.samples[i];
        out << " } \\\n";
    }
    // A single value has no spread to estimate an interval from, so at least two displayed runs
    // are required.
    if (data.totalRuns - data.remainingRuns >= 2 && alpha > 0) {
        out << "C Mean from displayed sample: ";
        printEstimate(out, interval);
        out << " \\\n";
    }
}

}  // namespace

std::vector<PlotPoint> histogramSeries(HistogramSeries series, const FrequencyData& data, double alpha)
{
    const auto n = static_cast<double>(data.totalRuns);
    const double w = data.bucketWidth;
    const size_t k = data.counts.size();
    const bool cumulative = series == S::cumulative || series == S::cumulativeLower || series == S::cumulativeUpper;
    std::vector<PlotPoint> points;
    points.reserve(k + 1);
    double below = 0;  // K_i
    // Cumulative series have a point on every bucket edge, one more than there are buckets; the
    // others have one per bucket, at its left edge. Counts 2, 3, 5 of 10 runs give probabilities
    // 0.2, 0.3, 0.5 but cumulative values 0, 0.2, 0.5, 1.
    for (size_t i = 0; i < k + (cumulative ? 1 : 0); ++i) {
        // Computing x from the index keeps rounding errors from adding up across buckets.
        const double x = data.minimum + static_cast<double>(i) * w;
        const double c = i < k ? data.counts[i] : 0;
        double y = 0;
        switch (series) {
        case S::count: y = c; break;
        case S::probability: y = std::clamp(c / n, 0.0, 1.0); break;
        // A density may exceed 1, so it has no upper clamp: half the runs in a bucket of width 0.1
        // give 5.
        case S::density: y = std::max(c / (n * w), 0.0); break;
        case S::cumulative: y = below / n; break;
        case S::probabilityLower: y = std::clamp(limits(data, c, alpha).lower, 0.0, 1.0); break;
        case S::probabilityUpper: y = std::clamp(limits(data, c, alpha).upper, 0.0, 1.0); break;
        case S::densityLower: y = limits(data, c, alpha).lower / w; break;
        case S::densityUpper: y = limits(data, c, alpha).upper / w; break;
        case S::cumulativeLower: y = limits(data, below, alpha).lower; break;
        case S::cumulativeUpper: y = limits(data, below, alpha).upper; break;
        }
        points.push_back({x, y});
        // Added only after the point is stored, so that a cumulative value covers just the buckets
        // left of its edge.
        below += c;
    }
    return points;
}

std::vector<PlotPoint> histogramBandSeries(HistogramBandSeries series, const FrequencyData& data, double z)
{
    using B = HistogramBandSeries;
    const auto n = static_cast<double>(data.totalRuns);
    const double w = data.bucketWidth;
    const size_t k = data.counts.size();
    std::vector<PlotPoint> points;
    // Enough for both shapes: the band has two points per bucket, the curves one per edge.
    points.reserve(2 * k + 1);
    if (series == B::band) {
        // Each bucket gives its lower left and upper right corner. Here z is itself the
        // half-width, while the curves below multiply it by a standard error: p = 0.3 and z = 0.05
        // give 0.25 and 0.35.
        for (size_t i = 0; i < k; ++i) {
            const double x = data.minimum + static_cast<double>(i) * w;
            const double p = data.counts[i] / n;
            points.push_back({x, std::max(0.0, p - z)});
            points.push_back({x + w, std::min(1.0, p + z)});
        }
        return points;
    }
    const double z2 = z * z;
    double K = 0;  // runs below the edge
    for (size_t i = 0; i <= k; ++i) {
        const double x = data.minimum + static_cast<double>(i) * w;
        const double p = K / n;
        // This half-width is 0 at p = 0 and p = 1, so both Wald bounds meet the curve there. With
        // n = 100, p = 0.5 and z = 1.96 it is 0.098.
        const double wald = z * std::sqrt(p * (1 - p) / n);
        double y = 0;
        switch (series) {
        // The band has already returned above, so this case is not reached.
        case B::band: break;
        case B::waldUpper: y = std::min(1.0, p + wald); break;
        case B::waldLower: y = std::max(0.0, p - wald); break;
        // The corrected score bounds are exact at the ends; there the root's
        // argument can turn negative (lower at K = 0) and give a wrong bound.
        case B::wilsonUpper:
            // With n = 10, K = 0 and z = 2 this is (5 + 2 * sqrt(5.9)) / 28, about 0.352.
            y = K >= n ? 1.0
                       : std::min(1.0, (2 * K + z2 + 1 + z * std::sqrt(z2 + 2 - 1 / n + 4 * K * (1 - (K + 1) / n))) /
                                           (2 * (n + z2)));
            break;
        case B::wilsonLower:
            // The mirror image of the upper bound: n = 10, K = 10 and z = 2 give about 0.648,
            // which is 1 - 0.352.
            y = K <= 0 ? 0.0
                       : std::max(0.0, (2 * K + z2 - 1 - z * std::sqrt(z2 - 2 - 1 / n + 4 * K * (1 - (K - 1) / n))) /
                                           (2 * (n + z2)));
            break;
        }
        points.push_back({x, y});
        // The last edge has no bucket to its right, so nothing is added there.
        if (i < k) K += data.counts[i];
    }
    return points;
}

void writeSeriesText(std::ostream& out, const std::vector<PlotPoint>& points)
{
    // The count comes first, then the pairs: points (0, 0.2) and (1, 0.3) give "2 0 0.2 1 0.3",
    // and no points give "0".
    out << points.size();
    for (const PlotPoint& p : points) out << ' ' << p.x << ' ' << p.y;
}

std::ostream& writeHistogramPlot(std::ostream& out, HistogramPlot plot, const FrequencyData& data, double alpha,
                                 double epsilon)
{
    const std::streamsize precision = out.precision();
    const std::ios_base::fmtflags flags = out.flags();
    out.precision(15);
    // With fixed or scientific notation cleared, the precision means significant digits rather
    // than decimals.
    out.unsetf(std::ios_base::floatfield);
    // The cast relies on the rows of layouts standing in the order of the enumerators, so a new
    // plot kind needs its row at the same position.
    const PlotLayout& layout = layouts[static_cast<size_t>(plot)];
    out << "P '" << layout.title << "' '" << data.title << "' '" << layout.ylabel << "'\\\n";
    for (size_t l = 0; l < layout.lineCount; ++l) {
        const DataLine& line = layout.lines[l];
        out << "D '" << line.name << "' ";
        if (line.style.empty()) out << "b(" << data.bucketWidth << ")";
        else out << line.style;
        out << ' ' << line.colour << ' ';
        writeSeriesText(out, histogramSeries(line.series, data, alpha));
        out << " \\\n";
    }
    out << "D 'average' pl 0x00DD00 ";
    // Two points with the same x make a vertical line at the mean, from 0 up to the height for
    // this plot.
    writeSeriesText(out, {{data.mean, 0}, {data.mean, averageHeight(plot, data, alpha)}});
    out << " \\\n";
    writeComments(out, data, alpha, epsilon);
    out.precision(precision);
    out.flags(flags);
    return out;
}

std::ostream& writeHistogramRange(const FrequencyData& data, std::ostream& out)
{
    return out << "[" << data.minimum << "," << data.maximum << "] in steps of " << data.bucketWidth;
}

std::ostream& writeHistogramSummary(const FrequencyData& data, std::ostream& out)
{
    // Without buckets nothing is written, not even the line end.
    if (data.bucketCount == 0) return out;
    // The mean is computed afresh from the samples rather than taken from data.mean, so at least
    // one sample is needed here.
    out << "Values in [" << data.minimum << "," << data.maximum
        << "] mean=" << compensatedSum(data.samples) / static_cast<double>(data.samples.size())
        << " steps=" << data.bucketWidth << ":";
    for (double c : data.counts) out << ' ' << c;
    return out << '\n';
}
