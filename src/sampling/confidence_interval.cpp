/*
 * Computes a binomial confidence interval from run counts and writes it as a range or as an
 * estimate with its error. The printers use whatever format the given stream has; the string forms
 * run them on a fresh stream, so no caller's settings reach the text.
 */
#include "sampling/confidence_interval.h"

#include <boost/math/special_functions/beta.hpp>

#include <ostream>
#include <sstream>
#include <stdexcept>

ConfidenceInterval::ConfidenceInterval(uint64_t trials, uint64_t successes, double alpha) : alpha(alpha)
{
    if (successes > trials) throw std::logic_error("Number of successes is larger than trials");
    if (trials == 0) {
        // Nothing observed: the whole range at no confidence.
        this->alpha = 1;
        return;
    }
    const auto n = static_cast<long double>(trials);
    const auto k = static_cast<long double>(successes);
    const long double p = static_cast<long double>(alpha) / 2;
    // With no successes the first beta parameter would be 0, outside the function's domain, so
    // lower keeps its default 0; upper keeps 1 in the same way when all trials succeed. For 0 of
    // 10 at alpha 0.05 only upper is computed, about 0.31.
    if (successes > 0) lower = static_cast<double>(boost::math::ibeta_inv(k, n - k + 1, p));
    if (successes < trials) upper = static_cast<double>(boost::math::ibetac_inv(k + 1, n - k, p));
    estimate = static_cast<double>(successes) / static_cast<double>(trials);
}

std::ostream& printInterval(std::ostream& out, const ConfidenceInterval& i)
{
    if (i.lower == i.upper) return out << "≈ " << i.lower;
    return out << '[' << i.lower << ',' << i.upper << "] (" << 100 * (1 - i.alpha) << "% CI)";
}

std::ostream& printEstimate(std::ostream& out, const ConfidenceInterval& i)
{
    if (i.lower == i.upper) return out << "≈ " << i.estimate;
    if (i.estimate == 0) {
        out << "≤ " << i.upper;
    } else if (i.estimate == 1) {
        out << "≥ " << i.lower;
    } else {
        // The midpoint need not equal the estimate: [0.2,0.6] prints as 0.4 ± 0.2 wherever the
        // estimate lies inside.
        const double middle = (i.lower + i.upper) * 0.5;
        out << middle << " ± " << i.upper - middle;
    }
    return out << " (" << (1 - i.alpha) * 100 << "% CI)";
}

std::string intervalToString(const ConfidenceInterval& interval)
{
    std::ostringstream out;
    printInterval(out, interval);
    return out.str();
}

std::string estimateToString(const ConfidenceInterval& interval)
{
    std::ostringstream out;
    printEstimate(out, interval);
    return out.str();
}
