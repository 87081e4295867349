#pragma once
// zuba::Strategy: a strategy synthesised by the game solver. For every
// decided discrete state it keeps which moves keep the controller winning
// (waiting, or a transition), each with the clock region where it is allowed,
// and for the counter-strategy the opponent's moves.
//
// The solver fills it (addMove, collect, clearSide, beginCooperative); after
// that the strategy serves symbolic successor generation (delay, allows),
// concrete simulation (chooseMove, chooseDelay, delayWindow, allowedDelay,
// goalReached) and the client (print: the text form).
//
// Writing a strategy never changes it: print shows the cooperative part and
// the main part from their own tables and later moves consult the same table
// as before. The store keeps its move tables until it is destroyed and then
// gives back the discrete-store handles it retained.
//
// Move keys: 0 for waiting (also for the empty transition), otherwise the
// interned transition's number. Tables place moves by key, and the printed
// order follows the tables: an address would make the text depend on the
// heap's layout (which moves with the path of the binary).

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <utility>
#include <vector>

#include "pipeline/option_modes.h"
#include "games/settle_check.h"
#include "games/strategy_future.h"
#include "pipeline/strategy_interface.h"
#include "runtime/transition.h"
#include "storage/discrete_storage.h"
#include "zones/federation.h"
#include "zones/logic_error.h"
#include "zones/random_generator.h"

class ConcreteState;
class DiscreteState;
class Edge;
class Expression;
class Location;
class System;

namespace zuba {

class ZubaStateSet;

/// A strategy was asked about a state outside its winning moves.
class ReachedLosing : public LogicError {
public:
    ReachedLosing() : LogicError("Strategies only work from winning states.") {}
};

/// The move key of a transition (0 for none and for the empty transition);
/// interns a copy that is not interned yet.
uint64_t moveKey(Transition transition);
/// The transition of a move key other than 0.
Transition moveTransition(uint64_t key);

class Strategy : public StrategyInterface {
public:
    ~Strategy() override;

    // StrategyInterface
    void delay(SymbolicState* state) override { restrict(*state); }
    bool allows(SymbolicState* state, const Transition* transition) override
    {
        return restrictToAction(*state, *transition);
    }
    void observe(const ConcreteState&, Transition, double, double) override {}
    /// A race between the processes: one controllable edge and its delay
    /// (edge null when no candidate opens before `horizon`).
    StrategyMove chooseMove(const ConcreteState& state, double horizon) override;
    /// chooseDelayChoice's delay, 0 when there is none.
    double chooseDelay(const ConcreteState& state) override { return chooseDelayChoice(state).second; }
    void reset() override {}
    bool isLearned() const override { return false; }
    bool isZoneStable() const override { return true; }
    /// The text form; see write.
    void print(std::ostream& out) const override { write(out); }
    StrategyDelayWindow delayWindow(const ConcreteState& state, Transition transition) override
    {
        return moveWindow(state, transition);
    }
    /// The constants the game's zones were extrapolated with, raised to those
    /// the kept regions compare clocks with (clockCeilings).
    void addClockBounds(ExtrapolationInfo& info) const override;
    /// Raises clockCeilings to every constant of the controller's regions:
    /// a search under the strategy must tell them apart, and its delays cut
    /// at every integer up to them. Called once the strategy is filled.
    virtual void raiseCeilingsToRegions() = 0;

    /// Narrows or extends the state's zone to what the strategy allows from
    /// it: its future under the strategy, where time passes where it waits
    /// and a move region entered is where it moves (StrategyFuture); the
    /// whole future when the state has no decided moves.
    virtual void restrict(SymbolicState& state) = 0;
    /// Intersects the zone with the region where the strategy takes t; false
    /// when there is no such region or nothing remains.
    virtual bool restrictToAction(SymbolicState& state, Transition transition) = 0;
    /// The delay window [*lo, *hi] the strategy allows from the state (edge
    /// null), or after which it takes a move containing the edge.
    bool allowedDelay(const ConcreteState& state, const Edge* edge, double* lo, double* hi) override = 0;
    /// The delays within which the transition may be taken from the state.
    virtual StrategyDelayWindow moveWindow(const ConcreteState& state, Transition transition) = 0;
    /// (found, delay): a delay to wait before the next move.
    std::pair<bool, double> chooseDelayChoice(const ConcreteState& state);
    /// False for Büchi games; else whether the goal holds in the state.
    bool goalReached(const ConcreteState& state) override;
    /// Initial state, notes, the cooperative part (when there is one), the
    /// heading and the moves.
    void write(std::ostream& out) const;

    /// Records that the move `key` is allowed in `zone` for the discrete state
    /// (the handles and the entry hash); winSide: the controller's moves.
    virtual void addMove(storage::DiscreteHandle locations, storage::DiscreteHandle integers, uint32_t hash,
                         dbm::fed_t& zone, uint64_t key, bool winSide) = 0;
    /// How a part the solver has won reached the store besides noteWins.
    enum class WonPart : uint8_t { alsoWaiting, notRecorded };
    /// Tells the store the part `fresh` of the discrete state that the solver
    /// has just won (a goal, or what an evaluation added to an entry's
    /// winning part); alsoWaiting: it came as a waiting region too.
    virtual void noteWins(storage::DiscreteHandle locations, storage::DiscreteHandle integers, uint32_t hash,
                          const dbm::fed_t& fresh, WonPart how) = 0;
    /// What the solver has won so far for the discrete state in the current
    /// table: every part noted (the federation store answers with its regions
    /// too, which the waiting parts noted lie in). Empty when none.
    virtual dbm::fed_t recordedWins(storage::DiscreteHandle locations, storage::DiscreteHandle integers,
                                    uint32_t hash) const = 0;
    /// True when addMove of a controller's move of the discrete state would
    /// change nothing but the federation handed over (an unread store that
    /// has had one already): a caller that drops its regions need not make them.
    virtual bool keepsNoMoveOf(storage::DiscreteHandle, storage::DiscreteHandle, uint32_t) const { return false; }
    /// Empties one side (or both) of every entry of the current table.
    virtual void clearSide(bool winSide) = 0;
    virtual void clearAll() = 0;
    /// Starts (or ends) the cooperative phase: exchanges the two tables.
    virtual void beginCooperative() = 0;
    /// Ends the filling: moves that addMove kept back join the tables, with
    /// `check` asked between two of them. Called once the solver is done and
    /// before anyone reads the strategy; when stopped, some moves stay back
    /// and the strategy must not be read.
    virtual SettleOutcome settle(const StopCheck& check) = 0;
    /// The per-state lines of one table; `cooperative` says which.
    virtual void printStates(std::ostream& out, bool cooperative) const = 0;
    /// Copies the decided moves of the state set into the strategy (side 1:
    /// the counter-strategy).
    void collect(int side, bool flag);

    std::shared_ptr<ZubaStateSet> stateSet;
    std::shared_ptr<storage::DiscreteStorage> discreteStorage;
    std::shared_ptr<System> system;
    bool allWinning;
    bool testing = false;
    GenerateStrategy generateMode;
    std::shared_ptr<Expression> win;
    std::shared_ptr<Expression> lose;
    bool weak = false;
    /// Per clock the largest constant the game's zones were extrapolated
    /// with, then raised to the regions' (StrategyFuture); empty when not
    /// known. Set by the solver.
    StrategyFuture::Ceilings clockCeilings;
    bool result = false;
    bool hasCooperative = false;
    bool buchi;
    /// A won Büchi game whose kept moves may let no time pass: winning there
    /// needs memory of the time passed since a goal, which a choice per state
    /// cannot hold. Set by the solver.
    bool needsTimeMemory = false;
    RandomGenerator random;
    bool cooperativePhase = false;
    /// No one will read the strategy (an unnamed game): the stores then keep
    /// no move, and collect adds none. Set before the solver runs.
    bool unread = false;

protected:
    Strategy(std::shared_ptr<ZubaStateSet> stateSet, System& system, bool allWinning,
             GenerateStrategy generateMode, bool buchi);
    /// A delay from [lo, hi] as the process's current location proposes it.
    double proposeDelay(const ConcreteState& state, const Location& location, double lo, double hi);
    /// Some edge out of the location that its process could start (not only
    /// receiving) is enabled at a delay within [lo, hi] from the state; an
    /// edge whose clock guard cannot be solved for a delay counts as enabled.
    bool startsWithin(const ConcreteState& state, const Location& location, double lo, double hi);

private:
    struct Candidate {
        Edge* edge;
        double lo, hi;
    };
    std::vector<Candidate> candidates;  // chooseMove's, kept so that a step allocates nothing
    std::vector<double> rates;          // startsWithin's clock rates, likewise
};

/// The strategy of the store (the option strategy-store); Bug "Unknown
/// strategy type." for any other store. std::bad_weak_ptr when the system is
/// not shared.
std::shared_ptr<Strategy> makeZubaStrategy(StrategyStore store, bool allWinning, std::shared_ptr<ZubaStateSet> stateSet,
                                           System& system, GenerateStrategy generateMode, bool buchi);

}  // namespace zuba
