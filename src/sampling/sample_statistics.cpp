/*
 * Sums samples with Kahan compensation and builds the mean, the variance and the t statistic on
 * those sums.
 */
#include "sampling/sample_statistics.h"

#include <cmath>
#include <stdexcept>

namespace {

template <typename Term>
double compensatedSumOf(const std::vector<double>& values, Term term)
{
    long double sum = 0, carry = 0;
    for (double v : values) {
        const long double y = static_cast<long double>(term(v)) - carry;
        const long double t = sum + y;
        // The carry is what rounding lost when y was added to sum, and the next term is corrected
        // by it. Algebraically it is zero, so simplifying this line or letting the compiler
        // reorder it would undo the compensation.
        carry = (t - sum) - y;
        sum = t;
    }
    return static_cast<double>(sum);
}

}  // namespace

double compensatedSum(const std::vector<double>& values)
{
    return compensatedSumOf(values, [](double v) { return v; });
}

std::pair<double, double> meanAndVariance(const std::vector<double>& values)
{
    if (values.size() < 2) throw std::logic_error("not enough samples to estimate variance (require at least 2)");
    const auto n = static_cast<double>(values.size());
    const double mean = compensatedSum(values) / n;
    const double squares = compensatedSumOf(values, [mean](double v) {
        const double d = v - mean;
        return d * d;
    });
    // The divisor n - 1 is why two values are required: {1, 2, 3} gives mean 2 and variance 2 / 2
    // = 1.
    return {mean, squares / (n - 1)};
}

double tStatistic(const std::vector<double>& values, double reference)
{
    const auto [mean, variance] = meanAndVariance(values);
    return (mean - reference) / (std::sqrt(variance) / std::sqrt(static_cast<double>(values.size())));
}
