#pragma once
// The model checker of one loaded model and the one dispatch of its queries:
// it checks the symbolic and statistical kinds and hands the game kinds to
// the game back-end it holds (driver/game_backend.h). It refers to the
// session's document and to the table of query back-ends (neither owned),
// owns the model compiler and the compiled System, its own copy of the
// options and the strategies that checks produced.
//
// Life cycle: construct, initialise (compiles the model; model errors go
// into the document), then per query run, which makes one pass: compile when
// needed, search settings, analysis, the search with the query's clock
// bounds, the check and its description. releaseSystem drops the compiled
// model; the next preparation compiles the document again.
//
// Its state is kept in records by what it is for (search settings, results,
// traces, strategies, the stop request, what games keep, the search workers);
// the search on several cores and the game back-end (through the checker's
// GameContext) reach it through the named calls below, not its fields.

#include "driver/game_backend.h"
#include "driver/query_backends.h"
#include "driver/search/reachability_filter.h"
#include "driver/options/smc_options.h"
#include "driver/traces/trace_store.h"
#include "driver/options/verification_options.h"
#include "model/builders/query_kind.h"
#include "runtime/extrapolation.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class AbstractJob;
struct RunBound;
class ConcreteState;
class SimpleStop;
class DocumentKeeper;
class Expression;
struct Successor;
class FilterConfiguration;
class Path;
class StrategyInterface;
class SymbolicState;
namespace base {
class DataAllocator;
}
namespace pipeline {
class Connectable;
template <typename In, typename Out>
class Filter;
}
namespace storage {
class DiscreteStorage;
class SharedZoneTable;
}
namespace ZOLT {
class PropertyBuilder;
class expression_t;
struct RunBoundOperands;
}
class System;
class SystemCompiler;
namespace ZOLT {
class Document;
}

/// Plain cost functions of optimal traces, read from the state's System.
using StateCost = int32_t (*)(const SymbolicState* state);
int32_t fastestCost(const SymbolicState* state);
int32_t depthCost(const SymbolicState* state);
int32_t distanceCost(const SymbolicState* state);

class ParallelSearch;

class ModelChecker : public std::enable_shared_from_this<ModelChecker> {
public:
    /// `backends` answers what the checker does not check itself; it outlives
    /// the checker. The game back-end is made here.
    ModelChecker(ZOLT::Document& document, const VerificationOptions& options, const QueryBackends& backends);
    virtual ~ModelChecker();
    ModelChecker(const ModelChecker&) = delete;
    ModelChecker& operator=(const ModelChecker&) = delete;

    /// Compiles the model at once. A CompileError or CannotEvaluateExpression
    /// is recorded in the document's error list; other failures pass on.
    void initialise();
    /// Compiles the document when there is no system yet (twice: the second
    /// compile knows the number of plain and hybrid clocks) and activates it.
    /// On failure the system is dropped before the exception passes on.
    /// Then sets the search up for the current job: optimality criterion,
    /// extrapolation, filter registry, trace store and the search element.
    /// A game query's back-end may widen `extra` first. The job's query is
    /// not analysed (see prepareQuery).
    void prepare(const ExtrapolationInfo& extra, bool plainReachability);
    void prepare(bool plainReachability) { prepare(ExtrapolationInfo(), plainReachability); }
    /// One pass for `job`, which becomes the current job: compiles when there
    /// is no system, sets the search settings, analyses the query (once), adds
    /// the clock bounds of its expressions (and a game's widening) to `extra`
    /// and sets the search up with them. A failure of compilation or of the
    /// search set-up drops the system, as prepare does; a failing analysis
    /// keeps it.
    void prepareQuery(const std::shared_ptr<AbstractJob>& job, const ExtrapolationInfo& extra,
                      bool plainReachability);
    /// Lets the game back-end drop what it keeps, deactivates the system
    /// (destruction hooks), drops the bound records and the search element.
    void reset();
    void clearSystemState();
    /// A fresh filter registry with the default registrations, adapted to the
    /// options, the system's synchronisation and the extrapolation kind (none:
    /// the default extrapolation, until setExtrapolationFilter chooses one).
    void configureFilters(std::optional<ExtrapolationKind> kind);
    /// The option's extrapolation, or for "automatic": difference
    /// extrapolation when the model compares clock differences, otherwise
    /// lower/upper where the system and job allow it and location based where not.
    ExtrapolationKind chooseExtrapolation() const;

    /// The query parser over the document: it reads the queries of every
    /// family and the strategy names that tie them together.
    std::shared_ptr<ZOLT::PropertyBuilder> makePropertyBuilder();
    /// Runs the job: analysis, check, status, texts and traces. A stop asked
    /// for before or during the check throws InterruptedException.
    void run(const std::shared_ptr<AbstractJob>& job);
    void checkAndDescribe(const ExtrapolationInfo& info, const std::shared_ptr<AbstractJob>& job);
    /// Test mode: writes the verdict of the job's result against the
    /// expectation of its query to standard output (nothing without one).
    bool testExpectation(const std::shared_ptr<AbstractJob>& job);
    /// For a scenario query ("sat:" of a chart process): composes the chart's
    /// observer into a copy of the model (the keeper's), which becomes the
    /// model only when composition and compilation succeed, drops the compiled
    /// system so that the next prepare compiles the composed model, and puts
    /// the observer's lmin-leads-to-lmax property in the job's place. Without
    /// a keeper the checker's own document is composed in place. A failure
    /// leaves the model and the query as they were.
    void composeObserver();
    /// The keeper of the checker's document (not owned; may be null).
    void setDocumentKeeper(DocumentKeeper* keeper) { documentKeeper = keeper; }
    /// Compiles the job's query into its expression pairs (and bound records);
    /// the game back-end compiles the game kinds.
    void analyseProperty(const std::shared_ptr<AbstractJob>& job);
    /// The check of the current job's kind, after making sure that every
    /// strategy the query names is held; game kinds go to the game back-end.
    CheckResult checkProperty();
    CheckResult reachability(bool holdsIfExhausted);
    /// E[] and A<> (kinds 2, 3).
    virtual CheckResult liveness();
    /// Leads-to and sequence charts (kinds 4, 44).
    virtual CheckResult leadsTo();
    /// Probability estimation and hypothesis tests (kinds 5 to 8), run by the
    /// statistical back-end. A stop asked for while it runs throws
    /// InterruptedException after the job received the counts so far.
    CheckResult probability();
    /// Simulate queries (kinds 11, 12): runs that record the observed
    /// expressions into the job's simulation data.
    CheckResult simulate();
    /// The probability of a MITL formula (kind 13), with the properties of
    /// probability(); answered like it, also when stopped.
    CheckResult mitlProbability();
    /// E<> and A[] by random walks (the randomized exploration option).
    CheckResult randomizedReachability(bool liveness);
    /// Starts a configured statistical element, puts the initial state
    /// through it and finishes it; the sink's verdict, or the interrupt.
    /// With `fromStartState`, a job's start state gives the run its discrete
    /// part and one clock valuation inside its zone.
    /// The statistical back-end's element for the current job's kind.
    std::unique_ptr<StatisticalElement> statisticalElement() const;
    CheckResult runStatisticalElement(pipeline::Filter<ConcreteState, bool>& element, const SimpleStop& sink,
                                      bool fromStartState = false);
    void configureSearch(pipeline::Connectable& element);
    static bool allowsLocalExtrapolation(System* system, const AbstractJob* job, bool plainReachability,
                                         bool hasDifferenceConstraints);
    /// Asks the running check to stop at its next state boundary; a stop that
    /// comes before the check starts keeps it from running. The check then
    /// throws InterruptedException with the message.
    void stop(const char* message);
    /// Forgets an earlier stop (the session calls it before a job's first report).
    void clearStop() { interrupt.message.reset(); }
    /// The rebuilt trace of `trace` from `initial`; empty when it cannot be rebuilt.
    std::shared_ptr<Path> symbolicTrace(const SymbolicState& initial, const std::shared_ptr<Trace>& trace,
                                        const std::shared_ptr<Expression>& target);
    /// The strategy the last check made or kept (held until another replaces
    /// it); none for a partial-observation query, whose observation-based
    /// strategy is kept apart.
    std::shared_ptr<StrategyInterface> currentStrategy() const;
    /// The strategy of the job's first subjection, or none without one.
    std::shared_ptr<StrategyInterface> findStrategy(const AbstractJob& job) const;
    /// QueryError "Strategy 'name' does not exist" when the table lacks it.
    std::shared_ptr<StrategyInterface> strategyByName(const std::string& name) const;
    /// The game back-end this checker holds.
    GameBackend& games() const { return *gameBackend; }

    const std::vector<BoundResult>& bounds() const { return results.bounds; }
    /// States stored by the last reachability search.
    uint64_t storedStates() const { return results.storedStates; }
    const std::shared_ptr<AbstractJob>& currentJob() const { return job; }
    /// reset, then drops the compiler, the system and the interned transitions.
    void releaseSystem();

    /// RuntimeException "System requested when not initialized" without one.
    System* getSystem() const;
    SystemCompiler* getCompiler() const { return compiler.get(); }
    const FilterConfiguration& filters() const { return *registry; }
    ZOLT::Document& getDocument() const { return *document; }
    std::map<std::string, std::shared_ptr<StrategyInterface>>& strategies() { return strategyTable.named; }
    const VerificationOptions& getOptions() const { return options; }
    /// Takes every field of `next`. Bug when `next` differs in an option that
    /// invalidates the compiled model (the session rebuilds the checker instead).
    void setOptions(const VerificationOptions& next);
    /// The environment switches the checker runs with, a copy of its
    /// creator's; none set until given.
    void setSettings(const DriverSettings& given);
    const DriverSettings& getSettings() const { return switches; }
    /// A compile of this checker wrote the compile-only dump: the request
    /// that compiled is the last one the engine answers.
    bool compiledOnly() const { return compileOnlyDone; }
    bool hasNonZeroClockAssignments() const { return settings.nonZeroClockAssignments; }

    std::string message;
    std::string resultText;


    /// What prepare decides for the search of the current query.
    struct SearchSettings {
        bool plainReachability = false;
        std::optional<QueryKind> queryKind;  ///< of the query checked; none for a query on deadlocks
        bool nonZeroClockAssignments = false;
        bool hasDifferenceConstraints = false;
        ExtrapolationKind extrapolationKind = ExtrapolationKind::none;
        ExtrapolationInfo extrapolation;
        /// Costs of optimal traces (all null without an optimality criterion).
        StateCost infCost = nullptr, supCost = nullptr, pruneCost = nullptr;
    };

    // ---- what the search on several cores reads of its owner and sets on its
    // ---- workers' checkers

    /// The table this checker was made with.
    const QueryBackends& backendTable() const { return backends; }
    const SearchSettings& searchSettings() const { return settings; }
    /// The store of the current check's traces; null when it keeps none.
    const std::shared_ptr<MemoryTraceStore>& traceStore() const { return traces.store; }
    /// The text of a stop asked for, none when none was.
    const std::optional<std::string>& stopRequest() const { return interrupt.message; }
    /// The reachability filter that prepare made; null when the search element is another.
    ReachabilityFilter* searchElement() const;
    /// The zones of this checker's searches go to `zones`, a table the search
    /// shares with others (null: a table of each check's own).
    void shareZones(std::shared_ptr<storage::SharedZoneTable> zones) { workers.sharedZones = std::move(zones); }
    /// The start state of a search: the job's start state (whole) or the
    /// initial state, registered as a root of the trace store.
    SymbolicState* initialState();

private:
    class GameAccess;

    /// What the last check left besides the texts.
    struct CheckResults {
        /// One record per expression of a sup, inf or bounds query.
        std::vector<BoundResult> bounds;
        uint64_t storedStates = 0;  ///< by the last reachability search
    };
    /// The traces of the current check.
    struct TraceState {
        std::shared_ptr<MemoryTraceStore> store;  ///< null when the check keeps none
        /// The check records its traces for the answer (a bound query keeps a
        /// store for its own use even when no trace is asked for).
        bool answered(const VerificationOptions& options) const
        {
            return store && options.traceKind != TraceKind::none;
        }
    };
    /// The strategies checks made.
    struct Strategies {
        std::map<std::string, std::shared_ptr<StrategyInterface>> named;
        /// The last strategy made (a won game, a learning run, a load).
        std::shared_ptr<StrategyInterface> held;
    };
    /// A stop asked for and the element of the check it reaches.
    struct Interrupt {
        std::optional<std::string> message;
        pipeline::Connectable* element = nullptr;
    };
    /// What a game back-end keeps from one game query to the next.
    struct GameStorage {
        std::shared_ptr<base::DataAllocator> allocator;
        std::shared_ptr<storage::DiscreteStorage> discreteStorage;
    };
    /// The search on several cores.
    struct Workers {
        std::unique_ptr<ParallelSearch> search;  ///< made on first use
        /// A worker's zones go to the table its run shares (null: a table of the check's own).
        std::shared_ptr<storage::SharedZoneTable> sharedZones;
    };

    ZOLT::Document* document;
    DocumentKeeper* documentKeeper = nullptr;
    const QueryBackends& backends;
    std::unique_ptr<SystemCompiler> compiler;
    bool compileOnlyDone = false;
    std::unique_ptr<FilterConfiguration> registry;
    std::shared_ptr<System> system;
    VerificationOptions options;
    DriverSettings switches;
    SmcOptions smcOptions{options, &switches};  ///< the statistical view of `options`
    std::shared_ptr<AbstractJob> job;
    std::unique_ptr<pipeline::Connectable> pipeline;  ///< the search element prepare made
    SearchSettings settings;
    CheckResults results;
    TraceState traces;
    Strategies strategyTable;
    Interrupt interrupt;
    GameStorage gameStorage;
    Workers workers;
    /// What the game back-end reaches of this checker; made before it.
    std::unique_ptr<GameContext> gameContext;
    /// The checker's GameContext (game_context.cpp).
    std::unique_ptr<GameContext> makeGameContext();
    std::unique_ptr<GameBackend> gameBackend;

    /// Whether the current reachability job runs on several workers.
    bool runsInParallel() const;
    /// The reachability search on this thread; nothing when a budget is given
    /// (not 0) and the stored states outgrew it before an answer.
    std::optional<CheckResult> searchOnThisThread(bool holdsIfExhausted, uint64_t budget);
    /// Appends the compiled formula (negated when asked) to the current job and
    /// answers what it appended.
    std::shared_ptr<Expression> addFormula(const ZOLT::expression_t& e, const std::shared_ptr<Expression>& deadlock, bool negated);
    /// Whether a negative step bound is refused by the decoding or left to the checker.
    enum class StepBounds : uint8_t { refuseNegative, leftToChecker };
    /// The run bound `written` in the job's query; a clock's expression is
    /// also appended to the job's expressions.
    /// CannotEvaluateExpression "Invalid_bound_value: ..." for a time bound
    /// <= 0 or (refuseNegative) a negative step bound.
    RunBound decodeRunBound(AbstractJob& job, const ZOLT::RunBoundOperands& written, StepBounds steps);

    /// The compile step of prepare: nothing when there is a system.
    void compileSystem();
    /// Options against the optimality criterion, meta variables, cost
    /// functions and the registry without its extrapolation.
    void prepareSettings(bool plainReachability);
    /// The extrapolation of `extra`, the registry's extrapolation, the trace
    /// store and the search element.
    void prepareSearch(const ExtrapolationInfo& extra);
    /// The name "extrapolation-filter" stands for under `kind` (null: none).
    std::optional<const char*> extrapolationFilter(ExtrapolationKind kind) const;
    /// The status and the texts of a finished check.
    void describe(bool holds, bool maybe, bool under);
    /// Appends the hypothesis or estimate text of a probability query.
    void describeProbability(bool satisfied);
    std::string boundText();
    /// Runs a liveness or leads-to element to its end; `phi` (may be null) is
    /// its expression. (found, trace) of the element's trace sink.
    CheckResult nestedCheck(pipeline::Filter<Successor, trace_t>& element, Expression* phi);
};
