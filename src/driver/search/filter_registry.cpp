/*
 * Holds the default table of pipeline stages and answers lookups by name from it. create and
 * createShared find the factory, then call it with a context built at that moment, so the options
 * and system a factory sees are those of the last setSearch before the call. Changing the table
 * affects only elements made afterwards.
 */
#include "driver/search/filter_registry.h"

#include "storage/expansion_filter.h"

#include "driver/search/reachability_filter.h"
#include "driver/traces/trace_store_filter.h"

#include "pipeline/basic_filters.h"
#include "pipeline/delay_filter.h"
#include "pipeline/extrapolation_filters.h"
#include "pipeline/priority_filter.h"
#include "pipeline/successor_filter.h"
#include "pipeline/transition_filter.h"

using namespace filter_names;

FilterConfiguration::FilterConfiguration()
{
    using pipeline::Connectable;
    setFactory(EXTRAPOLATION_FILTER, madeBy<pipeline::makeExtrapolationFilter>);
    // Must come after the line that registers the target: alias copies the factory present now, so
    // in the reverse order this name would keep a null factory and make no element.
    alias(ZUBA_EXTRAPOLATION_FILTER, EXTRAPOLATION_FILTER);
    setFactory(DIFFERENCE_EXTRAPOLATION_FILTER, madeBy<pipeline::makeExtrapolationFilter>);
    setFactory(LOCAL_EXTRAPOLATION_FILTER, madeBy<pipeline::makeLocalExtrapolationFilter>);
    setFactory(LU_LOCAL_EXTRAPOLATION_FILTER, madeBy<pipeline::makeLULocalExtrapolationFilter>);
    setFactory(DELAY_FILTER, madeBy<pipeline::makeDelayFilter>);
    setFactory(SUCCESSOR_FILTER, madeBy<pipeline::makeSuccessorFilter>);
    setFactory(SUCCESSOR_FILTER_LIVENESS, madeBy<pipeline::makeSuccessorFilter>);
    setFactory(TRANSITION_FILTER, madeBy<pipeline::makeTransitionFilter>);
    setFactory(TRANSITION_FILTER_LIVENESS, madeBy<pipeline::makeTransitionFilter>);
    setFactory(TRACESTORE_FILTER, makeTraceStoreFilter);
    setFactory(COPY_FILTER, madeBy<pipeline::makeLazyCopyFilter>);
    setFactory(PRIORITY_FILTER, madeBy<pipeline::makePriorityFilter>);
    setFactory(QUERY_FILTER, madeBy<pipeline::makeQueryFilter>);
    // The lambda captures nothing, which lets it convert to the plain function pointer that
    // Factory is.
    setFactory(EXPANSION_FILTER, [](const SearchContext& c) {
        return std::unique_ptr<Connectable>(storage::makeExpansionFilter(&c.registry));
    });
    setFactory(CANONIZE_FILTER, madeBy<pipeline::makeCanonizeZoneFilter>);
    setFactory(REACHABILITY_FILTER, makeReachabilityFilter);
}

pipeline::Connectable* FilterConfiguration::create(const char* name) const
{
    auto found = factories.find(name);
    if (found == factories.end() || found->second == nullptr) return nullptr;
    // release gives up the unique_ptr's ownership, so the caller must delete the element; an empty
    // result becomes null.
    return found->second(context()).release();
}

void FilterConfiguration::setSearch(const VerificationOptions& options, const System* system)
{
    this->options = options;
    this->system = system;
}

void FilterConfiguration::setFactory(const char* name, Factory factory)
{
    // emplace leaves an existing entry alone, so a replacement changes the factory but keeps the
    // key pointer registered first; that first string is the one that must stay alive.
    auto [at, inserted] = factories.emplace(name, factory);
    if (!inserted) at->second = factory;
}

void FilterConfiguration::alias(const char* name, const char* target)
{
    // For a present target the null is ignored and its current factory is found.
    auto found = factories.emplace(target, nullptr).first;
    setFactory(name, found->second);
}

// Aliases of the name keep working, since each holds its own copy of the factory.
void FilterConfiguration::remove(const char* name) { factories.erase(name); }

FilterConfiguration::Factory FilterConfiguration::factoryOf(const char* name) const
{
    auto found = factories.find(name);
    return found == factories.end() ? nullptr : found->second;
}

std::shared_ptr<pipeline::Connectable> FilterConfiguration::createShared(const char* name) const
{
    auto found = sharedFactories.find(name);
    if (found == sharedFactories.end() || found->second == nullptr) return nullptr;
    return found->second(context());
}

void FilterConfiguration::setSharedFactory(const char* name, SharedFactory factory)
{
    auto [at, inserted] = sharedFactories.emplace(name, factory);
    if (!inserted) at->second = factory;
}
