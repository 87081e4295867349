#pragma once
// Whether a cycle of the liveness search's zone graph can be followed for
// ever: some valuation can go round it again and again, staying inside the
// zones of its states.
//
// The cycle is a list of nodes running backwards: node 0 stands for the state
// that closes the cycle, each next node's state is the source of the previous
// node's transition, and the last node's transition leaves the state that
// node 0 stands for. A back step of a zone through node n into a state is the
// past of the zone in n's state followed by the predecessor under n's
// transition (and its extra constraint).
//
// Under a strategy (the search's, may be null) a cycle goes only the way the
// strategy lets it: a step back waits only where the strategy lets time pass
// (StrategyInterface::pastOf), and a controllable transition is taken only
// in the strategy's region for it, as the search's successors are.

#include "runtime/transition.h"
#include "zones/federation.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class Expression;
class StrategyInterface;
class SymbolicState;

struct CycleNode {
    Transition transition;
    const std::shared_ptr<Expression>* condition;
    SymbolicState* state;
    dbm::fed_t zone;
};

/// Called once per back step of the computation; answers false when the
/// search is to stop (the cycle then counts as not repeating).
using RoundCheck = std::function<bool()>;

namespace liveness {

/// zone := the valuations of `into` from which n's transition leads into zone
/// (after waiting in n's state). `scratch` holds the stopped-clock set.
void stepBack(SymbolicState* into, const CycleNode& n, dbm::fed_t& zone, std::vector<uint32_t>& scratch,
              StrategyInterface* strategy = nullptr);

/// Whether some valuation can follow the cycle for ever (the greatest family
/// of zones, each inside its node's zone and inside the back image of the
/// one before it, is not empty). Decided on the relation of one round when
/// it can be (roundRelationVerdict, which knows no strategy), else step by
/// step (stepwise). The nodes' zones may be narrowed.
bool cycleRepeats(std::vector<CycleNode>& nodes, const RoundCheck& round, std::vector<uint32_t>& scratch,
                  StrategyInterface* strategy = nullptr);

/// Walks round the cycle, narrowing each node's zone to its back image, until
/// one zone stays inside its back image (true) or one becomes empty (false).
/// Each pass may trim only a little, so the passes grow with the constants.
bool stepwise(std::vector<CycleNode>& nodes, const RoundCheck& round, std::vector<uint32_t>& scratch,
              StrategyInterface* strategy = nullptr);

enum class CycleVerdict { repeats, ends, unknown };

/// The same question on the relation between a valuation of node 0 and where
/// one round takes it (every point in between inside its node's zone),
/// squared until its domain stops shrinking: as many compositions as the
/// logarithm of the rounds, whatever the constants. `unknown` when the
/// relation cannot express the cycle (stopwatches, too many pieces of
/// non-convex zones, constants too large); `ends` also when `round` asks to
/// stop. Throws what the step back throws.
CycleVerdict roundRelationVerdict(const std::vector<CycleNode>& nodes, const RoundCheck& round);

}  // namespace liveness
