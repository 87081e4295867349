#pragma once
// The model checker of one loaded model and the one dispatch of its queries:
// it checks the symbolic and statistical kinds and hands the game kinds to
// the game back-end it holds (driver/game_backend.h). It refers to the
// session's document and to the table of query back-ends (neither owned),
// owns the search set-up (the compiled model, the registry, the search
// element: driver/search/search_setup.h), its own copy of the options and
// the strategies that checks produced.
//
// Life cycle: construct, initialise (compiles the model; model errors go
// into the document), then per query run, which makes one pass: compile when
// needed, search settings, analysis (driver/analysis/query_analysis.h), the
// search with the query's clock bounds, the check and its description.
// releaseSystem drops the compiled model; the next preparation compiles the
// document again.
//
// Its state is kept in records by what it is for (results, strategies, the
// stop request, what games keep, the search on several cores); the game
// back-end reaches it through the checker's GameContext, the search on
// several cores through the owner's view it is handed (a SearchOwner).

#include "driver/game_backend.h"
#include "driver/jobs/bound_result.h"
#include "driver/options/smc_options.h"
#include "driver/options/verification_options.h"
#include "driver/query_backends.h"
#include "driver/search/search_setup.h"
#include "driver/traces/trace_store.h"
#include "model/builders/query_kind.h"
#include "runtime/extrapolation.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class AbstractJob;
class ConcreteState;
class SimpleStop;
class DocumentKeeper;
class Expression;
struct Successor;
class FilterConfiguration;
class ParallelSearch;
class Path;
class ReachabilityFilter;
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
}
namespace ZOLT {
class PropertyBuilder;
}
class System;
class SystemCompiler;
namespace ZOLT {
class Document;
}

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
    /// Compiles the document when there is no system yet and sets the search
    /// up without a query (for the current job, if any). On failure the
    /// system is dropped before the exception passes on.
    void prepare(bool plainReachability);
    /// One pass for `job`, which becomes the current job, without the check:
    /// compiles when there is no system, sets the search settings, analyses
    /// the query (once), adds the clock bounds of its expressions (and a
    /// game's widening) to the extrapolation and sets the search up with
    /// them. A failure of compilation or of the search set-up drops the
    /// system, as prepare does; a failing analysis keeps it.
    void prepareQuery(const std::shared_ptr<AbstractJob>& job, bool plainReachability = false);
    /// reset, then drops the compiler and the system (the interned transitions
    /// go with the last system of the process).
    void releaseSystem();
    /// Runs the destruction hooks of the compiled system (if any) and nothing
    /// else: a checker about to be replaced lets its successor's system start
    /// as if it had gone first. resumeSystem runs the construction hooks again
    /// when the successor could not be made.
    void suspendSystem();
    void resumeSystem();

    /// The query parser over the document: it reads the queries of every
    /// family and the strategy names that tie them together.
    std::shared_ptr<ZOLT::PropertyBuilder> makePropertyBuilder();
    /// Runs the job: analysis, check, status, texts and traces; in test mode
    /// also the verdict against the query's expectation. A stop asked for
    /// before or during the check throws InterruptedException.
    void run(const std::shared_ptr<AbstractJob>& job);
    /// Asks the running check to stop at its next state boundary; a stop that
    /// comes before the check starts keeps it from running. The check then
    /// throws InterruptedException with the message.
    void stop(const char* message);
    /// Forgets an earlier stop (the session calls it before a job's first report).
    void clearStop() { interrupt.message.reset(); }
    /// The keeper of the checker's document (not owned; may be null).
    void setDocumentKeeper(DocumentKeeper* keeper) { documentKeeper = keeper; }

    /// The message and the result text of the last check.
    const std::string& message() const { return texts.message; }
    const std::string& resultText() const { return texts.result; }
    /// One record per expression of the last sup, inf or bounds query.
    const std::vector<BoundResult>& bounds() const { return results.bounds; }
    /// States stored by the last reachability search.
    uint64_t storedStates() const { return results.storedStates; }
    /// The rebuilt trace of `trace` from `initial`; empty when it cannot be rebuilt.
    std::shared_ptr<Path> symbolicTrace(const SymbolicState& initial, const std::shared_ptr<Trace>& trace,
                                        const std::shared_ptr<Expression>& target);
    /// The strategy the last check made or kept (held until another replaces
    /// it); none for a partial-observation query, whose observation-based
    /// strategy is kept apart.
    std::shared_ptr<StrategyInterface> currentStrategy() const;
    /// The strategies named by the queries that declared them.
    std::map<std::string, std::shared_ptr<StrategyInterface>>& strategies() { return strategyTable.named; }
    /// The game back-end this checker holds.
    GameBackend& games() const { return *gameBackend; }

    /// RuntimeException "System requested when not initialized" without one.
    System* getSystem() const;
    /// Null before the first compile.
    SystemCompiler* getCompiler() const { return search.compiler(); }
    const FilterConfiguration& filters() const { return search.registry(); }
    ZOLT::Document& getDocument() const { return *document; }
    const VerificationOptions& getOptions() const { return options; }
    /// Takes every field of `next`. Bug when `next` differs in an option that
    /// invalidates the compiled model (the session rebuilds the checker instead).
    void setOptions(const VerificationOptions& next);
    /// The environment switches the checker runs with, a copy of its
    /// creator's; none set until given.
    void setSettings(const DriverSettings& given);
    /// A compile of this checker wrote the compile-only dump: the request
    /// that compiled is the last one the engine answers.
    bool compiledOnly() const { return compileOnlyDone || search.compiledOnly(); }

protected:
    /// The reachability filter of the current search; null when the search
    /// element is another.
    ReachabilityFilter* searchElement() const { return search.reachabilityFilter(); }

private:
    class GameAccess;

    /// The texts of the last check.
    struct Texts {
        std::string message;
        std::string result;
    };
    /// What the last check left besides the texts.
    struct CheckResults {
        /// One record per expression of a sup, inf or bounds query.
        std::vector<BoundResult> bounds;
        uint64_t storedStates = 0;  ///< by the last reachability search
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
    };

    ZOLT::Document* document;
    DocumentKeeper* documentKeeper = nullptr;
    const QueryBackends& backends;
    bool compileOnlyDone = false;  ///< by a chart's composition
    VerificationOptions options;
    DriverSettings switches;
    SmcOptions smcOptions{options, &switches};  ///< the statistical view of `options`
    /// The compiled model and the search of the current query; refers to
    /// `options` and `switches`.
    SearchSetup search;
    std::shared_ptr<AbstractJob> job;
    Texts texts;
    CheckResults results;
    Strategies strategyTable;
    Interrupt interrupt;
    GameStorage gameStorage;
    Workers workers;
    /// Per expression of the running bound query (the job's numbering): the
    /// threshold its clock is read up to, ExtrapolationInfo::M for exactly,
    /// BoundResult::noThreshold for not at all; empty: every clock exactly.
    std::vector<int32_t> boundLimits;
    /// What the game back-end reaches of this checker; made before it.
    std::unique_ptr<GameContext> gameContext;
    /// The checker's GameContext (game_context.cpp).
    std::unique_ptr<GameContext> makeGameContext();
    std::unique_ptr<GameBackend> gameBackend;

    /// Lets the game back-end drop what it keeps, deactivates the system
    /// (destruction hooks), drops the bound records and the search element.
    void reset();
    /// The checker's check of `job`: status, texts, traces, a named strategy.
    void checkAndDescribe(const std::shared_ptr<AbstractJob>& job);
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
    /// Compiles the job's query into its expression pairs (and bound records);
    /// the game back-end compiles the game kinds.
    void analyseProperty(const std::shared_ptr<AbstractJob>& job);
    /// The check of the current job's kind, after making sure that every
    /// strategy the query names is held; game kinds go to the game back-end.
    CheckResult checkProperty();
    CheckResult reachability(bool holdsIfExhausted);
    /// A sup, inf or bounds query over clocks whose condition no reachable
    /// state meets, found by the plain search for the condition; the query's
    /// own search is prepared again before it answers.
    bool boundConditionNeverMet();
    /// A sup, inf or bounds query: its clocks read up to thresholds, and
    /// exactly where those cannot settle them (model_checker_bounds.cpp).
    /// QueryError where a value lies above every threshold and the exact
    /// search outgrows its budget.
    CheckResult boundValues();
    /// The extrapolation bounds of the current job's expressions, the clocks
    /// of a bound query as boundLimits says.
    void addBoundClocks(ExtrapolationInfo& extra);
    /// E[] and A<>.
    CheckResult liveness();
    /// Leads-to and sequence charts.
    CheckResult leadsTo();
    /// Probability estimation and hypothesis tests, run by the statistical
    /// back-end. A stop asked for while it runs throws InterruptedException
    /// after the job received the counts so far.
    CheckResult probability();
    /// Simulate queries: runs that record the observed expressions into the
    /// job's simulation data.
    CheckResult simulate();
    /// The probability of a MITL formula, with the properties of
    /// probability(); answered like it, also when stopped.
    CheckResult mitlProbability();
    /// E<> and A[] by random walks (the randomized exploration option).
    CheckResult randomizedReachability(bool liveness);
    /// The statistical back-end's element for the current job's kind.
    std::unique_ptr<StatisticalElement> statisticalElement() const;
    /// Starts a configured statistical element, puts the initial state
    /// through it and finishes it; the sink's verdict, or the interrupt.
    /// With `fromStartState`, a job's start state gives the run its discrete
    /// part and one clock valuation inside its zone.
    CheckResult runStatisticalElement(pipeline::Filter<ConcreteState, bool>& element, const SimpleStop& sink,
                                      bool fromStartState = false);
    /// The strategy of the job's first subjection, or none without one.
    std::shared_ptr<StrategyInterface> findStrategy(const AbstractJob& job) const;
    /// QueryError "Strategy 'name' does not exist" when the table lacks it.
    std::shared_ptr<StrategyInterface> strategyByName(const std::string& name) const;
    /// The check records its traces for the answer (a bound query keeps a
    /// store for its own use even when no trace is asked for).
    bool tracesAnswered() const { return search.traceStore() && options.traceKind != TraceKind::none; }
    /// Whether the current reachability job runs on several workers.
    bool runsInParallel() const;
    /// The current job is searched through the bit-state hashing list, which
    /// keeps no trace reference with its states: there is no trace to give.
    bool searchKeepsNoTrace() const;
    /// The reachability search on this thread; nothing when a budget is given
    /// (not 0) and the stored states outgrew it before an answer.
    std::optional<CheckResult> searchOnThisThread(bool holdsIfExhausted, uint64_t budget);
    /// Which target state ends a search: the first, or the cheapest (the
    /// search then runs on to exhaust the cheaper states).
    enum class SearchGoal { first, cheapest };
    /// What the searches of one check stored and explored, summed.
    struct SearchCounts {
        uint64_t stored = 0;
        uint64_t explored = 0;
        uint32_t filters = 0;  ///< searches through a reachability filter
    };
    /// One search of the current search element, its sink made for `goal`;
    /// with `checkTraces` the targets wait for their traces to be confirmed.
    /// Adds its figures to `counts`; nothing as searchOnThisThread.
    std::optional<CheckResult> runSearch(bool holdsIfExhausted, uint64_t budget, SearchGoal goal, bool checkTraces,
                                         SearchCounts& counts);
    /// prepareQuery for the current job, whose start state then gets the
    /// slots of the meta variables its options added.
    void prepareCheck(bool plainReachability);
    /// A search of the current reachability job that asks only whether a
    /// target is reached: no trace optimality, no order by cost. The search
    /// element is its own afterwards.
    std::optional<CheckResult> searchForAnyTarget(bool holdsIfExhausted, uint64_t budget, SearchCounts& counts);
    /// The status and the texts of a finished check.
    void describe(bool holds, bool maybe, bool under);
    /// Appends the hypothesis or estimate text of a probability query.
    void describeProbability(bool satisfied);
    std::string boundText();
    /// Runs a liveness or leads-to element to its end; `phi` (may be null) is
    /// its expression. (found, trace) of the element's trace sink.
    CheckResult nestedCheck(pipeline::Filter<Successor, trace_t>& element, Expression* phi);
};
