#include "driver/hypothesis_tests.h"

#include <boost/math/distributions/binomial.hpp>
#include <boost/math/distributions/students_t.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace {

/// Kahan-compensated sum in extended precision.
template <typename Term>
double compensatedSum(const std::vector<double>& values, Term term)
{
    long double sum = 0, carry = 0;
    for (double v : values) {
        const long double y = static_cast<long double>(term(v)) - carry;
        const long double t = sum + y;
        carry = (t - sum) - y;
        sum = t;
    }
    return static_cast<double>(sum);
}

std::pair<double, double> meanAndVariance(const std::vector<double>& values)
{
    if (values.size() < 2) throw std::logic_error("not enough samples to estimate variance (require at least 2)");
    const auto n = static_cast<double>(values.size());
    const double mean = compensatedSum(values, [](double v) { return v; }) / n;
    const double squares = compensatedSum(values, [mean](double v) {
        const double d = v - mean;
        return d * d;
    });
    return {mean, squares / (n - 1)};
}

}  // namespace

double binomialTest(uint64_t runs, uint64_t successes, double probability)
{
    const boost::math::binomial_distribution<double> distribution(static_cast<double>(runs), probability);
    const auto k = static_cast<double>(successes);
    const double below = boost::math::cdf(distribution, k);
    const double above = successes == 0 ? 1.0 : boost::math::cdf(boost::math::complement(distribution, k - 1));
    return std::min(1.0, 2 * std::min(below, above));
}

double studentTTest(const std::vector<double>& samples, double value)
{
    const auto [mean, variance] = meanAndVariance(samples);
    const auto n = static_cast<double>(samples.size());
    const double t = (mean - value) / (std::sqrt(variance) / std::sqrt(n));
    if (t == 0) return 1;
    if (std::isinf(t)) return 0;
    const double freedom = n - 1;
    if (freedom > 4503599627370496.0) return std::erfc(std::fabs(t) / std::sqrt(2.0));
    const boost::math::students_t_distribution<double> distribution(freedom);
    return 2 * boost::math::cdf(boost::math::complement(distribution, std::fabs(t)));
}
