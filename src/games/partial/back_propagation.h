#pragma once
// POBackPropagateFilter: decides one set node from the decisions of its
// successor set nodes and queues the predecessors that may now be decided.
//
// The controller picks an action without knowing which member state it is
// in, and keeps it until the observation changes; the opponent picks the
// successor set node. The actions are those with edges of their own, the
// group of all remaining actions (-1, when some action is left for it), and
// the node's quiet actions, under which every play stays in the node's
// observation for ever. A node is winning when some action leads only to
// winning nodes (its winning actions: all such actions; a quiet action never
// wins), losing when every action leads to some losing node (a quiet action
// is losing for the reachability objectives and never for the inverted,
// safety-like ones), and undecided otherwise. A node that is not losing
// records its non-losing actions (no losing target; for the inverted
// objectives the quiet actions too), replaced at every decision. After a
// decision, every undecided predecessor that is not queued backward is put
// to the following sink as a backward key and marked queued. Flags are only
// added; action lists are replaced.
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
    /// inverted: the safety-like objectives, where a quiet action is safe.
    explicit POBackPropagateFilter(bool inverted = false) : inverted(inverted) {}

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
    bool inverted;
    uint32_t n = 0;
    std::vector<Row> rows;
    std::vector<uint32_t> touched;  ///< rows seen in this call, in order of first sight
    ActionList winning;
    ActionList nonLosing;
};

}  // namespace zuba
