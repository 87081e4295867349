/*
 * Writes test-mode failure lines to standard output, naming statuses through a table and falling
 * back to the plain number.
 */
#include "sampling/test_expectation.h"

#include "model/document/status.h"

#include <iomanip>
#include <iostream>
#include <string>

namespace {

// Indexed by status number, so the order must follow the status values, and every value up to
// errorStatus needs an entry.
constexpr const char* statusNames[] = {"waiting",           "running",          "satisfied", "unsatisfied",
                                       "maybe satisfied",   "maybe unsatisfied", "error"};
constexpr ZOLT::status_t errorStatus = ZOLT::ERROR;

std::string statusName(int32_t status)
{
    // The bounds are tested before indexing; a status outside them is printed as digits.
    if (status >= 0 && status <= errorStatus) return statusNames[status];
    return std::to_string(status);
}

}  // namespace

void printStatusMismatch(int32_t expected, int32_t actual)
{
    std::cout << " -- Test failed: expected " << std::quoted(statusName(expected)) << ", got "
              << std::quoted(statusName(actual)) << ".\n";
}

void printErrorMismatch(const ConfidenceInterval& interval)
{
    std::cout << " -- Test failed: expected " << std::quoted(statusName(errorStatus)) << ", got ";
    printInterval(std::cout, interval);
    std::cout << ".\n";
}
