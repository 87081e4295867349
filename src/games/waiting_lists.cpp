#include "games/waiting_lists.h"

#include <utility>

#include "games/game_keys.h"
#include "games/state_set.h"
#include "runtime/errors.h"

namespace zuba {

namespace {
using Entry = ZubaStateSet::entry_t;
Entry* entryOf(const waitingkey_t& key) { return static_cast<Entry*>(const_cast<void*>(key.state)); }
}  // namespace

// ------------------------------------------------------------------ KeyList

void KeyList::pushFront(KeyNode* node)
{
    node->prev = nullptr;
    node->next = front;
    if (front != nullptr) front->prev = node;
    else back = node;
    front = node;
    ++length;
}

void KeyList::pushBack(KeyNode* node)
{
    node->next = nullptr;
    node->prev = back;
    if (back != nullptr) back->next = node;
    else front = node;
    back = node;
    ++length;
}

void KeyList::unlink(KeyNode* node)
{
    if (node->prev != nullptr) node->prev->next = node->next;
    else front = node->next;
    if (node->next != nullptr) node->next->prev = node->prev;
    else back = node->prev;
    --length;
}

// ------------------------------------------------------- GeneralWaitingList

GeneralWaitingList::~GeneralWaitingList()
{
    freeAll(forwardPriority);
    freeAll(backwardPriority);
    freeAll(*forwardList);
    if (backwardList != forwardList) freeAll(*backwardList);
    while (spare != nullptr) {
        KeyNode* node = spare;
        spare = node->next;
        delete node;
    }
    if (collector) {
        collector->remove(this);
        collector.reset();
    }
}

void GeneralWaitingList::freeAll(KeyList& list)
{
    while (KeyNode* node = list.front) {
        list.unlink(node);
        delete node;
    }
}

void GeneralWaitingList::route(KeyList* forward, KeyList* backward, KeyList* first, KeyList* second)
{
    forwardList = forward;
    backwardList = backward;
    firstList = first;
    secondList = second;
}

KeyNode* GeneralWaitingList::takeNode()
{
    if (spare == nullptr) return new KeyNode{nullptr, nullptr, {}};
    KeyNode* node = spare;
    spare = node->next;
    return node;
}

void GeneralWaitingList::recycle(KeyNode* node)
{
    node->key.payload.clear();
    node->next = spare;
    spare = node;
}

void GeneralWaitingList::releaseNode(KeyList& list, KeyNode* node)
{
    list.unlink(node);
    --count;
    Entry* entry = entryOf(node->key);
    const Direction direction = node->key.direction;
    recycle(node);
    if (direction == Direction::forward) stateSet->releaseForward(entry);
    else stateSet->releaseBackward(entry);
}

void GeneralWaitingList::setProperty(const pipeline::Property& property)
{
    if (auto* set = property.as(keys::ZUBASTATESET)) {
        stateSet = *set;
    } else if (auto* telemetry = property.as(pipeline::keys::TELEMETRY)) {
        setCollector(**telemetry);
        TelemetryMetric metric;
        metric.id = 2;
        metric.provider = this;
        metric.name = "Waiting set";
        metric.category = "Load";
        metric.unit = "states";
        metric.flag1 = false;
        metric.flag2 = true;
        metric.flag3 = true;
        collector->add(metric);
    } else if (auto* forward = property.as(keys::ZUBAFORWARDSEARCH)) {
        if (acceptsSearchOrders()) forwardFront = *forward != 1;
    } else if (auto* backward = property.as(keys::ZUBABACKWARDSEARCH)) {
        // Above 1 backward keys fall back to depth-first order (forward keys to breadth-first).
        if (acceptsSearchOrders()) backwardFront = *backward == 0;
    } else if (auto* search = property.as(keys::ZUBADEFAULTSEARCH)) {
        applyDefaultSearch(*search);
    }
}

bool GeneralWaitingList::put(waitingkey_t* key)
{
    const bool forward = key->direction == Direction::forward;
    KeyList* target;
    if (entryOf(*key)->has(ZubaStateSet::CHANGED)) target = forward ? &forwardPriority : &backwardPriority;
    else target = forward ? forwardList : backwardList;
    KeyNode* node = takeNode();
    node->key.state = key->state;
    node->key.direction = key->direction;
    node->key.payload = key->payload;
    if (forward ? forwardFront : backwardFront) target->pushFront(node);
    else target->pushBack(node);
    ++count;
    if (count / 4 < stateSet->detached) purge();
    return true;
}

void GeneralWaitingList::purge()
{
    purge(forwardPriority);
    purge(backwardPriority);
    purge(*forwardList);
    if (backwardList != forwardList) purge(*backwardList);
}

void GeneralWaitingList::purge(KeyList& list)
{
    KeyNode* node = list.front;
    while (node != nullptr) {
        KeyNode* following = node->next;
        if (!entryOf(node->key)->has(ZubaStateSet::STORED)) releaseNode(list, node);
        node = following;
    }
}

bool GeneralWaitingList::get(waitingkey_t* out)
{
    beforeTake();
    KeyList* source = nullptr;
    for (KeyList* list : {&forwardPriority, &backwardPriority, firstList, secondList}) {
        if (!list->empty()) {
            source = list;
            break;
        }
    }
    if (source == nullptr) return false;
    KeyNode* node = source->back;
    source->unlink(node);
    --count;
    out->state = node->key.state;
    out->direction = node->key.direction;
    std::swap(out->payload, node->key.payload);
    if (node->key.direction == Direction::backward &&
        (source == &backwardPriority || (source == backwardList && !backwardFront))) {
        Entry* entry = entryOf(node->key);
        entry->flags = (entry->flags & ~ZubaStateSet::CHANGED) | ZubaStateSet::REVISIT;
    }
    recycle(node);
    return true;
}

void GeneralWaitingList::discardBackward()
{
    KeyList& ordinary = *backwardList;
    KeyNode* node = ordinary.front;
    while (node != nullptr) {
        KeyNode* following = node->next;
        if (node->key.direction != Direction::forward || !entryOf(node->key)->has(ZubaStateSet::STORED)) {
            releaseNode(ordinary, node);
        }
        node = following;
    }
    releaseAll(backwardPriority);
}

void GeneralWaitingList::releaseAll(KeyList& list)
{
    while (KeyNode* node = list.front) releaseNode(list, node);
}

void GeneralWaitingList::finish()
{
    releaseAll(forwardPriority);
    releaseAll(backwardPriority);
    releaseAll(*forwardList);
    releaseAll(*backwardList);
}

int64_t GeneralWaitingList::telemetryValue(int32_t id)
{
    if (id != 2) throw Bug("Unknown statistics ID");
    return static_cast<int64_t>(count);
}

// -------------------------------------------------------------------- kinds

SingleWaitingList::SingleWaitingList(bool automatic) : automatic(automatic)
{
    route(&shared, &shared, &shared, &shared);
}

void SingleWaitingList::applyDefaultSearch(int32_t value)
{
    if (!automatic) return;
    forwardFront = true;
    backwardFront = value == 1;
}

DoubleWaitingList::DoubleWaitingList(bool forwardFirst)
{
    if (forwardFirst) route(&forwardKeys, &backwardKeysList, &forwardKeys, &backwardKeysList);
    else route(&forwardKeys, &backwardKeysList, &backwardKeysList, &forwardKeys);
}

AlternateWaitingList::AlternateWaitingList() : DoubleWaitingList(false) {}

void AlternateWaitingList::beforeTake()
{
    if (!secondList->empty()) std::swap(firstList, secondList);
}

std::unique_ptr<WaitingList> makeAutomaticWaitingList() { return std::make_unique<SingleWaitingList>(true); }
std::unique_ptr<WaitingList> makeMixedWaitingList() { return std::make_unique<SingleWaitingList>(false); }
std::unique_ptr<WaitingList> makeForwardFirstWaitingList() { return std::make_unique<DoubleWaitingList>(true); }
std::unique_ptr<WaitingList> makeBackwardFirstWaitingList() { return std::make_unique<DoubleWaitingList>(false); }
std::unique_ptr<WaitingList> makeAlternateWaitingList() { return std::make_unique<AlternateWaitingList>(); }

std::unique_ptr<WaitingList> makeWaitingList(PriorityOrder order)
{
    switch (order) {
        case PriorityOrder::automatic: return makeAutomaticWaitingList();
        case PriorityOrder::mixed: return makeMixedWaitingList();
        case PriorityOrder::forwardFirst: return makeForwardFirstWaitingList();
        case PriorityOrder::backwardFirst: return makeBackwardFirstWaitingList();
        case PriorityOrder::alternate: return makeAlternateWaitingList();
    }
    return nullptr;
}

namespace {
template <std::unique_ptr<WaitingList> (*make)()>
std::unique_ptr<pipeline::Connectable> listMadeBy(const SearchContext&)
{
    return make();
}
}  // namespace

FilterConfiguration::Factory waitingListFactory(PriorityOrder order)
{
    switch (order) {
        case PriorityOrder::automatic: return listMadeBy<makeAutomaticWaitingList>;
        case PriorityOrder::mixed: return listMadeBy<makeMixedWaitingList>;
        case PriorityOrder::forwardFirst: return listMadeBy<makeForwardFirstWaitingList>;
        case PriorityOrder::backwardFirst: return listMadeBy<makeBackwardFirstWaitingList>;
        case PriorityOrder::alternate: return listMadeBy<makeAlternateWaitingList>;
    }
    return nullptr;
}

}  // namespace zuba
