#pragma once
// The outcome of a query: what a check reached, or what a query's expectation
// says it should reach.

#include <cstdint>

namespace ZOLT {

enum status_t : int32_t {
    WAITING = 0,
    RUNNING = 1,
    SATISFIED = 2,
    UNSATISFIED = 3,
    MAYBE_SATISFIED = 4,
    MAYBE_UNSATISFIED = 5,
    ERROR = 6
};

}  // namespace ZOLT
