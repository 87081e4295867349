#pragma once
// Progression of MITL formulas along a run. A run is cut into observations,
// each a concrete state and the delay before the next one (0 after a
// transition); at each observation `alter` rewrites the formula into the
// obligation the rest of the run must meet. MitlTrue means the run
// satisfies the formula given at its start, MitlFalse that it violates it.
//
// Atoms are judged on the state at the start of the delay. Until and
// release windows are relative to the observation and shift by the delay;
// a next yields its sub-formula unprogressed, as the obligation of the next
// observation. Quantifiers range over the active instances of their dynamic
// template, in slot order, writing the instance's slot into their variable.
//
// Sharing, not copying: unchanged sub-trees are shared with the input (a node
// whose operands come back unchanged is returned itself), the constants are
// the shared MitlTrue and MitlFalse nodes, and the rewritings
// psi \/ (phi /\ X S) and psi /\ (phi \/ X S) are combined without building
// their intermediate nodes. New nodes come from the formula node pool, so an
// Alterator reused across observations and runs does not go to the heap in
// steady state.
//
// Failures of evaluating an atom pass through.

#include "runtime/mitl_formula.h"

class ConcreteState;

class Alterator : public MitlVisitor {
public:
    /// The formula the rest of the run must satisfy after an observation of
    /// `state` followed by `delay`. `formula` is not changed, except for the
    /// expanded quantifier nodes inside it, which are updated in place. The
    /// state is written only through quantifier variables.
    MitlPtr alter(const MitlPtr& formula, ConcreteState& state, double delay);

    void visitConj(MitlConj& node) override;
    void visitDisj(MitlDisj& node) override;
    void visitUntil(MitlUntil& node) override;
    void visitRelease(MitlRelease& node) override;
    void visitAtom(MitlAtom& node) override;
    void visitNext(MitlNext& node) override;
    void visitTrue(MitlTrue& node) override;
    void visitFalse(MitlFalse& node) override;
    void visitExists(MitlExists& node) override;
    void visitForall(MitlForall& node) override;

private:
    MitlPtr progress(MitlExpr& formula);
    void visitQuantifier(MitlQuantifier& node, bool exists);

    ConcreteState* currentState = nullptr;
    double timeStep = 0;
    MitlPtr result;
};
