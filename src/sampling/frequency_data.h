#pragma once
// The sample distribution of a statistical query: the values its runs
// produced, their extremes and mean, and a histogram of them. Statistical
// checking fills it when its runs are done; the job keeps it, and a result
// hands a shared copy to the plot writers.

#include <cstdint>
#include <string>
#include <vector>

/// The most buckets a histogram may have; the histogram options are refused
/// when they call for more.
inline constexpr uint64_t maxBucketCount = 1000000;

/// Bucket i counts the values x with minimum + i * bucketWidth <= x <
/// minimum + (i + 1) * bucketWidth; the last bucket also takes every value
/// past its right edge. Once filled: counts add up to samples.size() and
/// bucketCount == counts.size() >= 1.
struct FrequencyData {
    std::vector<double> samples;  ///< one value per run that produced one
    std::string title = "values";  ///< the sampled quantity, the plots' x label
    bool continuous = false;  ///< real values rather than whole step counts
    std::vector<double> counts;
    uint64_t totalRuns = 0;
    uint64_t remainingRuns = 0;  ///< runs without a value: totalRuns - samples.size()
    uint64_t maxCount = 0;
    double minimum = 0;
    double maximum = 0;
    double mean = 0;
    double bucketWidth = 0;
    uint64_t bucketCount = 0;

    /// Worth plotting: a histogram of at least one bucket with a width above 0.
    bool hasHistogram() const { return bucketCount > 0 && bucketWidth > 0; }
};
