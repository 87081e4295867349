#pragma once
// POBackPropagateFilter: decides one set node from the decisions of its
// successor set nodes and queues the predecessors that may now be decided.
//
// The controller picks an action without knowing which member state it is
// in; the opponent picks the successor set node. So a node is winning when
// some action leads only to winning nodes (its winning actions: all such
// actions), losing when every action leads to some losing node, and
// undecided otherwise. A node found winning also records its non-losing
// actions (those with no losing target). A node without outgoing edges is
// never decided here. After a decision, every undecided predecessor that is
// not queued backward is put to the following sink as a backward key and
// marked queued. Flags are only added; action lists are replaced.
//
// Actions of the lists come in the order in which they first appear among
// the node's outgoing edges, newest edge first. The per-action table has
// n + 1 rows indexed by action + 1 (row 0: the group of all remaining
// actions, -1); an edge with another action raises Bug before any row is
// written. A call touches only the rows of the node's actions, and leaves
// every row as it found it, whatever the outcome.
//
// Properties: "zuba:POZUBASETGRAPH" (shared reference from the graph) and
// "verifier:SYSTEM" (n), before start. Input: backward keys; the direction is
// not looked at. Single-threaded.

#include <cstdint>
#include <memory>
#include <vector>

#include "games/partial/action_list.h"
#include "games/partial/set_graph.h"
#include "games/waiting_key.h"
#include "pipeline/connectable.h"

namespace zuba {

class POBackPropagateFilter : public pipeline::AbstractFilter<waitingkey_t, waitingkey_t> {
public:
    void setProperty(const pipeline::Property& property) override;
    /// Makes the per-action tables (n must be known).
    void start() override;
    /// Frees them.
    void finish() override;
    /// Decides the key's set node; true.
    bool put(waitingkey_t* key) override;

private:
    struct Row {
        bool allWinning = true;
        bool someLosing = false;
        bool seen = false;
    };

    std::shared_ptr<POZubaSetGraph> graph;
    uint32_t n = 0;
    std::vector<Row> rows;
    std::vector<uint32_t> touched;  ///< rows seen in this call, in order of first sight
    ActionList winning;
    ActionList nonLosing;
};

}  // namespace zuba
