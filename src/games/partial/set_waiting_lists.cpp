#include "games/partial/set_waiting_lists.h"

#include <algorithm>

#include "games/game_keys.h"
#include "runtime/errors.h"

namespace zuba {

SetWaitingList::~SetWaitingList()
{
    freeAll(*forwardList);
    if (backwardList != forwardList) freeAll(*backwardList);
    while (spare != nullptr) {
        KeyNode* node = spare;
        spare = node->next;
        delete node;
    }
}

void SetWaitingList::freeAll(KeyList& list)
{
    while (KeyNode* node = list.front) {
        list.unlink(node);
        delete node;
    }
}

void SetWaitingList::route(KeyList* forward, KeyList* backward, KeyList* first, KeyList* second)
{
    forwardList = forward;
    backwardList = backward;
    firstList = first;
    secondList = second;
}

void SetWaitingList::setProperty(const pipeline::Property& property)
{
    if (auto* telemetry = property.as(pipeline::keys::TELEMETRY)) {
        setCollector(**telemetry);
        TelemetryMetric metric;
        metric.id = 2;
        metric.provider = this;
        metric.name = "POWaiting set";
        metric.category = "Load";
        metric.unit = "sets";
        metric.flag1 = false;
        metric.flag2 = true;
        metric.flag3 = true;
        collector->add(metric);
    } else if (auto* forward = property.as(keys::ZUBAFORWARDSEARCH)) {
        if (acceptsSearchOrders()) forwardFront = *forward != 1;
    } else if (auto* backward = property.as(keys::ZUBABACKWARDSEARCH)) {
        if (acceptsSearchOrders()) backwardFront = *backward == 0;
    } else if (auto* search = property.as(keys::ZUBADEFAULTSEARCH)) {
        applyDefaultSearch(*search);
    }
}

bool SetWaitingList::put(waitingkey_t* key)
{
    const bool forward = key->direction == Direction::forward;
    KeyNode* node = spare;
    if (node != nullptr) {
        node->key.payload = key->payload;  // may throw: the node stays spare
        spare = node->next;
    } else {
        node = new KeyNode{nullptr, nullptr, *key};
    }
    node->key.state = key->state;
    node->key.direction = key->direction;
    KeyList* target = forward ? forwardList : backwardList;
    if (forward ? forwardFront : backwardFront) target->pushFront(node);
    else target->pushBack(node);
    ++count;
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
    KeyNode* node = source->back;
    source->unlink(node);
    --count;
    out->state = node->key.state;
    out->direction = node->key.direction;
    out->payload.assign(node->key.payload.begin(), node->key.payload.end());
    node->key.payload.clear();
    node->next = spare;
    spare = node;
    return true;
}

int64_t SetWaitingList::statistic(int32_t kind)
{
    if (kind != 2) throw Bug("Unknown statistics ID");
    return static_cast<int64_t>(count);
}

// -------------------------------------------------------------------- kinds

SingleSetWaitingList::SingleSetWaitingList(bool defaultSearch) : defaultSearch(defaultSearch)
{
    route(&shared, &shared, &shared, &shared);
}

void SingleSetWaitingList::applyDefaultSearch(int32_t value)
{
    if (!defaultSearch) return;
    forwardFront = true;
    backwardFront = value == 1;
}

DoubleSetWaitingList::DoubleSetWaitingList(bool forwardFirst) : forwardFirst(forwardFirst)
{
    if (forwardFirst) route(&forwardKeys, &backwardKeys, &forwardKeys, &backwardKeys);
    else route(&forwardKeys, &backwardKeys, &backwardKeys, &forwardKeys);
}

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

AlternateSetWaitingList::AlternateSetWaitingList() : DoubleSetWaitingList(false) {}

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
