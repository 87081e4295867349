#pragma once
// The property keys of pipeline elements. A key is the address of one entry of
// this table; senders and receivers compare keys by address, never by text, so
// a text equal to a key but stored elsewhere is not that key. The texts are
// what diagnostics print.

#include <cstddef>

namespace pipeline::keys {

/// Number of keys in the table.
inline constexpr std::size_t count = 38;

/// The keys in table order (index = position).
extern const char* const table[count];

extern const char STRATEGY[];
extern const char RANDOPTIONS[];
extern const char LIVENESS[];
extern const char OPTIMALITY[];
extern const char OPTIONTRACE[];
extern const char SMCOPTIONS[];
extern const char FEEDBACK[];
extern const char PROBABILITY_BOUND[];
extern const char EXTRAPOLATOR_FILTER[];
extern const char RECORD_SOURCE[];
extern const char SUP_FEEDBACK[];
extern const char TARGET_ORDER[];
extern const char STATE_ORDER[];
extern const char COLOR_STATE_SET[];
extern const char SPACEOPT[];
extern const char SCALARSET_INFO[];
extern const char REUSE_KEYS[];
extern const char EXTRAPOLATE_LU[];
extern const char EDGESELECTOR[];
extern const char TELEMETRY[];
extern const char PRIORITYFUNCTION[];
extern const char RANDOMISE[];
extern const char PASSEDSIZE[];
extern const char REDUCE[];
extern const char PRUNING[];
extern const char SUPCOST[];
extern const char INFCOST[];
extern const char JOB[];
extern const char MINCOST[];
extern const char EXPRESSION[];
extern const char REUSE[];
extern const char SILENT[];
extern const char CHECKTRACE[];
extern const char REACHEDSTATE[];
extern const char STOP[];
extern const char TRACESTORE[];
extern const char EXPRESSION_INFO[];
extern const char SYSTEM[];

/// Index of a key in the table, or count when the pointer is not a key.
std::size_t indexOf(const char* key);

}  // namespace pipeline::keys
