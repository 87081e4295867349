#pragma once
// Successor: the value that flows through the successor pipeline.
//
// Ownership rules every filter follows:
//  1. The record and its transition array belong to the producer and live only
//     during put. An element that keeps a successor copies the record and
//     interns the transition.
//  2. The transition filter puts every successor of one source state with the
//     source state itself and hands the state over only with the end marker
//     (the empty transition): whoever receives the end marker owns the state.
//  3. After a copy filter every successor owns its state; a filter that drops
//     a successor recycles the state and answers false.
//  4. A null Successor* is the flush signal after the last successor of a
//     source state.
//  5. A filter may change the record in place; the producer must not rely on
//     it after the call.

#include "runtime/transition.h"

#include <memory>

class Expression;
class SymbolicState;

struct Successor {
    /// The successor's state (from a transition filter: the source state).
    SymbolicState* state = nullptr;
    /// The edges that fire together; empty (first entry null) for an end marker.
    Transition transition;
    /// Extra clock constraint on the source valuation; usually empty.
    std::shared_ptr<Expression> condition;

    bool isEndMarker() const { return transition[0] == nullptr; }
};

namespace pipeline {

/// The empty transition: a static one-entry array holding null.
Transition emptyTransition();

}  // namespace pipeline
