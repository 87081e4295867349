#pragma once
// Interval lists of the sup, inf and bounds queries, and the text forms the
// result description uses. A clock expression's list holds raw bounds
// ((c << 1) | w, w = 1 non-strict, 0x7FFFFFFE infinity); an integer expression's
// list holds closed int32 intervals. Lists are ascending and disjoint.

#include "sampling/confidence_interval.h"

#include <cstdint>
#include <iosfwd>
#include <vector>

namespace ZOLT {
class expression_t;
}

struct RawInterval {
    int32_t lower;
    int32_t upper;
};

struct IntInterval {
    int32_t lower;
    int32_t upper;
};

/// Makes `list` the one interval {lower, upper}, or empty when upper < lower.
template <typename Interval>
void setSingleInterval(std::vector<Interval>& list, int32_t lower, int32_t upper)
{
    list.clear();
    if (upper >= lower) list.push_back({lower, upper});
}

/// "5" for equal ends, else "[3,7)", "(3,∞)" and the like.
std::ostream& printRawInterval(std::ostream& out, const RawInterval& interval);
/// "5" for equal ends, else "[4,9]".
std::ostream& printIntInterval(std::ostream& out, const IntInterval& interval);
/// The intervals joined by ",".
std::ostream& printRawIntervals(std::ostream& out, const std::vector<RawInterval>& list);
std::ostream& printIntIntervals(std::ostream& out, const std::vector<IntInterval>& list);

/// The test-mode line of a statistical result that missed `expected`. It goes to
/// `out` (standard error by default, never between the protocol's answers), with
/// numbers formatted as standard output formats them.
void printTestFailure(const ConfidenceInterval& interval, double expected);
void printTestFailure(const ConfidenceInterval& interval, double expected, std::ostream& out);

/// The model text of `expression`.
std::ostream& printExpression(std::ostream& out, const ZOLT::expression_t& expression);
