#pragma once
// POBuildSetFilter: turns the successors that leave the class of the set
// node being expanded into its successor set nodes. During one expansion it
// collects the arriving states by (action, observation class): each such
// group is what the controller knows after playing the action and seeing the
// class. Complement lists ([-2, X]: every action but X) are kept in one group
// per class under -2, with the union of their exclusions; a later plain
// action or a narrower exclusion spreads the group into per-action groups.
//
// The put of null ends the expansion: each group finds an equal set node of
// its class in the set graph or becomes a new one, linked from the current
// node by its action (-1 for the complement group). A class with the winning
// bit (the last expression) or the losing bit (the one before) makes a
// decided node at once; an undecided group that a decided node includes
// (winning: group inside it; losing: it inside the group) is decided the
// same way with that node as its cover. New undecided nodes are queued
// forward, and the current node backward (to be judged with its edges
// known). The deadlock actions collected for the current node are stored in
// it, and its quiet actions: those without any edge. Between expansions all
// tables are empty.
//
// Properties: "zuba:POZUBASETGRAPH", "zuba:POZUBASTATESTORAGE" (shared
// references from the objects), "verifier:SYSTEM" (dimension, action count),
// "verifier:JOB" (the objective bits). Output: keys for the set waiting list.
// Single-threaded.

#include <cstdint>
#include <memory>
#include <vector>

#include "games/partial/action_list.h"
#include "games/partial/po_successor.h"
#include "games/partial/set_graph.h"
#include "games/partial/state_storage.h"
#include "games/waiting_key.h"
#include "pipeline/connectable.h"
#include "zones/federation.h"

namespace zuba {

class POBuildSetFilter : public pipeline::AbstractFilter<POSuccessor, waitingkey_t> {
public:
    struct Group {
        int32_t action;  ///< 0 .. n - 1, or ALL_EXCEPT for the complement group
        int32_t pid;
        std::vector<MemberList> members;  ///< one list per discrete part
    };

    POBuildSetFilter() = default;
    ~POBuildSetFilter() override;

    void setProperty(const pipeline::Property& property) override;
    void start() override;
    void finish() override;
    /// An item is recorded; null builds the successor set nodes of the current node.
    bool put(POSuccessor* item) override;
    /// The solver's slot that holds the set node being expanded.
    void setCurrentNode(setnode_t* const* slot) { currentNode = slot; }

    /// What is collected for the current node (for tests).
    const std::vector<Group>& collected() const { return groups; }
    const ActionList& deadlocks() const { return nodeDeadlocks; }
    const ActionList& excludedActions() const { return exclusions; }
    int32_t winningBit() const { return winBit; }
    int32_t losingBit() const { return loseBit; }

    /// 0 different, else the member lists of g and c are the same (3).
    bool sameMembers(const Group& g, const setnode_t* c);
    /// Winning mode asks g inside c, losing mode c inside g: 0 when not, 2
    /// (winning) or 1 (losing) when strictly, 3 when equal.
    int inclusion(const Group& g, const setnode_t* c, bool winning);

private:
    Group& groupOf(int32_t action, int32_t pid);
    Group* findGroup(int32_t action, int32_t pid);
    /// The slot of (action, pid) in groupSlots: its group's or the free one that ends its probe.
    size_t slotOf(int32_t action, int32_t pid) const;
    /// Enters groups[i] into groupSlots, growing the slots when half full.
    void indexGroup(size_t i);
    void reindexGroups();
    /// An empty member list appended to the group, from the spare lists when there is one.
    MemberList& newList(Group& group);
    /// Releases the group's references and keeps its lists as spares.
    void recycleGroup(Group& group);
    /// The member list of the group with the stored state's discrete part, or null.
    MemberList* listOf(Group& group, const statenode_t* node);
    void addToGroup(const SymbolicState& state, int32_t action, int32_t pid);
    /// Adds one stored reference (taken over) to the list, keeping it free of inclusion.
    void mergeInto(MemberList& list, statenode_t* node);
    void spreadComplement(const ActionList& spread);
    /// Ends the expansion: links the current node to the successor set node
    /// of every group, stores its deadlock and quiet actions, queues it
    /// backward and empties every table.
    void flush();
    /// Gives every plain action met in this expansion, unless excluded, the
    /// members of the complement groups too.
    void spreadComplementOverPlainActions();
    /// The successor set node of a group: an equal node of its class, else a
    /// new one, decided at once when its class has the winning or losing bit
    /// or a cover decides it, queued forward otherwise. `settled` tells
    /// whether the group's outcome is known now, so the current node must be
    /// judged again.
    setnode_t* successorOf(const Group& g, bool& settled);
    /// A new node of the group's members, winning or losing, with its cover when there is one.
    setnode_t* newDecidedNode(const Group& g, bool winning, setnode_t* cover);
    void pruneDeadlocked();
    void removeGroups(bool (*doomed)(const Group&, const POBuildSetFilter&));
    void mergeDeadlocks(const ActionList& list);
    void clearAll();
    void loadZone(dbm::fed_t& out, const MemberList& list);
    /// The zone of the group's i-th member list, loaded once per group.
    const dbm::fed_t& groupZone(const Group& g, size_t i);
    /// The index of the list of `lists` with the discrete part of `list`, or -1.
    ptrdiff_t sameDiscreteIn(const std::vector<MemberList>& lists, const MemberList& list) const;
    /// Equal zones: the same stored states (shared by the storage), else
    /// the loaded unions compared.
    int listRelation(const Group& g, size_t gi, const MemberList& other);
    /// The set node of the group's class with the same members (the oldest), or null.
    setnode_t* equalNode(const Group& g);
    /// The decided node that covers the group (see flush), made before
    /// `before` when that is not null; `winning` tells its kind.
    setnode_t* coverOf(const Group& g, const setnode_t* before, bool& winning);
    void notify(setnode_t* current, bool& notified);
    void recordQuietActions(setnode_t* current);
    void queue(setnode_t* node, Direction direction);
    bool hasBit(int32_t pid, int32_t bit) const { return bit >= 0 && (pid & (1 << (bit % 32))) != 0; }
    bool isExcluded(int32_t action) const { return excluded[static_cast<size_t>(action)] != 0; }

    std::shared_ptr<POZubaSetGraph> setGraph;
    std::shared_ptr<POZubaStateStorage> stateStorage;
    setnode_t* const* currentNode = nullptr;
    int32_t winBit = -1;
    int32_t loseBit = -1;
    ActionList exclusions;
    std::vector<uint8_t> excluded;
    ActionList nodeDeadlocks;
    std::vector<uint8_t> deadlockMark;
    uint32_t actionCount = 0;
    // The buffers below keep their capacity from one expansion to the next,
    // so set building in steady state allocates nothing per group.
    std::vector<Group> groups;
    std::vector<Group> spareGroups;       ///< emptied groups, members' capacity kept
    std::vector<MemberList> spareLists;   ///< emptied member lists, capacity kept
    std::vector<uint32_t> groupSlots;     ///< open addressing: group index + 1, 0 free
    int groupSlotBits = 0;                ///< groupSlots has 2^groupSlotBits slots
    std::vector<size_t> complementGroups;  ///< indexes into groups
    uint32_t dimension = 1;
    const Group* zonesOf = nullptr;       ///< the group whose list zones are loaded
    std::vector<dbm::fed_t> groupZones;
    std::vector<uint8_t> groupZoneLoaded;
    std::vector<ptrdiff_t> matched;       ///< scratch of the comparisons
    dbm::fed_t left, right, zone;         ///< scratch of the comparisons
    waitingkey_t key;
    ActionList work;
    ActionList merged;                    ///< scratch of mergeDeadlocks
};

/// A stage with empty tables and no objective bits.
std::unique_ptr<POBuildSetFilter> makePOBuildSetFilter();

}  // namespace zuba
