#pragma once
// zuba::ZubaBuchiFilter: decides the Büchi games control: A[] A<> g and
// control: A[] ( p && A<> g ): the controller must reach goal states again
// and again, and a play on which it moves infinitely often counts only if
// time diverges on it (plays on which, from some point, only the opponent
// moves are judged by their goals alone). It plays the until game with full
// exploration, then, while goal entries lose parts from which no visit is
// forced again, restricts the goals to the parts kept and plays again over
// the same graph.
//
// Where every cycle through a move of the controller's takes a time unit
// (controllerCyclesTakeTime), every such play lets time diverge, and the
// rounds need no more. Elsewhere the graph's zones leave the time clock
// free, and a goal counts again only when the controller forces the next
// visit after a whole time unit measured on it, or without a move of its
// own (solveWithTicks); a play on which, from some point, only the
// opponent moves is won there when it meets kept goals again and again. A
// strategy kept there is looked for first without the controller's moves on
// the cycles that may take no time, or with them only once a clock they reset
// has reached 1: the cycles the strategy of a pass closes, then those of the
// whole graph (solveWithoutUntimedMoves); a game won only otherwise keeps
// moves that may let no time pass, and its strategy says it needs memory of
// elapsed time (Strategy::needsTimeMemory).
//
// put answers 1 when the game is won from the initial state, 0 when it is
// lost or stopped; a win also reaches the result sink. The goal entries met
// and those found winning are counted in two sets handed to the state set and
// the stages ("zuba:ZUBAGOALCOUNTER", "zuba:ZUBAWINCOUNTER"); finish takes
// them back from the state set, which may outlive the filter; so does the
// destructor, for a game that ended by an error before its finish.

#include <memory>
#include <unordered_map>

#include "games/buchi_progress.h"
#include "games/zuba_filter.h"
#include "zones/pointer_hash_set.h"

namespace zuba {

class ZubaBuchiFilter : public ZubaFilter {
public:
    ZubaBuchiFilter(const FilterConfiguration& registry, ZubaStateSet& stateSet);
    ~ZubaBuchiFilter() override;

    void start() override;
    void finish() override;
    int solve(SymbolicState& initial) override;

private:
    /// solve but for the lost parts it leaves.
    int solveRounds(SymbolicState& initial);
    /// Lost: with a strategy, the counter-strategy of the last round.
    int lost();
    /// The rounds that measure time on the time clock; after the first round won.
    int solveWithTicks();
    /// The first pass of a round of solveWithTicks: the points that force a
    /// kept goal with a whole time unit passed, or a play on which only the
    /// opponent moves from some point on and meets kept goals again and
    /// again, as the state set's winning parts; false when stopped.
    bool laterForced(const std::unordered_map<const ZubaStateSet::entry_t*, dbm::fed_t>& kept,
                     const std::unordered_map<const ZubaStateSet::entry_t*, dbm::fed_t>& later, MoveTargets& targets);
    /// Plays the rounds of solve from `goals` without the controller's moves
    /// on cycles that may take no time; true when that wins the initial
    /// state, with the strategy of the last round kept. Pre: a strategy is kept.
    bool solveWithoutUntimedMoves(const std::unordered_map<const ZubaStateSet::entry_t*, dbm::fed_t>& goals);
    enum class Played { won, lost, stopped };
    /// The rounds of solve from `goals` without the `barred` moves; with
    /// `chosen`, where the last round's strategy takes the controller's moves.
    Played playWithout(std::unordered_map<const ZubaStateSet::entry_t*, dbm::fed_t> goals,
                       BarredMoves& barred, ChosenMoves* chosen);
    /// Adds `more` to `barred` for the whole discrete state of each move;
    /// false when nothing was added.
    bool widen(BarredMoves& barred, const BarredMoves& more);
    /// Won: the result sink hears of it (0 when stopped).
    int won();
    /// After a round: where the opponent forces the play into the points
    /// the round lost (the controller forces no visit from there, and goals
    /// only shrink, so no later round wins them either), no goal is met
    /// infinitely often. Those points become the entries' losing parts, which
    /// later rounds avoid, and the winning parts of the goal entries that
    /// hold some lose them, so the next round starts from goals without
    /// them. False when stopped.
    bool peelLost();
    /// After a peel that left the initial state won: every point out of
    /// the losing parts is a goal point.
    bool restIsGoals();
    /// Won where restIsGoals holds, without another round.
    int wonByStaying();
    /// Empties every losing part (peelLost's).
    void forgetLost();
    /// The state set forgets the two counters before they go.
    void dropCounters();

    PointerHashSet goalCounter;
    PointerHashSet winCounter;
    BuchiProgress progress;  // of the last round played without barred moves
};

/// The Büchi game filter (owned by the caller).
std::unique_ptr<ZubaFilter> makeZubaBuchiFilter(const FilterConfiguration& registry, ZubaStateSet& stateSet);

}  // namespace zuba
