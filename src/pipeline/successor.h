#pragma once
// The value that flows through the successor pipeline: the reached symbolic
// state and the transition that produced it.
//
// The record and its transition array belong to the producer and live only
// during the put call; an element that keeps a successor copies the record
// (the transition is interned, so copying the word is enough). Past the copy
// filter every successor owns its state: a filter that drops one recycles the
// state. A null Successor* is the flush signal after the last successor of a
// source state.

#include <memory>

#include "runtime/transition.h"

class Expression;
class SymbolicState;

struct Successor {
    SymbolicState* state = nullptr;
    Transition transition;
    /// A clock constraint the source valuation must also satisfy; usually empty.
    std::shared_ptr<Expression> condition;
};
