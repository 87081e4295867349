#pragma once
// Deadlock detection over zones.
//
// DeadlockHelper computes, for one symbolic state, the valuations from which
// each transition enabled by the integer guards can be taken (at once, or
// after a delay when the state lets time pass), one federation per
// transition, and puts them into its sink until the sink refuses one. It uses
// a private pipeline made by name: transition filter -> collector, and copy
// filter -> successor filter -> region maker. Transitions whose clock guards
// involve no clock come first: their region tends to cover the whole zone.
//
// DeadlockExpr ("deadlock") narrows a state's zone to its deadlocked
// valuations; NotDeadlockExpr ("not deadlock") narrows it to the valuations
// from which some transition can be taken. Both answer 1 when the zone is
// not empty.
//
// The state given to put stays the caller's and keeps its zone. When an
// exception passes, the private pipeline is reset (nothing it held survives to
// a later evaluation) and every state it made is recycled.

#include "pipeline/compound_filter.h"
#include "pipeline/element_registry.h"
#include "pipeline/successor.h"
#include "runtime/expression.h"
#include "zones/federation.h"

#include <cstdint>
#include <vector>

class System;

namespace pipeline {

class DeadlockHelper : public CompoundFilter<SymbolicState, dbm::fed_t> {
public:
    /// Makes "transition-filter", "successor-filter" and "copy-filter"
    /// through the registry. Throws Bug when the registry gives no transition
    /// or copy filter of the right kind.
    explicit DeadlockHelper(const ElementRegistry* registry);

    /// Passed to every element; "verifier:SYSTEM" is also kept.
    void setProperty(const Property& property) override;
    /// Throws Bug without a system or a sink.
    void start() override;
    /// Never takes ownership of `state`. False when the sink refused a federation.
    bool put(SymbolicState* state) override;

private:
    bool collect(Successor* successor);
    bool makeRegion(Successor* successor);

    System* system = nullptr;
    Filter<SymbolicState, Successor>* transitionFilter = nullptr;
    Filter<Successor, Successor>* successorFilter = nullptr;
    Filter<Successor, Successor>* copyFilter = nullptr;
    SymbolicState* source = nullptr;
    // Integer-only transitions in reverse order of meeting (they are taken
    // from the back), then the others in order: capacity is kept between puts.
    std::vector<Transition> clockFree;
    std::vector<Transition> clocked;
    std::vector<uint32_t> stoppedBits;
    bool stopped = false;
};

}  // namespace pipeline

/// Shared code of the two deadlock expressions.
class DeadlockExpressionBase : public Expression {
public:
    ~DeadlockExpressionBase() override;
    bool isConstant() const override { return false; }

protected:
    DeadlockExpressionBase(const pipeline::ElementRegistry* registry, const System& system, bool collectUnion);
    /// Puts the state of the context into the helper; throws QueryError
    /// without a symbolic state.
    SymbolicState* run(EvaluationContext& context);

    const pipeline::ElementRegistry* registry;
    const System* system;
    pipeline::DeadlockHelper* deadlockHelper = nullptr;
    pipeline::ElementNode* elements = nullptr;
    dbm::fed_t accumulator;
    bool collectUnion;
};

class DeadlockExpr : public DeadlockExpressionBase {
public:
    DeadlockExpr(const pipeline::ElementRegistry* registry, const System& system);
    void accept(ExpressionVisitor& visitor) override;
    std::shared_ptr<Expression> negate() override;
    /// The state's zone becomes its deadlocked part.
    int32_t evaluate(EvaluationContext& context) override;
    std::ostream& print(std::ostream& out) const override;
    /// Throws Bug.
    void normalise();
};

class NotDeadlockExpr : public DeadlockExpressionBase {
public:
    NotDeadlockExpr(const pipeline::ElementRegistry* registry, const System& system);
    void accept(ExpressionVisitor& visitor) override;
    std::shared_ptr<Expression> negate() override;
    /// The state's zone shrinks to the part from which a transition can be taken.
    int32_t evaluate(EvaluationContext& context) override;
    std::ostream& print(std::ostream& out) const override;
    /// Throws Bug.
    virtual void normalise();
};

