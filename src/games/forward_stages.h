#pragma once
// The forward stages of the game solver.
//
// ZubaForwardFilter stores every successor the successor pipeline computes in
// the game state set, links it to the entry being expanded (the game filter's
// cell, which this stage redirects when the new entry absorbed the source),
// evaluates the winning and losing conditions in the new state and puts
// waiting keys: forward keys for states to expand, backward keys for entries
// whose federations must be recomputed. put always answers true and returns
// the successor's state to its pool.
//
// ZubaReuseForwardFilter handles forward keys when the state space of an
// earlier query is reused: an UNEXPLORED entry gets its goal information anew
// and its known successors re-queued instead of being expanded again; any
// other key passes on to the key-to-state stage (whose answer it returns).
//
// Both carry the propagation switches: backward keys announcing new winning
// (losing) parts are put only while winning (losing) parts are propagated.
// Properties: "zuba:ZUBASTATESET", "verifier:SYSTEM", "zuba:ZUBABUCHI",
// "zuba:ZUBAGOALCOUNTER", "verifier:JOB" (the losing condition and the goal
// of its game record); the forward stage also "zuba:STORESTRATEGY", "zuba:ZUBAWIN"
// and "zuba:ZUBALOSE" (std::bad_weak_ptr for an expression no shared pointer
// owns). Single-threaded.

#include <memory>

#include "games/state_set.h"
#include "games/waiting_key.h"
#include "pipeline/connectable.h"
#include "pipeline/successor.h"

class Expression;
class PointerHashSet;
class System;

namespace zuba {

class Strategy;
class ZubaKey2SymbolicState;

/// The goal evaluation of both stages: with z a copy of the state's zone,
/// win and lose the parts of z where the winning and the losing condition
/// hold (empty when a condition is missing or never holds); the state's zone
/// is z again afterwards. The flags say whether each condition held.
struct GoalParts {
    dbm::fed_t zone, win, lose;
    bool winHeld = false, loseHeld = false;
};
GoalParts evaluateGoals(SymbolicState& state, Expression* winExpr, Expression* loseExpr);
/// Where both conditions hold: an until objective is met the moment its goal
/// holds, so the goal keeps that part and the losing part loses it; in a
/// Büchi game the losing condition (the safety part) wins and the goal
/// loses it.
void settleOverlap(dbm::fed_t& win, dbm::fed_t& lose, bool buchi);

class AbstractZubaForwardFilter : public pipeline::AbstractFilter<Successor, waitingkey_t> {};
class AbstractZubaReuseForwardFilter : public pipeline::AbstractFilter<waitingkey_t, waitingkey_t> {};

class ZubaForwardFilter : public AbstractZubaForwardFilter {
public:
    void setProperty(const pipeline::Property& property) override;
    bool put(Successor* successor) override;

    bool propagateWin = true;
    bool propagateLose = true;
    /// The game filter's cell of the entry being expanded (may be redirected).
    ZubaStateSet::entry_t** sourceCell = nullptr;
    /// The entry of the last insert.
    ZubaStateSet::entry_t* entry = nullptr;

private:
    struct Outcome {
        bool markChanged = false;  // the source's backward key marks it CHANGED
        bool release = false;      // the new entry is decided: no forward key
    };
    /// The source cell's entry, redirected to the new entry when that absorbed it.
    ZubaStateSet::entry_t* followAbsorbedSource();
    /// Goals of a new entry: decides it or queues its keys, keeps its parts.
    Outcome classifyNew(SymbolicState& s);
    void decide();
    void markWinGoal();
    /// An undecided new entry's backward key; true when the source must be marked CHANGED.
    bool queueOpen(const GoalParts& g, bool markChanged);
    /// A successor holding a decided part asks for the source's evaluation.
    void queueSourceWhenDecidedPart(bool markChanged, const dbm::fed_t& reached);
    /// A new entry that took over others asks the sources of their edges again.
    void queueSourcesOfAbsorbed();

    bool buchi = false;
    PointerHashSet* goalCounter = nullptr;
    System* system = nullptr;
    ZubaStateSet* stateSet = nullptr;
    std::shared_ptr<Expression> winExpr, loseExpr;
    Strategy* strategy = nullptr;
};

class ZubaReuseForwardFilter : public AbstractZubaReuseForwardFilter {
public:
    /// keyToState is borrowed.
    explicit ZubaReuseForwardFilter(ZubaKey2SymbolicState& keyToState) : keyToState(keyToState) {}
    void setProperty(const pipeline::Property& property) override;
    bool put(waitingkey_t* key) override;

    bool propagateWin = true;
    bool propagateLose = true;

private:
    ZubaStateSet* stateSet = nullptr;
    System* system = nullptr;
    std::shared_ptr<Expression> winExpr, loseExpr;
    bool buchi = false;
    ZubaKey2SymbolicState& keyToState;
    PointerHashSet* goalCounter = nullptr;
};

}  // namespace zuba
