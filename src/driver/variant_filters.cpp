/*
 * Puts search-specific filter factories into the registry by name; a name that no condition below
 * selects keeps whatever the registry already holds for it.
 */
#include "driver/variant_filters.h"

#include "driver/filter_registry.h"
#include "pipeline/sorting_filters.h"
#include "pipeline/symmetry_filter.h"

namespace {
pipeline::Connectable* randomSorting(const FilterConfiguration*) { return pipeline::makeRandomSortingFilter(); }
pipeline::Connectable* costSorting(const FilterConfiguration*) { return pipeline::makeCostSortingFilter(); }
pipeline::Connectable* symmetry(const FilterConfiguration*) { return pipeline::makeSymmetryFilter(); }
}  // namespace

void configureVariantFilters(FilterConfiguration& registry, const VerificationOptions& options, bool hasScalarsets,
                             bool symmetryDisabled)
{
    if (options.searchOrder == 2) {
        registry.setFactory(filter_names::SORTING_FILTER, randomSorting);
    } else if (options.searchOrder == 4) {
        registry.setFactory(filter_names::SORTING_FILTER, costSorting);
    }
    // Independent of the sorting choice above, so both filters can be registered in one call. With
    // scalarsets and traceKind 1, for example, this name is left alone.
    if (hasScalarsets && !symmetryDisabled && options.traceKind == 0)
        registry.setFactory(filter_names::SYMMETRY_FILTER, symmetry);
}
