#include "games/game_checker.h"

#include <iostream>
#include <sstream>
#include <stdexcept>

#include "compiler/system_compiler.h"
#include "driver/options/driver_settings.h"
#include "driver/options/verification_options.h"
#include "driver/search/filter_registry.h"
#include "driver/jobs/verification_job.h"
#include "games/back_propagation.h"
#include "games/buchi_filter.h"
#include "games/game_keys.h"
#include "games/optimal_filter.h"
#include "games/storage_state_set.h"
#include "games/strategy.h"
#include "games/testing_filter.h"
#include "games/waiting_lists.h"
#include "games/zuba_filter.h"
#include "model/builders/query_kind.h"
#include "model/builders/query_operands.h"
#include "model/document/model_errors.h"
#include "pipeline/deadlock.h"
#include "pipeline/pipeline_errors.h"
#include "pipeline/property_keys.h"
#include "runtime/edge.h"
#include "runtime/errors.h"
#include "runtime/expressions.h"
#include "runtime/extrapolation.h"
#include "runtime/process.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "storage/discrete_storage.h"
#include "zones/data_allocator.h"
#include "zones/exceptions.h"

namespace zuba {

namespace {

/// The timed-predecessor work past which coarse zones are given up: on
/// maximal bounds the games of our benchmarks stay below 20, while coarse
/// zones that fragment (pending alarms' orders) pass a thousand within a few
/// hundred evaluations. Games whose coarse parts only split a few times
/// (products near 100, now and then a little past 256, as producers against
/// consumers or a scheduler give) cost far less where they are than solved
/// again on maximal bounds; the solver tolerates a few evaluations up to
/// twice the limit.
constexpr uint64_t fragmentLimit = 256;

/// The result sink of a game run: a win stops the solver.
class ZubaStopSink : public pipeline::Sink<int> {
public:
    ZubaStopSink(GameChecker& checker, pipeline::Connectable& solver) : checker(checker), solver(solver) {}
    bool put(int* value) override
    {
        if (value != nullptr) checker.optimalTime = *value;
        stopped = true;
        solver.setProperty({pipeline::keys::STOP, ""});
        return true;
    }

    GameChecker& checker;
    pipeline::Connectable& solver;
    bool stopped = false;
};

std::shared_ptr<pipeline::Connectable> makePlainStateSet(const SearchContext&) { return makeStateSet(false); }
std::shared_ptr<pipeline::Connectable> makeCompactStateSet(const SearchContext&) { return makeStateSet(true); }

/// The kinds whose game runs over the game state set here: control, testing
/// and time-optimal games.
bool isSolvedHere(QueryKind kind)
{
    return isSolvedGame(kind) && !isPartialObservation(kind) && !isStrategyFile(kind);
}

}  // namespace

GameChecker::GameChecker(GameContext& context, const QueryBackends& backends,
                         PartialObservationSolver partialObservation)
    : context(context), backends(backends), partialObservation(partialObservation)
{
    if (partialObservation == nullptr) throw std::invalid_argument("No partial-observation solver");
}

GameChecker::~GameChecker() { stateSet.reset(); }

System& GameChecker::system() const
{
    System* compiled = context.system();
    if (compiled == nullptr) throw Bug("A game query without a compiled system");
    return *compiled;
}

void GameChecker::extendExtrapolation(QueryKind kind, ExtrapolationInfo& info)
{
    if (!isTimeOptimal(kind) && !isLearning(kind)) return;
    // The time of a time-optimal game is measured on the global time clock,
    // which extrapolation must then leave alone.
    const System* compiled = context.system();
    const auto time = static_cast<uint32_t>(compiled != nullptr ? compiled->timeClock : 1);
    info.addLowerBound(time, ExtrapolationInfo::M);
    info.addUpperBound(time, ExtrapolationInfo::M);
}

void GameChecker::release()
{
    poStrategy.reset();
    stateSet.reset();
    optimalTime = -1;
}

void GameChecker::analyse(const std::shared_ptr<Expression>& deadlock)
{
    AbstractJob* const analysed = context.job().get();
    const QueryKind kind = analysed->query.type;
    SystemCompiler& compiler = context.compiler();
    const ZOLT::expression_t& r = analysed->query.expression;
    // The expressions are appended in the order the extrapolation reads them.
    GameQuery game;
    using K = QueryKind;
    switch (analysed->query.type) {
    case K::ControlEventually:
    case K::ControlBuchi:
    case K::TestingEventually:
    case K::ControlSafety:
    case K::TestingSafety:
    case K::ControlUntil:
    case K::ControlWeakUntil:
    case K::ControlBuchiAnd:
    case K::TestingUntil:
    case K::TestingWeakUntil:
        addObjective(*analysed, ZOLT::objectiveOperands(r), deadlock, game);
        analysed->record = std::move(game);
        break;
    case K::TimeOptimal3Eventually:
    case K::TimeOptimal3Until:
    case K::TimeOptimal2Eventually:
    case K::TimeOptimal2Until:
    case K::TimeOptimal1Eventually:
    case K::TimeOptimal1Until: analyseTimeOptimal(*analysed, deadlock); break;
    case K::LoadStrategy: analyseLoad(*analysed); break;
    case K::SaveStrategy: {
        const ZOLT::expression_t file = ZOLT::saveStrategyOperands(r).file;
        analysed->addExpression(file, compiler.compileExpression(file));
        analysed->record = StrategyFileQuery{std::string(file.getStringValue()), false, {}, {}};
        break;
    }
    default:
        if (isPartialObservation(kind)) analysePartialObservation(r, deadlock);
        if (isLearning(kind)) addLearningExpressions(*analysed, deadlock);
        break;  // others are refused by check
    }
}

void GameChecker::analyseTimeOptimal(AbstractJob& analysed, const std::shared_ptr<Expression>& deadlock)
{
    const ZOLT::expression_t& r = analysed.query.expression;
    // The bound and the estimate are read on states whose clocks they must not depend on.
    auto clockFree = [&](const ZOLT::expression_t& e) {
        std::shared_ptr<Expression> compiled = addFormula(e, deadlock, false);
        if (compiled->usesClocks()) throw ZOLT::TypeException("$No_clock_constraints_allowed_in_control_t*_expressions");
        return compiled;
    };
    const ZOLT::TimeOptimalOperands operands = ZOLT::timeOptimalOperands(r);
    GameQuery game;
    addObjective(analysed, ZOLT::objectiveOperands(operands.objective), deadlock, game);
    // Without the bound no time is too long; without the estimate it is 0.
    game.bound = operands.bound.empty() ? analysed.addConstant(0xfffffff) : clockFree(operands.bound);
    game.estimate = operands.estimate.empty() ? analysed.addConstant(0) : clockFree(operands.estimate);
    analysed.record = std::move(game);
}

void GameChecker::addObjective(AbstractJob& analysed, const ZOLT::ObjectiveOperands& objective,
                               const std::shared_ptr<Expression>& deadlock, GameQuery& game)
{
    // What to keep comes first (its negation loses; a constant 0 for nothing), then the goal.
    game.losing = objective.keep.empty() ? analysed.addConstant(0) : addFormula(objective.keep, deadlock, true);
    game.goal = objective.goal.empty() ? analysed.addConstant(0) : addFormula(objective.goal, deadlock, false);
}

void GameChecker::refuseBranchingControl() const
{
    for (const auto& process : system().processes) {
        for (const auto& edge : process->edges) {
            if (!edge->controllable || edge->branchMark == 0) continue;
            std::ostringstream text;
            text << "ZuBa does not support controllable edges with branching.\n\n";
            edge->print(text, 0);
            text << '\n';
            throw QueryError(text.str());
        }
    }
}

CheckResult GameChecker::check()
{
    // Games run on this thread only: their searches never spread over workers.
    const VerificationOptions& options = context.options();
    const AbstractJob& job = *context.job();
    // The game stages the options choose, in the registry of this query's search.
    FilterConfiguration& registry = context.registry();
    const bool shared = options.spaceOptimisation == SpaceOptimisation::none;
    registry.setFactory(names::UNTIL_BACKWARD, shared ? makeSharedBackward : makeUntilBackward);
    registry.setFactory(names::WEAK_BACKWARD, shared ? makeSharedBackward : makeWeakBackward);
    registry.setFactory(names::WAITING_LIST, waitingListFactory(options.priorityOrder));
    registry.setSharedFactory(names::STATE_SET, options.stateRepresentation == StateRepresentation::compactDbm
                                                    ? makeCompactStateSet
                                                    : makePlainStateSet);
    testing = false;
    poStrategy.reset();
    const QueryKind game = job.query.type;
    if (isPartialObservation(game)) {
        stateSet.reset();
        return checkPartialObservation();
    }
    if (isLearning(game)) return learnStrategy();
    if (game == QueryKind::SaveStrategy || game == QueryKind::LoadStrategy) {
        stateSet.reset();
        const bool done = game == QueryKind::SaveStrategy
                              ? saveStrategy(job.recordOf<StrategyFileQuery>().file, context.findStrategy(job))
                              : loadStrategy(job);
        updateMessage();
        return {done, trace_t{-1, -1}};
    }
    if (!isSolvedHere(game)) {
        stateSet.reset();
        throw QueryError("This kind of game query is not supported yet.");
    }
    if (options.traceKind == TraceKind::optimal && options.traceOptimality == TraceOptimality::fastest)
        throw CannotEvaluateExpression("The fastest trace causes extrapolation issues while generating a strategy. "
                                       "Please select a different trace option.",
                                       job.query.expression.getPosition());
    // A graph kept from another game has no time clock to bound; a Büchi game
    // measures time on a time clock its zones leave free.
    const bool buchi = game == QueryKind::ControlBuchi || game == QueryKind::ControlBuchiAnd;
    if (isTimeOptimal(game) || (buchi && !keptTimeFree)) stateSet.reset();
    keptTimeFree = buchi;
    // Coarse zones only where the LU filter extrapolates the game (the
    // search set-up hands it the games that may take them); a kept graph of
    // fine zones stays fine. A kept strategy is won on a graph of its own:
    // a graph kept from coarse zones starts afresh, so the strategy is the
    // one a fresh session keeps.
    const bool lowerUpper = registry.factoryOf(filter_names::ZUBA_EXTRAPOLATION_FILTER) ==
                            registry.factoryOf(filter_names::LU_LOCAL_EXTRAPOLATION_FILTER);
    const bool keepsStrategy = options.generateStrategy != GenerateStrategy::none || job.strategyName();
    const bool keptCoarse = zoneBounds == LowerUpperBounds::upperKept;
    if (stateSet && keptCoarse && (!lowerUpper || keepsStrategy)) stateSet.reset();
    // Fine zones under the LU filter are maximal bounds: plain LU bounds
    // (L < U) could let a zone leave its invariants (see runGame).
    const std::optional<LowerUpperBounds> fine =
        lowerUpper ? std::optional(LowerUpperBounds::joined) : std::nullopt;
    if (!stateSet) {
        makeStateSet();
        zoneBounds = lowerUpper ? std::optional(LowerUpperBounds::upperKept) : fine;
    } else if (!keptCoarse) {
        zoneBounds = fine;
    }
    CheckResult result;
    try {
        result = solveGame(game);
    } catch (const ZonesTooCoarse&) {
        // runGame dropped the half-built graph; the game starts again on
        // zones that keep every bound.
        zoneBounds = LowerUpperBounds::joined;
        ++backPropagationCounts().restarts;
        makeStateSet();
        result = solveGame(game);
    }
    updateMessage();
    return result;
}

void GameChecker::makeStateSet()
{
    stateSet = std::dynamic_pointer_cast<ZubaStateSet>(context.registry().createShared(names::STATE_SET));
    if (!stateSet) throw Bug("The registry makes no game state set");
    stateSet->setProperty({pipeline::keys::SYSTEM, &system()});
    stateSet->makeZoneStorage(context.allocator());
    stateSet->setDiscreteStorage(context.discreteStorage());
}

CheckResult GameChecker::solveGame(QueryKind game)
{
    FilterConfiguration& registry = context.registry();
    using K = QueryKind;
    const bool weak = game == K::ControlSafety || game == K::ControlWeakUntil || game == K::TestingSafety ||
                      game == K::TestingWeakUntil;
    weakObjective = weak;
    defaultSearch = weak ? BackwardsOrder::breadthFirst : BackwardsOrder::depthFirst;
    testing = isTesting(game);
    auto family = [&] {
        return weak ? makeZubaAWeakFilter(registry, *stateSet) : makeZubaAUntilFilter(registry, *stateSet);
    };
    if (game == K::ControlBuchi || game == K::ControlBuchiAnd)
        return runGame(makeZubaBuchiFilter(registry, *stateSet), true, true, true);
    if (testing) return runGame(makeZubaTestingFilter(*stateSet, family()), true, false, false);
    if (isTimeOptimal(game)) return runGame(makeZubaOptimalFilter(registry, *stateSet), false, true, false);
    return runGame(family(), true, true, false);
}

CheckResult GameChecker::runGame(std::unique_ptr<GameSolver> solver, bool reuse, bool forceExploreAllowed,
                                 bool buchi)
{
    const VerificationOptions& options = context.options();
    const std::shared_ptr<AbstractJob>& job = context.job();
    refuseBranchingControl();
    ZubaStopSink stopSink(*this, *solver);
    solver->setSink(&stopSink);
    context.releaseTraceStore();
    std::shared_ptr<Strategy> made;
    if (options.generateStrategy != GenerateStrategy::none)
        made = makeZubaStrategy(options.strategyStore, options.generateStrategy != GenerateStrategy::some, stateSet,
                                system(),
                                options.generateStrategy, buchi);
    // Readers find a strategy by its query's name; a testing game reads its
    // own moves in the cooperative phase.
    if (made && !testing && !job->strategyName()) made->unread = true;
    SymbolicState* initial = system().initialSymbolicState();
    struct Recycle {
        SymbolicState* state;
        ~Recycle() { SymbolicState::recycle(state); }
    } recycle{initial};
    initial->userTag = -1;
    {
        const GameContext::Running running = context.running(*solver);
        using namespace pipeline;
        const bool forceAll = options.generateStrategy == GenerateStrategy::allWinning && forceExploreAllowed;
        Strategy* store = made.get();
        solver->setProperty({keys::ZUBAFORCE_EXPLORE_ALL, forceAll});
        solver->setProperty({keys::STORESTRATEGY, store});
        solver->setProperty({pipeline::keys::JOB, job.get()});
        solver->setProperty({pipeline::keys::SYSTEM, &system()});
        solver->setProperty({pipeline::keys::SILENT, options.silenceProgress});
        solver->setProperty({keys::BACKPROPAGATEALL, options.spaceOptimisation == SpaceOptimisation::none});
        solver->setProperty({pipeline::keys::REUSE, options.reuseStateSpace && reuse});
        solver->setProperty({pipeline::keys::EXPRESSION_INFO, context.extrapolation()});
        // Why zones coarser than maximal bounds are sound here: a zone only
        // ever grows by extrapolation, successors and predecessors are
        // computed exactly from whole zones, and back-propagation decides
        // each valuation of an entry by that valuation's own moves. So the
        // game graph, read valuation by valuation, plays the model's game
        // exactly from every valuation it holds, reachable or not, as long as
        // (1) every valuation of a zone satisfies its locations' invariants
        // and (2) a zone holds all delays its valuations may take. LU bounds
        // with L >= U keep both: an upper bound x <= c goes only where c >
        // L(x), and U(x) covers x's invariant bounds, so (1); after a delay
        // each upper bound of x_i is b + (x_i - x_k <= d) for some invariant
        // bound x_k <= b, and that difference goes only where d > L(x_i)
        // (then so does the bound), or where x_k's lower bound exceeds U(x_k)
        // >= b (the zone is empty), so what bounds a delay stays, (2).
        // Plain LU (L < U) would let a zone leave its invariants. Verdicts
        // are kept, and so is a strategy: it names, valuation by valuation,
        // the moves that valuation wins by; only the zones it prints them
        // over are larger, holding valuations no run reaches.
        //
        // Why not always: such a zone forgets the lower bounds of clocks that
        // only lower-bound guards read, so it holds every order of, say, the
        // ages of several pending alarms, while the game tells those orders
        // apart. Its winning and losing parts then split into many DBMs, and
        // a timed predecessor cuts each part reached by each part avoided:
        // the work grows as a product, with few entries. Past the limit the
        // run gives up (ZonesTooCoarse) and check solves the game again on
        // maximal bounds (joined), where these products stay small.
        if (zoneBounds) solver->setProperty({pipeline::keys::EXTRAPOLATE_LU, *zoneBounds});
        const bool coarse = zoneBounds == LowerUpperBounds::upperKept;
        solver->setProperty({keys::ZUBAFRAGMENTLIMIT, coarse ? fragmentLimit : uint64_t{0}});
        solver->setProperty({keys::ZUBAFORWARDSEARCH, options.searchOrder});
        solver->setProperty({keys::ZUBABACKWARDSEARCH, options.backwardsOrder});
        solver->setProperty({keys::ZUBADEFAULTSEARCH, defaultSearch});
        if (job->telemetry) solver->setProperty({pipeline::keys::TELEMETRY, job->telemetry.get()});
        // A stop asked for before the run keeps it from exploring anything.
        if (const char* stop = context.stopMessage()) solver->setProperty({pipeline::keys::STOP, stop});
        try {
            solver->start();
            lastResult = solver->put(initial);
            solver->finish();
        } catch (...) {
            // A half-built game graph is of no use to a later query.
            stateSet.reset();
            throw;
        }
    }
    // Stopped by the client: no verdict, and the earlier strategy stays.
    auto stopped = [&](const char* stop) {
        lastResult = false;
        stateSet.reset();
        throw InterruptedException("%s", stop);
    };
    if (const char* stop = context.stopMessage()) stopped(stop);
    // For the benchmark scripts: the size of the game graph and the work done.
    if (context.settings().reportStates) reportGame();
    strategyNeedsTimeMemory = false;
    if (made) {
        made->testing = testing;
        made->result = lastResult;
        // No prepare() here: the strategy took its moves during the run, and
        // the next query on a kept graph starts by resetting every entry's
        // parts, so joining them per discrete state would be unread work (it
        // was the larger part of a game's time on wide graphs).
        // Every reader of a strategy (printing, "under" queries, simulation,
        // saving, learning) finds it by the name its query gave, and only a
        // won game's held strategy gets that name. So the additions a store
        // put off are carried out here for a named game, in the job the client
        // can stop, and a read never pays for them. An unnamed one is held
        // only until the next game replaces it, and a lost game's is dropped:
        // neither is ever read, so their put-off work is never done.
        if (lastResult && job->strategyName()) {
            const bool silent = options.silenceProgress;
            const StopCheck check = [&] {
                if (!silent) job->progress();  // may ask to stop
                return context.stopMessage() != nullptr ? StopRequest::stop : StopRequest::goOn;
            };
            if (made->settle(check) == SettleOutcome::stopped) stopped(context.stopMessage());
            made->raiseCeilingsToRegions();
        }
        if (lastResult) context.heldStrategy() = made;
        strategyNeedsTimeMemory = lastResult && made->needsTimeMemory;
    }
    solver.reset();
    if (!(options.reuseStateSpace && reuse)) stateSet.reset();
    return {lastResult, trace_t{-1, -1}};
}

void GameChecker::reportGame() const
{
    uint64_t edges = 0;
    ChainedHashTable::iterator it(stateSet->table);
    ChainedHashNode* node = nullptr;
    while (it.next(node)) edges += static_cast<ZubaStateSet::entry_t*>(node)->outgoingCount;
    const BackPropagationCounts& counts = backPropagationCounts();
    std::cerr << "game entries " << stateSet->count << " edges " << edges << " evaluations " << counts.evaluations
              << " postponed " << counts.postponed << " restarts " << counts.restarts << " unchanged " << counts.unchanged
              << std::endl;
}

void GameChecker::updateMessage()
{
    std::string& message = context.message();
    if (optimalTime >= 0) {
        message = std::string(lastResult ? "$v_gameOptimalTime " : "$v_gameLimitOptimalTime ") +
                  std::to_string(optimalTime) + ".\n" + (lastResult ? "$v_gameInfoPlay\n" : "$v_gameInfoCounterPlay\n");
        optimalTime = -1;
    } else if (context.heldStrategy() && context.job()->isGameProperty()) {
        message = lastResult ? "$v_gameInfoPlay\n" : "$v_gameInfoCounterPlay\n";
        if (lastResult && strategyNeedsTimeMemory)
            message += "The kept strategy needs memory of elapsed time: it may take moves that let no time pass.\n";
    }
}

std::unique_ptr<GameBackend> makeGameChecker(GameContext& context, const QueryBackends& backends,
                                             PartialObservationSolver partialObservation)
{
    return std::make_unique<GameChecker>(context, backends, partialObservation);
}

}  // namespace zuba
