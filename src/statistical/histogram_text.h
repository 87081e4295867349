#pragma once
// The seven plots of a sample distribution in a line-oriented text form:
// a plot line "P 'title' 'record title' 'y label'\", one data line
// "D 'name' style colour series \" per series, the average marker, and
// comment lines "C ... \" describing the sample. A series is written as its
// number of points followed by " x y" for every point. Offered beside the
// JSON plots of the front end, which draw the same series.
//
// Failures: the Clopper-Pearson limits raise their domain errors for a count
// above the runs; the comment lines fail as describeHistogram does for a
// record without values.

#include "sampling/frequency_data.h"
#include "sampling/plot_data.h"

#include <iosfwd>
#include <vector>

/// The seven plots, in the order the plot titles are listed.
enum class HistogramPlot {
    frequency,
    probability,
    density,
    cumulative,
    probabilityIntervals,
    densityIntervals,
    cumulativeIntervals,
};

/// The series the plots draw. Points sit at minimum + i * bucketWidth: one
/// per bucket, one more (the right edge) for the cumulative ones.
enum class HistogramSeries {
    count,
    probability,
    density,
    cumulative,
    probabilityLower,
    probabilityUpper,
    densityLower,
    densityUpper,
    cumulativeLower,
    cumulativeUpper,
};

/// The points of one series of `data`; `alpha` sets the confidence limits.
std::vector<PlotPoint> histogramSeries(HistogramSeries series, const FrequencyData& data, double alpha);

/// Series offered beside the plots, each with one parameter z (a normal
/// quantile, or for the band a margin in probability): the band spans
/// [p - z, p + z] around each bucket's probability p, cut to [0, 1], with two
/// points per bucket (its left edge low, its right edge high); the others
/// bound the cumulative probability at the k + 1 edges, by Wald's interval
/// (cut to [0, 1]) and by Wilson's score interval with continuity
/// correction, which is 0 below no value and 1 below all of them.
enum class HistogramBandSeries {
    band,
    waldUpper,
    waldLower,
    wilsonUpper,
    wilsonLower,
};

/// The points of one offered series of `data`. Needs totalRuns > 0.
std::vector<PlotPoint> histogramBandSeries(HistogramBandSeries series, const FrequencyData& data, double z);

/// Writes `points` as their count and " x y" per point.
void writeSeriesText(std::ostream& out, const std::vector<PlotPoint>& points);

/// Writes one plot, its data lines, the average marker and the comment
/// lines, at precision 15 in general notation; the stream's precision and
/// format are restored afterwards.
std::ostream& writeHistogramPlot(std::ostream& out, HistogramPlot plot, const FrequencyData& data, double alpha,
                                 double epsilon);

/// "[minimum,maximum] in steps of width".
std::ostream& writeHistogramRange(const FrequencyData& data, std::ostream& out);
/// Nothing without buckets; else "Values in [minimum,maximum] mean=m steps=w:"
/// and " count" per bucket, then a line feed.
std::ostream& writeHistogramSummary(const FrequencyData& data, std::ostream& out);
