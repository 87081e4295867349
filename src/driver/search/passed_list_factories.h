#pragma once
// The "passed-list" and "passed-waiting-list" factories: they choose a list of
// the state storage from the zone representation, the search order, the sweep
// line switch and the progress measures of the model, and set the waiting
// order of a passed-waiting list. All of it comes from the search context.

#include <cstdint>
#include <memory>

#include "driver/options/verification_options.h"
#include "storage/state_order.h"

struct SearchContext;

namespace pipeline {
class Connectable;
}

/// A new passed list: the exact list for DBMs (plain or compact), bit-state
/// hashing, or the convex hull, by the state representation. Bug
/// "Representation not supported" for a number that is no representation.
std::unique_ptr<pipeline::Connectable> makePassedList(const SearchContext& context);

/// A new passed-waiting list with its waiting order set by waitingOrderOf.
/// Sweep-line lists where the system has progress measures, unless switched
/// off. Bug "Order not supported" for a number that is no search order
/// (checked first), Bug "Representation not supported" for a number that is
/// no representation.
std::unique_ptr<pipeline::Connectable> makePassedWaitingList(const SearchContext& context);

/// The waiting order of a search order: a queue for breadth first, a stack
/// for the depth-first orders, priorities for the optimal and heuristic ones.
/// Bug "Order not supported" for a number that is no search order.
storage::WaitingOrder waitingOrderOf(SearchOrder searchOrder);
