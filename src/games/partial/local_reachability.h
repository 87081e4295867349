#pragma once
// POLocalReachabilityFilter: expands one set node. The controller does not
// see moves that keep the observation, so the node stands for every state
// its members reach by such moves: the stage closes the members under
// same-class successors (in a passed/waiting list that lives for this one
// expansion), expanding every state of the closure for the actions pending
// for it, and sends every successor that changes the class to set building,
// whose flush then makes the successor set nodes.
//
// The action stage is POActionFilterD for the reachability objectives and
// POActionFilter for the inverted (safety) games. For the reachability
// objectives the stage also records the moves of the closure: an action that
// labels a cycle lets a play stay in the node's observation for ever, which
// never reaches the goal; such actions reach set building as a deadlock list
// before its flush, like the actions under which a member is stuck. After an expansion, also
// one that failed, the closure is empty: its entries and their stored-state
// references are released.
//
// A closure can be long: every state expanded reports progress to the job
// (unless "verifier:SILENT"), and "verifier:STOP" abandons the closure: it
// is cleared and no successor set node is made.
//
// Properties: "zuba:POZUBASETGRAPH" (shared reference from the graph),
// "verifier:JOB", "verifier:SILENT", "verifier:STOP"; every key also reaches
// the inner stages and the passed/waiting list. Input: forward keys of set
// nodes. Single-threaded.

#include <cstdint>
#include <memory>
#include <vector>

#include "games/partial/action_stage.h"
#include "games/partial/closure_graph.h"
#include "games/partial/observation_stages.h"
#include "games/partial/set_graph.h"
#include "games/partial/state_pw_list.h"
#include "games/waiting_key.h"
#include "pipeline/compound_filter.h"

class AbstractJob;
class FilterConfiguration;
class System;

namespace zuba {

class POLocalReachabilityFilter : public pipeline::CompoundFilter<waitingkey_t, POSuccessor> {
public:
    POLocalReachabilityFilter(const FilterConfiguration& registry, bool inverted);

    void setProperty(const pipeline::Property& property) override;
    void start() override;
    void finish() override;
    /// Expands the key's set node; the set-building flush's result (true
    /// without a flush when stopped).
    bool put(waitingkey_t* key) override;
    /// True when the initial state lies in one observation class (then its partitionTag).
    bool checkInitial(SymbolicState* state) { return action->isUniformObservation(state); }

    POStatePWList& closure() { return *pwList; }
    POActionFilter& actionStage() { return *action; }
    /// Passed/waiting entries of the last completed closure.
    uint64_t lastClosureSize() const { return closureSize; }

private:
    std::shared_ptr<POStatePWList> pwList;
    std::shared_ptr<POZubaSetGraph> setGraph;
    POStateWaitingList* waitingList = nullptr;
    POActionFilter* action = nullptr;
    POPidFork* fork = nullptr;
    POPidCheck* check = nullptr;
    int32_t observation = 0;
    uint64_t closureSize = 0;
    bool inverted;
    System* system = nullptr;
    ClosureGraph moves;
    POSuccessor staying;  ///< the deadlock list of the cyclic actions, reused
    AbstractJob* job = nullptr;
    bool silent = true;
    bool stopped = false;
    std::vector<MemberList> members;
};

}  // namespace zuba
