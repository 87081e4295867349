/*
 * Turns interval lists into the text of query results and writes the failure line of a statistical
 * test. The list printers share one joining helper, which calls the single-interval printer for
 * each element. Raw bounds are unpacked into constant and strictness on the way out, while integer
 * intervals print as they are.
 */
#include "sampling/bound_intervals.h"

#include "model/document/expression.h"

#include <iostream>

namespace {
constexpr int32_t rawInfinity = 0x7FFFFFFE;
// The shift keeps the sign: raw -5 is -3 * 2 + 1 and gives -3.
int32_t constantOf(int32_t raw) { return raw >> 1; }
bool nonStrict(int32_t raw) { return (raw & 1) != 0; }

template <typename Interval, typename Print>
std::ostream& printList(std::ostream& out, const std::vector<Interval>& list, Print print)
{
    bool first = true;
    for (const auto& interval : list) {
        if (!first) out << ',';
        first = false;
        print(out, interval);
    }
    return out;
}
}  // namespace

std::ostream& printRawInterval(std::ostream& out, const RawInterval& i)
{
    if (i.lower == i.upper) return out << constantOf(i.lower);
    out << (nonStrict(i.lower) ? '[' : '(') << constantOf(i.lower) << ',';
    // Infinity has to be caught before unpacking, or it would print as an ordinary number. For
    // finite bounds, lower 7 and upper 14 give "[3,7)": 7 is 3 with the low bit set, 14 is 7
    // without it.
    if (i.upper == rawInfinity) return out << "∞)";
    return out << constantOf(i.upper) << (nonStrict(i.upper) ? ']' : ')');
}

std::ostream& printIntInterval(std::ostream& out, const IntInterval& i)
{
    if (i.lower == i.upper) return out << i.lower;
    return out << '[' << i.lower << ',' << i.upper << ']';
}

std::ostream& printRawIntervals(std::ostream& out, const std::vector<RawInterval>& list)
{
    return printList(out, list, printRawInterval);
}

std::ostream& printIntIntervals(std::ostream& out, const std::vector<IntInterval>& list)
{
    return printList(out, list, printIntInterval);
}

void printTestFailure(const ConfidenceInterval& interval, double expected)
{
    printTestFailure(interval, expected, std::cerr);
}

void printTestFailure(const ConfidenceInterval& interval, double expected, std::ostream& out)
{
    // Standard output is the protocol channel; only its number format is borrowed.
    auto flags = out.flags();
    // The stream belongs to the caller, so its flags and precision are saved and put back at the
    // end.
    auto precision = out.precision();
    out.flags(std::cout.flags());
    out.precision(std::cout.precision());
    out << " -- Test failed: expected " << expected << ", got ";
    printInterval(out, interval);
    out << ".\n";
    out.flags(flags);
    out.precision(precision);
}

std::ostream& printExpression(std::ostream& out, const ZOLT::expression_t& expression)
{
    return out << expression.str();
}
