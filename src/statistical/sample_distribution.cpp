/*
 * Turns a sample of run results into histogram data and a text summary. Bucket width and count are
 * chosen by separate rules for real and whole-number data: a given width wins over a given count,
 * and with neither the count is the rounded-up square root of the sample size. The count is
 * checked before anything is stored, then each value is added to its bucket. describeHistogram
 * reads the stored data, so that has to be filled first.
 */
#include "statistical/sample_distribution.h"

#include "driver/options/option_parsing.h"
#include "statistical/statistics.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <sstream>

namespace {

// Serves both as the relative step in widened and as a non-zero width when all samples are equal,
// so that bucketIndex never divides 0 by 0 there.
constexpr double tinyWidth = 0x1p-52;

/// Bucket width and count; the count stays a double until it is checked.
struct Buckets {
    double width;
    double count;
};

/// Magnitudes of 2^52 and above have no fraction and count as whole.
bool isWhole(double x) { return std::floor(x) == x; }

/// One step wider, so that the maximum falls inside the last bucket.
double widened(double width) { return width + width * tinyWidth; }

/// Real values under the width option: the count from the span, the width
/// derived again from the count.
Buckets realBucketsOfWidth(double span, double maximum, double widthOption)
{
    // For samples from 0 to 10 and an option of 3, the count is 3 and the width 10/3; the whole
    // maximum 10 then gets a fourth bucket.
    const double count = std::floor(span / widthOption);
    if (count == 0) return {widthOption, 1};
    const double width = span / count;
    if (isWhole(maximum)) return {width, count + 1};
    return {widened(width), count};
}

Buckets realBuckets(double span, double maximum, uint64_t countOption, double widthOption, size_t n)
{
    if (widthOption > 0) return realBucketsOfWidth(span, maximum, widthOption);
    if (countOption == 0) {
        // 50 samples give a square root of about 7.07 and so 8 buckets.
        const double count = std::ceil(std::sqrt(static_cast<double>(n)));
        const double width = span / count;
        if (width == 0) return {tinyWidth, 1};
        if (isWhole(maximum)) return {width, count + 1};
        return {widened(width), count};
    }
    const auto count = static_cast<double>(countOption);
    // A whole maximum starts a bucket of its own at the right end.
    const bool whole = isWhole(maximum);
    // Five buckets for samples from 0 to 8 get the width 8 / 4 = 2 and start at 0, 2, 4, 6 and 8,
    // the last holding the maximum.
    const double width = span / (whole ? count - 1 : count);
    if (width == 0) return {tinyWidth, 1};
    return {whole ? width : widened(width), count};
}

/// Whole-number data: the width `ratio` rounded to a whole number of at least 1.
Buckets wholeBucketsOfRatio(double span, double ratio)
{
    // A span of 10 with ratio 2.5 rounds to width 3 and floor(10 / 3 + 1) = 4 buckets. The added 1
    // makes room for the maximum, since both ends of the span are values.
    const double width = std::round(ratio);
    // A ratio below 0.5 would round to width 0; each whole number gets its own bucket instead.
    if (width < 1) return {1, std::floor(span + 1)};
    return {width, std::floor(span / width + 1)};
}

Buckets wholeBuckets(double span, uint64_t countOption, double widthOption, size_t n)
{
    if (widthOption > 0) {
        const double count = std::floor(span / widthOption);
        if (count == 0) return {1, 1};
        return wholeBucketsOfRatio(span, span / count);
    }
    const double count =
        countOption > 0 ? static_cast<double>(countOption) : std::ceil(std::sqrt(static_cast<double>(n)));
    const double ratio = span / count;
    if (ratio == 0) return {1, 1};
    return wholeBucketsOfRatio(span, ratio);
}

/// The count as a whole number. A count that is no number (a NaN sample
/// spreads into the span) leaves one bucket.
uint64_t checkedBucketCount(double count, uint64_t countOption, double widthOption)
{
    if (!(count >= 1)) return 1;
    // Compared while still a double, because converting a value too large for the integer type is
    // undefined.
    if (count <= static_cast<double>(maxBucketCount)) return static_cast<uint64_t>(count);
    std::ostringstream text;
    text << "Invalid value ";
    if (widthOption > 0) text << widthOption << " used for histogram-bar-width";
    else text << countOption << " used for histogram-bar-count";
    text << ": the histogram would need more than " << maxBucketCount << " buckets";
    throw OptionsException(text.str());
}

/// The index of the bucket of `value`; out of range or undefined goes last.
size_t bucketIndex(double value, double minimum, double width, size_t count)
{
    const double index = std::floor((value - minimum) / width);
    // A NaN index fails both comparisons and so reaches the last bucket; the conversion happens
    // only for an index in range.
    if (index >= 0 && index < static_cast<double>(count)) return static_cast<size_t>(index);
    return count - 1;
}

}  // namespace

// Picks enough significant digits to show the mean a little beyond the size of the interval's half
// width. A mean of 123.4 with half width 0.5 gives round(2.09 + 0.30) + 3 = 5 digits.
std::streamsize describedPrecision(double mean, const ConfidenceInterval& interval)
{
    const double half = (interval.upper - interval.lower) * 0.5;
    const double magnitude = std::fabs(mean);
    // Written as a negation so that a NaN half width is caught along with zero.
    if (!(half > 0)) return 15;
    const double digits = magnitude > 0 ? std::round(std::log10(magnitude) - std::log10(half)) + 3
                                        : std::round(-std::log10(half)) + 3;
    if (!std::isfinite(digits)) return 15;
    return static_cast<std::streamsize>(std::clamp(digits, -1000.0, 1000.0));
}


void computeFrequencyData(FrequencyData& data, bool continuous, uint64_t bucketCountOption,
                          const std::vector<double>& sample, uint64_t totalRuns, const std::string& title,
                          double bucketWidthOption)
{
    if (sample.empty()) return;
    assert(totalRuns >= sample.size());
    const double minimum = sampleMin(sample);
    const double maximum = sampleMax(sample);
    const double span = maximum - minimum;
    const Buckets buckets = continuous
                                ? realBuckets(span, maximum, bucketCountOption, bucketWidthOption, sample.size())
                                : wholeBuckets(span, bucketCountOption, bucketWidthOption, sample.size());
    // May throw, and therefore runs before the first write to `data`, which then keeps its old
    // contents.
    const uint64_t count = checkedBucketCount(buckets.count, bucketCountOption, bucketWidthOption);

    // The caller may pass data.samples itself to form new buckets from the stored sample; no copy
    // is needed then.
    if (&sample != &data.samples) data.samples = sample;
    data.totalRuns = totalRuns;
    data.remainingRuns = totalRuns - sample.size();
    data.continuous = continuous;
    data.title = title;
    data.minimum = minimum;
    data.maximum = maximum;
    data.mean = compensatedSum(data.samples) / static_cast<double>(data.samples.size());
    data.bucketWidth = buckets.width;
    data.bucketCount = count;
    data.counts.assign(count, 0.0);
    for (double value : data.samples) data.counts[bucketIndex(value, minimum, buckets.width, count)] += 1;
    data.maxCount = 0;
    for (double c : data.counts)
        if (c > static_cast<double>(data.maxCount)) data.maxCount = static_cast<uint64_t>(c);
}

std::string describeHistogram(const FrequencyData& data, double alpha, double epsilon)
{
    std::ostringstream out;
    const std::streamsize defaultPrecision = out.precision();
    out.precision(5);
    if (alpha > 0)
        out << "Parameters: α=" << alpha << ", ε=" << epsilon << ", bucket width=" << data.bucketWidth
            << ", bucket count=" << data.bucketCount << '\n';
    const auto total = static_cast<double>(data.totalRuns);
    const auto remaining = static_cast<double>(data.remainingRuns);
    out << "Runs: " << data.totalRuns << " in total, " << data.totalRuns - data.remainingRuns << " ("
        << 100 - remaining / total * 100 << "%) displayed, " << data.remainingRuns << " ("
        << remaining / total * 100 << "%) remaining\n";
    out.precision(defaultPrecision);

    const ConfidenceInterval interval = studentTInterval(data.samples, alpha);
    const double mean = compensatedSum(data.samples) / static_cast<double>(data.samples.size());
    out.precision(describedPrecision(mean, interval));
    // Up to five values are listed in full; a larger sample shows only its ends.
    if (data.samples.size() > 5) {
        out << "Span of displayed sample: [" << data.minimum << ", " << data.maximum << "]\n";
    } else {
        out << "Displayed sample set: { ";
        for (size_t i = 0; i < data.samples.size(); ++i) out << (i > 0 ? "," : "") << data.samples[i];
        out << " }\n";
    }
    // Outside (0, 1) alpha gives no confidence to report.
    if (data.totalRuns - data.remainingRuns >= 2 && alpha > 0 && alpha < 1) {
        // A single value has no spread to estimate an interval from, hence the minimum of two
        // displayed runs.
        out << "Mean estimate of displayed sample: ";
        printEstimate(out, interval);
    }
    return out.str();
}
