#pragma once
// The candidate actions of a state for a learned strategy: the controllable
// edges that may be taken now from the current locations, and waiting, each
// tested for permission with the base strategy or, without one, with the
// clock guards and the invariants. At a concrete state a guard's clock
// constraints do not reject an edge before that test: an edge the base
// strategy permits only after a delay is no candidate, but the earliest such
// delay is kept (CandidateList::nextOpening), since a wait ends there.
//
// Waiting without a base strategy, where no current location is urgent or
// committed: permitted at once when every current invariant is trivially
// true (latest time +inf). Otherwise the current invariants are evaluated
// with the clocks running at the rates of the current locations: waiting is
// permitted when they hold now, and the latest time is how long they keep
// holding (0 when they stop at once, so waiting is then no candidate).
//
// Errors of evaluating guards, synchronisations and variables propagate.

#include "learning/action_candidate.h"
#include "learning/value_vector.h"

#include <memory>
#include <vector>

class ConcreteState;
class Edge;
class Expression;
class SymbolicState;

namespace learning {

class AbstractLearningStrategy;

/// The candidates at a concrete state into `out` (cleared first), in the order
/// of the processes and their edge tables, waiting last.
void candidateActions(AbstractLearningStrategy& strategy, const ConcreteState& state, CandidateList& out);
/// The same at a symbolic state: every candidate edge has delay 0 and the
/// horizon is +inf when there is one. Bug "Verification of multi-level
/// strategies not supported." for a strategy with a base strategy.
void symbolicCandidateActions(AbstractLearningStrategy& strategy, SymbolicState& state, CandidateList& out);

/// Whether `edge` (null: waiting) is permitted at the state; sets the window
/// [earliest, latest] of when (the caller sets both beforehand).
bool isPermitted(AbstractLearningStrategy& strategy, const ConcreteState& state, const Edge* edge, double& earliest,
                 double& latest);
/// Edges: the clock guard holds somewhere in the zone (which is left as it
/// was). Waiting: no current location urgent or committed and no urgent
/// transition enabled. Bug as symbolicCandidateActions with a base strategy.
bool isPermittedSymbolic(AbstractLearningStrategy& strategy, SymbolicState& state, const Edge* edge);

/// values[i] = the value of expressions[i] at the state: its double result
/// when it has one, a clock's current value for a clock variable, else the
/// integer. Pre: values has one element per expression.
void evaluateVariables(const ConcreteState& state, const std::vector<std::shared_ptr<Expression>>& expressions,
                       ValueVector& values);
/// The same at a symbolic state; a clock variable raises Bug "Clock value is
/// not available in symbolic state".
void evaluateVariablesSymbolic(SymbolicState& state, const std::vector<std::shared_ptr<Expression>>& expressions,
                               ValueVector& values);

}  // namespace learning
