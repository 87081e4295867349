/*
 * Maps filter names to the factories that build pipeline stages. The constructor registers the
 * defaults, which setFactory, alias and remove can change afterwards; create then looks a name up
 * and runs its factory on the current search context. A missing entry and a null factory both
 * count as "no such filter".
 */
#include "driver/filter_registry.h"

#include "storage/expansion_filter.h"

#include "driver/reachability_filter.h"
#include "driver/trace_store_filter.h"

#include "pipeline/basic_filters.h"
#include "pipeline/delay_filter.h"
#include "pipeline/extrapolation_filters.h"
#include "pipeline/priority_filter.h"
#include "pipeline/successor_filter.h"
#include "pipeline/transition_filter.h"

namespace filter_names {

const char DISTANCE_FILTER[] = "distance-filter";
const char REACHABILITY_FILTER[] = "reachability-filter";
const char CANONIZE_FILTER[] = "canonize-filter";
const char PASSED_LIST[] = "passed-list";
const char PASSED_WAITING_LIST[] = "passed-waiting-list";
const char SYMMETRY_FILTER[] = "symmetry-filter";
const char QUERY_FILTER[] = "query-filter";
const char EXPANSION_FILTER[] = "expansion-filter";
const char PRIORITY_FILTER[] = "priority-filter";
const char COPY_FILTER[] = "copy-filter";
const char SORTING_FILTER[] = "sorting-filter";
const char PROGRESS_FILTER[] = "progress-filter";
const char TRACESTORE_FILTER[] = "tracestore-filter";
const char TRANSITION_FILTER_LIVENESS[] = "transition-filter-liveness";
const char TRANSITION_FILTER[] = "transition-filter";
const char SUCCESSOR_FILTER_LIVENESS[] = "successor-filter-liveness";
const char SUCCESSOR_FILTER[] = "successor-filter";
const char DELAY_FILTER[] = "delay-filter";
const char LU_LOCAL_EXTRAPOLATION_FILTER[] = "lu-local-extrapolation-filter";
const char LOCAL_EXTRAPOLATION_FILTER[] = "local-extrapolation-filter";
const char DIFFERENCE_EXTRAPOLATION_FILTER[] = "difference-extrapolation-filter";
const char ZUBA_EXTRAPOLATION_FILTER[] = "zuba-extrapolation-filter";
const char EXTRAPOLATION_FILTER[] = "extrapolation-filter";

// Keep in step with count: a surplus name does not compile, while a shortfall leaves null pointers
// at the end.
const char* const table[count] = {
    DISTANCE_FILTER,
    REACHABILITY_FILTER,
    CANONIZE_FILTER,
    PASSED_LIST,
    PASSED_WAITING_LIST,
    SYMMETRY_FILTER,
    QUERY_FILTER,
    EXPANSION_FILTER,
    PRIORITY_FILTER,
    COPY_FILTER,
    SORTING_FILTER,
    PROGRESS_FILTER,
    TRACESTORE_FILTER,
    TRANSITION_FILTER_LIVENESS,
    TRANSITION_FILTER,
    SUCCESSOR_FILTER_LIVENESS,
    SUCCESSOR_FILTER,
    DELAY_FILTER,
    LU_LOCAL_EXTRAPOLATION_FILTER,
    LOCAL_EXTRAPOLATION_FILTER,
    DIFFERENCE_EXTRAPOLATION_FILTER,
    ZUBA_EXTRAPOLATION_FILTER,
    EXTRAPOLATION_FILTER,
};

}  // namespace filter_names

using namespace filter_names;

// Six listed names get no factory here, among them PASSED_LIST and SORTING_FILTER: create answers
// null for them until setFactory supplies one.
FilterConfiguration::FilterConfiguration()
{
    using pipeline::Connectable;
    setFactory(EXTRAPOLATION_FILTER, madeBy<pipeline::makeExtrapolationFilter>);
    // Must follow the line above: alias copies the factory held at that moment, so in the reverse
    // order this name would stay null.
    alias(ZUBA_EXTRAPOLATION_FILTER, EXTRAPOLATION_FILTER);
    setFactory(DIFFERENCE_EXTRAPOLATION_FILTER, madeBy<pipeline::makeExtrapolationFilter>);
    setFactory(LOCAL_EXTRAPOLATION_FILTER, madeBy<pipeline::makeLocalExtrapolationFilter>);
    setFactory(LU_LOCAL_EXTRAPOLATION_FILTER, madeBy<pipeline::makeLULocalExtrapolationFilter>);
    setFactory(DELAY_FILTER, madeBy<pipeline::makeDelayFilter>);
    setFactory(SUCCESSOR_FILTER, madeBy<pipeline::makeSuccessorFilter>);
    // Shares its maker with the plain successor filter but has its own entry, so either can be
    // replaced or removed alone.
    setFactory(SUCCESSOR_FILTER_LIVENESS, madeBy<pipeline::makeSuccessorFilter>);
    setFactory(TRANSITION_FILTER, madeBy<pipeline::makeTransitionFilter>);
    setFactory(TRANSITION_FILTER_LIVENESS, madeBy<pipeline::makeTransitionFilter>);
    setFactory(TRACESTORE_FILTER, makeTraceStoreFilter);
    setFactory(COPY_FILTER, madeBy<pipeline::makeLazyCopyFilter>);
    setFactory(PRIORITY_FILTER, madeBy<pipeline::makePriorityFilter>);
    setFactory(QUERY_FILTER, madeBy<pipeline::makeQueryFilter>);
    // This maker wants the registry rather than the whole context, so a lambda adapts it.
    setFactory(EXPANSION_FILTER, [](const SearchContext& c) {
        return std::unique_ptr<Connectable>(storage::makeExpansionFilter(&c.registry));
    });
    setFactory(CANONIZE_FILTER, madeBy<pipeline::makeCanonizeZoneFilter>);
    setFactory(REACHABILITY_FILTER, makeReachabilityFilter);
}

// Ownership passes to the caller as a raw pointer, which is null when the name has no usable
// factory.
pipeline::Connectable* FilterConfiguration::create(const char* name) const
{
    auto found = factories.find(name);
    if (found == factories.end() || found->second == nullptr) return nullptr;
    return found->second(context()).release();
}

void FilterConfiguration::setSearch(const VerificationOptions& options, const System* system)
{
    // Registered factories stay untouched; only the pointer to the system is taken, so the system
    // must outlive its use here.
    this->options = options;
    this->system = system;
}

void FilterConfiguration::setFactory(const char* name, Factory factory)
{
    // emplace leaves an existing entry alone, hence the assignment after it: the last registration
    // wins.
    auto [at, inserted] = factories.emplace(name, factory);
    if (!inserted) at->second = factory;
}

void FilterConfiguration::alias(const char* name, const char* target)
{
    // An unknown target gains a null entry, and the new name becomes null too. Replacing the
    // target later does not change the alias.
    auto found = factories.emplace(target, nullptr).first;
    setFactory(name, found->second);
}

// Aliases of the name keep their own copy of the factory; an unregistered name is ignored.
void FilterConfiguration::remove(const char* name) { factories.erase(name); }

FilterConfiguration::Factory FilterConfiguration::factoryOf(const char* name) const
{
    // Null means either no entry or an entry without a factory; unlike create, nothing is built.
    auto found = factories.find(name);
    return found == factories.end() ? nullptr : found->second;
}
