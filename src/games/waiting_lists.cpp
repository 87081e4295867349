/*
 * Queues pending game work as keys and decides which key is served next. A put copies the key into
 * a node, routes it by direction and by its entry's CHANGED flag, and pushes it at the end its
 * search order picks; a get takes the back node of the first non-empty list in serving order.
 * Nodes circulate between the lists and a spare chain. Purging, discarding and finishing report
 * each dropped key to the state set, which must be set before the first put.
 */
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

// Works for a node at either end. The node's own prev and next are left stale, so a walk must save
// next before the node is reused.
void KeyList::unlink(KeyNode* node)
{
    if (node->prev != nullptr) node->prev->next = node->next;
    else front = node->next;
    if (node->next != nullptr) node->next->prev = node->prev;
    else back = node->prev;
    --length;
}

// ----------------------------------------------------------- KeyWaitingList

KeyWaitingList::KeyWaitingList(Routing routing, bool automatic) : automatic(automatic)
{
    // The single routing points all four pointers at forwardKeys, so code that visits both
    // directions must expect to meet the same list twice.
    switch (routing) {
        case Routing::single:
            forwardList = backwardList = firstList = secondList = &forwardKeys;
            break;
        case Routing::forwardFirst:
            forwardList = firstList = &forwardKeys;
            backwardList = secondList = &backwardKeys;
            break;
        case Routing::backwardFirst:
            forwardList = secondList = &forwardKeys;
            backwardList = firstList = &backwardKeys;
            break;
    }
}

KeyWaitingList::~KeyWaitingList()
{
    freeAll(forwardKeys);
    freeAll(backwardKeys);
    while (spare != nullptr) {
        KeyNode* node = spare;
        spare = node->next;
        delete node;
    }
    // The list must leave the collector before it dies, since the metric registered there holds
    // `this` as its provider.
    if (collector) {
        collector->remove(this);
        collector.reset();
    }
}

void KeyWaitingList::freeAll(KeyList& list)
{
    while (KeyNode* node = list.front) {
        list.unlink(node);
        delete node;
    }
}

bool KeyWaitingList::setListProperty(const pipeline::Property& property, const char* metric, const char* unit)
{
    if (auto* telemetry = property.as(pipeline::keys::TELEMETRY)) {
        setCollector(**telemetry);
        TelemetryMetric m;
        m.id = 2;
        m.provider = this;
        m.name = metric;
        m.category = "Load";
        m.unit = unit;
        m.flag1 = false;
        m.flag2 = true;
        m.flag3 = true;
        collector->add(m);
    } else if (auto* forward = property.as(keys::ZUBAFORWARDSEARCH)) {
        // Only the depth-first order means depth-first here: the others go breadth-first.
        if (!automatic) forwardFront = *forward != SearchOrder::depthFirst;
    } else if (auto* backward = property.as(keys::ZUBABACKWARDSEARCH)) {
        if (!automatic) backwardFront = *backward == BackwardsOrder::breadthFirst;
    } else if (auto* search = property.as(keys::ZUBADEFAULTSEARCH)) {
        // An automatic list keeps forward keys breadth-first whatever the value; other lists
        // accept the property without effect.
        if (automatic) {
            forwardFront = true;
            backwardFront = *search == BackwardsOrder::breadthFirst;
        }
    } else {
        return false;
    }
    return true;
}

KeyNode* KeyWaitingList::nodeFor(const waitingkey_t& key)
{
    KeyNode* node = spare;
    if (node != nullptr) {
        node->key.payload = key.payload;  // may throw: the node stays spare
        spare = node->next;
    } else {
        node = new KeyNode{nullptr, nullptr, key};
    }
    node->key.state = key.state;
    node->key.direction = key.direction;
    return node;
}

void KeyWaitingList::insert(KeyList& target, KeyNode* node)
{
    // With the default flags, a single list given forward keys F1, F2 and then backward keys B1,
    // B2 holds F2, F1, B1, B2 from front to back and serves B2, B1, F1, F2.
    if (node->key.direction == Direction::forward ? forwardFront : backwardFront) target.pushFront(node);
    else target.pushBack(node);
    ++count;
}

KeyNode* KeyWaitingList::takeBack(KeyList& source, waitingkey_t* out)
{
    KeyNode* node = source.back;
    source.unlink(node);
    --count;
    out->state = node->key.state;
    out->direction = node->key.direction;
    // The swap leaves the caller's old vector in the node; recycle clears it, and its capacity can
    // serve a later copy in nodeFor.
    std::swap(out->payload, node->key.payload);
    return node;
}

void KeyWaitingList::recycle(KeyNode* node)
{
    node->key.payload.clear();
    node->next = spare;
    spare = node;
}

int64_t KeyWaitingList::statistic(int32_t id)
{
    if (id != 2) throw Bug("Unknown statistics ID");
    return static_cast<int64_t>(count);
}

// ------------------------------------------------------- GeneralWaitingList

GeneralWaitingList::~GeneralWaitingList()
{
    freeAll(forwardPriority);
    freeAll(backwardPriority);
}

void GeneralWaitingList::releaseNode(KeyList& list, KeyNode* node)
{
    list.unlink(node);
    --count;
    // Entry and direction are read out first because a recycled node may be handed out again.
    Entry* entry = entryOf(node->key);
    const Direction direction = node->key.direction;
    recycle(node);
    if (direction == Direction::forward) stateSet->releaseForward(entry);
    else stateSet->releaseBackward(entry);
}

void GeneralWaitingList::setProperty(const pipeline::Property& property)
{
    if (auto* set = property.as(keys::ZUBASTATESET)) stateSet = *set;
    else setListProperty(property, "Waiting set", "states");
}

bool GeneralWaitingList::put(waitingkey_t* key)
{
    const bool forward = key->direction == Direction::forward;
    KeyList* target;
    if (entryOf(*key)->has(ZubaStateSet::CHANGED)) target = forward ? &forwardPriority : &backwardPriority;
    else target = forward ? forwardList : backwardList;
    insert(*target, nodeFor(*key));
    // Integer division: with 11 keys held the limit is 2, so 3 detached entries start a purge;
    // with 12 keys they do not. The key just inserted counts too, and is itself purged if its
    // entry is not STORED.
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
        // Saved first, because releasing the node relinks its next into the spare chain.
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
    KeyNode* node = takeBack(*source, out);
    // In a single list backwardList also holds forward keys, so the direction is tested as well as
    // the source. REVISIT is set even when the entry was not CHANGED.
    if (out->direction == Direction::backward &&
        (source == &backwardPriority || (source == backwardList && !backwardFront))) {
        Entry* entry = entryOf(*out);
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
        // The test matters for a single list, where forward keys share this list; with two lists
        // each key here is backward and goes. Forward priority keys are not touched.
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

// -------------------------------------------------------------------- kinds

void AlternateWaitingList::beforeTake()
{
    // Only the serving order is exchanged; forwardList and backwardList keep routing puts. The
    // list starts backward first, so with ordinary keys in both lists and no priority keys the
    // first take serves forward and the next backward. When the second list is empty no swap is
    // made, and the first is served again.
    if (!secondList->empty()) std::swap(firstList, secondList);
}

std::unique_ptr<WaitingList> makeAutomaticWaitingList() { return std::make_unique<SingleWaitingList>(true); }
// Also one shared list, but false makes it obey the separate forward and backward search orders
// instead of the default search.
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
// Each maker becomes a function of its own with the registry's signature; the search context is
// not used.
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
