#pragma once
// The numerical statistics of statistical checking: the confidence interval
// of a proportion and of a mean, the number of runs an accuracy needs, and
// the extremes of a sample. Free functions without state. The interval
// record, its printers, the moments and the t test sit with the driver, which
// reports them; they are included here so that one header offers them all.

#include "sampling/confidence_interval.h"
#include "sampling/hypothesis_tests.h"
#include "sampling/sample_statistics.h"

#include <cstdint>
#include <vector>

/// Runs that estimate a probability within `epsilon` at confidence 1 - alpha:
/// ceil(ln(2 / alpha) / (2 epsilon^2) / 1.9), the Chernoff-Hoeffding bound
/// divided by 1.9. A bound beyond the 64-bit range (epsilon 0, alpha 0, NaN)
/// gives the largest count.
uint64_t runCountForAccuracy(double epsilon, double alpha);

/// A sequential query stops once its error bounds are met; an error bound
/// (alpha, beta or epsilon, named by `name`) of 0 or less, or NaN, can never
/// be met. Throws OptionsException "Invalid value v used for name: ..." then.
void requireReachableBound(const char* name, double value);

/// Wald's sequential probability ratio test between p0 and p1 (p1 < p0) at
/// error bounds alpha and beta. A test keeps a log-likelihood ratio, starting
/// at 0, and adds step(outcome) per run; it accepts "p >= p0" once the ratio
/// is at most `accept` and "p <= p1" once it is at least `reject`.
struct WaldTest {
    /// Throws RuntimeException "Invalid theta+delta = %g" when p0 is not
    /// within (0, 1), then "Invalid theta-delta = %g" for p1.
    WaldTest(double p0, double p1, double alpha, double beta);
    WaldTest() = default;

    double step(bool success) const { return success ? successStep : failureStep; }

    double successStep = 0;  ///< ln(p1 / p0)
    double failureStep = 0;  ///< ln((1 - p1) / (1 - p0))
    double accept = 0;       ///< ln(beta / (1 - alpha))
    double reject = 0;       ///< ln((1 - beta) / alpha)
};

/// Student's t interval of the mean of `values` at level 1 - alpha:
/// {mean - t s, mean + t s, mean, alpha} with s the standard error and t the
/// 1 - alpha / 2 quantile on n - 1 degrees of freedom. One value x gives
/// {x, x, x, 1}. An alpha outside (0, 1) has no interval to give: the
/// result is the point {mean, mean, mean, alpha}, which prints without one.
/// Throws std::logic_error "no samples for Student's t-test" for no values.
ConfidenceInterval studentTInterval(const std::vector<double>& values, double alpha);

/// The least and the greatest value, the first of equals; +infinity for none.
double sampleMin(const std::vector<double>& values);
double sampleMax(const std::vector<double>& values);
