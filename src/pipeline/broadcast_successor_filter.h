#pragma once
// SuccessorFilterBroadcast: the successor filter for systems whose broadcast
// receivers have clock guards.
//
// The transition filter decides integer guards only, so a broadcast arrives
// with every receiver willing on the integers. Whether a receiver really takes
// part depends on its clock guard, which may hold on one part of the zone and
// not on another. This filter splits the zone of each broadcast transition
// into parts, each with exactly the receivers whose guards hold there; a part
// where a receiver stays out carries the negated guard as its condition.
//
// Order of the output for one source state: non-broadcast successors and
// broadcasts without receivers pass at once (as in SuccessorFilter); the
// broadcasts with receivers are held as groups (one per transition, its parts
// in split order) until the flush signal or the end marker. Then, when there
// are two or more groups, the groups of one broadcast (same channel, same
// sending edge, other receiving edges) are pruned against each other: a part
// loses the valuations of a part of another such group in which some more
// process takes part (there that process must receive), and a part included
// in a part with the same edges disappears. Then
// the parts come out group by group, every part but a group's last on a
// pooled copy of the group's state. Neither the flush signal nor the end
// marker is passed on; both answer false.
//
// Ownership: the filter owns the states of its groups from the put to the
// flush. Parts live in a pool of the filter and are reused; zones move between
// a part and a state by shared copy (copy-on-write), never by deep copy.
//
// Errors: an exception while evaluating a guard, a synchronisation or a
// condition recycles the successor's state and drops every group held for
// the source state (their states go back to the pool), so nothing stale
// comes out with a later source state. The same holds for an exception from
// downstream during the emission. finish() also returns whatever is held.
//
// "verifier:SYSTEM" must be set before the first put.

#include "pipeline/successor_filter.h"

#include "zones/federation.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class Edge;
class Location;
class SymbolicEvalContext;

namespace pipeline {

/// One part of a broadcast transition: a piece of the source zone with the
/// edges that fire there (sender first, receivers in transition order).
struct BroadcastHelper {
    dbm::fed_t zone;
    /// Null-terminated; sized to edgeCapacity + 1 once, then reused.
    std::vector<Edge*> edges;
    uint64_t edgeCount = 0;
    /// The incoming condition and the negated guards of the receivers left out.
    std::shared_ptr<Expression> condition;
};

class SuccessorFilterBroadcast : public SuccessorFilter {
public:
    SuccessorFilterBroadcast();
    ~SuccessorFilterBroadcast() override;
    /// Returns the states still held to the pool.
    void finish() override;
    /// "verifier:SYSTEM" sizes the parts' edge arrays; then the keys of SuccessorFilter.
    void setProperty(const Property& property) override;
    bool put(Successor* successor) override;

private:
    struct Group {
        std::vector<BroadcastHelper*> parts;
        SymbolicState* state = nullptr;
        int32_t channel = 0;
        Edge* sender = nullptr;
    };

    static bool rivals(const Group& a, const Group& b);

    BroadcastHelper* takePart();
    void releasePart(BroadcastHelper* part);
    /// Splits the zone of s (already under the sender's guard) into a new group.
    void buildGroup(Successor* s, SymbolicEvalContext& context, int32_t channel);
    /// When the receiver's clock guard is one conjunction of constraints:
    /// records them in guardConstraints (checked as the zone would check
    /// them) and answers true. Pre: queue not empty.
    bool recordConjunction(Edge& receiver, SymbolicState* state);
    /// The receiver takes part wherever q fires; q's zone becomes state->zone.
    void joinReceiver(BroadcastHelper* q, Edge* receiver, SymbolicState* state);
    /// q keeps its (reduced) zone without the receiver; a new part after it
    /// in `spare` fires with the receiver on state->zone.
    void splitPart(BroadcastHelper* q, Edge* receiver, SymbolicState* state);
    /// `condition` and the receiver's negated guard, made once per pair.
    const std::shared_ptr<Expression>& leftOut(const std::shared_ptr<Expression>& condition, Edge* receiver);
    void prune();
    bool flush();
    /// Drops every group, returning states and parts to their pools.
    void dropGroups();

    std::vector<Group> groups;  // the first groupCount entries are live
    size_t groupCount = 0;
    std::vector<std::unique_ptr<BroadcastHelper>> partStore;
    std::vector<BroadcastHelper*> freeParts;
    std::vector<BroadcastHelper*> queue;  // parts under work while a group is built
    std::vector<BroadcastHelper*> spare;
    dbm::fed_t emptyZone;                 // what released parts hold
    std::vector<const Location*> sourceLocations;
    std::vector<dbm::clock_constraint_t> guardConstraints;  // of the receiver under work
    uint64_t edgeCapacity = 0;
    /// Negated receiver guards, made once per edge (emptied with a new system).
    std::unordered_map<const Edge*, std::shared_ptr<Expression>> negatedGuards;

    /// A part's condition with one more receiver left out, made once: the
    /// parts of every source state meet the same few chains of left-out
    /// receivers. The entry holds the key's condition, so that address is not
    /// reused while it lives. Emptied with a new system; past the limit, the
    /// conjunction is made afresh each time.
    struct LeftOutKey {
        const Expression* condition;
        const Edge* receiver;
        bool operator==(const LeftOutKey&) const = default;
    };
    struct LeftOutHash {
        size_t operator()(const LeftOutKey& k) const noexcept
        {
            return std::hash<const void*>()(k.condition) * 31 + std::hash<const void*>()(k.receiver);
        }
    };
    struct LeftOut {
        std::shared_ptr<Expression> condition;
        std::shared_ptr<Expression> conjoined;
    };
    static constexpr size_t leftOutLimit = 4096;
    std::unordered_map<LeftOutKey, LeftOut, LeftOutHash> leftOuts;
    std::shared_ptr<Expression> freshLeftOut;
};

Connectable* makeSuccessorFilterBroadcast(const FilterConfiguration* registry);

}  // namespace pipeline
