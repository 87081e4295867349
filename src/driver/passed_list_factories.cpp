/*
 * Turns the numeric options of a search into storage lists, each returned as a pipeline element
 * the caller owns. For a passed-waiting list, the waiting order is worked out first, the list is
 * then picked by representation, and the order is stored on it last. An option value without a
 * case throws Bug, so the caller gets no list at all.
 */
#include "driver/passed_list_factories.h"

#include "driver/filter_registry.h"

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
    case 0:
    case 1: return std::unique_ptr<Connectable>(storage::makeCSSPassedList());
    case 2: return std::unique_ptr<Connectable>(storage::makeBitStatePassedList());
    case 3: return std::unique_ptr<Connectable>(storage::makeCHPassedList());
    default: throw Bug("Representation not supported");
    }
}

// Several search orders share one result, so it cannot be mapped back: 1, 2 and 4 all give 1.
int32_t waitingOrderOf(uint8_t searchOrder)
{
    switch (searchOrder) {
    case 0: return 0;
    case 1:
    case 2:
    case 4: return 1;
    case 3:
    case 5: return 2;
    default: throw Bug("Order not supported");
    }
}

std::unique_ptr<Connectable> makePassedWaitingList(const SearchContext& context)
{
    int32_t order = waitingOrderOf(context.options.searchOrder);
    const System* system = context.system;
    // A null system counts as one without progress measures; the null test must stay ahead of the
    // dereference.
    const bool sweepLine =
        !context.settings.disableSweepLine && system != nullptr && !system->progressMeasures.empty();
    std::unique_ptr<storage::PassedWaitingList> list;
    switch (context.options.stateRepresentation) {
    case 0:
    case 1:
        list.reset(sweepLine ? storage::makeCSSSweepLinePassedWaitingList() : storage::makeCSSPassedWaitingList());
        break;
    // The sweep-line choice has no effect for this representation.
    case 2: list.reset(storage::makeCSSBitStateHashingPassedWaitingList()); break;
    case 3:
        list.reset(sweepLine ? storage::makeCHSweepLinePassedWaitingList() : storage::makeCHPassedWaitingList());
        break;
    default: throw Bug("Representation not supported");
    }
    // Ownership moves to the returned type before the property is set, so a throwing setProperty
    // still frees the list.
    std::unique_ptr<Connectable> made(list.release());
    made->setProperty(pipeline::keys::STATE_ORDER, &order);
    return made;
}
