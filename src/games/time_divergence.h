#pragma once
// zuba::controllerCyclesTakeTime: whether every play of a game graph on which
// the controller moves infinitely often lets time diverge, read off the
// graph's cycles.
//
// A cycle takes a time unit each time round when it resets some clock x to 0
// and one of its moves asks x >= 1 before it is taken: between two such
// moves x was reset and grew to 1. Call a move asking x >= 1 `timed` when
// every cycle through it resets x (it is on no cycle of the graph without
// the moves that reset x, or resets x itself). The answer is true when no
// cycle through a move of the controller's is left once the timed moves are
// taken out: then a play that moves infinitely often in the controller's
// name goes round cycles through timed moves, one of them infinitely often,
// at least a unit apart. False says nothing: the cycles may still take time
// in ways this reading does not see.
//
// Reads the state set's entries and edges and loads states (clock
// constraints and resets of each edge's transition from its source, as
// recordStep gives them); changes nothing. Failures of the evaluation count
// as moves that reset nothing and ask for nothing.

#include <cstdint>
#include <vector>

#include "games/state_set.h"

class System;

namespace zuba {

bool controllerCyclesTakeTime(ZubaStateSet& set, System& system);

/// The controller's moves left on such cycles (none: controllerCyclesTakeTime
/// is true). With them taken out of the graph, every cycle through a move of
/// the controller's holds a timed move: a move found timed stays timed in a
/// part of the graph, and a cycle of untimed moves lies in one component of
/// them, where every move of the controller's is taken out.
std::vector<const ZubaStateSet::edge_t*> untimedControllerMoves(ZubaStateSet& set, System& system);

/// Which moves on a cycle through a goal go first.
enum class GoalMoves : uint8_t { leaving, entering };

/// Fewer changes to the controller's moves with the same effect: a move on
/// such a cycle that resets a clock is kept where that clock is at least 1
/// (timed so); of the rest, those leaving a goal entry (or entering one:
/// `first`) are taken out first, and then only those still on such cycles.
/// Every cycle left through a move of the controller's holds a timed move, as
/// with untimedControllerMoves. With `chosen`, the same over the graph of the
/// strategy that took those moves (ChosenMoves): the cycles it closes, each
/// of its moves asking of a clock what its region does; none when every such
/// cycle takes time.
BarredMoves movesBreakingUntimedCycles(ZubaStateSet& set, System& system, const ChosenMoves* chosen = nullptr,
                                       GoalMoves first = GoalMoves::leaving);

}  // namespace zuba
