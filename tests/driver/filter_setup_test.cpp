/*
 * Runs configureSynchronisationFilters on a registry for several settings of a System and checks
 * which filter class each affected name then makes. Each row sets two flags and the
 * synchronisation mode, and the expectations are computed from those same values. Names that a
 * setting must leave alone are checked in the same test, so a swap that reaches too far fails as
 * well.
 */
#include <gtest/gtest.h>

#include "driver/filter_registry.h"
#include "driver/filter_setup.h"
#include "pipeline/basic_filters.h"
#include "pipeline/broadcast_successor_filter.h"
#include "pipeline/csp_transition_filter.h"
#include "pipeline/priority_filter.h"
#include "pipeline/successor_filter.h"
#include "pipeline/transition_filter.h"
#include "runtime/system.h"

#include "row_name.h"

#include <memory>
#include <string>

namespace {

using velmor::test::PrintTo;

// True when the element made is a T or derives from it. A name without a factory gives null, which
// the cast passes on, so the answer is then false.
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
    int sync;
};

class FilterSetup : public testing::TestWithParam<Row> {};

TEST_P(FilterSetup, EachFlagSwapsItsOwnStageOnly)
{
    const Row row = GetParam();
    auto system = std::make_shared<System>();
    system->prioritised = row.prioritised;
    system->modelFlag3 = row.broadcastGuard;
    system->syncSemantics = row.sync;
    FilterConfiguration filters;
    configureSynchronisationFilters(filters, *system);
    using namespace filter_names;
    EXPECT_EQ(makes<pipeline::PriorityFilter>(filters, COPY_FILTER), row.prioritised);
    EXPECT_EQ(makes<pipeline::LazyCopyFilter>(filters, COPY_FILTER), !row.prioritised);
    EXPECT_EQ(makes<pipeline::SuccessorFilterBroadcast>(filters, SUCCESSOR_FILTER), row.broadcastGuard);
    // Holds in every row, including those where the broadcast variant is made, so that variant has
    // to remain a SuccessorFilter. The liveness name below keeps its own filter whatever the flag
    // says.
    EXPECT_TRUE(makes<pipeline::SuccessorFilter>(filters, SUCCESSOR_FILTER));
    EXPECT_FALSE(makes<pipeline::SuccessorFilterBroadcast>(filters, SUCCESSOR_FILTER_LIVENESS));
    const bool csp = row.sync == cspSynchronisation;
    EXPECT_EQ(makes<pipeline::CSPTransitionFilter>(filters, TRANSITION_FILTER), csp);
    EXPECT_EQ(makes<pipeline::CSPTransitionFilter>(filters, TRANSITION_FILTER_LIVENESS), csp);
    EXPECT_TRUE(makes<pipeline::TransitionFilter>(filters, TRANSITION_FILTER));
    // The filter's own name does not depend on the flag, which decides only what the copy stage
    // is.
    EXPECT_TRUE(makes<pipeline::PriorityFilter>(filters, PRIORITY_FILTER));
}

// The last row turns on all three settings at once, which would show one swap undoing another.
INSTANTIATE_TEST_SUITE_P(Flags, FilterSetup,
                         testing::Values(Row{"Plain", false, false, 0}, Row{"Prioritised", true, false, 0},
                                         Row{"BroadcastGuardSync1", false, true, 1}, Row{"Csp", false, false, 2},
                                         Row{"PrioritisedBroadcastGuardCsp", true, true, 2}),
                         velmor::test::RowName{});

}  // namespace
