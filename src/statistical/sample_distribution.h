#pragma once
// From the values the runs of a query produced to a sample distribution: its
// histogram buckets and the description text the plots show beside it.

#include "sampling/confidence_interval.h"
#include "sampling/frequency_data.h"

#include <cstdint>
#include <ios>
#include <string>
#include <vector>

/// Fills `data` from `sample` (nothing changes when it is empty): the sample,
/// its extremes and compensated mean, and the histogram. The bucket width and
/// count follow from the two histogram options (0 = automatic each) and the
/// data: whole-number data get whole widths of at least 1 from the minimum to
/// past the maximum; real data get buckets over exactly the span, one more
/// when the maximum is a whole number, the width widened by one ulp-sized step
/// otherwise so the maximum falls into the last bucket. A value whose bucket
/// index is out of range or undefined (NaN) is counted in the last bucket.
/// Pre: totalRuns >= sample.size().
/// Throws OptionsException, before anything changes, when the options call
/// for more than maxBucketCount buckets.
void computeFrequencyData(FrequencyData& data, bool continuous, uint64_t bucketCountOption,
                          const std::vector<double>& sample, uint64_t totalRuns, const std::string& title,
                          double bucketWidthOption);

/// The description of a histogram: the parameters line (alpha > 0), the run
/// counts, the displayed values (their span when more than five), and the
/// mean estimate by Student's t interval (at least two values displayed and
/// 0 < alpha < 1). Lines end with a line feed, the mean estimate excepted.
/// Throws std::logic_error "no samples for Student's t-test" for a record
/// without values.
std::string describeHistogram(const FrequencyData& data, double alpha, double epsilon);

/// The digits a description shows after its run counts: about three beyond
/// the precision of `mean` given the interval's half width, 15 when the
/// width says nothing.
std::streamsize describedPrecision(double mean, const ConfidenceInterval& interval);
