#pragma once
// The "passed-list" and "passed-waiting-list" factories: they choose a list of
// the state storage from the zone representation, the search order, the sweep
// line switch and the progress measures of the model, and set the waiting
// order of a passed-waiting list. All of it comes from the search context.

#include <cstdint>
#include <memory>

struct SearchContext;

namespace pipeline {
class Connectable;
}

/// A new passed list: the exact list for representations 0 and 1, bit-state
/// hashing for 2, the convex hull for 3. Bug "Representation not supported"
/// otherwise.
std::unique_ptr<pipeline::Connectable> makePassedList(const SearchContext& context);

/// A new passed-waiting list with its waiting order set: queue for breadth
/// first (0), stack for 1, 2 and 4, priority for 3 and 5. Sweep-line lists
/// where the system has progress measures, unless switched off. Bug "Order not
/// supported" for a search order above 5 (checked first), Bug "Representation
/// not supported" for an unknown representation.
std::unique_ptr<pipeline::Connectable> makePassedWaitingList(const SearchContext& context);

/// The waiting order value of a search order (0 queue, 1 stack, 2 priority).
int32_t waitingOrderOf(uint8_t searchOrder);
