#pragma once
// Test mode: the verdict line that compares a check's result with the
// expectation written with its query. Lines go to standard output, between
// the protocol's answers, with the number format standard output has.

#include "sampling/confidence_interval.h"

#include <cstdint>

/// " -- Test failed: expected "<expected>", got "<actual>".", statuses by name.
void printStatusMismatch(int32_t expected, int32_t actual);
/// " -- Test failed: expected "error", got <interval>."
void printErrorMismatch(const ConfidenceInterval& interval);
