/*
 * Defines the text of each property key as a named character array and lists the arrays in a
 * table, so that a key can be turned into its position. The address of an array is its identity:
 * the table stores pointers, and indexOf compares those pointers. The order of the table decides
 * the numbers indexOf gives.
 */
#include "pipeline/property_keys.h"

namespace pipeline::keys {

const char STRATEGY[] = "verifier:STRATEGY";
const char RANDOPTIONS[] = "verifier:RANDOPTIONS";
const char LIVENESS[] = "verifier:LIVENESS";
const char OPTIMALITY[] = "verifier:OPTIMALITY";
const char OPTIONTRACE[] = "verifier:OPTIONTRACE";
const char SMCOPTIONS[] = "verifier:SMCOPTIONS";
const char FEEDBACK[] = "verifier:FEEDBACK";
const char PROBABILITY_BOUND[] = "verifier:PROBABILITY_BOUND";
const char EXTRAPOLATOR_FILTER[] = "verifier:EXTRAPOLATOR_FILTER";
const char RECORD_SOURCE[] = "verifier:RECORD_SOURCE";
const char SUP_FEEDBACK[] = "verifier:SUP_FEEDBACK";
const char TARGET_ORDER[] = "verifier:TARGET_ORDER";
const char STATE_ORDER[] = "verifier:STATE_ORDER";
const char COLOR_STATE_SET[] = "verifier:COLOR_STATE_SET";
const char SPACEOPT[] = "verifier:SPACEOPT";
const char SCALARSET_INFO[] = "verifier:SCALARSET_INFO";
const char REUSE_KEYS[] = "verifier:REUSE_KEYS";
const char EXTRAPOLATE_LU[] = "verifier:EXTRAPOLATE_LU";
const char EDGESELECTOR[] = "verifier:EDGESELECTOR";
const char TELEMETRY[] = "verifier:TELEMETRY";
const char PRIORITYFUNCTION[] = "verifier:PRIORITYFUNCTION";
const char RANDOMISE[] = "verifier:RANDOMISE";
const char PASSEDSIZE[] = "verifier:PASSEDSIZE";
const char REDUCE[] = "verifier:REDUCE";
const char PRUNING[] = "verifier:PRUNING";
const char SUPCOST[] = "verifier:SUPCOST";
const char INFCOST[] = "verifier:INFCOST";
const char JOB[] = "verifier:JOB";
const char MINCOST[] = "verifier:MINCOST";
const char EXPRESSION[] = "verifier:EXPRESSION";
const char REUSE[] = "verifier:REUSE";
const char SILENT[] = "verifier:SILENT";
const char CHECKTRACE[] = "verifier:CHECKTRACE";
const char REACHEDSTATE[] = "verifier:REACHEDSTATE";
const char STOP[] = "verifier:STOP";
const char TRACESTORE[] = "verifier:TRACESTORE";
const char EXPRESSION_INFO[] = "verifier:EXPRESSION_INFO";
const char SYSTEM[] = "verifier:SYSTEM";

// Follows the order of the definitions above: STRATEGY is at 0, LIVENESS at 2, SYSTEM at 37.
// Inserting or moving an entry shifts the positions of others.
const char* const table[count] = {
    STRATEGY,
    RANDOPTIONS,
    LIVENESS,
    OPTIMALITY,
    OPTIONTRACE,
    SMCOPTIONS,
    FEEDBACK,
    PROBABILITY_BOUND,
    EXTRAPOLATOR_FILTER,
    RECORD_SOURCE,
    SUP_FEEDBACK,
    TARGET_ORDER,
    STATE_ORDER,
    COLOR_STATE_SET,
    SPACEOPT,
    SCALARSET_INFO,
    REUSE_KEYS,
    EXTRAPOLATE_LU,
    EDGESELECTOR,
    TELEMETRY,
    PRIORITYFUNCTION,
    RANDOMISE,
    PASSEDSIZE,
    REDUCE,
    PRUNING,
    SUPCOST,
    INFCOST,
    JOB,
    MINCOST,
    EXPRESSION,
    REUSE,
    SILENT,
    CHECKTRACE,
    REACHEDSTATE,
    STOP,
    TRACESTORE,
    EXPRESSION_INFO,
    SYSTEM,
};

std::size_t indexOf(const char* key)
{
    for (std::size_t i = 0; i < count; ++i) {
        // Compares pointers, not characters: LIVENESS gives 2, but a separate buffer with the same
        // text matches nothing.
        if (table[i] == key) return i;
    }
    // One past the last position, so a caller has to rule it out before indexing the table.
    return count;
}

}  // namespace pipeline::keys
