#pragma once
// Registrations of the search variants in a model checker's filter registry:
// the sorting filter of the random search orders and the symmetry filter.

#include "driver/verification_options.h"

class FilterConfiguration;

/// Search order 2 registers the random sorting filter under "sorting-filter",
/// 4 the cost sorting filter (other orders leave the name as it is). When the
/// model has scalarsets, symmetry is not disabled and no trace is asked for
/// (traceKind 0), "symmetry-filter" gets the symmetry filter; symmetryDisabled
/// is VELMOR_DISABLE_SYMMETRY.
void configureVariantFilters(FilterConfiguration& registry, const VerificationOptions& options, bool hasScalarsets,
                             bool symmetryDisabled);
