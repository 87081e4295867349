#include "games/partial/set_waiting_lists.h"

#include <algorithm>

#include "games/game_keys.h"
#include "runtime/errors.h"

namespace zuba {

void SetWaitingList::setProperty(const pipeline::Property& property)
{
    setListProperty(property, "POWaiting set", "sets");
}

bool SetWaitingList::put(waitingkey_t* key)
{
    insert(key->direction == Direction::forward ? *forwardList : *backwardList, nodeFor(*key));
    return true;
}

KeyList* SetWaitingList::pick()
{
    return !firstList->empty() ? firstList : !secondList->empty() ? secondList : nullptr;
}

bool SetWaitingList::get(waitingkey_t* out)
{
    KeyList* source = pick();
    if (source == nullptr) return false;
    recycle(takeBack(*source, out));
    return true;
}

// -------------------------------------------------------------------- kinds

// Serving every forward key before any backward one would explore the whole
// graph of knowledge sets before deciding a single node: forward keys go in
// doubling turns, and the backward list is emptied between turns.
KeyList* DoubleSetWaitingList::pick()
{
    if (!forwardFirst) return SetWaitingList::pick();
    for (int pass = 0; pass < 2; ++pass) {
        if (!backwardTurn) {
            if (forwardLeft == 0 || forwardKeys.empty())  // a turn begins
                forwardLeft = std::min<uint64_t>(forwardKeys.length, std::max<uint64_t>(forwardServed, 1));
            if (forwardLeft > 0) {
                ++forwardServed;
                if (--forwardLeft == 0) backwardTurn = true;
                return &forwardKeys;
            }
            backwardTurn = true;
        }
        if (!backwardKeys.empty()) return &backwardKeys;
        backwardTurn = false;
    }
    return nullptr;
}

// One backward key per forward key lets the keys of new decisions bury those
// of a back-propagation on its way to the initial node; a backward turn
// therefore takes every key waiting when it begins.
KeyList* AlternateSetWaitingList::pick()
{
    for (int pass = 0; pass < 2; ++pass) {
        if (backwardTurn) {
            if (backwardLeft == 0 || backwardKeys.empty()) backwardLeft = backwardKeys.length;  // a turn begins
            if (backwardLeft > 0) {
                if (--backwardLeft == 0) backwardTurn = false;
                return &backwardKeys;
            }
            backwardTurn = false;
        }
        backwardTurn = true;  // after this forward key
        if (!forwardKeys.empty()) return &forwardKeys;
    }
    return nullptr;
}

// ---------------------------------------------------------------- factories

std::unique_ptr<SetWaitingList> makeSetWaitingList(PriorityOrder order)
{
    switch (order) {
        case PriorityOrder::automatic: return std::make_unique<SingleSetWaitingList>(true);
        case PriorityOrder::mixed: return std::make_unique<SingleSetWaitingList>(false);
        case PriorityOrder::forwardFirst: return std::make_unique<DoubleSetWaitingList>(true);
        case PriorityOrder::backwardFirst: return std::make_unique<DoubleSetWaitingList>(false);
        case PriorityOrder::alternate: return std::make_unique<AlternateSetWaitingList>();
    }
    return nullptr;
}

namespace {
template <PriorityOrder order>
std::unique_ptr<pipeline::Connectable> setListOf(const SearchContext&)
{
    return makeSetWaitingList(order);
}
}  // namespace

FilterConfiguration::Factory setWaitingListFactory(PriorityOrder order)
{
    switch (order) {
        case PriorityOrder::automatic: return setListOf<PriorityOrder::automatic>;
        case PriorityOrder::mixed: return setListOf<PriorityOrder::mixed>;
        case PriorityOrder::forwardFirst: return setListOf<PriorityOrder::forwardFirst>;
        case PriorityOrder::backwardFirst: return setListOf<PriorityOrder::backwardFirst>;
        case PriorityOrder::alternate: return setListOf<PriorityOrder::alternate>;
    }
    return nullptr;
}

}  // namespace zuba
