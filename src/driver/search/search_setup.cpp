#include "driver/search/search_setup.h"

#include "compiler/compiler_settings.h"
#include "compiler/system_compiler.h"
#include "driver/jobs/verification_job.h"
#include "driver/search/filter_registry.h"
#include "driver/search/filter_setup.h"
#include "driver/search/reachability_filter.h"
#include "model/builders/query_operands.h"
#include "pipeline/property_keys.h"
#include "runtime/errors.h"
#include "runtime/process.h"
#include "runtime/symbolic_contexts.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "runtime/transition.h"
#include "runtime/variable.h"
#include "storage/css.h"
#include "storage/discrete_storage.h"
#include "storage/zone_storage.h"
#include "zones/bound.h"
#include "zones/data_allocator.h"
#include "zones/logic_error.h"

#include <algorithm>
#include <atomic>

using namespace pipeline;

namespace {
/// The set-ups that hold a compiled system. The interned transitions are
/// freed only when the last of them lets its system go: a set-up beside
/// another (a search worker's, or a model checker's made to replace one that
/// still stands) must not free the transitions the other's strategies,
/// traces and lists hold.
std::atomic<uint32_t> systemsHeld{0};

void dropSystem(std::shared_ptr<System>& compiled)
{
    if (!compiled) return;
    compiled.reset();
    if (systemsHeld.fetch_sub(1) == 1) Transition::clearTable();
}

/// The value of one of the state's System's variables, 0 without one.
int32_t variableCost(Variable* variable, const SymbolicState* state)
{
    if (variable == nullptr || state == nullptr) return 0;
    SymbolicEvalContext context(const_cast<SymbolicState*>(state));
    return variable->evaluate(context);
}

/// A sup, inf or bounds query with a clock among its expressions.
bool readsClockBounds(const AbstractJob& job)
{
    if (!isBounds(job.query.type) || job.query.expression.getSize() < 2) return false;
    const ZOLT::expression_t list = ZOLT::boundsOperands(job.query.expression).list;
    for (uint32_t i = 0; i < list.getSize(); ++i) {
        if (list[i].getType().is(ZOLT::Constants::CLOCK)) return true;
    }
    return false;
}

/// The query's bounds keep a clock exact: a bound query reads its values with
/// no threshold (see driver/model_checker_bounds.cpp).
bool keepsClockExact(const ExtrapolationInfo& extra)
{
    return std::any_of(extra.upperBounds.begin(), extra.upperBounds.end(),
                       [](const auto& bound) { return bound.first != 0 && bound.second == ExtrapolationInfo::M; });
}
}  // namespace

int32_t fastestCost(const SymbolicState* state)
{
    int32_t best = dbm::dbm_INFINITY;
    const uint32_t c = static_cast<uint32_t>(state->getSystem()->timeClock);
    for (const dbm::dbm_t& zone : state->zone) {
        if (c >= zone.getDimension()) continue;
        const int32_t lower = -(static_cast<int32_t>(zone(0, c)) >> 1);
        best = std::min(best, lower);
    }
    return best;
}

int32_t depthCost(const SymbolicState* state)
{
    return state != nullptr ? variableCost(state->getSystem()->depthVariable(), state) : 0;
}

int32_t distanceCost(const SymbolicState* state)
{
    return state != nullptr ? variableCost(state->getSystem()->distVariable(), state) : 0;
}

SearchSetup::SearchSetup(VerificationOptions& options, const DriverSettings& switches)
    : searchOptions(options), driverSwitches(switches), filters(std::make_unique<FilterConfiguration>())
{
}

SearchSetup::~SearchSetup()
{
    deactivate();
    modelCompiler.reset();
    dropSystem(compiled);
}

void SearchSetup::compile(ZOLT::Document& document)
{
    if (compiled) return;
    modelCompiler = std::make_unique<SystemCompiler>(document, driverSwitches.compiler);
    CompileResult made = modelCompiler->compile(0);
    compileOnly = compileOnly || made.compileOnly;
    std::shared_ptr<System> first = std::move(made.system);
    if (compileOnly || first->hybridClocks.empty()) {
        // The clock count only places hybrid clocks (numbered down
        // from it); without them a second compile makes the same
        // system. With a dump requested the engine is about to end
        // and the second compile would only write it again.
        compiled = std::move(first);
    } else {
        const int64_t clocks = static_cast<int64_t>(first->clocks.size() + first->hybridClocks.size());
        first.reset();
        compiled = modelCompiler->compile(clocks).system;
    }
    ++systemsHeld;
    compiled->activate();
}

void SearchSetup::prepareSettings(const AbstractJob* job, bool plain)
{
    VerificationOptions& options = searchOptions;
    System* system = compiled.get();
    searchSettings.queryKind = job ? std::optional<QueryKind>(job->query.type) : std::nullopt;
    stored = storedRepresentation(job);
    if (options.searchOrder <= SearchOrder::randomDepthFirst && options.traceKind != TraceKind::optimal) {
        options.traceOptimality = TraceOptimality::none;
    } else {
        if ((options.searchOrder == SearchOrder::optimalFirst ||
             options.searchOrder == SearchOrder::randomOptimalDepthFirst) &&
            options.traceOptimality == TraceOptimality::none)
            throw LogicError(
                "$Cannot_use_search_order_based_on_an_optimality_criterion_without_an_optimality_criterion");
        if (options.searchOrder == SearchOrder::smallestHeuristicFirst) system->ensureDistVariable();
    }
    // Without a trace to give (bit-state hashing, bound queries) a cheaper
    // target improves nothing; the costs would only multiply the states (the
    // fastest trace keeps the global time exact, the shortest one counts the
    // depth, so a bound query's growth loops never close). An order by the
    // cost keeps them, but a bound query's values are the same in every order:
    // it searches breadth first instead (or depth first at random for the
    // random order), without the cost.
    const bool costOrder = options.searchOrder == SearchOrder::optimalFirst ||
                           options.searchOrder == SearchOrder::randomOptimalDepthFirst;
    const bool boundQuery = job != nullptr && isBounds(job->query.type);
    searchSettings.optimality =
        givesNoTrace(job) && (!costOrder || boundQuery) ? TraceOptimality::none : options.traceOptimality;
    if (searchSettings.optimality == TraceOptimality::shortest) system->enableDepthCounter();
    // Depth first reaches most states first by a longer path than their
    // shortest (or at a later time than their earliest) and explores them
    // again, subtree and all, at every cheaper one; breadth first reaches each
    // first at its least depth, and the order by cost at its least time. The
    // optimal trace costs the same either way.
    searchSettings.order = boundQuery ? orderWithoutCost(options.searchOrder) : options.searchOrder;
    const bool depthFirst = options.searchOrder == SearchOrder::depthFirst ||
                            options.searchOrder == SearchOrder::randomDepthFirst ||
                            options.searchOrder == SearchOrder::randomOptimalDepthFirst;
    // Breadth first too reaches a state at a later time before an earlier one.
    if (job && isReachability(job->query.type)) {
        if (searchSettings.optimality == TraceOptimality::shortest && depthFirst)
            searchSettings.order = SearchOrder::breadthFirst;
        if (searchSettings.optimality == TraceOptimality::fastest &&
            (depthFirst || options.searchOrder == SearchOrder::breadthFirst))
            searchSettings.order = SearchOrder::optimalFirst;
    }
    system->modestUpdates = options.modest;
    searchSettings.plainReachability = plain;
    searchSettings.nonZeroClockAssignments = modelCompiler->hasNonZeroClockAssignments();

    switch (searchSettings.optimality) {
    case TraceOptimality::fastest:
        searchSettings.infCost = searchSettings.pruneCost = fastestCost;
        searchSettings.supCost = nullptr;
        break;
    case TraceOptimality::shortest:
        searchSettings.infCost = searchSettings.supCost = searchSettings.pruneCost = depthCost;
        break;
    case TraceOptimality::none:
    case TraceOptimality::slowest:
        searchSettings.infCost = searchSettings.supCost = searchSettings.pruneCost = nullptr;
        break;
    }
    system->costByDepth(searchSettings.optimality == TraceOptimality::shortest);
    // Everything but the extrapolation, which waits for the query's clock
    // bounds: the deadlock expression of the analysis builds its stages here.
    configureFilters(job, std::nullopt);
}

void SearchSetup::prepareSearch(const AbstractJob* job, const ExtrapolationInfo& extra)
{
    const VerificationOptions& options = searchOptions;
    System* system = compiled.get();
    SearchSettings& settings = searchSettings;
    settings.extrapolation = ExtrapolationInfo();
    settings.extrapolation.merge(extra);
    if (settings.optimality == TraceOptimality::fastest)
        settings.extrapolation.addUpperBound(static_cast<uint32_t>(system->timeClock), dbm::dbm_INFINITY);
    // A clock compared with one a bound query reads, or copied into it, keeps
    // its exact value too: the growth stage follows it (clock_growth.h).
    const bool exactClocks = job && readsClockBounds(*job) && keepsClockExact(extra);
    if (exactClocks) keepPartnersExact(*system, settings.extrapolation);
    for (const auto& process : system->processes) process->computeLocalBounds(*system, settings.extrapolation);

    if (!system->usesFloatingPoint && !system->fpClockRates) {
        ExtrapolationInfo whole(settings.extrapolation);
        system->accept(whole);
        settings.hasDifferenceConstraints = !whole.differences.empty();
    } else {
        settings.hasDifferenceConstraints = !settings.extrapolation.differences.empty();
    }

    if (settings.hasDifferenceConstraints && (settings.optimality == TraceOptimality::fastest ||
                                              settings.optimality == TraceOptimality::slowest))
        throw LogicError("$Cannot_find_slowest_or_fastest_trace_for_models_with_difference_constraints");
    settings.extrapolationKind = chooseExtrapolation(job);
    setExtrapolationFilter(*filters, extrapolationFilter(job, settings.extrapolationKind));
    // Without extrapolation every clock keeps its exact bounds, and the growth
    // stage of a bound query watches them all (clock_growth.h): a clock the
    // query does not read may grow round a loop as well.
    if (settings.extrapolationKind == ExtrapolationKind::none && exactClocks) {
        for (uint32_t c = 1; c < system->clocks.size(); ++c)
            settings.extrapolation.addUpperBound(c, ExtrapolationInfo::M);
    }

    // A bound query over clocks reads the ancestors of its states (see
    // clock_growth.h) through the store, whether or not a trace is wanted,
    // and a supremum read up to a threshold the ways to states above it
    // (growing_loops.h).
    const bool waysRead = job && readsClockBounds(*job) && job->query.type != QueryKind::Infimum;
    if ((options.traceKind != TraceKind::none && !keepsNoTrace(job)) || exactClocks || waysRead)
        traces = std::make_shared<MemoryTraceStore>();
    else
        traces.reset();

    searchElement.reset();
    pipeline::Connectable* made = filters->create(filter_names::REACHABILITY_FILTER);
    if (made == nullptr) throw Bug("No reachability filter registered");
    searchElement.reset(made);
    configureSearch(*searchElement);
}

void SearchSetup::searchExactly()
{
    searchElement.reset();
    VerificationOptions exact = registryOptions();
    exact.stateRepresentation = StateRepresentation::dbm;
    filters->setSearch(exact, compiled.get());
    pipeline::Connectable* made = nullptr;
    try {
        made = filters->create(filter_names::REACHABILITY_FILTER);
    } catch (...) {
        filters->setSearch(registryOptions(), compiled.get());
        throw;
    }
    filters->setSearch(registryOptions(), compiled.get());
    if (made == nullptr) throw Bug("No reachability filter registered");
    searchElement.reset(made);
    configureSearch(*searchElement);
}

SearchOrder SearchSetup::orderWithoutCost(SearchOrder order)
{
    if (order == SearchOrder::optimalFirst) return SearchOrder::breadthFirst;
    if (order == SearchOrder::randomOptimalDepthFirst) return SearchOrder::randomDepthFirst;
    return order;
}

VerificationOptions SearchSetup::registryOptions() const
{
    VerificationOptions given = searchOptions;
    given.searchOrder = searchSettings.order;
    given.stateRepresentation = stored;
    return given;
}

StateRepresentation SearchSetup::storedRepresentation(const AbstractJob* job) const
{
    const StateRepresentation chosen = searchOptions.stateRepresentation;
    if (job == nullptr || !isBounds(job->query.type)) return chosen;
    if (chosen == StateRepresentation::convexHull) return StateRepresentation::dbm;
    if (chosen == StateRepresentation::bitStateHashing && readsClockBounds(*job)) return StateRepresentation::dbm;
    return chosen;
}

bool SearchSetup::keepsNoTrace(const AbstractJob* job) const
{
    if (job == nullptr || storedRepresentation(job) != StateRepresentation::bitStateHashing) return false;
    const QueryKind kind = job->query.type;
    return isReachability(kind) || isBounds(kind);
}

bool SearchSetup::givesNoTrace(const AbstractJob* job) const
{
    return keepsNoTrace(job) || (job != nullptr && isBounds(job->query.type));
}

ExtrapolationKind SearchSetup::chooseExtrapolation(const AbstractJob* job) const
{
    if (const auto fixed = fixedExtrapolation(searchOptions.extrapolation)) return *fixed;
    if (searchSettings.hasDifferenceConstraints) return ExtrapolationKind::difference;
    return allowsLocalExtrapolation(compiled.get(), job, searchSettings.plainReachability, false) ||
                   gameTakesLowerUpper(compiled.get(), job)
               ? ExtrapolationKind::lowerUpper
               : ExtrapolationKind::local;
}

bool SearchSetup::gameTakesLowerUpper(const System* system, const AbstractJob* job)
{
    // The game solver decides each valuation of a zone by that valuation's
    // own moves and asks the LU filter to keep every upper bound exact
    // (LowerUpperBounds::upperKept, argued where the game run sends it).
    // Büchi games take them too: their rounds are games of that kind, the
    // time clock they read is left free in every zone (so no bound of it is
    // forgotten), and what they read off the graph's cycles only holds
    // where every cycle does, which more edges between coarser zones can
    // only make rarer. Time-optimal games, whose time clock bounds the
    // zones, games under partial observation, whose zones are what the
    // controller knows, and the models whose reachability keeps maximal
    // bounds stay on maximal bounds.
    if (job == nullptr || system == nullptr) return false;
    const QueryKind kind = job->query.type;
    if (!isSolvedGame(kind) || isPartialObservation(kind) || isStrategyFile(kind) || isTimeOptimal(kind)) return false;
    if (job->query.expression.containsDeadlock()) return false;
    return !system->prioritised && !system->hasClockCopies && !system->broadcastReceiverClockGuard;
}

void SearchSetup::configureFilters(const AbstractJob* job, std::optional<ExtrapolationKind> kind)
{
    FilterPlan plan;
    plan.options = registryOptions();
    plan.system = compiled.get();
    // A bound query over clocks follows the clocks it reads from state to
    // state (driver/clock_growth.h): no state may stand for a permuted one.
    plan.symmetry = symmetryApplies(modelCompiler && modelCompiler->hasScalarsets(), searchOptions.traceKind,
                                    driverSwitches.disableSymmetry) &&
                    !(job && readsClockBounds(*job));
    if (kind) plan.extrapolation = extrapolationFilter(job, *kind);
    filters = std::make_unique<FilterConfiguration>();
    filters->setSettings(driverSwitches);
    ::configureFilters(*filters, plan);
}

std::optional<const char*> SearchSetup::extrapolationFilter(const AbstractJob* job, ExtrapolationKind kind) const
{
    using namespace filter_names;
    switch (kind) {
    case ExtrapolationKind::none: return nullptr;
    case ExtrapolationKind::difference: return DIFFERENCE_EXTRAPOLATION_FILTER;
    case ExtrapolationKind::local:
        if (searchSettings.optimality != TraceOptimality::fastest || (job && !job->query.subjections.empty()))
            return LOCAL_EXTRAPOLATION_FILTER;
        if (allowsLocalExtrapolation(compiled.get(), job, searchSettings.plainReachability,
                                     searchSettings.hasDifferenceConstraints))
            return LU_LOCAL_EXTRAPOLATION_FILTER;
        return DIFFERENCE_EXTRAPOLATION_FILTER;
    case ExtrapolationKind::lowerUpper: return LU_LOCAL_EXTRAPOLATION_FILTER;
    }
    return std::nullopt;
}

bool SearchSetup::allowsLocalExtrapolation(const System* system, const AbstractJob* job, bool plain,
                                           bool differences)
{
    if (job == nullptr) return true;
    if (job->query.expression.containsDeadlock()) return false;
    if (system != nullptr && (system->prioritised || system->hasClockCopies)) return false;
    if (!plain || differences) return false;
    const QueryKind kind = job->query.type;
    // Broadcast receivers' clock guards keep exact bounds (Process::computeLocalBounds),
    // which is argued for reachability.
    if (system != nullptr && system->broadcastReceiverClockGuard) return isReachability(kind);
    return isReachability(kind) || isLiveness(kind) || kind == QueryKind::LeadsTo;
}

void SearchSetup::configureSearch(pipeline::Connectable& element) const
{
    const VerificationOptions& options = searchOptions;
    const SearchSettings& settings = searchSettings;
    // Storages of the state set's own: when the check is over they go with
    // it in one piece instead of getting every state back one at a time.
    const bool reduce = options.stateRepresentation == StateRepresentation::compactDbm;
    element.setProperty({keys::REDUCE, reduce});
    auto discrete = storage::makeDiscreteStorage(compiled, options.discreteRepresentation);
    const std::shared_ptr<storage::SharedZoneTable>& shared = sharedZones;
    element.setProperty({keys::COLOR_STATE_SET,
                         shared ? std::make_shared<storage::CSS>(storage::makeZoneStorage(shared), std::move(discrete))
                                : std::make_shared<storage::CSS>(reduce, std::make_shared<base::DataAllocator>(),
                                                                 std::move(discrete))});
    element.setProperty({keys::REUSE, options.reuseStateSpace});
    element.setProperty({keys::SYSTEM, compiled.get()});
    element.setProperty({keys::TRACESTORE, static_cast<TraceStore*>(traces.get())});
    element.setProperty({keys::EXPRESSION_INFO, settings.extrapolation});
    element.setProperty({keys::SILENT, options.silenceProgress});
    element.setProperty({keys::REUSE_KEYS, settings.order == SearchOrder::breadthFirst});
    element.setProperty({keys::PRUNING, settings.pruneCost});
    element.setProperty({keys::INFCOST, settings.infCost});
    element.setProperty({keys::SUPCOST, settings.supCost});
    element.setProperty({keys::PASSEDSIZE, options.hashTableBits});
    element.setProperty({keys::SPACEOPT, options.spaceOptimisation});
    element.setProperty({keys::SCALARSET_INFO, modelCompiler->getScalarsetInfo()});
    // Lower and upper bounds stay apart whenever LU extrapolation was chosen,
    // by the option or by the automatic choice.
    element.setProperty({keys::EXTRAPOLATE_LU, settings.extrapolationKind == ExtrapolationKind::lowerUpper
                                                   ? LowerUpperBounds::apart
                                                   : LowerUpperBounds::joined});
    if (settings.order == SearchOrder::optimalFirst) {
        element.setProperty({keys::PRIORITYFUNCTION, settings.pruneCost});
    } else if (settings.order == SearchOrder::smallestHeuristicFirst) {
        element.setProperty({keys::TARGET_ORDER, true});
        element.setProperty({keys::PRIORITYFUNCTION, distanceCost});
    }
}

SymbolicState* SearchSetup::initialState(const AbstractJob& job) const
{
    SymbolicState* state = startState(job);
    state->storeIndex = traces ? static_cast<int32_t>(traces->push(emptyTransition(), -1)) : -1;
    return state;
}

SymbolicState* SearchSetup::startState(const AbstractJob& job) const
{
    System* system = compiled.get();
    SymbolicState* state = nullptr;
    if (job.startState != nullptr) {
        // The client's whole state: locations, variables and zone, narrowed
        // by the invariants of its locations.
        state = job.startState->clone();
        try {
            SymbolicEvalContext context(state);
            uint32_t failed = 0;
            if (!system->checkInvariants(context, &failed) || state->zone.isEmpty())
                system->throwInvalidInvariant(context, failed);
        } catch (...) {
            SymbolicState::recycle(state);
            throw;
        }
    } else {
        state = system->initialSymbolicState();
    }
    return state;
}

void SearchSetup::deactivate()
{
    if (compiled) compiled->deactivate();
    searchElement.reset();
}

void SearchSetup::release()
{
    traces.reset();
    modelCompiler.reset();
    // The registry's factories must not see the dropped system.
    filters->setSearch(searchOptions, nullptr);
    dropSystem(compiled);
}

ReachabilityFilter* SearchSetup::reachabilityFilter() const
{
    return dynamic_cast<ReachabilityFilter*>(searchElement.get());
}
