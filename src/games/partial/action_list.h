#pragma once
// Action lists of the partial-observation game: sets of the System's actions
// 0 .. n - 1 written as lists of numbers, in one of three forms:
//   plain            [a, b, ...]      exactly these actions;
//   all-except       [-2, a, b, ...]  every action except a, b, ... ;
//   deadlock         [-3, <plain or all-except list>]  actions to withdraw.
// The empty plain list is the empty set, [-2] the set of all actions. Numbers
// appear at most once; their order is not significant, only the first place.
// Set-graph edges of the group of all remaining actions carry -1 ("delay").
//
// Every table indexed by action is sized by the action count: numbers outside
// 0 .. n - 1 (or -1 where a table maps it to index 0) are refused with Bug
// before they are used as an index.

#include <cstdint>
#include <vector>

namespace zuba {

using ActionList = std::vector<int32_t>;

/// The marker numbers of action lists and edges.
enum ActionMark : int32_t {
    COMPLEMENT_GROUP = -1,  ///< an edge of the group of all remaining actions
    ALL_EXCEPT = -2,        ///< first place: every action except those that follow
    DEADLOCK = -3,          ///< first place: a list of actions to withdraw
};

inline bool isAllExcept(const ActionList& list) { return !list.empty() && list.front() == ALL_EXCEPT; }
inline bool isDeadlock(const ActionList& list) { return !list.empty() && list.front() == DEADLOCK; }

/// Throws Bug "Action number out of range" unless lowest <= action < count.
void requireAction(int32_t action, uint32_t count, int32_t lowest = 0);
/// requireAction for every number of the list after its markers (-3, -2).
void requireActions(const ActionList& list, uint32_t count);

}  // namespace zuba
