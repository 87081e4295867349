/*
 * Checks which pipeline element a filter registry hands out under each stage name once it has been
 * set up. Apart from the test that calls symmetryApplies directly, the tests fill a FilterPlan,
 * pass it with a fresh FilterConfiguration to configureFilters, then create elements by name and
 * inspect their dynamic type. The plan has to be complete before configureFilters runs, since that
 * call is where its settings reach the registry. Tables of rows feed the parameterised suites, so
 * a new combination is usually a new row rather than a new test.
 */
#include <gtest/gtest.h>

#include "driver/search/filter_registry.h"
#include "driver/search/filter_setup.h"
#include "pipeline/basic_filters.h"
#include "pipeline/broadcast_successor_filter.h"
#include "pipeline/csp_transition_filter.h"
#include "pipeline/extrapolation_filters.h"
#include "pipeline/liveness_transition_filter.h"
#include "pipeline/priority_filter.h"
#include "pipeline/sorting_filters.h"
#include "pipeline/successor_filter.h"
#include "pipeline/symmetry_filter.h"
#include "pipeline/transition_filter.h"
#include "runtime/system.h"
#include "storage/passed_list.h"
#include "storage/passed_waiting_list.h"

#include "row_name.h"

#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace {

using velmor::test::PrintTo;

// Creates the named element, owns it for the length of the call and tests it with dynamic_cast, so
// a class derived from T passes too. False means either another type or no element at all;
// makesNothing tells those two apart.
template <typename T>
bool makes(const FilterConfiguration& filters, const char* name)
{
    std::unique_ptr<pipeline::Connectable> element(filters.create(name));
    return dynamic_cast<T*>(element.get()) != nullptr;
}

struct Row {
    const char* name;
    bool prioritised;
    bool broadcastGuard;
    ZOLT::sync_style_t sync;
};

class FilterSetup : public testing::TestWithParam<Row> {};

TEST_P(FilterSetup, EachFlagSwapsItsOwnStageOnly)
{
    const Row row = GetParam();
    // The plan takes only a plain pointer, so this owner has to outlive it. Declared first, the
    // system is destroyed after both the registry and the plan.
    auto system = std::make_shared<System>();
    system->prioritised = row.prioritised;
    system->broadcastReceiverClockGuard = row.broadcastGuard;
    system->syncSemantics = row.sync;
    FilterConfiguration filters;
    FilterPlan plan;
    plan.system = system.get();
    configureFilters(filters, plan);
    using namespace filter_names;
    // One stage name, two possible elements: this line and the next demand that exactly the one
    // matching the priority flag is made.
    EXPECT_EQ(makes<pipeline::PriorityFilter>(filters, COPY_FILTER), row.prioritised);
    EXPECT_EQ(makes<pipeline::LazyCopyFilter>(filters, COPY_FILTER), !row.prioritised);
    EXPECT_EQ(makes<pipeline::SuccessorFilterBroadcast>(filters, SUCCESSOR_FILTER), row.broadcastGuard);
    // Holds in the guarded rows as well, because the broadcast variant also passes the cast to
    // SuccessorFilter. The line above is what tells the two apart.
    EXPECT_TRUE(makes<pipeline::SuccessorFilter>(filters, SUCCESSOR_FILTER));
    // The liveness successor stage stays free of the broadcast variant even in rows where the
    // guard flag is set.
    EXPECT_FALSE(makes<pipeline::SuccessorFilterBroadcast>(filters, SUCCESSOR_FILTER_LIVENESS));
    // Priorities or guarded broadcasts need the liveness stages that respect them.
    const bool special = row.prioritised || row.broadcastGuard;
    EXPECT_EQ(makes<pipeline::SpecialLivenessTransitionFilter>(filters, TRANSITION_FILTER_LIVENESS), special);
    const bool csp = row.sync == ZOLT::sync_style_t::CSP;
    EXPECT_EQ(makes<pipeline::CSPTransitionFilter>(filters, TRANSITION_FILTER), csp);
    // The special stage wins over the CSP one for liveness. With priorities, guards and CSP
    // together, TRANSITION_FILTER is still the CSP filter while the liveness name gives the
    // special one; with CSP alone, both names give the CSP filter.
    EXPECT_EQ(makes<pipeline::CSPTransitionFilter>(filters, TRANSITION_FILTER_LIVENESS), csp && !special);
    EXPECT_TRUE(makes<pipeline::TransitionFilter>(filters, TRANSITION_FILTER));
    // Expected in every row, prioritised or not: the flag changes what COPY_FILTER makes, not this
    // name.
    EXPECT_TRUE(makes<pipeline::PriorityFilter>(filters, PRIORITY_FILTER));
}

// Each flag is raised without the other two settings asking for a special stage, then all are
// combined, which exercises the precedence between special and CSP liveness stages. The IO row
// also shows that a sync style other than NONE does not by itself bring in the CSP filter.
INSTANTIATE_TEST_SUITE_P(Flags, FilterSetup,
                         testing::Values(Row{"Plain", false, false, ZOLT::sync_style_t::NONE},
                                         Row{"Prioritised", true, false, ZOLT::sync_style_t::NONE},
                                         Row{"BroadcastGuardIO", false, true, ZOLT::sync_style_t::IO},
                                         Row{"Csp", false, false, ZOLT::sync_style_t::CSP},
                                         Row{"PrioritisedBroadcastGuardCsp", true, true, ZOLT::sync_style_t::CSP}),
                         velmor::test::RowName{});

struct VariantRow {
    const char* name;
    SearchOrder searchOrder;
    bool symmetry;
    const char* sorting;  // "", "random", "cost"
};

// Turns the sorting stage into the text used in the rows. An empty result covers both no element
// and one of some other type, as dynamic_cast of a null pointer is null.
std::string sortingMade(const FilterConfiguration& r)
{
    std::unique_ptr<pipeline::Connectable> made(r.create(filter_names::SORTING_FILTER));
    if (dynamic_cast<pipeline::RandomSortingFilter*>(made.get())) return "random";
    if (dynamic_cast<pipeline::CostSortingFilter*>(made.get())) return "cost";
    return "";
}

class VariantFilters : public testing::TestWithParam<VariantRow> {};

TEST_P(VariantFilters, SortingBySearchOrderAndPlannedSymmetry)
{
    const VariantRow& row = GetParam();
    FilterConfiguration filters;
    FilterPlan plan;
    plan.options.searchOrder = row.searchOrder;
    plan.symmetry = row.symmetry;
    configureFilters(filters, plan);
    EXPECT_EQ(sortingMade(filters), row.sorting);
    EXPECT_EQ(makes<pipeline::SymmetryFilter>(filters, filter_names::SYMMETRY_FILTER), row.symmetry);
}

// Only the two random orders expect a sorting element: randomDepthFirst the random one,
// randomOptimalDepthFirst the cost one. Turning symmetry on must not add sorting.
INSTANTIATE_TEST_SUITE_P(Plans, VariantFilters,
                         testing::Values(VariantRow{"BreadthFirst", SearchOrder::breadthFirst, false, ""},
                                         VariantRow{"RandomDepthFirst", SearchOrder::randomDepthFirst, false, "random"},
                                         VariantRow{"CostOrder", SearchOrder::randomOptimalDepthFirst, false, "cost"},
                                         VariantRow{"Symmetry", SearchOrder::depthFirst, true, ""},
                                         VariantRow{"PriorityWithSymmetry", SearchOrder::optimalFirst, true, ""}),
                         velmor::test::RowName{});

TEST(FilterSetup, SymmetryNeedsScalarsetsNoTraceAndNoSwitch)
{
    // The one combination that allows symmetry; each call below flips a single argument of it, so
    // every condition is shown to block on its own.
    EXPECT_TRUE(symmetryApplies(true, TraceKind::none, false));
    EXPECT_FALSE(symmetryApplies(false, TraceKind::none, false));
    EXPECT_FALSE(symmetryApplies(true, TraceKind::some, false));
    EXPECT_FALSE(symmetryApplies(true, TraceKind::none, true));
}

struct ExtrapolationRow {
    const char* name;
    // Three cases: nullopt leaves the default in place, an engaged optional holding a null pointer
    // removes the stage, and a name selects that filter. Testing only has_value would not separate
    // the last two.
    std::optional<const char*> alias;
    // Plain function pointer, so that instances of makes and makesNothing fit the same column.
    bool (*made)(const FilterConfiguration&, const char*);
};

class PlannedExtrapolation : public testing::TestWithParam<ExtrapolationRow> {};

TEST_P(PlannedExtrapolation, BothExtrapolationNamesFollowThePlan)
{
    const ExtrapolationRow& row = GetParam();
    FilterConfiguration filters;
    FilterPlan plan;
    plan.extrapolation = row.alias;
    configureFilters(filters, plan);
    using namespace filter_names;
    EXPECT_TRUE(row.made(filters, EXTRAPOLATION_FILTER));
    EXPECT_TRUE(row.made(filters, ZUBA_EXTRAPOLATION_FILTER));
}

// Needed for the removed stage, where a false from makes would also accept an element of the wrong
// type.
bool makesNothing(const FilterConfiguration& filters, const char* name)
{
    std::unique_ptr<pipeline::Connectable> element(filters.create(name));
    return element == nullptr;
}

INSTANTIATE_TEST_SUITE_P(
    Plans, PlannedExtrapolation,
    testing::Values(ExtrapolationRow{"Default", std::nullopt, makes<pipeline::ExtrapolationFilter>},
                    ExtrapolationRow{"Removed", nullptr, makesNothing},
                    ExtrapolationRow{"Local", filter_names::LOCAL_EXTRAPOLATION_FILTER,
                                     makes<pipeline::LocalExtrapolationFilter>},
                    ExtrapolationRow{"LowerUpper", filter_names::LU_LOCAL_EXTRAPOLATION_FILTER,
                                     makes<pipeline::LULocalExtrapolationFilter>}),
    velmor::test::RowName{});

// The lists are chosen from the plan's options, not from any earlier search.
TEST(FilterSetup, ListsFollowThePlannedOptions)
{
    for (StateRepresentation representation :
         {StateRepresentation::compactDbm, StateRepresentation::bitStateHashing}) {
        FilterConfiguration filters;
        FilterPlan plan;
        plan.options.stateRepresentation = representation;
        configureFilters(filters, plan);
        EXPECT_EQ(makes<storage::CSSPassedWaitingList>(filters, filter_names::PASSED_WAITING_LIST),
                  representation == StateRepresentation::compactDbm);
        EXPECT_EQ(makes<storage::CSSPassedList>(filters, filter_names::PASSED_LIST),
                  representation == StateRepresentation::compactDbm);
    }
}

// Every name of the list resolves in the registry of a search set up with all
// its stages (symmetry, random sorting); only "distance-filter" makes nothing.
class EveryFilterName : public testing::TestWithParam<const char*> {};

TEST_P(EveryFilterName, ResolvesInTheSetUpRegistry)
{
    auto system = std::make_shared<System>();
    FilterConfiguration filters;
    FilterPlan plan;
    plan.system = system.get();
    plan.symmetry = true;
    plan.options.searchOrder = SearchOrder::randomDepthFirst;
    configureFilters(filters, plan);
    const std::string text = GetParam();  // found by text, whatever the pointer
    std::unique_ptr<pipeline::Connectable> element(filters.create(text.c_str()));
    EXPECT_EQ(element != nullptr, std::strcmp(GetParam(), filter_names::DISTANCE_FILTER) != 0);
}

INSTANTIATE_TEST_SUITE_P(Names, EveryFilterName, testing::ValuesIn(filter_names::table),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             // GoogleTest allows only letters, digits and underscores in parameter
                             // names, so "distance-filter" becomes "distance_filter". Names must
                             // stay distinct after this replacement.
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

}  // namespace
