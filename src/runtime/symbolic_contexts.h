#pragma once
// Evaluation over a SymbolicState.
//
// SymbolicEvalContext: clock constraints narrow the zone; everything a zone
// cannot represent (floating-point state variables, clock values as doubles,
// double bounds) is refused with a SymbolicEvaluationError whose message
// tells the user why the model cannot be analysed symbolically and whose text
// names the variable or clock.
//
// ConstraintRecorderContext: appends the clock constraints of invariants and
// guards to a list instead of applying them; clock tests answer false, resets
// are ignored.
//
// StepBackContext: records constraints and clock resets while integer writes
// go to a private copy of the discrete part; stepBack() uses it to compute the
// predecessor zone of a transition.
//
// All are short-lived stack values over a state they do not own.

#include "runtime/continuous_state.h"
#include "runtime/discrete_state.h"
#include "runtime/evaluation_context.h"
#include "runtime/symbolic_state.h"
#include "runtime/transition.h"
#include "zones/dbm_raw.h"
#include "zones/federation.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class Expression;

class SymbolicEvalContext : public EvaluationContext {
public:
    // Inline: every successor makes several.
    explicit SymbolicEvalContext(SymbolicState* state) : EvaluationContext(state, state), symbolic(state) {}

    SymbolicState* getSymbolicState() override { return symbolic; }
    /// Refused: no double bounds in clock guards or invariants.
    bool tightenDouble(uint32_t i, uint32_t j, bool strict, double bound, const ZOLT::position_t* pos) override;
    /// Refused as tightenDouble is, but for the zone's own infinity, which the state tests.
    bool satisfiesDouble(uint32_t i, uint32_t j, bool strict, double bound, const ZOLT::position_t* pos) override;
    /// Nothing for a hybrid clock (not in the zone); refused for every other clock.
    void setClockDouble(uint32_t i, const ZOLT::position_t* pos, double value) override;
    /// Refused.
    double getClockDouble(uint32_t i, const ZOLT::position_t* pos) override;
    /// Refused: no floating-point state variables.
    double getDouble(size_t slot, const ZOLT::position_t* pos) override;
    void setDouble(size_t slot, const ZOLT::position_t* pos, double value) override;

protected:
    /// This context's clock side as a ContinuousState, to put behind `state`
    /// so that a context wrapping this one and reaching the clocks through
    /// `state` (the buffered updates) gets what this context does. Every
    /// constraint, write and double access goes to the owner's own method
    /// (without a position); the two tests read the source's zone, since the
    /// owner's would come back here through `state`. Overrides change only
    /// what the owner's view through `state` does differently.
    class ClockForward : public ContinuousState {
    public:
        explicit ClockForward(SymbolicEvalContext& owner) : owner(owner) {}
        bool constrainAll(const dbm::clock_constraint_t* constraints, size_t n) override;
        bool tightenDouble(uint32_t i, uint32_t j, bool strict, double bound) override;
        bool satisfies(uint32_t i, uint32_t j, int32_t raw) override;
        bool satisfiesDouble(uint32_t i, uint32_t j, bool strict, double bound) override;
        void setClock(uint32_t i, int32_t value) override;
        void copyClock(uint32_t i, uint32_t j) override;
        void setClockDouble(uint32_t i, const ZOLT::position_t* pos, double value) override;
        double getClockDouble(uint32_t i) override;

    private:
        SymbolicEvalContext& owner;
    };

    SymbolicState* symbolic;
};

/// Appends constraints to `out` (not owned) instead of applying them.
class ConstraintRecorderContext : public SymbolicEvalContext {
public:
    ConstraintRecorderContext(SymbolicState* state, std::vector<dbm::clock_constraint_t>* out);

    bool constrainAll(const dbm::clock_constraint_t* constraints, size_t n) override;
    bool satisfies(uint32_t i, uint32_t j, int32_t raw) override { return false; }
    bool satisfiesDouble(uint32_t i, uint32_t j, bool strict, double bound, const ZOLT::position_t* pos) override
    {
        return false;
    }
    void setClock(uint32_t i, int32_t value, const ZOLT::position_t* pos) override {}
    void copyClock(uint32_t i, uint32_t j) override {}

private:
    std::vector<dbm::clock_constraint_t>* out;
};

/// Records constraints and resets; integer writes change only `discreteCopy`.
/// The recording sits behind `state` too, so a context that wraps this one
/// and reaches the clocks through `state` (the buffered Modest updates)
/// records as well and never changes the source's zone.
class StepBackContext : public SymbolicEvalContext {
public:
    /// The lists and the discrete copy of a context, kept by the caller from
    /// one context to the next: a game steps back over an edge at every
    /// evaluation, and grown buffers make that allocate nothing.
    struct Buffers {
        std::vector<dbm::clock_constraint_t> constraints;
        std::vector<std::pair<int32_t, int32_t>> resets;
        std::unique_ptr<DiscreteState> discrete;
    };

    /// Empties the lists of `buffers` and copies the source's discrete part into them.
    StepBackContext(SymbolicState* source, Buffers& buffers);
    StepBackContext(const StepBackContext&) = delete;
    StepBackContext& operator=(const StepBackContext&) = delete;

    bool constrainAll(const dbm::clock_constraint_t* constraints, size_t n) override;
    /// Records (i, value).
    void setClock(uint32_t i, int32_t value, const ZOLT::position_t* pos) override;
    /// Records (i, -j); a copy from the reference clock is recorded as (i, 0).
    void copyClock(uint32_t i, uint32_t j) override;

    std::vector<dbm::clock_constraint_t>& constraints;
    std::vector<std::pair<int32_t, int32_t>>& resets;
    DiscreteState& discreteCopy;

private:
    /// The clock side seen through `state`: records, and tests the source's zone.
    ClockForward recorder{*this};
};

/// For every edge of t that is not a receive: the clock constraints of its
/// source location's invariant, appended to out.
void recordSourceInvariants(SymbolicState* state, std::vector<dbm::clock_constraint_t>& out, Transition t);
/// The clock constraints of every current invariant, appended to out.
void recordInvariants(SymbolicState* state, std::vector<dbm::clock_constraint_t>& out);
/// The clock constraints of every edge's clock guard, appended to out.
void recordClockGuards(SymbolicState* state, std::vector<dbm::clock_constraint_t>& out, Transition t);

/// What one transition asks of the clocks, as seen from its source state:
/// the clock constraints of the source invariants, `extra` and the guards
/// (all on the valuation before the transition), and the writes of ordinary
/// clocks in the order the updates make them ((clock, v): v >= 0 sets the
/// clock to v, v < 0 copies clock -v).
struct StepRecord {
    std::vector<dbm::clock_constraint_t> constraints;
    std::vector<std::pair<int32_t, int32_t>> writes;
};

/// Fills `out` for t from `source` (unchanged). Throws SymbolicEvaluationError
/// when a constraint or a copy involves a clock that is not ordinary.
void recordStep(SymbolicState* source, Transition t, const std::shared_ptr<Expression>& extra, StepRecord& out);

/// Transforms `zone` (over the System's ordinary clocks) in place into the
/// clock valuations before t from which the resets of t lead into it and that
/// satisfy the source invariants, `extra` (may be null) and the guards. The
/// source state is not changed.
void stepBack(SymbolicState* source, Transition t, dbm::fed_t& zone, const std::shared_ptr<Expression>& extra);
/// The same for a step recorded before (recordStep), for a caller that takes
/// several zones back through one transition from one source.
void stepBack(const StepRecord& step, dbm::fed_t& zone);
