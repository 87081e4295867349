/*
 * Turns the search options into the storage component that a search keeps its states in, handed to
 * the caller as an owned Connectable. The state representation picks the implementation. The
 * combined passed-waiting list also depends on the search order and on whether the sweep-line
 * variant applies, while the plain passed list ignores both.
 */
#include "driver/search/passed_list_factories.h"

#include "driver/search/filter_registry.h"

#include "pipeline/property_keys.h"
#include "runtime/errors.h"
#include "runtime/system.h"
#include "storage/passed_list.h"
#include "storage/bit_state_passed_waiting_list.h"
#include "storage/passed_waiting_list.h"
#include "storage/sweep_line_list.h"

using pipeline::Connectable;

std::unique_ptr<Connectable> makePassedList(const SearchContext& context)
{
    switch (context.options.stateRepresentation) {
    case StateRepresentation::dbm:
    case StateRepresentation::compactDbm: return std::unique_ptr<Connectable>(storage::makeCSSPassedList());
    case StateRepresentation::bitStateHashing: return std::unique_ptr<Connectable>(storage::makeBitStatePassedList());
    case StateRepresentation::convexHull: return std::unique_ptr<Connectable>(storage::makeCHPassedList());
    }
    // Reached only by a value without a case above, since each case returns.
    throw Bug("Representation not supported");
}

// Several search orders share one waiting order: randomDepthFirst gives stack just as depthFirst
// does, so the list cannot tell them apart.
storage::WaitingOrder waitingOrderOf(SearchOrder searchOrder)
{
    using storage::WaitingOrder;
    switch (searchOrder) {
    case SearchOrder::breadthFirst: return WaitingOrder::queue;
    case SearchOrder::depthFirst:
    case SearchOrder::randomDepthFirst:
    case SearchOrder::randomOptimalDepthFirst: return WaitingOrder::stack;
    case SearchOrder::optimalFirst:
    case SearchOrder::smallestHeuristicFirst: return WaitingOrder::priority;
    }
    throw Bug("Order not supported");
}

std::unique_ptr<Connectable> makePassedWaitingList(const SearchContext& context)
{
    const storage::WaitingOrder order = waitingOrderOf(context.options.searchOrder);
    const System* system = context.system;
    // A context without a system, or a system without progress measures, gets the ordinary list
    // even when the setting allows sweep-line.
    const bool sweepLine =
        !context.settings.disableSweepLine && system != nullptr && !system->progressMeasures.empty();
    std::unique_ptr<storage::PassedWaitingList> list;
    switch (context.options.stateRepresentation) {
    case StateRepresentation::dbm:
    case StateRepresentation::compactDbm:
        list.reset(sweepLine ? storage::makeCSSSweepLinePassedWaitingList() : storage::makeCSSPassedWaitingList());
        break;
    // The sweep-line choice has no effect here.
    case StateRepresentation::bitStateHashing: list.reset(storage::makeCSSBitStateHashingPassedWaitingList()); break;
    case StateRepresentation::convexHull:
        list.reset(sweepLine ? storage::makeCHSweepLinePassedWaitingList() : storage::makeCHPassedWaitingList());
        break;
    }
    // The switch has no default, so an unhandled representation leaves the list null and must stop
    // here, before setProperty dereferences it.
    if (!list) throw Bug("Representation not supported");
    std::unique_ptr<Connectable> made(list.release());
    made->setProperty({pipeline::keys::STATE_ORDER, order});
    return made;
}
