#pragma once
// Sums and moments of a sample of doubles, the ground of the t test and of
// the statistics of statistical checking.

#include <utility>
#include <vector>

/// The sum of `values`, compensated (Kahan) in extended precision and rounded
/// to a double once at the end. 0 for no values.
double compensatedSum(const std::vector<double>& values);

/// (mean, unbiased variance) of `values`, both sums compensated. Throws
/// std::logic_error with fewer than two values.
std::pair<double, double> meanAndVariance(const std::vector<double>& values);

/// (mean - reference) / (standard deviation / sqrt(n)); fails as meanAndVariance.
double tStatistic(const std::vector<double>& values, double reference);
