#include "driver/passed_list_factories.h"

#include "pipeline/property_keys.h"
#include "runtime/errors.h"
#include "runtime/system.h"
#include "storage/passed_list.h"
#include "storage/bit_state_passed_waiting_list.h"
#include "storage/passed_waiting_list.h"
#include "storage/sweep_line_list.h"

#include <cstdlib>
#include <memory>

VerificationOptions currentOptions;
System* currentSystem = nullptr;
bool disableSweepLine = std::getenv("VELMOR_DISABLE_SWEEPLINE") != nullptr;

pipeline::Connectable* makePassedList(const FilterConfiguration*)
{
    switch (currentOptions.stateRepresentation) {
    case 0:
    case 1: return storage::makeCSSPassedList();
    case 2: return storage::makeBitStatePassedList();
    case 3: return storage::makeCHPassedList();
    default: throw Bug("Representation not supported");
    }
}

storage::WaitingOrder waitingOrderOf(uint8_t searchOrder)
{
    using storage::WaitingOrder;
    switch (searchOrder) {
    case 0: return WaitingOrder::queue;
    case 1:
    case 2:
    case 4: return WaitingOrder::stack;
    case 3:
    case 5: return WaitingOrder::priority;
    default: throw Bug("Order not supported");
    }
}

pipeline::Connectable* makePassedWaitingList(const FilterConfiguration*)
{
    const storage::WaitingOrder order = waitingOrderOf(currentOptions.searchOrder);
    const bool sweepLine =
        !disableSweepLine && currentSystem != nullptr && !currentSystem->progressMeasures.empty();
    std::unique_ptr<storage::PassedWaitingList> list;
    switch (currentOptions.stateRepresentation) {
    case 0:
    case 1:
        list.reset(sweepLine ? storage::makeCSSSweepLinePassedWaitingList() : storage::makeCSSPassedWaitingList());
        break;
    case 2: list.reset(storage::makeCSSBitStateHashingPassedWaitingList()); break;
    case 3:
        list.reset(sweepLine ? storage::makeCHSweepLinePassedWaitingList() : storage::makeCHPassedWaitingList());
        break;
    default: throw Bug("Representation not supported");
    }
    static_cast<pipeline::Connectable*>(list.get())->setProperty({pipeline::keys::STATE_ORDER, order});
    return list.release();
}
