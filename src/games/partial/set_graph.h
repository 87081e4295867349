#pragma once
// zuba::POZubaSetGraph: the knowledge sets of a partial-observation game. A
// set node (setnode_t) holds stored states that share one observation and
// that the controller cannot tell apart, grouped in member lists (one per
// discrete state), with its edges by action, its decision flags and the
// action lists that make up the strategy.
//
// Set nodes are found by observation, in the order they were made, and by
// the key of their member lists (observation, list count, discrete parts),
// which equal member lists share; the decided nodes of each observation are
// listed apart. So set building compares a group only with the nodes that can
// equal it and with the decided ones, not with the whole class.
// Edges carry action numbers 0 .. n - 1, or -1 for the group of all
// remaining actions. Flags only gain bits during a query, except the two
// queued flags. Edges come from blocks the graph recycles.
//
// Properties: "zuba:POZUBASTATESTORAGE" (required before initialNode,
// newNode or freeNode; the graph takes a shared reference from the storage).
//
// Ownership: made by makeSetGraph (shared); receivers take their reference
// with shared_from_this. The graph owns its set nodes and their edges; every
// membership holds one reference of its stored state, released when the node
// is freed (freeNode or the graph's destruction). Single-threaded.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "games/partial/action_list.h"
#include "games/partial/state_storage.h"
#include "games/waiting_key.h"
#include "pipeline/connectable.h"
#include "zones/chained_hash_table.h"

class SymbolicState;

namespace zuba {

struct setnode_t;

struct setedge_t {
    setnode_t* source;
    setnode_t* target;
    int32_t action;  ///< 0 .. n - 1, or -1 for the group of all remaining actions
};

/// A member list: stored states of one discrete part.
using MemberList = std::vector<statenode_t*>;

/// A set node. Made and freed only by the set graph.
struct setnode_t : ChainedHashNode {
    enum Flag : uint32_t {
        QUEUED_FORWARD = 0x8,
        QUEUED_BACKWARD = 0x10,
        WINNING = 0x100,
        LOSING = 0x200,
    };

    bool has(Flag flag) const { return (flags & flag) != 0; }

    uint32_t flags = 0;
    int32_t observation = 0;
    std::vector<MemberList> members;   ///< in the order given to newNode
    std::vector<setedge_t*> outgoing;  ///< oldest first; owned
    std::vector<setedge_t*> incoming;  ///< oldest first; owned by their sources
    ActionList deadlockActions;
    /// Actions without any edge: under them every play stays in the node's
    /// observation (-1 alone: the game has no action, waiting stays).
    ActionList quietActions;
    ActionList winningActions;
    ActionList nonLosingActions;
    setnode_t* winningCover = nullptr;
    setnode_t* losingCover = nullptr;
    uint64_t made = 0;          ///< creation number, the order of findByObservation
    uint64_t membersKey = 0;    ///< POZubaSetGraph::keyOf the members
    uint64_t discreteMask = 0;  ///< POZubaSetGraph::maskOf the members
    setnode_t* nextWithKey = nullptr;  ///< chain of the key table
};

class POZubaSetGraph : public std::enable_shared_from_this<POZubaSetGraph>, public pipeline::Connectable {
    struct Token {
        explicit Token() = default;
    };
    friend std::shared_ptr<POZubaSetGraph> makeSetGraph();

public:
    /// Only through makeSetGraph: the object is always owned by a shared pointer.
    explicit POZubaSetGraph(Token) {}
    ~POZubaSetGraph() override;

    void setProperty(const pipeline::Property& property) override;

    /// Makes the initial set node: one member list with the stored state
    /// (findOrInsert), the state's observation, no flags.
    setnode_t* initialNode(const SymbolicState& state);
    /// A new set node with copies of the member lists (each member gains a
    /// reference); its observation is that of the first member of the first
    /// list. Pre: lists not empty, the first list not empty. Equality with
    /// existing set nodes is the caller's business.
    setnode_t* newNode(const std::vector<MemberList>& lists);
    /// Puts every set node of the observation at the front of `out`, oldest
    /// first; `out` is unchanged when none has it.
    void findByObservation(int32_t observation, std::vector<setnode_t*>& out) const;
    /// A hash of the observation, the number of member lists and the discrete
    /// parts of their first members: member lists that are the same (one list
    /// per discrete part, equal zones) have the same key.
    uint64_t keyOf(int32_t observation, const std::vector<MemberList>& lists) const;
    /// One bit per discrete part of the lists: the parts of lists included in
    /// others' have their bits among the others' bits.
    uint64_t maskOf(const std::vector<MemberList>& lists) const;
    /// The first node of the chain that holds the key's nodes (others too;
    /// follow nextWithKey and compare membersKey); null when empty.
    setnode_t* chainOf(uint64_t key) const
    {
        return keyBuckets.empty() ? nullptr : keyBuckets[key >> keyShift];
    }
    /// The decided set nodes of the observation, in the order of their decision.
    const std::vector<setnode_t*>& decidedOf(int32_t observation) const;
    /// Removes the node with its edges at both ends and releases its members.
    void freeNode(setnode_t* node);
    /// An edge source -> target under the action, at the end of the source's
    /// outgoing and the target's incoming edges.
    setedge_t* addEdge(setnode_t* source, setnode_t* target, int32_t action);
    /// Room for `more` outgoing edges of the source, so that adding them
    /// does not grow its list one step at a time.
    void reserveEdges(setnode_t* source, size_t more);

    /// The queued flag of the key's direction on its set node.
    void markQueued(const waitingkey_t& key) { nodeOf(key)->flags |= queuedFlag(key); }
    void unmarkQueued(const waitingkey_t& key) { nodeOf(key)->flags &= ~queuedFlag(key); }
    bool isQueued(const waitingkey_t& key) const { return (nodeOf(key)->flags & queuedFlag(key)) != 0; }
    static setnode_t* nodeOf(const waitingkey_t& key)
    {
        return static_cast<setnode_t*>(const_cast<void*>(key.state));
    }

    /// Prepends a copy of the list to the node's deadlock actions.
    void setDeadlockActions(setnode_t* node, const ActionList& list);
    /// Appends one list per member list, in the order given to newNode.
    void members(const setnode_t* node, std::vector<MemberList>& out) const;
    /// Replace the node's list by a copy (nothing when it is the node's own).
    void setWinningActions(setnode_t* node, const ActionList& list);
    void setNonLosingActions(setnode_t* node, const ActionList& list);

    bool isWinning(const setnode_t* node) const { return node->has(setnode_t::WINNING); }
    bool isLosing(const setnode_t* node) const { return node->has(setnode_t::LOSING); }
    void setWinning(setnode_t* node)
    {
        if (!isDecided(node)) noteDecided(node);
        node->flags |= setnode_t::WINNING;
    }
    void setLosing(setnode_t* node)
    {
        if (!isDecided(node)) noteDecided(node);
        node->flags |= setnode_t::LOSING;
    }
    bool isDecided(const setnode_t* node) const { return node->has(setnode_t::WINNING) || node->has(setnode_t::LOSING); }
    bool isInitial(const setnode_t* node) const { return node == initialSet; }
    setnode_t* initial() const { return initialSet; }
    void setWinningCover(setnode_t* node, setnode_t* cover) { node->winningCover = cover; }
    void setLosingCover(setnode_t* node, setnode_t* cover) { node->losingCover = cover; }

    /// Set nodes held.
    uint64_t size() const { return table.size(); }
    POZubaStateStorage* stateStorage() const { return storage.get(); }

private:
    static uint32_t queuedFlag(const waitingkey_t& key)
    {
        return key.direction == Direction::forward ? setnode_t::QUEUED_FORWARD : setnode_t::QUEUED_BACKWARD;
    }
    struct ObservationClass {
        std::vector<setnode_t*> nodes;    ///< oldest first
        std::vector<setnode_t*> decided;  ///< in the order of their decision
    };

    POZubaStateStorage& requireStorage() const;
    setnode_t* enter(setnode_t* node, int32_t observation);
    void enterKey(setnode_t* node);
    void removeKey(setnode_t* node);
    void noteDecided(setnode_t* node);
    setedge_t* newEdge(setnode_t* source, setnode_t* target, int32_t action);
    void freeEdge(setedge_t* edge) noexcept;
    /// Releases the members and frees the node and its outgoing edges.
    void destroy(setnode_t* node) noexcept;

    ChainedHashTable table;
    std::shared_ptr<POZubaStateStorage> storage;
    setnode_t* initialSet = nullptr;
    uint64_t madeCount = 0;
    std::unordered_map<int32_t, ObservationClass> classes;
    std::vector<setnode_t*> keyBuckets;  ///< chained by nextWithKey, indexed by the key's top bits
    int keyShift = 64;
    uint64_t keyCount = 0;
    std::vector<std::unique_ptr<setedge_t[]>> edgeBlocks;
    size_t edgesLeft = 0;              ///< unused edges at the end of the newest block
    std::vector<setedge_t*> spareEdges;  ///< freed edges
};

/// An empty graph without a state storage.
std::shared_ptr<POZubaSetGraph> makeSetGraph();

}  // namespace zuba
