#pragma once
// The "passed-list" and "passed-waiting-list" factories: they choose a list of
// the state storage from the zone representation, the search order, the sweep
// line switch and the progress measures of the model, and set the waiting
// order of a passed-waiting list.
//
// They read the process-wide state that the preparation of a query publishes
// (the last preparation defines it), so they are only meaningful after one.

#include "driver/verification_options.h"
#include "storage/state_order.h"

class FilterConfiguration;
class System;

namespace pipeline {
class Connectable;
}

/// Options of the query being prepared.
extern VerificationOptions currentOptions;
/// Its compiled system; null before the first preparation.
extern System* currentSystem;
/// VELMOR_DISABLE_SWEEPLINE was set at start-up.
extern bool disableSweepLine;

/// A new passed list (owned by the caller): the exact list for representations
/// 0 and 1, bit-state hashing for 2, the convex hull for 3. Bug
/// "Representation not supported" otherwise.
pipeline::Connectable* makePassedList(const FilterConfiguration* registry);

/// A new passed-waiting list (owned by the caller) with its waiting order set:
/// queue for breadth first (0), stack for 1, 2 and 4, priority for 3 and 5.
/// Bug "Order not supported" for a search order above 5 (checked first), Bug
/// "Representation not supported" for an unknown representation.
pipeline::Connectable* makePassedWaitingList(const FilterConfiguration* registry);

/// The waiting order of a search order.
storage::WaitingOrder waitingOrderOf(uint8_t searchOrder);
