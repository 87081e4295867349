/*
 * Turns a search plan into registrations on a filter registry. configureFilters passes on the
 * options and system, then sets factories by search order, symmetry and the system's features, and
 * finishes with extrapolation and the two lists. The small functions at the top are the factories
 * it hands over, each returning a filter that its caller owns. Nothing is kept here between calls:
 * the registry holds the result.
 */
#include "driver/search/filter_setup.h"

#include "driver/search/filter_registry.h"
#include "driver/search/passed_list_factories.h"
#include "driver/search/stop_sinks.h"
#include "pipeline/broadcast_successor_filter.h"
#include "pipeline/csp_transition_filter.h"
#include "pipeline/liveness_transition_filter.h"
#include "pipeline/sorting_filters.h"
#include "pipeline/successor_filter.h"
#include "pipeline/symmetry_filter.h"
#include "runtime/system.h"

#include <memory>

using namespace filter_names;
using pipeline::Connectable;

namespace {

std::unique_ptr<Connectable> randomSorting(const SearchContext&)
{
    return std::unique_ptr<Connectable>(pipeline::makeRandomSortingFilter());
}

std::unique_ptr<Connectable> costSorting(const SearchContext&)
{
    return std::unique_ptr<Connectable>(pipeline::makeCostSortingFilter());
}

std::unique_ptr<Connectable> symmetry(const SearchContext&)
{
    return std::unique_ptr<Connectable>(pipeline::makeSymmetryFilter());
}

// The flags are template parameters, so each combination is a function of its own that fits the
// factory signature without captured state.
template <bool priority, bool broadcast>
std::unique_ptr<Connectable> livenessTransitions(const SearchContext& context)
{
    return std::make_unique<pipeline::SpecialLivenessTransitionFilter>(priority, broadcast, &context.registry);
}

void configureSystemFilters(FilterConfiguration& filters, const System& system)
{
    const bool guardedBroadcast = system.broadcastReceiverClockGuard;
    if (system.prioritised) filters.alias(COPY_FILTER, PRIORITY_FILTER);
    if (guardedBroadcast) filters.setFactory(SUCCESSOR_FILTER, madeBy<pipeline::makeSuccessorFilterBroadcast>);
    if (system.syncSemantics == ZOLT::sync_style_t::CSP) {
        filters.setFactory(TRANSITION_FILTER, madeBy<pipeline::makeCSPTransitionFilter>);
        filters.setFactory(TRANSITION_FILTER_LIVENESS, madeBy<pipeline::makeCSPTransitionFilter>);
    }
    // Liveness needs the transitions that priorities or guarded broadcasts block.
    FilterConfiguration::Factory liveness = nullptr;
    if (system.prioritised)
        liveness = guardedBroadcast ? livenessTransitions<true, true> : livenessTransitions<true, false>;
    else if (guardedBroadcast)
        liveness = livenessTransitions<false, true>;
    // Null means neither feature is present, and both liveness names keep what they had. Under CSP
    // with priorities, the transition name is set a second time here, so this must stay after the
    // CSP case.
    if (liveness != nullptr) {
        filters.setFactory(TRANSITION_FILTER_LIVENESS, liveness);
        filters.setFactory(SUCCESSOR_FILTER_LIVENESS, madeBy<pipeline::makeBlockingSuccessorFilter>);
    }
}

}  // namespace

bool symmetryApplies(bool hasScalarsets, TraceKind traceKind, bool symmetryDisabled)
{
    return hasScalarsets && !symmetryDisabled && traceKind == TraceKind::none;
}

void configureFilters(FilterConfiguration& filters, const FilterPlan& plan)
{
    filters.setSearch(plan.options, plan.system);
    filters.setFactory(PROGRESS_FILTER, makeJobProgressFilter);
    // Other search orders leave the sorting name untouched.
    if (plan.options.searchOrder == SearchOrder::randomDepthFirst) {
        filters.setFactory(SORTING_FILTER, randomSorting);
    } else if (plan.options.searchOrder == SearchOrder::randomOptimalDepthFirst) {
        filters.setFactory(SORTING_FILTER, costSorting);
    }
    // The plan's flag is taken as it is; symmetryApplies is not consulted here, so whoever fills
    // the plan must have decided.
    if (plan.symmetry) filters.setFactory(SYMMETRY_FILTER, symmetry);
    if (plan.system != nullptr) configureSystemFilters(filters, *plan.system);
    setExtrapolationFilter(filters, plan.extrapolation);
    filters.setFactory(PASSED_WAITING_LIST, makePassedWaitingList);
    filters.setFactory(PASSED_LIST, makePassedList);
}

void setExtrapolationFilter(FilterConfiguration& filters, std::optional<const char*> extrapolation)
{
    // This tests presence, not the name: an optional holding a null pointer still enters and
    // removes the filter.
    if (extrapolation) {
        if (*extrapolation == nullptr)
            filters.remove(EXTRAPOLATION_FILTER);
        else
            filters.alias(EXTRAPOLATION_FILTER, *extrapolation);
    }
    // Runs in all three cases, even when the argument is absent.
    filters.alias(ZUBA_EXTRAPOLATION_FILTER, EXTRAPOLATION_FILTER);
}
