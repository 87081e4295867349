/*
 * Turns a success count or a sample into a two-sided p-value, which is small when the expected
 * value fits the data badly.
 */
#include "sampling/hypothesis_tests.h"

#include "sampling/sample_statistics.h"

#include <boost/math/distributions/binomial.hpp>
#include <boost/math/distributions/students_t.hpp>

#include <algorithm>
#include <cmath>

double binomialTest(uint64_t runs, uint64_t successes, double probability)
{
    const boost::math::binomial_distribution<double> distribution(static_cast<double>(runs), probability);
    const auto k = static_cast<double>(successes);
    const double below = boost::math::cdf(distribution, k);
    // The complement at k - 1 is P(X >= k), so both tails include k itself. Twice the smaller can
    // therefore pass 1: 5 of 10 at 0.5 gives 2 * 0.623, returned as 1.
    const double above = successes == 0 ? 1.0 : boost::math::cdf(boost::math::complement(distribution, k - 1));
    return std::min(1.0, 2 * std::min(below, above));
}

double studentTTest(const std::vector<double>& samples, double value)
{
    const auto n = static_cast<double>(samples.size());
    const double t = tStatistic(samples, value);
    if (t == 0) return 1;
    // Samples without spread whose mean differs from value give an infinite t.
    if (std::isinf(t)) return 0;
    const double freedom = n - 1;
    // With this many degrees of freedom the normal distribution's two-sided tail stands in for
    // Student's.
    if (freedom > 4503599627370496.0) return std::erfc(std::fabs(t) / std::sqrt(2.0));
    const boost::math::students_t_distribution<double> distribution(freedom);
    return 2 * boost::math::cdf(boost::math::complement(distribution, std::fabs(t)));
}
