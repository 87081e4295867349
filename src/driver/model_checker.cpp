#include "driver/model_checker.h"

#include "compiler/compiler_settings.h"
#include "compiler/system_compiler.h"
#include "driver/search/filter_registry.h"
#include "driver/options/driver_settings.h"
#include "driver/search/filter_setup.h"
#include "driver/liveness/liveness_checker.h"
#include "driver/parallel_search.h"
#include "model/document/document.h"
#include "runtime/errors.h"
#include "runtime/system.h"
#include "runtime/transition.h"
#include "driver/search/stop_sinks.h"
#include "driver/jobs/verification_job.h"
#include "runtime/process.h"
#include "runtime/symbolic_contexts.h"
#include "runtime/symbolic_state.h"
#include "runtime/variable.h"
#include "zones/bound.h"
#include "zones/exceptions.h"
#include "zones/logic_error.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <stdexcept>

namespace {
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
    const ZOLT::expression_t& list = job.query.expression[1];
    for (uint32_t i = 0; i < list.getSize(); ++i) {
        if (list[i].getType().is(ZOLT::Constants::CLOCK)) return true;
    }
    return false;
}
}  // namespace

ModelChecker::ModelChecker(ZOLT::Document& document, const VerificationOptions& options,
                           const QueryBackends& backends)
    : document(&document), backends(backends), registry(std::make_unique<FilterConfiguration>()), options(options),
      gameContext(makeGameContext()), gameBackend(backends.game(*gameContext, backends))
{
    if (!gameBackend) throw std::invalid_argument("The game back-end factory made no back-end");
}

ModelChecker::~ModelChecker()
{
    workers.search.reset();
    // Strategies and the game graph may hold states of the system's pool.
    strategyTable.held.reset();
    gameBackend.reset();
    if (system)
        system->deactivate();
    pipeline.reset();
    results.bounds.clear();
    // The job may hold a state of the system's pool: it goes first.
    job.reset();
    compiler.reset();
    if (system) {
        system.reset();
        Transition::clearTable();
    }
}

void ModelChecker::initialise()
{
    try {
        prepare(true);
    } catch (const CannotEvaluateExpression& e) {
        document->addError(e.getPosition(), e.what(), e.getContext());
    } catch (const CompileError& e) {
        document->addError(e.getPosition(), e.what(), "");
    }
}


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

void ModelChecker::prepare(const ExtrapolationInfo& given, bool plain)
{
    std::optional<ExtrapolationInfo> widened;
    if (job && isGame(job->query.type)) {
        widened.emplace(given);
        gameBackend->extendExtrapolation(job->query.type, *widened);
    }
    const ExtrapolationInfo& extra = widened ? *widened : given;
    try {
        compileSystem();
        prepareSettings(plain);
        prepareSearch(extra);
    } catch (...) {
        releaseSystem();
        throw;
    }
}

void ModelChecker::prepareQuery(const std::shared_ptr<AbstractJob>& query, const ExtrapolationInfo& given, bool plain)
{
    job = query;
    try {
        compileSystem();
        prepareSettings(plain);
    } catch (...) {
        releaseSystem();
        throw;
    }
    // The query is compiled once, over the settings of its search (the
    // meta variables of the optimality criterion are in place); its clock
    // bounds then enter the extrapolation of that search. A failing analysis
    // keeps the compiled system.
    analyseProperty(job);
    ExtrapolationInfo extra(given);
    job->visitExpressions(extra);
    if (isGame(job->query.type)) gameBackend->extendExtrapolation(job->query.type, extra);
    try {
        prepareSearch(extra);
    } catch (...) {
        releaseSystem();
        throw;
    }
}

void ModelChecker::compileSystem()
{
    if (system) return;
    compiler = std::make_unique<SystemCompiler>(*document);
    std::shared_ptr<System> first = compiler->compile(0);
    if (compileOnlyExitRequested() || first->hybridClocks.empty()) {
        // The clock count only places hybrid clocks (numbered down
        // from it); without them a second compile makes the same
        // system. With a dump requested the engine is about to end
        // and the second compile would only write it again.
        system = std::move(first);
    } else {
        const int64_t clocks = static_cast<int64_t>(first->clocks.size() + first->hybridClocks.size());
        first.reset();
        system = compiler->compile(clocks);
    }
    system->activate();
}

void ModelChecker::prepareSettings(bool plain)
{
    settings.queryKind = job ? std::optional<QueryKind>(job->query.type) : std::nullopt;
    if (options.searchOrder <= SearchOrder::randomDepthFirst && options.traceKind != TraceKind::optimal) {
        options.traceOptimality = TraceOptimality::none;
    } else {
        if ((options.searchOrder == SearchOrder::optimalFirst ||
             options.searchOrder == SearchOrder::randomOptimalDepthFirst) &&
            options.traceOptimality == TraceOptimality::none)
            throw LogicError(
                "$Cannot_use_search_order_based_on_an_optimality_criterion_without_an_optimality_criterion");
        if (options.searchOrder == SearchOrder::smallestHeuristicFirst) system->ensureDistVariable();
        if (options.traceOptimality == TraceOptimality::shortest) system->enableDepthCounter();
    }
    system->modestUpdates = options.modest;
    settings.plainReachability = plain;
    settings.nonZeroClockAssignments = compiler->hasNonZeroClockAssignments();

    switch (options.traceOptimality) {
    case TraceOptimality::fastest:
        settings.infCost = settings.pruneCost = fastestCost;
        settings.supCost = nullptr;
        break;
    case TraceOptimality::shortest:
        settings.infCost = settings.supCost = settings.pruneCost = depthCost;
        break;
    case TraceOptimality::none:
    case TraceOptimality::slowest:
        settings.infCost = settings.supCost = settings.pruneCost = nullptr;
        break;
    }
    system->costByDepth(options.traceOptimality == TraceOptimality::shortest);
    // Everything but the extrapolation, which waits for the query's clock
    // bounds: the deadlock expression of the analysis builds its stages here.
    configureFilters(std::nullopt);
}

void ModelChecker::prepareSearch(const ExtrapolationInfo& extra)
{
    settings.extrapolation = ExtrapolationInfo();
    settings.extrapolation.merge(extra);
    if (options.traceOptimality == TraceOptimality::fastest)
        settings.extrapolation.addUpperBound(static_cast<uint32_t>(system->timeClock), dbm::dbm_INFINITY);
    // A clock compared with one a bound query reads, or copied into it, keeps
    // its exact value too: the growth stage follows it (clock_growth.h).
    if (job && readsClockBounds(*job)) keepPartnersExact(*system, settings.extrapolation);
    for (const auto& process : system->processes) process->computeLocalBounds(*system, settings.extrapolation);

    if (!system->usesFloatingPoint && !system->fpClockRates) {
        ExtrapolationInfo whole(settings.extrapolation);
        system->accept(whole);
        settings.hasDifferenceConstraints = !whole.differences.empty();
    } else {
        settings.hasDifferenceConstraints = !settings.extrapolation.differences.empty();
    }

    if (settings.hasDifferenceConstraints && (options.traceOptimality == TraceOptimality::fastest ||
                                     options.traceOptimality == TraceOptimality::slowest))
        throw LogicError("$Cannot_find_slowest_or_fastest_trace_for_models_with_difference_constraints");
    settings.extrapolationKind = chooseExtrapolation();
    setExtrapolationFilter(*registry, extrapolationFilter(settings.extrapolationKind));
    // Without extrapolation every clock keeps its exact bounds, and the growth
    // stage of a bound query watches them all (clock_growth.h): a clock the
    // query does not read may grow round a loop as well.
    if (settings.extrapolationKind == ExtrapolationKind::none && job && readsClockBounds(*job)) {
        for (uint32_t c = 1; c < system->clocks.size(); ++c)
            settings.extrapolation.addUpperBound(c, ExtrapolationInfo::M);
    }

    // A bound query over clocks reads the ancestors of its states (see
    // clock_growth.h) through the store, whether or not a trace is wanted.
    if (options.traceKind != TraceKind::none || (job && readsClockBounds(*job)))
        traces.store = std::make_shared<MemoryTraceStore>();
    else
        traces.store.reset();

    pipeline.reset();
    pipeline::Connectable* made = registry->create(filter_names::REACHABILITY_FILTER);
    if (made == nullptr) throw Bug("No reachability filter registered");
    pipeline.reset(made);
    configureSearch(*pipeline);
}

ExtrapolationKind ModelChecker::chooseExtrapolation() const
{
    if (const auto fixed = fixedExtrapolation(options.extrapolation)) return *fixed;
    if (settings.hasDifferenceConstraints) return ExtrapolationKind::difference;
    return allowsLocalExtrapolation(system.get(), job.get(), settings.plainReachability, false)
               ? ExtrapolationKind::lowerUpper
               : ExtrapolationKind::local;
}

void ModelChecker::configureFilters(std::optional<ExtrapolationKind> kind)
{
    FilterPlan plan;
    plan.options = options;
    plan.system = system.get();
    // A bound query over clocks follows the clocks it reads from state to
    // state (driver/clock_growth.h): no state may stand for a permuted one.
    plan.symmetry = symmetryApplies(compiler && compiler->hasScalarsets(), options.traceKind,
                                    switches.disableSymmetry) &&
                    !(job && readsClockBounds(*job));
    if (kind) plan.extrapolation = extrapolationFilter(*kind);
    registry = std::make_unique<FilterConfiguration>();
    registry->setSettings(switches);
    ::configureFilters(*registry, plan);
}

std::optional<const char*> ModelChecker::extrapolationFilter(ExtrapolationKind kind) const
{
    using namespace filter_names;
    switch (kind) {
    case ExtrapolationKind::none: return nullptr;
    case ExtrapolationKind::difference: return DIFFERENCE_EXTRAPOLATION_FILTER;
    case ExtrapolationKind::local:
        if (options.traceOptimality != TraceOptimality::fastest || (job && !job->query.subjections.empty()))
            return LOCAL_EXTRAPOLATION_FILTER;
        if (allowsLocalExtrapolation(system.get(), job.get(), settings.plainReachability,
                                     settings.hasDifferenceConstraints))
            return LU_LOCAL_EXTRAPOLATION_FILTER;
        return DIFFERENCE_EXTRAPOLATION_FILTER;
    case ExtrapolationKind::lowerUpper: return LU_LOCAL_EXTRAPOLATION_FILTER;
    }
    return std::nullopt;
}

bool ModelChecker::allowsLocalExtrapolation(System* system, const AbstractJob* job, bool plain, bool differences)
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

void ModelChecker::reset()
{
    gameBackend->release();
    if (system)
        system->deactivate();
    results.bounds.clear();
    pipeline.reset();
    if (system) system->costByDepth(false);
}

void ModelChecker::clearSystemState()
{
    if (system) system->clearDynamic();
}

void ModelChecker::releaseSystem()
{
    workers.search.reset();
    reset();
    // States of the old system's pool go back before the pool does.
    if (job && job->startState) {
        SymbolicState::recycle(job->startState);
        job->startState = nullptr;
    }
    traces.store.reset();
    gameStorage.discreteStorage.reset();
    compiler.reset();
    // The registry's factories must not see the dropped system.
    registry->setSearch(options, nullptr);
    system.reset();
    Transition::clearTable();
}

ReachabilityFilter* ModelChecker::searchElement() const
{
    return dynamic_cast<ReachabilityFilter*>(pipeline.get());
}

System* ModelChecker::getSystem() const
{
    if (!system)
        throw RuntimeException("System requested when not initialized");
    return system.get();
}

void ModelChecker::setOptions(const VerificationOptions& next)
{
    if (invalidatesModelChecker(options, next))
        throw Bug("Setting invalidating options on the modelchecker object, please report");
    options = next;
}

void ModelChecker::setSettings(const DriverSettings& given)
{
    switches = given;
    if (registry) registry->setSettings(switches);
}
