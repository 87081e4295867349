#pragma once
// What a search over one model needs, set up for one query at a time: the
// model compiled into a System (with the compiler that made it), the search
// settings the options and the query decide, the filter registry, the trace
// store and the search element made from the registry. The model checker
// holds one; each worker of the search on several cores holds its own.
//
// Life cycle: compile (nothing when there is a system), prepareSettings
// (options against the optimality criterion, cost functions, the registry
// without its extrapolation), the query's analysis by the caller, then
// prepareSearch (the extrapolation with the query's clock bounds, the trace
// store, the search element), which searchExactly may replace by one over
// exact zones. release drops the system and the compiler; the next compile
// makes them again.
//
// The options and the switches are the owner's (it outlives the set-up):
// prepareSettings writes the options' trace optimality. Single-threaded.

#include "driver/options/driver_settings.h"
#include "driver/options/verification_options.h"
#include "driver/traces/trace_store.h"
#include "model/builders/query_kind.h"
#include "runtime/extrapolation.h"

#include <cstdint>
#include <memory>
#include <optional>

class AbstractJob;
class FilterConfiguration;
class ReachabilityFilter;
class SymbolicState;
class System;
class SystemCompiler;
namespace pipeline {
class Connectable;
}
namespace storage {
class SharedZoneTable;
}
namespace ZOLT {
class Document;
}

/// Plain cost functions of optimal traces, read from the state's System.
using StateCost = int32_t (*)(const SymbolicState* state);
int32_t fastestCost(const SymbolicState* state);
int32_t depthCost(const SymbolicState* state);
int32_t distanceCost(const SymbolicState* state);

/// What prepareSettings and prepareSearch decide for the search of the current query.
struct SearchSettings {
    bool plainReachability = false;
    std::optional<QueryKind> queryKind;  ///< of the query checked; none for a query on deadlocks
    bool nonZeroClockAssignments = false;
    bool hasDifferenceConstraints = false;
    ExtrapolationKind extrapolationKind = ExtrapolationKind::none;
    ExtrapolationInfo extrapolation;
    /// Costs of optimal traces (all null without an optimality criterion).
    StateCost infCost = nullptr, supCost = nullptr, pruneCost = nullptr;
    /// What the search makes a trace optimal by: the options' criterion, or
    /// none where the search keeps no trace to improve (bit-state hashing,
    /// unless its order goes by the cost).
    TraceOptimality optimality = TraceOptimality::none;
    /// The order the search takes: the options' one, or breadth first for a
    /// shortest trace where the options ask for a depth-first order (see
    /// prepareSettings).
    SearchOrder order = SearchOrder::breadthFirst;
};

class SearchSetup {
public:
    /// `options` and `switches` outlive the set-up. A fresh registry with the
    /// default registrations, no system.
    SearchSetup(VerificationOptions& options, const DriverSettings& switches);
    /// Deactivates and drops the system as release does.
    ~SearchSetup();
    SearchSetup(const SearchSetup&) = delete;
    SearchSetup& operator=(const SearchSetup&) = delete;

    /// Compiles `document` when there is no system yet (twice: the second
    /// compile knows the number of plain and hybrid clocks) and activates it.
    /// Throws what compiling throws; the caller releases.
    void compile(ZOLT::Document& document);
    /// Options against the optimality criterion, the criterion and order the
    /// search takes, meta variables, cost functions and the registry without
    /// its extrapolation, for `job` (null: no query). Needs a system.
    /// LogicError for an optimal search order without an optimality criterion.
    void prepareSettings(const AbstractJob* job, bool plainReachability);
    /// The extrapolation of `extra` (the query's clock bounds), the registry's
    /// extrapolation, the trace store and the search element. LogicError for
    /// the fastest or slowest trace with clock differences; Bug without a
    /// reachability filter.
    void prepareSearch(const AbstractJob* job, const ExtrapolationInfo& extra);
    /// A fresh filter registry with the default registrations, adapted to the
    /// options, the system's synchronisation and the extrapolation kind (none:
    /// the default extrapolation, until prepareSearch chooses one).
    void configureFilters(const AbstractJob* job, std::optional<ExtrapolationKind> kind);
    /// The option's extrapolation, or for "automatic": difference
    /// extrapolation when the model compares clock differences, otherwise
    /// lower/upper where the system and job allow it and location based where not.
    ExtrapolationKind chooseExtrapolation(const AbstractJob* job) const;
    /// The job is searched through the bit-state hashing list, which keeps no
    /// trace reference with its states: there is no trace to give.
    bool keepsNoTrace(const AbstractJob* job) const;
    /// The job's answer carries no trace, whatever the options ask: bit-state
    /// hashing keeps none and bound queries give values only.
    bool givesNoTrace(const AbstractJob* job) const;
    /// How the job's search stores its states: as the option asks, but a bound
    /// query keeps exact zones where convex hulls would widen the values it
    /// reads, and where hashed states, which no wider state ever covers, would
    /// keep the loops of a clock it reads from ending (clock_growth.h).
    StateRepresentation storedRepresentation(const AbstractJob* job) const;
    /// Replaces the search element by one over exact zones, made as
    /// prepareSearch made the current one: a search through convex hulls for
    /// an optimal trace leaves the trace to it.
    void searchExactly();
    /// The order a search without costs takes for `order`: breadth first for
    /// the order by cost, depth first at random for its random form, any
    /// other order unchanged.
    static SearchOrder orderWithoutCost(SearchOrder order);
    static bool allowsLocalExtrapolation(const System* system, const AbstractJob* job, bool plainReachability,
                                         bool hasDifferenceConstraints);
    /// The job is a game whose automatic extrapolation is LU, which the game
    /// run then gives coarse zones.
    static bool gameTakesLowerUpper(const System* system, const AbstractJob* job);
    /// Gives a search element the state set, the system, the trace store, the
    /// extrapolation and the costs of this set-up.
    void configureSearch(pipeline::Connectable& element) const;
    /// The start state of a search: the job's start state (whole, narrowed by
    /// its invariants) or the initial state, registered as a root of the trace
    /// store.
    SymbolicState* initialState(const AbstractJob& job) const;
    /// The same state, not registered: the start of a replay of a trace.
    SymbolicState* startState(const AbstractJob& job) const;

    /// Deactivates the system (destruction hooks) and drops the search
    /// element; the system stays compiled.
    void deactivate();
    /// Drops the trace store, the compiler and the system (and the interned
    /// transitions with the last system any set-up holds); the registry
    /// forgets the system.
    void release();

    /// The zones of the searches go to `zones`, a table the search shares
    /// with others (null: a table of each search's own).
    void shareZones(std::shared_ptr<storage::SharedZoneTable> zones) { sharedZones = std::move(zones); }
    /// The trace store is dropped (a game keeps no trace).
    void dropTraceStore() { traces.reset(); }

    /// Null before the first compile.
    System* system() const { return compiled.get(); }
    const std::shared_ptr<System>& sharedSystem() const { return compiled; }
    /// Null before the first compile.
    SystemCompiler* compiler() const { return modelCompiler.get(); }
    /// A compile wrote the compile-only dump: the engine is about to end.
    bool compiledOnly() const { return compileOnly; }
    FilterConfiguration& registry() const { return *filters; }
    const SearchSettings& settings() const { return searchSettings; }
    SearchSettings& settings() { return searchSettings; }
    const VerificationOptions& options() const { return searchOptions; }
    const DriverSettings& switches() const { return driverSwitches; }
    /// The store of the current search's traces; null when it keeps none.
    MemoryTraceStore* traceStore() const { return traces.get(); }
    /// The element prepareSearch made; null before.
    pipeline::Connectable* element() const { return searchElement.get(); }
    /// The reachability filter prepareSearch made; null when the element is another.
    ReachabilityFilter* reachabilityFilter() const;

private:
    /// The options the registry's factories see: the search's order in
    /// place of the options' one.
    VerificationOptions registryOptions() const;
    /// storedRepresentation of the job of the last prepareSettings.
    StateRepresentation stored = StateRepresentation::dbm;
    /// The name "extrapolation-filter" stands for under `kind` (null: none).
    std::optional<const char*> extrapolationFilter(const AbstractJob* job, ExtrapolationKind kind) const;

    VerificationOptions& searchOptions;
    const DriverSettings& driverSwitches;
    std::unique_ptr<SystemCompiler> modelCompiler;
    bool compileOnly = false;
    std::unique_ptr<FilterConfiguration> filters;
    std::shared_ptr<System> compiled;
    SearchSettings searchSettings;
    std::shared_ptr<MemoryTraceStore> traces;  ///< null when the search keeps none
    std::unique_ptr<pipeline::Connectable> searchElement;
    /// A search's zones go to the table its run shares (null: a table of its own).
    std::shared_ptr<storage::SharedZoneTable> sharedZones;
};
