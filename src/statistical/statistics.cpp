/*
 * Derives run counts, test thresholds and intervals from error bounds and samples. Nothing is kept
 * between calls: a WaldTest fixes its steps and thresholds when built, and the caller holds the
 * running ratio. Input without a usable answer gives an exception, a saturated count, a point
 * interval or infinity, depending on the function.
 */
#include "statistical/statistics.h"

#include "driver/options/option_parsing.h"
#include "zones/exceptions.h"

#include <boost/math/distributions/students_t.hpp>

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>

uint64_t runCountForAccuracy(double epsilon, double alpha)
{
    // For epsilon 0.05 and alpha 0.05, ln 40 is about 3.689; over 0.005 that is 737.8, over 1.9 it
    // is 388.3, so 389 runs.
    const double runs = std::ceil(std::log(2 / alpha) / (epsilon * (2 * epsilon)) / 1.9);
    // 2^64: every double below it converts; anything else (also NaN) saturates.
    constexpr double limit = 18446744073709551616.0;
    if (!(runs < limit)) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(runs);
}

void requireReachableBound(const char* name, double value)
{
    if (value > 0) return;
    std::ostringstream text;
    text << "Invalid value " << value << " used for " << name << ": the query would need infinitely many runs";
    throw OptionsException(text.str());
}

WaldTest::WaldTest(double p0, double p1, double alpha, double beta)
{
    if (p0 <= 0 || p0 >= 1) throw RuntimeException("Invalid theta+delta = %g", p0);
    if (p1 <= 0 || p1 >= 1) throw RuntimeException("Invalid theta-delta = %g", p1);
    // With p0 0.6, p1 0.4 and both errors 0.05, a success adds about -0.405 and a failure +0.405,
    // against thresholds of -2.944 and +2.944: eight more successes than failures accept.
    successStep = std::log(p1 / p0);
    failureStep = std::log((1 - p1) / (1 - p0));
    accept = std::log(beta / (1 - alpha));
    reject = std::log((1 - beta) / alpha);
}

ConfidenceInterval studentTInterval(const std::vector<double>& values, double alpha)
{
    if (values.empty()) throw std::logic_error("no samples for Student's t-test");
    if (values.size() == 1) return {values[0], values[0], values[0], 1};
    const auto [mean, variance] = meanAndVariance(values);
    if (!(alpha > 0 && alpha < 1)) return {mean, mean, mean, alpha};
    const auto n = static_cast<double>(values.size());
    const double error = std::sqrt(variance / n);
    const boost::math::students_t_distribution<double> distribution(n - 1);
    // The quantile at alpha / 2 is negative; by symmetry its negation is the upper one. A single
    // value would leave 0 degrees of freedom, hence the early return above.
    const double t = -boost::math::quantile(distribution, alpha / 2);
    return {mean - t * error, mean + t * error, mean, alpha};
}

double sampleMin(const std::vector<double>& values)
{
    double least = std::numeric_limits<double>::infinity();
    bool first = true;
    for (double v : values) {
        if (first || v < least) least = v;
        first = false;
    }
    return least;
}

double sampleMax(const std::vector<double>& values)
{
    double greatest = std::numeric_limits<double>::infinity();
    bool first = true;
    for (double v : values) {
        // The flag lets the first value replace +infinity, which no value exceeds.
        if (first || v > greatest) greatest = v;
        first = false;
    }
    return greatest;
}
