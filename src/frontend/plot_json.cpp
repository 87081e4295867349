/*
 * Turns the plots of a result into JSON: title, axis labels, an array of point series and a
 * comment text. write_plot selects the writer by the type held in the variant. For a distribution,
 * the plot kind decides which series are drawn and how high the average line goes, and each series
 * then computes one y per bucket from its count and the running count below it. Simulation plots
 * point at the stored runs instead of copying them, and comparison plots derive x from start and
 * step. The plot writers emit members only, so the caller must open and close the object.
 */
#include "frontend/plot_json.h"

#include "driver/jobs/verification_job.h"
#include "statistical/plot_colours.h"
#include "statistical/sample_distribution.h"

#include <boost/math/distributions/binomial.hpp>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <initializer_list>
#include <string>
#include <type_traits>

namespace {

struct PlotText {
    std::string_view title;
    std::string_view ylabel;
};

// One entry per line of the definition list, in the order of that list. The number is dropped
// here, yet text_of uses the enum value as index, so the order of the lines must agree with the
// values of PlotKind.
constexpr PlotText plot_texts[] = {
#define VELMOR_PLOT_KIND(name, number, title, ylabel) {title, ylabel},
#include "sampling/plot_kinds.def"
#undef VELMOR_PLOT_KIND
};

const PlotText& text_of(PlotKind kind) { return plot_texts[static_cast<size_t>(kind)]; }

/// The series a distribution plot is drawn with; one point per bucket each.
enum class BucketSeries {
    density_bars,
    density_upper_limit,
    density_lower_limit,
    probability_bars,
    probability_upper_limit,
    probability_lower_limit,
    cumulative_curve,
    cumulative_upper_limit,
    cumulative_lower_limit,
    count_bars,
};

struct SeriesStyle {
    std::string_view title;
    std::string_view type;  ///< empty: the bar kind of the bucket width
    std::string_view color;
};

// Upper and lower limits differ from the main series in title and colour; an empty type leaves the
// choice to write_bucket_series, which alone knows the bucket width.
SeriesStyle style_of(BucketSeries series)
{
    switch (series) {
    case BucketSeries::density_bars: return {"density", "", plot_blue};
    case BucketSeries::density_upper_limit: return {"upper limit", "", plot_light_blue};
    case BucketSeries::density_lower_limit: return {"lower limit", "", plot_blue};
    case BucketSeries::probability_bars: return {"probability", "", plot_blue};
    case BucketSeries::probability_upper_limit: return {"upper limit", "", plot_light_blue};
    case BucketSeries::probability_lower_limit: return {"lower limit", "", plot_blue};
    case BucketSeries::cumulative_curve: return {"cumulative", "l", plot_black};
    case BucketSeries::cumulative_upper_limit: return {"upper limit", "k", plot_dark_blue};
    case BucketSeries::cumulative_lower_limit: return {"lower limit", "k", plot_dark_red};
    case BucketSeries::count_bars: return {"count", "", plot_blue};
    }
    // Reached only for a value outside the enumeration; a new enumerator needs its own case, or
    // its series would have no title or colour.
    return {};
}

using binomial = boost::math::binomial_distribution<double>;

/// The Clopper-Pearson ends for k successes in n trials, each at alpha / 2.
double upper_limit(double n, double k, double alpha) { return binomial::find_upper_bound_on_p(n, k, alpha / 2); }
// With alpha 0.05 each end gets 0.025. For k = 0 of n = 10 the upper end is 1 - 0.025^(1/10),
// about 0.31, and the lower end is 0.
double lower_limit(double n, double k, double alpha) { return binomial::find_lower_bound_on_p(n, k, alpha / 2); }

double clamped(double p) { return std::clamp(p, 0.0, 1.0); }

/// The y of a bucket with count b and running count c below it.
double bucket_y(BucketSeries series, const DistributionPlot& plot, double b, double c)
{
    const auto n = static_cast<double>(plot.data->totalRuns);
    const double width = plot.data->bucketWidth;
    switch (series) {
    case BucketSeries::density_bars: {
        // Dividing by the width makes the area of a bar, not its height, the share of runs: 5 of
        // 100 runs in a bucket 0.5 wide give 5 / 50 = 0.1, and 0.1 * 0.5 is the share 0.05.
        const double density = b / (n * width);
        // No runs and an empty bucket give 0 / 0; the comparison is false for NaN, so 0 is
        // returned.
        return density >= 0 ? density : 0;  // also a NaN
    }
    // The limit is a probability, so it is divided by the width to be on the same scale as the
    // density.
    case BucketSeries::density_upper_limit: return upper_limit(n, b, plot.alpha) / width;
    case BucketSeries::density_lower_limit: return lower_limit(n, b, plot.alpha) / width;
    case BucketSeries::probability_bars: return clamped(b / n);
    case BucketSeries::probability_upper_limit: return clamped(upper_limit(n, b, plot.alpha));
    case BucketSeries::probability_lower_limit: return clamped(lower_limit(n, b, plot.alpha));
    // Uses the runs below the bucket, not its own count: counts 2, 3, 5 of 10 runs give 0, 0.2 and
    // 0.5.
    case BucketSeries::cumulative_curve: return c / n;
    case BucketSeries::cumulative_upper_limit: return clamped(upper_limit(n, c, plot.alpha));
    case BucketSeries::cumulative_lower_limit: return clamped(lower_limit(n, c, plot.alpha));
    case BucketSeries::count_bars: return b;
    }
    return 0;
}

void write_bucket_series(message_writer& w, BucketSeries series, const DistributionPlot& plot)
{
    const FrequencyData& data = *plot.data;
    const SeriesStyle style = style_of(series);
    w.begin_object();
    w.write_string_field("title", style.title);
    // The bar kind carries the width of the bars, so it has to be built from the data of this
    // plot.
    if (style.type.empty()) w.write_string_field("type", json_writer::bar_kind_text(data.bucketWidth));
    else w.write_string_field("type", style.type);
    w.write_string_field("color", style.color);
    w.write_separator();
    w.write_key("points");
    w.write_raw("[");
    double below = 0;
    for (size_t i = 0; i < data.counts.size(); ++i) {
        if (i > 0) w.write_raw(",");
        const double count = data.counts[i];
        // x is the lower edge of the bucket: with minimum 2 and width 0.5, bucket 3 is at 3.5.
        // This matches the cumulative y, which counts the runs below that edge.
        write_point(w, {static_cast<double>(i) * data.bucketWidth + data.minimum, bucket_y(series, plot, count, below)});
        // Added after the point is written; adding it earlier would shift the cumulative series by
        // one bucket.
        below += count;
    }
    w.write_raw("]");
    w.end_object();
}

/// The vertical segment at the mean, from 0 up to `top`.
void write_average_line(message_writer& w, double mean, double top)
{
    w.begin_object();
    w.write_string_field("title", "average");
    w.write_string_field("type", "pl");
    w.write_string_field("color", plot_green);
    w.write_separator();
    w.write_key("points");
    w.write_raw("[");
    // Both points have the same x, which makes the line vertical.
    write_point(w, {mean, 0});
    w.write_raw(",");
    write_point(w, {mean, top});
    w.write_raw("]");
    w.end_object();
}

/// The series of each distribution plot and the top of its average line.
void write_distribution_data(message_writer& w, const DistributionPlot& plot)
{
    using S = BucketSeries;
    const FrequencyData& data = *plot.data;
    const auto n = static_cast<double>(data.totalRuns);
    const auto most = static_cast<double>(data.maxCount);
    // Share of the runs not counted as remaining, the height of the average line in cumulative
    // plots: 20 remaining of 200 give 0.9.
    const double displayed = 1 - static_cast<double>(data.remainingRuns) / n;
    auto draw = [&](std::initializer_list<BucketSeries> series, double top) {
        for (BucketSeries s : series) {
            write_bucket_series(w, s, plot);
            // The comma can follow each series unconditionally because the average line always
            // comes last in the array.
            w.write_raw(",");
        }
        write_average_line(w, data.mean, top);
    };
    switch (plot.kind) {
    case PlotKind::frequencyHistogram: draw({S::count_bars}, most); break;
    case PlotKind::cumulativeDistribution: draw({S::cumulative_curve}, displayed); break;
    case PlotKind::cumulativeIntervals:
        draw({S::cumulative_upper_limit, S::cumulative_lower_limit, S::cumulative_curve}, displayed);
        break;
    case PlotKind::probabilityDistribution: draw({S::probability_bars}, most / n); break;
    case PlotKind::probabilityIntervals:
        // The same limit that bucket_y computes for a bucket holding maxCount runs, so the average
        // line is scaled like the series beside it.
        draw({S::probability_upper_limit, S::probability_lower_limit}, upper_limit(n, most, plot.alpha));
        break;
    case PlotKind::densityIntervals:
        draw({S::density_upper_limit, S::density_lower_limit}, upper_limit(n, most, plot.alpha) / data.bucketWidth);
        break;
    // Follows the density formula of bucket_y: 40 of 200 runs at width 0.5 give a top of 0.4.
    case PlotKind::densityDistribution: draw({S::density_bars}, most / n / data.bucketWidth); break;
    case PlotKind::simulations:
    // These kinds have plot types and writers of their own. With assertions disabled, such a kind
    // writes nothing and the data array stays empty.
    case PlotKind::probabilityComparison: assert(!"not a distribution plot"); break;
    }
}

void write_distribution_plot(message_writer& w, const DistributionPlot& plot)
{
    const PlotText& text = text_of(plot.kind);
    w.write_string_field("title", text.title);
    // The x label belongs to the measured data, while title and y label depend on the plot kind
    // alone.
    w.write_string_field("xlabel", plot.data->title);
    w.write_string_field("ylabel", text.ylabel);
    w.write_separator();
    w.write_key("data");
    w.write_raw("[");
    write_distribution_data(w, plot);
    w.write_raw("]");
    w.write_string_field("comments", describeHistogram(*plot.data, plot.alpha, plot.epsilon));
}

void write_simulation_plot(message_writer& w, const SimulationPlot& plot)
{
    const SimulationJob& data = *plot.data;
    // Without a run, no member is written and the caller's object stays empty. The test also
    // guards the front() calls here and in the title, which need at least one series.
    if (data.series.empty() || data.series.front().runs.empty()) return;
    // The number is the run count of the first series, not the total over all of them.
    w.write_string_field("title", "Simulations (" + std::to_string(data.series.front().runs.size()) + ")");
    w.write_string_field("xlabel", plot.xlabel);
    w.write_string_field("ylabel", text_of(PlotKind::simulations).ylabel);
    w.write_separator();
    w.write_key("data");
    w.write_raw("[");
    // One flag across both loops, since the runs of all series end up in a single flat array.
    bool comma = false;
    for (size_t i = 0; i < data.series.size(); ++i) {
        for (size_t j = 0; j < data.series[i].runs.size(); ++j) {
            if (comma) w.write_raw(",");
            comma = true;
            write_named_series(w, simulation_run_series(data, i, j));
        }
    }
    w.write_raw("]");
    w.write_string_field("comments", "");
}

void write_comparison_plot(message_writer& w, const ComparisonPlot& plot)
{
    const PlotText& text = text_of(PlotKind::probabilityComparison);
    w.write_string_field("title", text.title);
    w.write_string_field("xlabel", plot.label);
    w.write_string_field("ylabel", text.ylabel);
    w.write_separator();
    w.write_key("data");
    w.write_raw("[");
    w.begin_object();
    w.write_string_field("title", "Probability comparison");
    w.write_string_field("type", "b");
    w.write_string_field("color", plot_grey);
    w.write_separator();
    w.write_key("points");
    w.write_raw("[");
    for (size_t i = 0; i < plot.values.size(); ++i) {
        if (i > 0) w.write_raw(",");
        // x is computed from the index instead of summed up, so rounding errors don't accumulate:
        // start 1 and step 0.5 put value 2 at x = 2.
        write_point(w, {static_cast<double>(i) * plot.step + plot.start, plot.scale * plot.values[i]});
    }
    w.write_raw("]");
    w.end_object();
    w.write_raw("]");
    w.write_string_field("comments",
                         "Value 0.0 means less-than is true.\nValue 0.5 means probabilities are indistinguishable.\n"
                         "Value 1.0 means greater-than is true.\n");
}

// These overloads map each plot type to its writer; a new alternative in PlotItem won't compile in
// write_plot until it has one here.
void write_one_plot(message_writer& w, const DistributionPlot& plot) { write_distribution_plot(w, plot); }
void write_one_plot(message_writer& w, const ComparisonPlot& plot) { write_comparison_plot(w, plot); }
void write_one_plot(message_writer& w, const SimulationPlot& plot) { write_simulation_plot(w, plot); }

}  // namespace

NamedSeries simulation_run_series(const SimulationJob& data, size_t set, size_t run)
{
    const SimulationSeries& series = data.series[set];
    // The colour depends on the position of the run and of its set as well as on both totals, so
    // adding runs or sets may change the colours of existing ones.
    const uint32_t colour = seriesColour(series.runs.size(), data.series.size(), run, set);
    // Only the first run of a set carries the name; the others have an empty title, so the name
    // appears once per set. The points are borrowed: data must outlive the returned series, and
    // its runs must not be reallocated meanwhile.
    return NamedSeries{run == 0 ? series.name : std::string(), "l", "0x" + colourToHex(colour), &series.runs[run]};
}

void write_point(message_writer& w, const PlotPoint& point)
{
    // Written as raw text, which leaves the writer's separator flag untouched; the comma between
    // points is the caller's task.
    w.write_raw("{\"x\":");
    w.write_double(point.x);
    w.write_raw(",\"y\":");
    w.write_double(point.y);
    w.write_raw("}");
}

void write_named_series(message_writer& w, const NamedSeries& series)
{
    w.begin_object();
    w.write_string_field("title", series.title);
    w.write_string_field("type", series.type);
    w.write_string_field("color", series.color);
    w.write_separator();
    w.write_key("points");
    w.write_raw("[");
    bool comma = false;
    // The pointer is followed without a check, so the series must have points assigned; an empty
    // list gives [].
    for (const PlotPoint& point : *series.points) {
        if (comma) w.write_raw(",");
        comma = true;
        write_point(w, point);
    }
    w.write_raw("]");
    w.end_object();
}

void write_plot(message_writer& w, const PlotItem& plot)
{
    std::visit([&](const auto& item) { write_one_plot(w, item); }, plot);
}
