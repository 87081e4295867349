#pragma once
// StrategyInterface: the common base of every strategy the engine holds
// (symbolic game strategies and the strategies of statistical checking and
// learning). The successor pipeline calls only delay, allows and
// isZoneStable, and keeps raw, non-owning pointers to a strategy: the owners
// (session, model checker) keep it alive while a pipeline refers to it.

#include "runtime/transition.h"
#include "zones/federation.h"

#include <iosfwd>
#include <memory>

class ConcreteState;
class Edge;
class ExtrapolationInfo;
class SymbolicState;

/// A strategy's choice in a concrete state: the edge to take (null: none) after a delay.
struct StrategyMove {
    Edge* edge = nullptr;
    double delay = 0.0;
};

/// What a strategy allows for one transition from a concrete state.
struct StrategyDelayWindow {
    double span = 0.0;  // how long the answer holds
    double lo = 0.0;    // earliest allowed delay
    double hi = 0.0;    // latest allowed delay
    bool ok = false;    // the strategy has an answer for the state
    // The answer changes at span itself (a wait that ends there), not only
    // past it: ask again right at span.
    bool endsAtSpan = false;
};

class StrategyInterface : public std::enable_shared_from_this<StrategyInterface> {
public:
    virtual ~StrategyInterface() = default;

    /// Lets time pass in the state's zone as far as the strategy permits, in place.
    virtual void delay(SymbolicState* state) = 0;
    /// Narrows the zone (after the guards, before any update) to where the
    /// strategy permits the transition; false when nothing remains.
    virtual bool allows(SymbolicState* state, const Transition* transition) = 0;
    /// Learning under a strategy: one observed step of a run.
    virtual void observe(const ConcreteState& state, Transition transition, double delay, double reward) = 0;
    /// The strategy's choice in a concrete state, with the delay not above `bound`.
    virtual StrategyMove chooseMove(const ConcreteState& state, double bound) = 0;
    /// A delay wanted before the first step of a run.
    virtual double chooseDelay(const ConcreteState& state) { return 0.0; }
    /// Called when a run starts.
    virtual void reset() = 0;
    /// The strategy was learned (not synthesised).
    virtual bool isLearned() const = 0;
    /// The decisions can be applied to whole zones.
    virtual bool isZoneStable() const = 0;
    /// Text for game strategies, JSON for learned ones.
    virtual void print(std::ostream& out) const = 0;
    /// The delays the strategy allows for a transition from a concrete state.
    virtual StrategyDelayWindow delayWindow(const ConcreteState& state, Transition transition) = 0;
    /// Adds the constants the strategy compares clocks with: a search under
    /// it extrapolates no coarser, or a zone would blur where it waits and
    /// where it moves. By default none.
    virtual void addClockBounds(ExtrapolationInfo& info) const {}
    /// The zone (of the state's discrete part, where time can pass) becomes
    /// the valuations from which time passing as the strategy lets it
    /// reaches the zone: the loop test of a liveness search under it goes
    /// back only the way the strategy waits. By default the whole past.
    virtual void pastOf(SymbolicState& state, dbm::fed_t& zone);

    // What a learned strategy asks of the strategy it learns under (its base).
    /// Whether `edge` (null: waiting) is permitted in the state, and between
    /// which delays: sets *earliest and *latest. By default refused with a
    /// RuntimeException: only a strategy that overrides this can be a base.
    virtual bool allowedDelay(const ConcreteState& state, const Edge* edge, double* earliest, double* latest);
    /// The strategy's goal holds in the state; by default never.
    virtual bool goalReached(const ConcreteState& state) { return false; }
};
