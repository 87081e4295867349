// Running a query on the model checker: dispatch by kind, the reachability
// check, and the status and texts of the result.
#include "driver/model_checker.h"
#include "sampling/rand_options.h"
#include "driver/jobs/simulation_series.h"

#include "compiler/system_compiler.h"
#include "driver/options/driver_settings.h"
#include "driver/errors.h"
#include "driver/search/filter_registry.h"
#include "driver/search/reachability_filter.h"
#include "driver/observer_composition.h"
#include "driver/search/parallel_search.h"
#include "driver/search/reachability_filter.h"
#include "driver/search/stop_sinks.h"
#include "driver/traces/symbolic_trace.h"
#include "driver/jobs/verification_job.h"
#include "model/builders/property_builder.h"
#include "model/builders/zuba_property_builder.h"
#include "model/document/document.h"
#include "pipeline/deadlock.h"
#include "pipeline/pipeline_errors.h"
#include "pipeline/property_keys.h"
#include "runtime/clock_expressions.h"
#include "runtime/concrete_state.h"
#include "runtime/errors.h"
#include "runtime/expressions.h"
#include "runtime/location.h"
#include "runtime/symbolic_contexts.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "storage/css.h"
#include "storage/discrete_storage.h"
#include "storage/passed_waiting_list.h"
#include "storage/zone_storage.h"
#include "zones/bound.h"
#include "zones/data_allocator.h"
#include "zones/exceptions.h"
#include "zones/logic_error.h"

#include <algorithm>
#include <iostream>
#include <sstream>

using namespace pipeline;

std::shared_ptr<ZOLT::PropertyBuilder> ModelChecker::makePropertyBuilder()
{
    // One parser reads every family, for a strategy that one query declares
    // is named by queries of the others ("under S"); it types each query by
    // its family, the game family included, whose back-end every table has.
    return std::make_shared<ZOLT::ZubaPropertyBuilder>(*document);
}

void ModelChecker::composeObserver()
{
    const ZOLT::expression_t& scenario = job->query.expression;
    const ZOLT::symbol_t chart = scenario.getSize() > 0 ? scenario[0].getSymbol() : ZOLT::symbol_t{};
    const std::string name = chart != ZOLT::symbol_t{} ? chart.getName() : std::string{};
    // The copy has a running scale of its own: when it is dropped, later
    // parses into the old document go on from where they were.
    std::unique_ptr<ZOLT::Document> copy;
    if (documentKeeper != nullptr) copy = documentKeeper->replicate();
    compileOnlyDone = composeChart(copy ? *copy : *document, name, backends.scenario, switches.compiler) ||
                      compileOnlyDone;
    // The compiled system is the old model's: the next prepare compiles the new one.
    releaseSystem();
    if (copy) document = &documentKeeper->adopt(std::move(copy));
    ZOLT::ExpressionBuilder builder(*document);
    job->query.expression = builder.makeObserverProperty();
}

// ---- dispatch and checks -----------------------------------------------------------

CheckResult ModelChecker::checkProperty()
{
    const QueryKind kind = job->query.type;
    // Every strategy the query names must be held, whatever the kind.
    findStrategy(*job);
    if (job->query.imitation != nullptr) strategyByName(job->query.imitation->declaration);
    // Games, liveness, leads-to, bounds and the statistical checks run on this
    // thread; only plain E<> and A[] may spread over search workers.
    if (isGame(kind)) return gameBackend->check();
    gameBackend->release();
    if (options.exploration == Exploration::randomized) {
        if (isReachability(kind)) return randomizedReachability(false);
        throw QueryError("Randomized exploration is supported only for A[] and E<> queries.");
    }
    // (see runsInParallel)
    if (isReachability(kind)) return reachability(false);
    if (isLiveness(kind)) return liveness();
    if (isLeadsTo(kind)) return leadsTo();
    if (isBounds(kind)) {
        if (boundConditionNeverMet()) return {true, trace_t{}};
        return boundValues();
    }
    switch (kind) {
    case QueryKind::ProbabilityBoxTest:
    case QueryKind::ProbabilityDiamondTest:
    case QueryKind::ProbabilityBox:
    case QueryKind::ProbabilityDiamond:
    case QueryKind::Expectation:
    case QueryKind::ProbabilityComparison: return probability();
    case QueryKind::Simulate:
    case QueryKind::SimulateFiltered: return simulate();
    case QueryKind::MitlProbability: return mitlProbability();
    default: break;
    }
    if (isStatistical(kind)) throw QueryError("Statistical queries are not supported yet.");
    throw Bug("Unsupported property type.");
}

namespace {
/// Clears the model checker's current element on every way out.
struct CurrentElement {
    pipeline::Connectable*& slot;
    CurrentElement(pipeline::Connectable*& slot, pipeline::Connectable* element) : slot(slot) { slot = element; }
    ~CurrentElement() { slot = nullptr; }
};
}  // namespace

bool ModelChecker::runsInParallel() const
{
    // Only the plain whole-space search of E<> and A[] spreads over workers;
    // liveness, leads-to, games, statistical checks and the random walks stay
    // on one thread, and so do the searches whose order or answer depends on
    // one global list: optimal and heuristic orders, optimal traces, bounds,
    // sweep-line lists, convex hulls, start states, strategies and dynamic
    // processes.
    // The choice reads the query and the options only: the workers are plain
    // checkers that build the same search as this one.
    const System* system = search.system();
    if (searchWorkerCount(switches) < 2 || !job || system == nullptr) return false;
    const QueryKind kind = job->query.type;
    if (kind != QueryKind::Reachable && kind != QueryKind::Safety) return false;
    if (options.searchOrder != SearchOrder::breadthFirst && options.searchOrder != SearchOrder::depthFirst)
        return false;
    if (options.traceKind == TraceKind::optimal) return false;
    if (options.stateRepresentation != StateRepresentation::dbm &&
        options.stateRepresentation != StateRepresentation::compactDbm)
        return false;
    if (job->startState != nullptr || !job->query.subjections.empty() || job->query.imitation != nullptr ||
        job->strategyName())
        return false;
    if (!system->progressMeasures.empty() && !switches.disableSweepLine) return false;
    if (!system->dynamicProcesses.empty() || !system->dynamicTemplates.empty()) return false;
    return true;
}

namespace {
/// A bound query reads a clock: its clocks stay exact and its search may be long.
bool readsClocks(const AbstractJob& job)
{
    for (size_t i = 1; i < job.expressionCount(); ++i)
        if (dynamic_cast<const AbstractClockBoundsExpr*>(job.expression(i).get()) != nullptr) return true;
    return false;
}

/// The condition is written as a true constant (or left out).
bool trueCondition(const AbstractJob& job)
{
    if (job.expressionCount() == 0) return true;
    const ZOLT::expression_t condition = job.sourceExpression(0);
    return condition.empty() || (condition.getKind() == ZOLT::Constants::CONSTANT && condition.getValue() != 0);
}
}  // namespace

bool ModelChecker::boundConditionNeverMet()
{
    if (!readsClocks(*job) || trueCondition(*job)) return false;
    // The query's own search keeps exact zones under bit-state hashing, and so
    // does this one: a hashed search may miss the states that meet the
    // condition. Convex hulls only add states, so they may stay.
    const StateRepresentation own = search.storedRepresentation(job.get());
    // The condition is searched for as E<> is, with the bounds of the model
    // and the condition alone: that search ends under every extrapolation
    // that keeps verdicts, where the exact clocks of the bound query may
    // not. The query's own search is prepared again afterwards.
    const bool deadlock = job->query.expression.containsDeadlock();
    bool met = false;
    {
        // The query's kind and options come back on every way out of this block.
        struct Restore {
            AbstractJob& job;
            QueryKind kind;
            VerificationOptions& options;
            VerificationOptions saved;
            ~Restore()
            {
                job.query.type = kind;
                options = saved;
            }
        } restore{*job, job->query.type, options, options};
        job->query.type = QueryKind::Reachable;
        if (options.extrapolation == Extrapolation::none) options.extrapolation = Extrapolation::automatic;
        if (own != StateRepresentation::convexHull) options.stateRepresentation = own;
        // The bound query gives no trace, so its condition search keeps none
        // and goes by no trace's cost either.
        options.traceKind = TraceKind::none;
        options.traceOptimality = TraceOptimality::none;
        options.searchOrder = SearchSetup::orderWithoutCost(options.searchOrder);
        ExtrapolationInfo extra;
        job->expression(0)->accept(static_cast<ExpressionVisitor&>(extra));
        search.prepareSettings(job.get(), !deadlock);
        if (deadlock) search.settings().queryKind.reset();
        search.prepareSearch(job.get(), extra);
        met = searchOnThisThread(false, 0)->first;
    }
    prepareQuery(job, false);
    if (deadlock) search.settings().queryKind.reset();
    if (job->startState != nullptr) job->startState->resize();
    return !met;
}

CheckResult ModelChecker::reachability(bool holdsIfExhausted)
{
    if (search.element() == nullptr) throw Bug("Reachability check without a search element");
    if (!holdsIfExhausted && runsInParallel()) {
        // Most checks of an editor session end within a few thousand states,
        // where starting the workers costs more than the whole search: one
        // thread searches first and the workers take over, from the start,
        // only once it outgrows the solo budget (the repeated part is small
        // beside a search that needs the workers).
        if (const uint64_t budget = switches.soloStates; budget > 0 && !options.reuseStateSpace) {
            if (std::optional<CheckResult> alone = searchOnThisThread(holdsIfExhausted, budget)) return *alone;
            // The figures of this thread's list stand still from here on.
            ReachabilityFilter* solo = searchElement();
            if (auto* list = solo ? dynamic_cast<AbstractTelemetryProvider*>(solo->waitingList()) : nullptr) {
                job->resetTelemetry();
                list->leaveCollector();
            }
        }
        if (!workers.search || workers.search->size() != searchWorkerCount(switches)) {
            workers.search.reset();
            workers.search = backends.parallelSearch(searchWorkerCount(switches));
            if (!workers.search) throw Bug("The back-end table made no search on several cores");
        }
        ParallelSearch::Outcome outcome = workers.search->run(SearchOwner{*document, search, *job, interrupt.message});
        results.storedStates = outcome.stored;
        if (switches.reportStates) std::cerr << "stored " << results.storedStates << std::endl;
        if (outcome.stopped) throw InterruptedException("%s", outcome.stopped->c_str());
        return {outcome.found, outcome.trace};
    }
    return *searchOnThisThread(holdsIfExhausted, 0);
}

void ModelChecker::prepareCheck(bool plain)
{
    prepareQuery(job, plain);
    if (job->query.expression.containsDeadlock()) search.settings().queryKind.reset();
    // The client's start state was made before the options of this check
    // added their meta variables: it gets their slots now.
    if (job->startState != nullptr) job->startState->resize();
}

std::optional<CheckResult> ModelChecker::searchForAnyTarget(bool holdsIfExhausted, uint64_t budget,
                                                            SearchCounts& counts)
{
    // The options come back on every way out; the caller prepares its search again.
    struct Restore {
        VerificationOptions& options;
        VerificationOptions saved;
        ~Restore() { options = saved; }
    } restore{options, options};
    // A trace is still kept: an expression that fails to evaluate is answered with the way there.
    options.traceKind = TraceKind::some;
    options.traceOptimality = TraceOptimality::none;
    if (options.searchOrder == SearchOrder::optimalFirst || options.searchOrder == SearchOrder::randomOptimalDepthFirst)
        options.searchOrder = SearchOrder::breadthFirst;
    prepareCheck(search.settings().plainReachability);
    return runSearch(holdsIfExhausted, budget, SearchGoal::first, false, counts);
}

std::optional<CheckResult> ModelChecker::searchOnThisThread(bool holdsIfExhausted, uint64_t budget)
{
    const bool hull = search.storedRepresentation(job.get()) == StateRepresentation::convexHull;
    const bool traced = options.traceKind != TraceKind::none && !search.givesNoTrace(job.get());
    const bool cheapest = traced && options.traceKind == TraceKind::optimal;
    SearchCounts counts;
    std::optional<CheckResult> result;
    if (cheapest && isReachability(job->query.type)) {
        // The costs keep apart states that cover each other otherwise (the
        // depth counter, the exact global time), and a search of the whole
        // space by cost may store many times what the plain one does. Only
        // whether a target may be reached is asked first, without them; where
        // one may, the search by cost finds the cheapest. Hulls can rule every
        // target out too, but a cheap target of theirs may be one they made
        // up, and refining them target by target costs many searches: the
        // cheapest is searched through exact zones.
        result = searchForAnyTarget(holdsIfExhausted, budget, counts);
        // For E<> and A[] the search answers true exactly when it found a target.
        if (result && result->first && !interrupt.message) {
            prepareCheck(search.settings().plainReachability);
            if (hull) search.searchExactly();
            // The progress report may hold a figure of the list just dropped.
            job->resetTelemetry();
            result = runSearch(holdsIfExhausted, budget, SearchGoal::cheapest, false, counts);
        }
    } else {
        result = runSearch(holdsIfExhausted, budget, SearchGoal::first, hull && traced, counts);
    }
    if (!result) return result;
    if (counts.filters > 0) results.storedStates = counts.stored;
    // For the benchmark scripts: the size of the explored state space, and
    // how many states were taken from the list to get there.
    if (switches.reportStates) {
        std::cerr << "stored " << counts.stored;
        if (counts.filters > 0) std::cerr << " explored " << counts.explored;
        std::cerr << std::endl;
    }
    if (interrupt.message) throw InterruptedException("%s", interrupt.message->c_str());
    return result;
}

std::optional<CheckResult> ModelChecker::runSearch(bool holdsIfExhausted, uint64_t budget, SearchGoal goal,
                                                   bool checkTraces, SearchCounts& counts)
{
    pipeline::Connectable* element = search.element();
    auto* filter = dynamic_cast<Filter<Successor, Successor>*>(element);
    if (filter == nullptr) throw Bug("The search element is not a filter of successors");
    const SearchSettings& settings = search.settings();
    std::unique_ptr<StopSink> sink;
    switch (goal) {
    case SearchGoal::first: sink = std::make_unique<StopSink>(element, settings.infCost); break;
    case SearchGoal::cheapest:
        if (settings.infCost == nullptr) throw Bug("An optimal trace needs a cost function");
        sink = std::make_unique<MinCostSink>(element, settings.infCost);
        break;
    }
    if (!sink) throw Bug("Cannot handle the requested trace type.");
    CurrentElement current(interrupt.element, element);
    if (job->telemetry) element->setProperty({keys::TELEMETRY, job->telemetry.get()});
    ReachabilityFilter* reachabilityFilter = search.reachabilityFilter();
    if (reachabilityFilter != nullptr) reachabilityFilter->setStateBudget(budget);
    filter->setSink(sink.get());
    element->setProperty({keys::JOB, job.get()});
    element->setProperty({keys::SUP_FEEDBACK, results.bounds.data()});
    element->setProperty({keys::EXPRESSION, job->expression(0).get()});
    // Held for the whole search: the elements only keep a plain pointer.
    std::shared_ptr<StrategyInterface> strategy = findStrategy(*job);
    element->setProperty({keys::STRATEGY, strategy.get()});
    if (checkTraces) element->setProperty({keys::CHECKTRACE, true});
    filter->start();
    try {
        Successor initial{search.initialState(*job), emptyTransition(), nullptr};
        filter->put(&initial);
    } catch (...) {
        try {
            filter->finish();
        } catch (...) {
        }
        throw;
    }
    filter->finish();
    if (budget > 0 && reachabilityFilter != nullptr && reachabilityFilter->outgrown() && !interrupt.message)
        return std::nullopt;
    if (reachabilityFilter != nullptr) {
        counts.stored += reachabilityFilter->storedStates();
        counts.explored += reachabilityFilter->exploredStates();
        ++counts.filters;
    }
    if (sink->reached != nullptr) return CheckResult{true, trace_t{sink->reached->storeIndex, -1}};
    return CheckResult{holdsIfExhausted, trace_t{}};
}

namespace {
/// The client's state as a concrete one: its discrete part and the first
/// clock valuation of its zone (clocks outside the zone keep their values).
void takeStartState(ConcreteState& initial, const SymbolicState& start)
{
    static_cast<DiscreteState&>(initial) = start;
    const size_t dim = start.zone.getDimension();
    std::vector<double> point(dim, 0.0);
    start.zone.getValuation(point.data(), static_cast<dbm::cindex_t>(dim));
    double* values = *initial.valuation();
    // + 0.0: a lower bound of 0 comes back as -0.
    for (size_t i = 0; i < dim && i < initial.getSize(); ++i) values[i] = point[i] + 0.0;
}
}  // namespace

std::unique_ptr<StatisticalElement> ModelChecker::statisticalElement() const
{
    std::unique_ptr<StatisticalElement> element = backends.statistical(job->query.type);
    if (!element) throw Bug("The statistical back-end has no checker for this kind");
    return element;
}

CheckResult ModelChecker::runStatisticalElement(StatisticalElement& element, const SimpleStop& sink,
                                                bool fromStartState)
{
    CurrentElement current(interrupt.element, &element);
    element.start();
    try {
        // The coverage switch counts nothing: no result reports coverage.
        std::unique_ptr<ConcreteState> initial = ConcreteState::makeInitial(search.system());
        if (fromStartState && job->startState != nullptr) takeStartState(*initial, *job->startState);
        element.put(initial.get());
    } catch (...) {
        try {
            element.finish();
        } catch (...) {
        }
        throw;
    }
    element.finish();
    // The job holds the counts so far; the answer is "cancelled", not a verdict.
    if (interrupt.message) throw InterruptedException("%s", interrupt.message->c_str());
    return {sink.value, trace_t{}};
}

CheckResult ModelChecker::probability()
{
    std::unique_ptr<StatisticalElement> element = statisticalElement();
    SimpleStop sink;
    element->setSink(&sink);
    const bool silent = options.silenceProgress;
    element->setProperty({keys::SYSTEM, search.system()});
    element->setProperty({keys::SILENT, silent});
    element->setProperty({keys::JOB, job.get()});
    element->setProperty({keys::EXPRESSION, job->expression(0).get()});
    const bool comparison = job->query.type == QueryKind::ProbabilityComparison;
    if (job->query.type != QueryKind::Expectation && !comparison) {
        // MITL formulas have no record: they are estimates.
        const auto* probability = std::get_if<ProbabilityQuery>(&job->record);
        element->setProperty({keys::PROBABILITY_BOUND, probability != nullptr ? probability->theta : -1.0});
    }
    element->setProperty({keys::FEEDBACK, &texts.message});
    // Held for the whole check: the element only keeps plain pointers.
    std::vector<std::shared_ptr<StrategyInterface>> strategies;
    if (!comparison) {
        strategies.push_back(findStrategy(*job));
        element->setProperty({keys::STRATEGY, strategies.back().get()});
    }
    element->setProperty({keys::SMCOPTIONS, &smcOptions});
    // A comparison takes the strategies the query names in order: the first
    // steers the first side, a second one the second side.
    if (comparison) {
        for (const ZOLT::PropInfo* reference : job->query.subjections) {
            strategies.push_back(strategyByName(reference->declaration));
            element->setProperty({keys::STRATEGY, strategies.back().get()});
        }
    }
    element->setProperty({keys::OPTIONTRACE, options.traceKind});
    if (job->telemetry) element->setProperty({keys::TELEMETRY, job->telemetry.get()});
    return runStatisticalElement(*element, sink);
}

CheckResult ModelChecker::simulate()
{
    std::unique_ptr<StatisticalElement> element = statisticalElement();
    SimpleStop sink;
    element->setSink(&sink);
    // Nothing is read through it; held for the whole check.
    const auto none = std::make_shared<Constant>(0);
    element->setProperty({keys::SYSTEM, search.system()});
    element->setProperty({keys::SILENT, options.silenceProgress});
    element->setProperty({keys::JOB, job.get()});
    element->setProperty({keys::EXPRESSION, static_cast<Expression*>(none.get())});
    element->setProperty({keys::FEEDBACK, &texts.message});
    std::shared_ptr<StrategyInterface> strategy = findStrategy(*job);
    element->setProperty({keys::STRATEGY, strategy.get()});
    element->setProperty({keys::SMCOPTIONS, &smcOptions});
    element->setProperty({keys::OPTIONTRACE, options.traceKind});
    if (job->telemetry) element->setProperty({keys::TELEMETRY, job->telemetry.get()});
    return runStatisticalElement(*element, sink, true);
}

CheckResult ModelChecker::mitlProbability()
{
    // The same properties as an estimate: the MITL checker ignores the bound.
    return probability();
}

CheckResult ModelChecker::randomizedReachability(bool liveness)
{
    std::unique_ptr<StatisticalElement> element = statisticalElement();
    const RandOptions randOptions{options.randomHeuristic, static_cast<int32_t>(options.randomDepth),
                                  options.randomTimeout};
    SimpleStop sink;
    element->setSink(&sink);
    element->setProperty({keys::SYSTEM, search.system()});
    element->setProperty({keys::SILENT, options.silenceProgress});
    element->setProperty({keys::JOB, job.get()});
    element->setProperty({keys::EXPRESSION, job->expression(0).get()});
    element->setProperty({keys::FEEDBACK, &texts.message});
    element->setProperty({keys::OPTIONTRACE, options.traceKind});
    element->setProperty({keys::OPTIMALITY, options.traceOptimality});
    element->setProperty({keys::RANDOPTIONS, &randOptions});
    element->setProperty({keys::LIVENESS, liveness});
    if (job->telemetry) element->setProperty({keys::TELEMETRY, job->telemetry.get()});
    return runStatisticalElement(*element, sink);
}

std::shared_ptr<StrategyInterface> ModelChecker::strategyByName(const std::string& name) const
{
    const auto found = strategyTable.named.find(name);
    if (found == strategyTable.named.end()) throw QueryError("Strategy '" + name + "' does not exist");
    return found->second;
}

std::shared_ptr<StrategyInterface> ModelChecker::findStrategy(const AbstractJob& asked) const
{
    if (asked.query.subjections.empty()) return nullptr;
    return strategyByName(asked.query.subjections.front()->declaration);
}

std::shared_ptr<StrategyInterface> ModelChecker::currentStrategy() const
{
    // The observation-based strategy is no StrategyInterface: a name declared
    // with a partial-observation query gets nothing, never another query's strategy.
    if (job && isPartialObservation(job->query.type)) return nullptr;
    return strategyTable.held;
}

void ModelChecker::stop(const char* message)
{
    interrupt.message = message ? message : "";
    if (interrupt.element) interrupt.element->setProperty({keys::STOP, interrupt.message->c_str()});
}

std::shared_ptr<Path> ModelChecker::symbolicTrace(const SymbolicState& initial, const std::shared_ptr<Trace>& trace,
                                                  const std::shared_ptr<Expression>& target)
{
    return reconstructTrace(search.registry(), initial, trace, target);
}

// ---- running a job ------------------------------------------------------------------

void ModelChecker::run(const std::shared_ptr<AbstractJob>& running)
{
    checkAndDescribe(running);
    if (options.testAlpha > 0) testExpectation(running);
}

namespace {
/// A system that a query of `kind` cannot be checked on: answered to the
/// client as it is, never recorded as the query's error.
class SystemRefused : public LogicError {
public:
    using LogicError::LogicError;
};

void refuseSystem(const System& system, QueryKind kind)
{
    // Floating point and urgent clock guards stop only the symbolic checks.
    if (hasStatisticalAnswer(kind)) return;
    if (system.usesFloatingPoint) throw SystemRefused("$Property_cannot_be_checked_on_this_system");
    if (system.clockGuardOnUrgentEdge) throw SystemRefused("$Clock_guards_are_not_allowed_on_urgent_edges");
}
}  // namespace

void ModelChecker::checkAndDescribe(const std::shared_ptr<AbstractJob>& running)
{
    if (System* system = search.system()) system->clearDynamic();
    switches.readDumpState();
    const QueryKind kind = running->query.type;
    if (const auto name = running->strategyName()) {
        options.generateStrategy = GenerateStrategy::allWinning;
        strategyTable.named.erase(*name);
    }
    if (const System* system = search.system()) refuseSystem(*system, kind);
    job = running;
    try {
        job->setStatus(ZOLT::RUNNING);
        const bool deadlock = job->query.expression.containsDeadlock();
        results.bounds.clear();
        texts.message.clear();
        texts.result.clear();
        const bool plain = isReachability(kind) && !deadlock;
        if (kind == QueryKind::SequenceChart &&
            job->query.expression.getKind() == ZOLT::Constants::SCENARIO) {
            // A client's state has no place for the observer about to be added.
            if (job->startState != nullptr)
                throw std::logic_error("$Scenario_queries_cannot_start_from_a_given_state");
            composeObserver();
        }
        if (search.system() == nullptr) {
            try {
                search.compile(*document);
            } catch (...) {
                releaseSystem();
                throw;
            }
            refuseSystem(*search.system(), kind);
        }
        prepareCheck(plain);
        const SearchSettings& settings = search.settings();

        const bool under =
            search.storedRepresentation(job.get()) == StateRepresentation::bitStateHashing ||
            options.exploration == Exploration::randomized;
        bool over;
        if (settings.hasDifferenceConstraints)
            over = (settings.nonZeroClockAssignments && options.exploration != Exploration::randomized) ||
                   options.extrapolation == Extrapolation::lowerUpper || options.extrapolation == Extrapolation::local;
        else
            over = options.extrapolation == Extrapolation::lowerUpper && !settings.plainReachability;
        bool maybe = false;
        bool underResult = under;
        if (over && under) {
            job->fail("$Cannot_use_under-approximation_for_system_with_expressions_over_clock_differences_and_"
                      "non-zero_assignments_to_clocks");
            return;
        }
        if (over) {
            maybe = true;
            underResult = true;
        } else if (search.storedRepresentation(job.get()) == StateRepresentation::convexHull) {
            maybe = !tracesAnswered();
        }
        // Interrupted before the search began (at the job's first report).
        if (interrupt.message) throw InterruptedException("%s", interrupt.message->c_str());
        const auto [holds, trace] = checkProperty();
        if (search.system()->stopwatchesUsed) maybe = true;
        // A target found through convex hulls whose trace could not be settled.
        const ReachabilityFilter* element = searchElement();
        const bool unconfirmed = element != nullptr && element->unconfirmedTarget();
        if (unconfirmed) maybe = true;
        MemoryTraceStore* store = search.traceStore();
        if (searchKeepsNoTrace()) {
            // The verdict stands without the trace asked for.
            if (holds && isReachability(kind) && options.traceKind != TraceKind::none)
                texts.message = "Bit-state hashing keeps no trace.";
        } else if (trace.first != -1 && !over && !unconfirmed && tracesAnswered()) {
            job->setTrace(store->getTrace(trace.first), store->createTrace(trace.first, trace.second));
        }
        describe(holds, maybe, underResult);
    } catch (const SystemRefused&) {
        throw;
    } catch (const CannotEvaluateExpression& e) {
        document->addError(e.getPosition(), e.what(), e.getContext());
        job->setStatus(ZOLT::ERROR);
        MemoryTraceStore* store = search.traceStore();
        if (e.getCode() != -1 && tracesAnswered() && !searchKeepsNoTrace())
            job->setTrace(store->getTrace(e.getCode()), store->createTrace(e.getCode(), -1));
    } catch (const CompileError& e) {
        document->addError(e.getPosition(), e.what(), "");
        job->setStatus(ZOLT::ERROR);
    } catch (const progress_reply_error&) {
        throw;
    } catch (const std::logic_error& e) {
        document->addError(ZOLT::position_t{}, e.what(), "");
        job->setStatus(ZOLT::ERROR);
    }
    if (const auto name = running->strategyName()) {
        if (job->status == ZOLT::SATISFIED || job->status == ZOLT::MAYBE_SATISFIED) {
            if (auto strategy = currentStrategy()) strategyTable.named[*name] = strategy;
        }
    }
}

void ModelChecker::describe(bool holds, bool maybe, bool under)
{
    const QueryKind kind = job->query.type;
    // A[], A<> and leads-to hold when no counter-example was found.
    const bool holdsIfNotFound = kind == QueryKind::Safety || kind == QueryKind::Inevitable || isLeadsTo(kind);
    // `holds` means a search found its target; `maybe` and `under` weaken
    // the verdict the search would give.
    // The values of sup, inf and bounds come from the whole search: one that
    // may miss states (bit-state hashing) may miss values as well.
    const bool weak = holds ? maybe || (isBounds(kind) && under) : under;
    const bool satisfied = holds != holdsIfNotFound;
    ZOLT::status_t status;
    if (satisfied)
        status = weak ? ZOLT::MAYBE_SATISFIED : ZOLT::SATISFIED;
    else
        status = weak ? ZOLT::MAYBE_UNSATISFIED : ZOLT::UNSATISFIED;
    if (isBounds(kind)) texts.result = boundText();
    describeProbability(satisfied);
    job->setStatus(status);
}

void ModelChecker::describeProbability(bool satisfied)
{
    const QueryKind kind = job->query.type;
    if (kind == QueryKind::ProbabilityComparison) {
        std::ostringstream text;
        if (satisfied) text << "Pr(\u2026)/Pr(\u2026) >= " << options.u1;
        else text << "Pr(\u2026)/Pr(\u2026) <= " << options.u0;
        text << " with confidence " << 1 - options.alpha << ".\n";
        texts.message += text.str();
        return;
    }
    if (kind == QueryKind::Expectation) {
        if (!satisfied) return;
        std::ostringstream text;
        text << (job->recordOf<ExpectationQuery>().maximise ? "E(max) = " : "E(min) = ");
        printEstimate(text, job->interval);
        texts.message += text.str() + "\n";
        return;
    }
    if (kind == QueryKind::MitlProbability) {
        if (!satisfied) return;
        std::ostringstream text;
        text << "Pr(MITL) in ";
        printInterval(text, job->interval);
        texts.message += text.str() + ".\n";
        return;
    }
    const bool test = kind == QueryKind::ProbabilityBoxTest || kind == QueryKind::ProbabilityDiamondTest;
    if (!test && kind != QueryKind::ProbabilityBox && kind != QueryKind::ProbabilityDiamond) return;
    const ProbabilityQuery& record = job->recordOf<ProbabilityQuery>();
    const char* form = record.box ? "[] \u2026" : record.until ? "\u2026 U \u2026" : "<> \u2026";
    std::ostringstream text;
    if (!test) {
        if (!satisfied) return;
        text << "Pr(" << form << ") in ";
        printInterval(text, job->interval);
    } else if (satisfied) {
        text << "H0: Pr(" << form << ") >= " << record.theta + options.upperDelta << "\nwith confidence "
             << 1 - options.beta << ".\n";
    } else {
        text << "H1: Pr(" << form << ") <= " << record.theta - options.lowerDelta << "\nwith confidence "
             << 1 - options.alpha << ".\n";
    }
    texts.message += text.str();
}

namespace {
constexpr int32_t rawInfinity = dbm::dbm_LS_INFINITY;
}

std::string ModelChecker::boundText()
{
    const QueryKind kind = job->query.type;
    std::vector<std::string> values, lines;
    for (size_t i = 0; i + 1 < job->expressionCount() && i < results.bounds.size(); ++i) {
        const BoundResult& record = results.bounds[i];
        const ZOLT::expression_t source = job->sourceExpression(i + 1);
        const bool clock = source.getType().is(ZOLT::Constants::CLOCK);
        std::ostringstream line, value;
        line << source.str();
        // A condition never met leaves the record untouched: no value to read.
        if (!record.known || record.intervals.empty()) {
            values.push_back("???");
            line << (kind == QueryKind::ValueBounds ? ": ???" : " ???");
            lines.push_back(line.str());
            continue;
        }
        if (kind == QueryKind::Supremum) {
            const int32_t r = record.intervals.front().first;
            if (!clock) {
                value << r;
                line << " <= " << r;
            } else if (r == rawInfinity) {
                value << "\u221e";
                line << " < \u221e";
            } else {
                value << (r >> 1);
                line << ((r & 1) ? " <= " : " < ") << (r >> 1);
            }
        } else if (kind == QueryKind::Infimum) {
            const int32_t r = record.intervals.back().second;
            if (!clock) {
                value << r;
                line << " >= " << r;
            } else {
                value << (r >> 1);
                line << ((r & 1) ? " >= " : " > ") << (r >> 1);
            }
        } else {
            line << ": ";
            auto interval = [&](std::ostream& out, int32_t lo, int32_t hi) {
                if (!clock) {
                    if (lo == hi)
                        out << lo;
                    else
                        out << "[" << lo << "," << hi << "]";
                    return;
                }
                if (lo == hi) {
                    out << (lo >> 1);
                    return;
                }
                out << ((lo & 1) ? "[" : "(") << (lo >> 1) << ",";
                if (hi == rawInfinity)
                    out << "\u221e)";
                else
                    out << (hi >> 1) << ((hi & 1) ? "]" : ")");
            };
            bool comma = false;
            for (const auto& [lo, hi] : record.intervals) {
                if (comma) line << ",";
                comma = true;
                interval(line, lo, hi);
            }
            interval(value, record.intervals.front().first, record.intervals.back().second);
        }
        values.push_back(value.str());
        lines.push_back(line.str());
    }
    const char* separator = kind == QueryKind::ValueBounds ? "; " : ", ";
    std::string result;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) result += separator;
        result += values[i];
    }
    if (kind == QueryKind::ValueBounds || values.size() > 1) {
        texts.message = (kind == QueryKind::Supremum  ? "sup: "
                   : kind == QueryKind::Infimum ? "inf: "
                                                : "bounds: ") +
                  result + ":\n";
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i) texts.message += "\n";
            texts.message += lines[i];
        }
    }
    return result;
}
