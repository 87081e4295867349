/*
 * Checks which sorting and symmetry filters configureVariantFilters sets up for given options.
 * Each row fills the options, runs the configuration on a fresh registry, then has the registry
 * create both filters and looks at their dynamic types. A last test covers a registry that was
 * never configured.
 */
#include "driver/variant_filters.h"

#include <gtest/gtest.h>

#include <memory>

#include "driver/filter_registry.h"
#include "pipeline/sorting_filters.h"
#include "pipeline/symmetry_filter.h"
#include "storage/expansion_filter.h"

#include "row_name.h"

namespace {

using velmor::test::PrintTo;

// The two numbers and the flags scalarsets and disabled go in; sorting and symmetry are what must
// come out.
struct Row {
    const char* name;
    uint8_t searchOrder;
    uint8_t traceKind;
    bool scalarsets;
    bool disabled;
    const char* sorting;  // "", "random", "cost"
    bool symmetry;
};

// The created filter is owned here and freed on return. Any other class, or a null pointer, counts
// as no sorting.
std::string sortingMade(const FilterConfiguration& r)
{
    std::unique_ptr<pipeline::Connectable> made(r.create(filter_names::SORTING_FILTER));
    if (dynamic_cast<pipeline::RandomSortingFilter*>(made.get())) return "random";
    if (dynamic_cast<pipeline::CostSortingFilter*>(made.get())) return "cost";
    return "";
}

class VariantFilters : public ::testing::TestWithParam<Row> {};

}  // namespace

TEST_P(VariantFilters, RegisterBySearchOrderScalarsetsAndTrace)
{
    const Row& row = GetParam();
    FilterConfiguration registry;
    VerificationOptions options;
    options.searchOrder = row.searchOrder;
    options.traceKind = row.traceKind;
    configureVariantFilters(registry, options, row.scalarsets, row.disabled);
    EXPECT_EQ(sortingMade(registry), row.sorting);
    std::unique_ptr<pipeline::Connectable> symmetry(registry.create(filter_names::SYMMETRY_FILTER));
    // Symmetry needs scalarsets, no disabling and trace kind 0; in these rows the search order has
    // no say in it.
    EXPECT_EQ(dynamic_cast<pipeline::SymmetryFilter*>(symmetry.get()) != nullptr, row.symmetry);
}

// Only orders 2 and 4 select a sorting filter here; 0, 1 and 3 give none.
INSTANTIATE_TEST_SUITE_P(Options, VariantFilters,
                         ::testing::Values(Row{"Order0", 0, 0, false, false, "", false},
                                           Row{"RandomOrder", 2, 0, false, false, "random", false},
                                           Row{"CostOrder", 4, 1, false, false, "cost", false},
                                           Row{"ScalarsetsGetSymmetry", 1, 0, true, false, "", true},
                                           Row{"ScalarsetsWithATraceLoseSymmetry", 1, 1, true, false, "", false},
                                           Row{"ScalarsetsDisabledLoseSymmetry", 1, 0, true, true, "", false},
                                           Row{"ScalarsetsInOrder3", 3, 0, true, false, "", true}),
                         velmor::test::RowName{});

TEST(VariantFilters, TheDefaultRegistryMakesTheExpansionFilter)
{
    // No configureVariantFilters call: the expansion filter must be there from construction.
    FilterConfiguration registry;
    std::unique_ptr<pipeline::Connectable> made(registry.create(filter_names::EXPANSION_FILTER));
    EXPECT_NE(dynamic_cast<storage::ExpansionFilter*>(made.get()), nullptr);
}
