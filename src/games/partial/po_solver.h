#pragma once
// POZubaFilter: the partial-observation game solver. It explores and decides
// the graph of knowledge sets (set nodes): a forward key expands a set node
// (local reachability, then set building), a backward key decides it from its
// successors (back-propagation). The run ends when the initial set node is
// decided, when no key is left, or on "verifier:STOP".
//
// Answer: for the reachability objectives (not inverted) 1 exactly when the
// initial set node was found winning; for the safety objectives (inverted) 1
// unless it was found losing. An initial zone that the observables split
// answers 0 at once for both, nothing explored: the controller cannot know
// the class it starts in.
//
// The solver makes its own set graph and state storage (shared: the strategy
// keeps the graph after the solver is gone) and takes its set waiting list
// from the registry ("PO-zuba-waiting-list"), which must be able to make it.
// Properties reach the storage, the graph and every stage; the solver reads
// "verifier:JOB" and "verifier:SILENT" (progress reports per key taken) and
// "verifier:STOP". Single-threaded.

#include <cstdint>
#include <memory>

#include "games/partial/back_propagation.h"
#include "games/partial/local_reachability.h"
#include "games/partial/set_building.h"
#include "games/partial/set_graph.h"
#include "games/partial/state_storage.h"
#include "games/waiting_lists.h"
#include "pipeline/compound_filter.h"

class AbstractJob;
class FilterConfiguration;
class System;

namespace zuba {

class POStrategy;

class POZubaFilter : public pipeline::CompoundFilter<SymbolicState, int> {
public:
    /// Throws Bug when the registry cannot make the set waiting list.
    POZubaFilter(const FilterConfiguration& registry, bool inverted, POStrategy* strategy);

    void setProperty(const pipeline::Property& property) override;
    void start() override;
    void finish() override;
    /// Solves from the initial state (not taken over); true for answer 1.
    bool put(SymbolicState* initial) override { return solve(*initial) != 0; }
    int solve(SymbolicState& initial);

    bool isInverted() const { return inverted; }
    bool isDecided() const { return decided; }
    const std::shared_ptr<POZubaSetGraph>& graph() const { return setGraph; }
    const std::shared_ptr<POZubaStateStorage>& storage() const { return stateStorage; }
    /// Keys taken from the waiting list so far.
    uint64_t keysTaken() const { return taken; }
    uint64_t expansions() const { return expanded; }
    /// The largest closure seen (passed/waiting entries of one expansion).
    uint64_t largestClosure() const { return closureMax; }
    /// Passed/waiting entries of all closures together.
    uint64_t closureEntries() const { return closureTotal; }

private:
    std::shared_ptr<POZubaSetGraph> setGraph;
    std::shared_ptr<POZubaStateStorage> stateStorage;
    WaitingList* waiting = nullptr;
    POLocalReachabilityFilter* localReachability = nullptr;
    POBuildSetFilter* buildSet = nullptr;
    POBackPropagateFilter* backPropagation = nullptr;
    setnode_t* current = nullptr;
    System* system = nullptr;
    AbstractJob* job = nullptr;
    bool decided = false;
    bool inverted;
    bool silent = true;
    bool stopped = false;
    uint64_t taken = 0;
    uint64_t expanded = 0;
    uint64_t closureMax = 0;
    uint64_t closureTotal = 0;
};

std::unique_ptr<POZubaFilter> makePOZubaFilter(const FilterConfiguration& registry, POStrategy* strategy);
std::unique_ptr<POZubaFilter> makeInvertedPOZubaFilter(const FilterConfiguration& registry, POStrategy* strategy);

}  // namespace zuba
