#pragma once
// The confidence interval of a statistical estimate, the record every
// probability and expectation result carries, and its two printed forms.

#include <cstdint>
#include <iosfwd>
#include <string>

struct ConfidenceInterval {
    /// {0, 1, 0.5, 0.05}: nothing known yet.
    ConfidenceInterval() = default;
    ConfidenceInterval(double lower, double upper, double estimate, double alpha)
        : lower(lower), upper(upper), estimate(estimate), alpha(alpha)
    {
    }
    /// The Clopper-Pearson interval of `successes` in `trials` at level 1 - alpha,
    /// the estimate successes / trials. No trials give {0, 1, 0.5, 1}.
    /// Throws std::logic_error when successes > trials, and Boost.Math's domain
    /// error when alpha / 2 lies outside [0, 1].
    ConfidenceInterval(uint64_t trials, uint64_t successes, double alpha);

    double lower = 0.0;
    double upper = 1.0;
    double estimate = 0.5;
    double alpha = 0.05;  ///< significance level; the confidence is 1 - alpha
};

/// "≈ lower" when both ends are equal, else "[lower,upper] (95% CI)" for alpha
/// 0.05. Numbers in the stream's format.
std::ostream& printInterval(std::ostream& out, const ConfidenceInterval& interval);
/// "≈ estimate" when both ends are equal; otherwise "≤ upper" for an estimate
/// of 0, "≥ lower" for 1, else "midpoint ± half width", each followed by
/// " (95% CI)" for alpha 0.05. Numbers in the stream's format.
std::ostream& printEstimate(std::ostream& out, const ConfidenceInterval& interval);
/// The texts of printInterval and printEstimate in a stream's default format.
std::string intervalToString(const ConfidenceInterval& interval);
std::string estimateToString(const ConfidenceInterval& interval);
