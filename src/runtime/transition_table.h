#pragma once
// Questions about the table of interned transitions (runtime/transition.h).

#include "runtime/transition.h"

/// The array is an interned one (kept until Transition::clearTable); false for null.
bool isInternedTransition(Transition t);
