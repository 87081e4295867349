#pragma once
// The confidence interval of a statistical estimate.

#include <iosfwd>

struct ConfidenceInterval {
    double lower = 0.0;
    double upper = 1.0;
    double estimate = 0.5;
    double alpha = 0.05;  ///< significance level
};

/// "≈ lower" when both ends are equal, else "[lower,upper] (95% CI)" for alpha 0.05.
std::ostream& printInterval(std::ostream& out, const ConfidenceInterval& interval);
