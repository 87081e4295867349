#pragma once
// zuba::POSuccessor: the item of the partial-observation stages, a reached
// symbolic state and the action list under which it was reached.

#include "games/partial/action_list.h"

class SymbolicState;

namespace zuba {

struct POSuccessor {
    SymbolicState* state = nullptr;  ///< pooled; whoever receives it stores, forwards or recycles it
    ActionList actions;
};

}  // namespace zuba
