#pragma once
// The back-propagation stage of the game solver: takes one state-set entry at
// a time (a backward key's entry) and recomputes its winning federation, its
// losing federation or both from the federations of its successors along its
// outgoing game edges. When a federation grows, the entry's predecessors are
// queued backward, so the verdict flows towards the initial state.
//
// Win selects the winning computation (the controller reaches a winning
// successor by its own moves and by waiting, while no uncontrollable move
// leads out of the winning states), Lose the dual losing computation.
// Registered as "zuba-auntil-backward" (win only), "zuba-aweak-backward"
// (lose only), or both names for the stage that computes both.
//
// put takes a pointer to the entry pointer and always answers true; the keys
// it puts are backward keys {entry, backward} and forward keys {entry,
// forward} with empty payloads. Properties: "zuba:ZUBACOOPERATE",
// "zuba:ZUBAFORCE_EXPLORE_ALL", "zuba:ZUBABUCHI", "zuba:ZUBAWINCOUNTER",
// "verifier:SYSTEM", "zuba:ZUBASTATESET", "zuba:STORESTRATEGY",
// "verifier:JOB" (the losing condition and the goal of its game record, only
// while neither is set; Bug for a job without one), "zuba:ZUBAWIN", "zuba:ZUBALOSE" (the
// expression's own shared pointer: std::bad_weak_ptr when none owns it),
// "zuba:ZUBAMOVETARGETS" and "zuba:ZUBABARREDMOVES" (the controller's moves
// left out of the game while set), "zuba:ZUBACHOSENMOVES" (where the
// strategy takes the controller's moves, filled while set), "zuba:ZUBAFRAGMENTLIMIT" (past it an
// evaluation throws ZonesTooCoarse: the zones hold valuations whose winning
// and losing parts fragment, and the game is better solved on finer zones).
// Failures of expressions and of the zone library propagate.
//
// Single-threaded. The system, state set, strategy and counter are borrowed.

#include <cstdint>
#include <memory>
#include <vector>

#include "games/waiting_key.h"
#include "pipeline/connectable.h"
#include "runtime/symbolic_contexts.h"
#include "runtime/transition.h"
#include "zones/dbm_raw.h"
#include "zones/federation.h"

class Expression;
class PointerHashSet;
struct SearchContext;
class System;

namespace zuba {

struct BarredMoves;
struct ChosenMoves;
struct MoveTargets;
class Strategy;
class ZubaStateSet;

/// Counts of back-propagation work since the process started (benchmarks).
struct BackPropagationCounts {
    uint64_t evaluations = 0;  ///< entries evaluated
    uint64_t postponed = 0;    ///< entries marked REVISIT to wait for successors
    uint64_t restarts = 0;     ///< whole-graph passes begun afresh (Büchi rounds, time-bound tightenings)
    uint64_t unchanged = 0;    ///< evaluations that grew neither part
};
BackPropagationCounts& backPropagationCounts();

/// Thrown by an evaluation whose timed predecessor would exceed the fragment limit.
struct ZonesTooCoarse {};

class ZubaBackwardFilter : public pipeline::AbstractFilter<const void*, waitingkey_t> {
public:
    void setProperty(const pipeline::Property& property) override;

protected:
    bool cooperate = false;
    bool forceExploreAll = false;
    bool buchi = false;
    uint64_t fragmentLimit = 0;
    uint64_t pastFragmentLimit = 0;  // evaluations past it so far
    PointerHashSet* winCounter = nullptr;
    System* system = nullptr;
    ZubaStateSet* stateSet = nullptr;
    Strategy* strategy = nullptr;
    MoveTargets* moveTargets = nullptr;
    BarredMoves* barred = nullptr;
    ChosenMoves* chosen = nullptr;
    std::shared_ptr<Expression> winExpr, loseExpr;
    std::vector<dbm::clock_constraint_t> invariants;  // where the evaluated state's invariant stops time
    /// The controller's moves of one evaluation, recorded once the whole bad
    /// set is known; kept between evaluations so that a step allocates no slot.
    struct PendingMove {
        Transition transition;
        dbm::fed_t region;
    };
    std::vector<PendingMove> pendingMoves;
};

template <bool Win, bool Lose>
class BackPropagationFilter : public ZubaBackwardFilter {
public:
    bool put(const void** item) override;

private:
    struct Evaluation;
};

std::unique_ptr<pipeline::Connectable> makeUntilBackward(const SearchContext& context);
std::unique_ptr<pipeline::Connectable> makeWeakBackward(const SearchContext& context);
std::unique_ptr<pipeline::Connectable> makeSharedBackward(const SearchContext& context);

}  // namespace zuba
