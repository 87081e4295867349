#pragma once
// Evaluation contexts: the only way runtime expressions, variables and the
// bytecode machine read and write a state.
//
// A context points (not owning) at a DiscreteState (`discrete`, may be null
// for state-free evaluation) and a ContinuousState (`state`, may be null), and
// holds the double result register `result` (NaN when no double result).
// What a clock access means is the context's choice: a test on numbers
// (ConcreteEvalContext), narrowing a delay window (DelayEvalContext), a zone
// operation (symbolic contexts), or a record (collectors).
//
// Rules for callers (the bytecode machine included):
//  - position pointers may be null; the base ignores them, symbolic contexts
//    use them in error messages;
//  - an integer, meta or double access through a context without a discrete
//    state throws Bug; a clock access without a continuous state throws Bug;
//  - slot indices are those the variable layout gave (unchecked beyond asserts);
//  - contexts are short-lived stack values; none owns its state.
//
// globalEvaluationContext: one process-wide state-free context for constant
// folding, compile-time evaluation, system meta variables and the
// construction/destruction hooks. Not thread-safe.

#include "model/document/position.h"
#include "zones/dbm_raw.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

class ContinuousState;
class DiscreteState;
class ConcreteState;
class SymbolicState;
class DynamicEvalContext;
class Location;
class System;

class EvaluationContext {
public:
    EvaluationContext() = default;
    EvaluationContext(DiscreteState* discrete, ContinuousState* state) : discrete(discrete), state(state) {}
    EvaluationContext(const EvaluationContext&) = default;
    EvaluationContext& operator=(const EvaluationContext&) = default;
    virtual ~EvaluationContext() = default;

    virtual SymbolicState* getSymbolicState();
    virtual ConcreteState* getConcreteState();

    // Clock side: forwarded to `state` by default.
    virtual bool constrainAll(const dbm::clock_constraint_t* constraints, size_t n);
    virtual bool tightenDouble(uint32_t i, uint32_t j, bool strict, double bound, const ZOLT::position_t* pos);
    virtual bool satisfies(uint32_t i, uint32_t j, int32_t raw);
    virtual bool satisfiesDouble(uint32_t i, uint32_t j, bool strict, double bound, const ZOLT::position_t* pos);
    virtual void setClock(uint32_t i, int32_t value, const ZOLT::position_t* pos);
    virtual void copyClock(uint32_t i, uint32_t j);
    virtual void setClockDouble(uint32_t i, const ZOLT::position_t* pos, double value);
    virtual double getClockDouble(uint32_t i, const ZOLT::position_t* pos);

    // Discrete side: the slots of `discrete` by default.
    virtual int32_t getInt(size_t slot, const ZOLT::position_t* pos);
    virtual void setInt(size_t slot, int32_t value, const ZOLT::position_t* pos);
    virtual double getDouble(size_t slot, const ZOLT::position_t* pos);
    virtual void setDouble(size_t slot, const ZOLT::position_t* pos, double value);
    virtual int32_t getMetaInt(size_t slot, const ZOLT::position_t* pos);
    virtual void setMetaInt(size_t slot, int32_t value, const ZOLT::position_t* pos);

    // Notifications from system meta variables (id = layout id); nothing by default.
    virtual void onMetaWrite(int32_t id, int32_t value);
    virtual void onMetaFPWrite(int32_t id, double value);
    virtual void onMetaRead(int32_t id);
    virtual void onMetaFPRead(int32_t id);

    /// True while the context narrows a window of delays that is not empty
    /// yet: a clock constraint that fails now may still hold later, so the
    /// constraints conjoined with it must narrow the window too.
    virtual bool narrowsOpenWindow() const { return false; }

    /// Current location of a process (null: inactive dynamic instance).
    virtual Location* getLocation(size_t process);

    /// This context as a DynamicEvalContext, or null: typed access for the
    /// expressions that need one (never a blind downcast).
    virtual DynamicEvalContext* getDynamicContext() { return nullptr; }

    /// The System of the discrete state (null without one).
    System* getSystem() const;

    DiscreteState* discrete = nullptr;
    ContinuousState* state = nullptr;
    double result = std::numeric_limits<double>::quiet_NaN();

protected:
    DiscreteState& requireDiscrete() const;
    ContinuousState& requireState() const;
};

/// The process-wide state-free context.
extern EvaluationContext globalEvaluationContext;

/// Over a ConcreteState: clock constraints are tests on numbers with snapping.
class ConcreteEvalContext : public EvaluationContext {
public:
    explicit ConcreteEvalContext(ConcreteState* state);
    ConcreteState* getConcreteState() override { return concrete; }

protected:
    ConcreteState* concrete;
};

/// Narrows a window [lower, upper] of delays during which the evaluated clock
/// constraints hold, given the rate of every clock. satisfies and
/// satisfiesDouble always answer true.
class DelayEvalContext : public ConcreteEvalContext {
public:
    /// `rates` (one per clock index) is not copied and must outlive the context.
    DelayEvalContext(ConcreteState* state, const std::vector<double>& rates);

    bool constrainAll(const dbm::clock_constraint_t* constraints, size_t n) override;
    bool tightenDouble(uint32_t i, uint32_t j, bool strict, double bound, const ZOLT::position_t* pos) override;
    bool satisfies(uint32_t i, uint32_t j, int32_t raw) override { return true; }
    bool satisfiesDouble(uint32_t i, uint32_t j, bool strict, double bound, const ZOLT::position_t* pos) override {
        return true;
    }

    bool narrowsOpenWindow() const override { return !closed; }

    double minDelay() const { return lower; }
    double maxDelay() const { return closed ? 0.0 : upper; }
    std::pair<double, double> delayWindow() const { return {lower, maxDelay()}; }
    bool isEmpty() const { return closed; }
    bool isUnbounded() const { return upper > std::numeric_limits<double>::max(); }
    void resetWindow();
    void raiseLower(double d);
    void capUpper(double d);

private:
    bool closed = false;
    double lower = 0.0;
    double upper = std::numeric_limits<double>::infinity();
    const std::vector<double>& rates;
};

/// Evaluates sums over dynamic instances term by term and keeps the smallest
/// delay after which some term changes. Clock constraints go to `window`.
class DynamicEvalContext : public EvaluationContext {
public:
    DynamicEvalContext(ConcreteState* state, const std::vector<double>& rates);

    ConcreteState* getConcreteState() override;
    bool constrainAll(const dbm::clock_constraint_t* constraints, size_t n) override;
    bool tightenDouble(uint32_t i, uint32_t j, bool strict, double bound, const ZOLT::position_t* pos) override;
    bool satisfies(uint32_t i, uint32_t j, int32_t raw) override;
    bool satisfiesDouble(uint32_t i, uint32_t j, bool strict, double bound, const ZOLT::position_t* pos) override;
    DynamicEvalContext* getDynamicContext() override { return this; }
    bool narrowsOpenWindow() const override { return window.narrowsOpenWindow(); }

    void beginTerm() { window.resetWindow(); }
    void endTerm();
    bool hasChangeDelay() const { return changeDelayValue > 0; }
    double changeDelay() const { return changeDelayValue; }

private:
    DelayEvalContext window;
    double changeDelayValue = 0.0;
};

namespace protocol {

/// Collects the admissible delay of the current invariants of a concrete
/// state (all clocks at rate 1) for the front end.
class InvCollectorCtx : public ConcreteEvalContext {
public:
    explicit InvCollectorCtx(ConcreteState* state);

    bool constrainAll(const dbm::clock_constraint_t* constraints, size_t n) override;
    bool tightenDouble(uint32_t i, uint32_t j, bool strict, double bound, const ZOLT::position_t* pos) override;

    double lower = 0.0;
    double upper = std::numeric_limits<double>::max();
    bool lowerStrict = false;
    bool upperStrict = true;

private:
    bool collect(uint32_t i, uint32_t j, bool strict, double bound);
    bool windowOpen() const;
};

}  // namespace protocol
