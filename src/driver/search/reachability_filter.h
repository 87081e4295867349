#pragma once
// The forward exploration of reachability, safety and sup/inf/bounds queries.
//
// ReachabilityFilter assembles the successor pipeline from elements made by
// name, owns the passed-waiting list and loops: a waiting state goes through
// the successor stages into the list, and the list's new states go through a
// checker stage (the query filter, or a sup/inf/bounds stage) to the output
// (a stop sink). The loop ends when nothing waits or a stop reason arrives
// through "verifier:STOP"; the stop is honoured at the next state boundary.
// For sup/inf/bounds a stage of its own stands between the extrapolation and
// the list: it ends the loops that make a clock of the query grow for ever
// (driver/search/clock_growth.h).
// With "verifier:CHECKTRACE" (zones stored as convex hulls) the states the
// checker stage lets through wait after each expansion until their trace,
// replayed exactly, confirms them; only confirmed ones reach the output, so
// neither a stop sink nor a cost sink ever keeps a target the hull made up.
// A target the replay refutes makes the list keep the discrete parts the
// replay went through exactly, and the search starts over: every state the
// hulls stood for is found again, so a search that ends without a target has
// none (refining only the parts of the refuted trace in place would lose the
// states merged into the hulls it deletes). Each start over refines at least
// one more part; a refuted target with nothing left to refine stands as
// unconfirmed (see unconfirmedTarget).
//
// Inputs come as properties, before start. start throws Bug, naming the
// input, without "verifier:SYSTEM"; for a bound query without
// "verifier:EXPRESSION_INFO", the records of "verifier:SUP_FEEDBACK" or,
// over clocks, a trace store; with "verifier:CHECKTRACE" without a trace
// store. The others may be absent (no trace store: no traces kept).
//
// Ownership: put takes the initial successor's state; every state taken out of
// the list comes from the System's pool and is handed on or returned to it.

#include "driver/jobs/bound_result.h"
#include "driver/traces/trace_store.h"
#include "pipeline/compound_filter.h"
#include "pipeline/connectable.h"
#include "pipeline/sorting_filters.h"
#include "pipeline/successor.h"
#include "runtime/extrapolation.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class AbstractJob;
class ClockGrowthFilter;
class Expression;
class WideningCycles;
class FilterConfiguration;
struct SearchContext;
class SymbolicState;
class System;
namespace storage {
class PassedWaitingList;
class SymbolicStateReference;
}

/// The supremum stage: narrows each record from below by the values seen.
class ReachabilitySup : public pipeline::AbstractFilter<Successor, Successor> {
public:
    void setProperty(const pipeline::Property& property) override;
    bool put(Successor* successor) override;
    /// Bug when the stage, the checker of its search, lacks its job or the
    /// records of the job's expressions ("verifier:SUP_FEEDBACK").
    void requireInputs() const;

protected:
    /// Evaluates the condition (expression 0); false drops the state.
    bool condition(SymbolicState* state);

    BoundResult* results = nullptr;
    std::shared_ptr<AbstractJob> job;
    /// Per expression of the job: it reads the bounds of a clock.
    std::vector<uint8_t> clockBounds;
    /// The search runs under a strategy ("verifier:STRATEGY"), which decides delays.
    bool underStrategy = false;
};

class ReachabilityInf : public ReachabilitySup {
public:
    bool put(Successor* successor) override;
};

/// Collects every value; never passes a state on (the whole space is explored).
class ReachabilityBounds : public ReachabilitySup {
public:
    bool put(Successor* successor) override;
    /// Unites [lo, hi] with the sorted disjoint list, merging touching intervals.
    /// For a clock the ends are raw bounds, lo a lower and hi an upper one:
    /// they are ordered and joined as the sets of values they stand for.
    static void add(std::vector<std::pair<int32_t, int32_t>>& list, int32_t lo, int32_t hi, bool clock = false);
};

class ReachabilityFilter : public pipeline::CompoundFilter<Successor, Successor> {
public:
    /// Makes its stages through the context's registry, which must outlive it.
    explicit ReachabilityFilter(const SearchContext& context);
    ~ReachabilityFilter() override;
    ReachabilityFilter(const ReachabilityFilter&) = delete;
    ReachabilityFilter& operator=(const ReachabilityFilter&) = delete;

    void setProperty(const pipeline::Property& property) override;
    void start() override;
    /// Runs the whole search from the initial successor; answers true.
    bool put(Successor* initial) override;

    /// Stored states, passed and waiting (0 without a list).
    uint64_t storedStates() const;
    /// States the last put took from the list and explored.
    uint64_t exploredStates() const { return explored; }
    /// The list the search stores into (null when the registry made none);
    /// it keeps the states of the last search until the next one.
    storage::PassedWaitingList* waitingList() const { return passedWaiting; }
    bool stopped() const { return stopReason.has_value(); }
    /// The last search passed on a target whose trace it could neither
    /// confirm nor refine: it may be one the hull made up, and it has no trace.
    bool unconfirmedTarget() const { return unconfirmed; }
    /// Stored states after which put gives up (0: none); outgrown tells
    /// whether the last search did.
    void setStateBudget(uint64_t states) { stateBudget = states; }
    /// Explored states after which put gives up as well (0: none), for a
    /// search whose zones may widen in place for ever.
    void setExploredBudget(uint64_t states) { exploredBudget = states; }
    bool outgrown() const { return outgrewBudget; }

    // Driven step by step by a search worker, which owns part of the states:
    // the successors leave through its outlet (which puts its own ones back
    // through accept) instead of going to the list.
    /// Before start; null: successors go to the list.
    void setOutlet(pipeline::Sink<Successor>* sink) { outlet = sink; }
    /// Forgets an earlier stop.
    void beginSteps();
    /// The initial successor through the successor stages (to the outlet).
    void inject(Successor* initial);
    /// Puts a successor that the outlet kept into the list (held until flushList).
    void accept(Successor* successor);
    void flushList();
    /// Explores one waiting state; false when none waits or the search stopped.
    bool step();
    /// Hands out one waiting state of the list's current level for another
    /// worker to explore (the caller owns it); null at the level's end or
    /// once the search stopped. Its zone may be left in its stored form (see
    /// storage::SymbolicStateReference::getStateStored): `stored` receives a
    /// copy of its words, or none when the state's zone was loaded.
    SymbolicState* take(std::vector<uint32_t>& stored);
    /// Explores a state taken from another worker's list (takes it).
    void expand(SymbolicState* state);
    /// Breadth-first: the list's current level is explored.
    bool atLevelEnd();
    /// Breadth-first: about how many states of the current level are left.
    uint64_t levelLeft();
    /// Breadth-first one level at a time (LEVEL_AT_A_TIME): steps may go on
    /// into the next level.
    void openLevel();
    /// Waiting states of the list.
    uint64_t waitingStates();
    /// A successor that the outlet stored elsewhere goes on as one the list
    /// stored would (to the checker stage; takes it).
    void passStored(Successor* successor);

private:
    /// Holds the targets the checker stage lets through while traces are
    /// checked: each goes on to the output only once its trace, replayed
    /// exactly, confirms it (see confirmTargets).
    class TargetQueue : public pipeline::Sink<Successor> {
    public:
        bool put(Successor* successor) override;
        std::vector<Successor> held;  ///< transitions interned
        pipeline::Sink<Successor>* output = nullptr;
    };

    template <typename T>
    T* make(const char* name);
    /// The held targets, latest first: a confirmed one goes to the output
    /// (a stop sink, which may end the search; a cost sink, which keeps the
    /// cheapest); one its exact trace does not reach is dropped and the list
    /// refined around it. What is left once the search stops is dropped.
    void confirmTargets();
    /// The target's trace, replayed exactly from the initial state, reaches
    /// the target (or cannot be refined); otherwise the list is refined.
    bool confirm(SymbolicState* target);
    void dropTargets();
    /// Empties the list and puts the initial state in again.
    void startOver();
    /// Loads the stored state of `reference` into a pooled state; with
    /// `stored`, its zone may stay as stored (see take).
    SymbolicState* load(storage::SymbolicStateReference* reference, std::vector<uint32_t>* stored = nullptr);

    const FilterConfiguration* registry;
    bool dumpStates = false;  ///< reached states and costs go to standard error
    /// Depth first over exact zones: how far up the path widening cycles are
    /// looked for (0: not at all).
    size_t cycleSpan = 0;
    /// Depth first over exact zones: the list keeps revisits of a discrete
    /// part back until its stack is empty (storage/passed_waiting_list.h).
    bool deferRevisits = false;
    storage::PassedWaitingList* passedWaiting = nullptr;
    std::shared_ptr<System> system;
    /// Between the last stage and the list while a depth-first search runs
    /// alone. After the system: its pooled states go back before the system can.
    std::unique_ptr<WideningCycles> cycles;
    bool sup = false, inf = false, bounds = false;
    std::optional<std::string> stopReason;
    uint64_t stateBudget = 0;
    uint64_t exploredBudget = 0;
    uint64_t explored = 0;
    bool outgrewBudget = false;

    pipeline::Filter<SymbolicState, SymbolicState>* progress = nullptr;
    pipeline::Filter<SymbolicState, Successor>* transitions = nullptr;
    pipeline::Filter<Successor, Successor>* copy = nullptr;
    pipeline::Filter<Successor, Successor>* successors = nullptr;
    pipeline::Filter<Successor, Successor>* distance = nullptr;
    /// Reorders the successors of each state; the observable filter in front
    /// of the transition filter tells it when a state's expansion is over.
    pipeline::SortingFilter* sorting = nullptr;
    std::unique_ptr<pipeline::ObservableFilter<SymbolicState>> observed;
    pipeline::Filter<Successor, Successor>* traceStoreFilter = nullptr;
    pipeline::Filter<Successor, Successor>* delay = nullptr;
    pipeline::Filter<Successor, Successor>* canonize = nullptr;
    pipeline::Filter<Successor, Successor>* symmetry = nullptr;
    pipeline::Filter<Successor, Successor>* extrapolation = nullptr;
    pipeline::Filter<Successor, Successor>* query = nullptr;
    pipeline::Filter<SymbolicState, Successor>* expansion = nullptr;
    pipeline::Sink<Successor>* outlet = nullptr;
    pipeline::Sink<Successor>* afterList = nullptr;  ///< what follows the list
    ReachabilitySup* supStage = nullptr;
    ReachabilityInf* infStage = nullptr;
    ReachabilityBounds* boundsStage = nullptr;
    /// Bound queries: ends the loops that make a clock they read grow. Not
    /// one of the elements: start gives it its inputs.
    std::unique_ptr<ClockGrowthFilter> growth;
    /// The extrapolation of the search ("verifier:EXPRESSION_INFO"), which a
    /// bound query's growth stage reads.
    std::optional<ExtrapolationInfo> extrapolationInfo;

    bool haveTraceStore = false;
    bool targetOrder = false;
    bool checkTraces = false;
    TargetQueue targets;
    SymbolicState* restartFrom = nullptr;  ///< the initial state, while traces are checked
    bool restartPending = false;
    bool unconfirmed = false;
    std::shared_ptr<AbstractJob> job;
    TraceStore* traceStore = nullptr;
    std::shared_ptr<Expression> target;
    StrategyInterface* strategy = nullptr;
};

/// The "reachability-filter" factory.
std::unique_ptr<pipeline::Connectable> makeReachabilityFilter(const SearchContext& context);
