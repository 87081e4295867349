#pragma once
// The small stages of the partial-observation solver.
//
//   POPartitionFilter   a state -> its observation classes (one state per
//                       non-empty class, the class mask as partitionTag)
//   PostDelayFilter     a waited state -> the part that keeps the source's
//                       class (handed out first), then the borders through
//                       which waiting enters another class
//   SimpleDelayFilter   waits and narrows by the invariants
//   POStateWaitingList  member queue of the set node being closed: files
//                       same-class successors in the passed/waiting list,
//                       one zone at a time, and queues what is new
//   POPidCheck          true for a successor of the set node's class
//
// Observation i sets bit i mod 32 of a class mask; the game model checker
// refuses queries with more expressions than bits, so masks are never shared.
//
// Properties: the two partition buffers read "verifier:JOB" (its
// expressions, which the job keeps alive); SimpleDelayFilter reads nothing;
// POStateWaitingList keeps "zuba:POZUBAPWLIST". Single-threaded.

#include <cstdint>
#include <memory>
#include <vector>

#include "games/partial/po_successor.h"
#include "games/partial/closure_graph.h"
#include "games/partial/state_pw_list.h"
#include "pipeline/compound_filter.h"
#include "pipeline/connectable.h"
#include "pipeline/successor.h"
#include "zones/federation.h"

class Expression;
class SymbolicState;

namespace zuba {

/// A zone with the class mask it belongs to.
struct ObservationPart {
    dbm::fed_t zone;
    int32_t pid = 0;
};

/// Shared by the two partition buffers: the expressions of the job's
/// observation mask and the discrete part of the last state put.
class ObservationBuffer {
public:
    ~ObservationBuffer();
    void takeJob(const pipeline::Property& property);
    /// Returns the template state to the pool.
    void releaseTemplate();
    /// Fills the state with the template's discrete part and the part.
    void fill(SymbolicState& out, const ObservationPart& part) const;
    size_t observationCount() const { return observations.size(); }

protected:
    /// A copy of the state becomes the template (the old one is recycled).
    void keepTemplate(const SymbolicState& state);
    /// Narrows state.zone to where observation i holds; false when it holds nowhere.
    bool narrow(SymbolicState& state, size_t i) const;
    static int32_t bitOf(size_t i) { return static_cast<int32_t>(1u << (i % 32)); }

    std::vector<Expression*> observations;
    SymbolicState* templateState = nullptr;
};

class POPartitionFilter : public pipeline::Buffer<SymbolicState, SymbolicState>, public ObservationBuffer {
public:
    void setProperty(const pipeline::Property& property) override { takeJob(property); }
    void finish() override { releaseTemplate(); }
    /// Splits the state into its classes; the state goes back to the pool.
    bool put(SymbolicState* state) override;
    /// The newest class into *out; false when none is left.
    bool get(SymbolicState* out) override;
    unsigned long long size() override { return parts.size(); }
    void clear() { parts.clear(); }
    /// The classes not yet taken, newest last.
    const std::vector<ObservationPart>& held() const { return parts; }

private:
    std::vector<ObservationPart> parts;  ///< newest at the back
};

class PostDelayFilter : public pipeline::Buffer<Successor, SymbolicState>, public ObservationBuffer {
public:
    void setProperty(const pipeline::Property& property) override { takeJob(property); }
    void finish() override { releaseTemplate(); }
    /// Splits the waited state; the state goes back to the pool.
    bool put(Successor* successor) override;
    /// The front part into *out (the unchanged class first); false when none is left.
    bool get(SymbolicState* out) override;
    unsigned long long size() override { return parts.size(); }
    void clear() { parts.clear(); }
    /// The parts not yet taken, front first.
    const std::vector<ObservationPart>& held() const { return parts; }

private:
    std::vector<ObservationPart> parts;  ///< front first; a few parts, kept capacity
};

class SimpleDelayFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    bool put(Successor* successor) override;
};

class POStateWaitingList : public pipeline::Buffer<POSuccessor, const void*> {
public:
    void setProperty(const pipeline::Property& property) override;
    /// Files the successor (see the file comment); false for null or an empty list.
    bool put(POSuccessor* successor) override;
    /// Appends an entry; false for null.
    bool push(const void* entry);
    /// The oldest entry, no longer flagged queued; false when empty.
    bool get(const void** out) override;
    unsigned long long size() override { return queue.size() - head; }
    /// Empties the queue and the passed/waiting list.
    void clear();
    /// Every filed zone is also recorded as a move in the graph (null: none).
    void recordMoves(ClosureGraph* graph) { moves = graph; }

private:
    std::shared_ptr<POStatePWList> pwList;
    ClosureGraph* moves = nullptr;
    std::vector<pwentry_t*> queue;  ///< taken from `head` on; emptied (capacity kept) when drained
    size_t head = 0;
    POSuccessor item;  ///< one zone of an arrival, reused
};

class POPidCheck : public pipeline::Sink<POSuccessor> {
public:
    explicit POPidCheck(const int32_t* observation = nullptr) : observation(observation) {}
    void watch(const int32_t* observation) { this->observation = observation; }
    bool put(POSuccessor* successor) override;

private:
    const int32_t* observation;
};

using POPidFork = pipeline::IfThenElseFork<POSuccessor>;

}  // namespace zuba
