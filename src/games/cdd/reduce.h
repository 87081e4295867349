#pragma once
// Reduction: removes the intervals that no clock valuation reaches on their
// path, so that every path of a reduced diagram is satisfiable and a reduced
// empty set is the false reference. The reductions keep a path's constraints
// as closed matrices, one per depth, so that each interval is tested in
// constant time. WorkGraph below answers the same question incrementally on
// a graph of difference constraints (FIFO Bellman-Ford with subtree
// disassembly), for callers that add and remove constraints one by one.

#include <cstdint>
#include <vector>

#include "games/cdd/kernel.h"
#include "games/cdd/operations.h"

namespace cdd {

/// Difference constraints over n clocks: edge p -> q with raw bound b stands
/// for x_p - x_q below b. Edges are added and removed last in, first out per
/// clock, at most n - 1 per clock. Storage is kept and reused between uses.
class WorkGraph {
public:
    /// Starts over with n clocks and no edges.
    void init(uint32_t n);
    /// Appends edge p -> q; queues p when the edge is tense.
    void addEdge(uint32_t p, uint32_t q, raw_bound_t bound);
    /// Forgets the last edge appended to p.
    void removeEdge(uint32_t p);
    /// False when the edges hold an infeasible cycle. After a false answer,
    /// removing the offending edge and asking again is correct.
    bool isConsistent();

private:
    struct Distance {
        int32_t sum;
        uint32_t strict;
    };
    struct GraphEdge {
        uint32_t target;
        raw_bound_t bound;
    };
    struct Link {
        uint32_t next;
        uint32_t prev;
    };

    bool tense(uint32_t p, const GraphEdge& e) const;
    Distance offer(uint32_t p, raw_bound_t bound) const;
    void enqueue(uint32_t k);
    void dequeue(uint32_t k);

    uint32_t n = 0;
    std::vector<uint32_t> edgeCount;
    std::vector<Distance> distance;
    std::vector<GraphEdge> edges;  // n - 1 per clock
    std::vector<Link> queue;       // n + 1 cells, cell n the head
    std::vector<uint8_t> queued;
    std::vector<uint32_t> depth;
    std::vector<Link> thread;
};

/// a without its infeasible intervals (uncounted). A diagram known to be
/// reduced (reduced mark) is returned as it is; the result of the last
/// apply is reduced beside those of its operands that are known reduced and
/// still held, as cdd_reduce_beside does, so d = reduce(d op z) on reduced
/// operands walks only what the operation changed. Results are marked.
cdd_node cdd_reduce(cdd_node a);
/// cdd_reduce(a), the same node, for a that shares much with r1 and r2,
/// which must be reduced diagrams (results of cdd_reduce, of this or of
/// cdd_apply_reduce, zone diagrams, or terminals, which add nothing): the
/// walk returns their nodes met under intervals that hold their own ones
/// without walking them. For unions and differences of reduced diagrams.
/// Throws NullDiagram for 0.
cdd_node cdd_reduce_beside(cdd_node a, cdd_node r1, cdd_node r2);
/// The reduced form of a op b, computed in one pass: only the intervals that
/// the path allows are combined. The conjunction with an untagged labelled
/// terminal drops the label. Throws NullDiagram for 0 operands.
cdd_node cdd_apply_reduce(cdd_node a, cdd_node b, ApplyOp op);
/// Whether cdd_reduce(a and b) is false, found without building it: the walk
/// follows both diagrams along the feasible paths only and stops at the
/// first one that ends at a leaf other than false. Throws LabelledTerminals
/// where the conjunction would.
bool cdd_and_is_empty(cdd_node a, cdd_node b);
/// Every valuation of a lies in b: cdd_and_is_empty(a, not b).
inline bool cdd_included(cdd_node a, cdd_node b) { return cdd_and_is_empty(a, cdd_not(b)); }
/// A reduced form of a in which neighbouring intervals of a node are also
/// merged when that changes no valuation. Throws NullDiagram for 0.
cdd_node cdd_merge_reduce(cdd_node a);

}  // namespace cdd
