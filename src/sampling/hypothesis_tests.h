#pragma once
// The p-values with which test mode compares a statistical result with the
// value expected for it.

#include <cstdint>
#include <vector>

/// Two-sided p-value of an exact binomial test of `successes` in `runs` trials
/// against `probability` (twice the smaller tail, at most 1). std::domain_error
/// for a probability outside [0, 1].
double binomialTest(uint64_t runs, uint64_t successes, double probability);

/// Two-sided p-value of a one-sample Student's t test of the mean of `samples`
/// against `value`. std::logic_error with fewer than two samples.
double studentTTest(const std::vector<double>& samples, double value);
