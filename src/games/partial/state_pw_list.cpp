#include "games/partial/state_pw_list.h"

#include <algorithm>

#include "games/partial/partial_keys.h"
#include "runtime/errors.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

namespace zuba {

namespace {

pwentry_t* nextEntry(ChainedHashNode* node) { return static_cast<pwentry_t*>(node->next); }

/// Runs the function when the scope ends, however it ends.
template <typename F>
struct OnExit {
    F f;
    ~OnExit() { f(); }
};
template <typename F>
OnExit(F) -> OnExit<F>;

/// Scratch mark values: 1 between operations, 0 for a number of the list at
/// hand, 2 for a number that is also excluded by the pending list at hand.
constexpr uint8_t FREE = 1;
constexpr uint8_t LISTED = 0;
constexpr uint8_t BOTH = 2;

}  // namespace

std::shared_ptr<POStatePWList> makeStatePWList() { return std::make_shared<POStatePWList>(POStatePWList::Token{}); }

POStatePWList::~POStatePWList()
{
    clear();
    while (spare != nullptr) {
        pwentry_t* entry = spare;
        spare = nextEntry(entry);
        delete entry;
    }
}

void POStatePWList::start() { scratch.assign(n, FREE); }

void POStatePWList::setProperty(const pipeline::Property& property)
{
    if (auto* given = property.as(pipeline::keys::SYSTEM)) {
        if (table.size() != 0) throw Bug("Cannot change the System of a passed/waiting list in use");
        n = static_cast<uint32_t>(std::max((*given)->actionCount, 0));
    } else if (auto* store = property.as(keys::POZUBASTATESTORAGE)) {
        storage = (*store)->shared_from_this();
    }
}

void POStatePWList::requireStarted() const
{
    if (!storage || scratch.size() != n) throw Bug("State passed/waiting list used before start");
}

// ------------------------------------------------------------------ entries

pwentry_t* POStatePWList::takeEntry()
{
    pwentry_t* entry = spare;
    if (entry != nullptr) {
        spare = nextEntry(entry);
    } else {
        entry = new pwentry_t;
    }
    entry->next = nullptr;
    entry->flags = 0;
    entry->complement = 0;
    entry->pending.clear();
    entry->marked.clear();
    try {
        // Recycled bytes are all 0 already (clear resets the marked ones).
        if (entry->members.size() != n) entry->members.assign(n, 0);
    } catch (...) {
        delete entry;
        throw;
    }
    return entry;
}

pwentry_t* POStatePWList::newMember(statenode_t* state)
{
    requireStarted();
    pwentry_t* entry = takeEntry();
    try {
        entry->pending.assign(1, ALL_EXCEPT);
    } catch (...) {
        entry->next = spare;
        spare = entry;
        throw;
    }
    entry->complement = 1;
    entry->state = state;
    entry->hash = storage->addRefHash(state);
    table.insert(entry);
    return entry;
}

void POStatePWList::clear()
{
    holders.clear();
    for (uint64_t b = 0; b < table.getBucketCount() && table.size() != 0; ++b) {
        ChainedHashNode* node = table.takeBucket(b);
        while (node != nullptr) {
            auto* entry = static_cast<pwentry_t*>(node);
            node = node->next;
            storage->release(entry->state);
            entry->state = nullptr;
            for (int32_t m : entry->marked) entry->members[static_cast<size_t>(m)] = 0;
            entry->next = spare;
            spare = entry;
        }
    }
}

bool POStatePWList::isMember(const pwentry_t* entry, int32_t action) const
{
    if (action == ALL_EXCEPT) return entry->complement != 0;
    requireAction(action, n);
    return (entry->members[static_cast<size_t>(action)] ^ entry->complement) != 0;
}

void POStatePWList::setMember(pwentry_t* entry, int32_t action, bool value)
{
    if (action == ALL_EXCEPT) {
        entry->complement = value;
        return;
    }
    requireAction(action, n);
    entry->members[static_cast<size_t>(action)] = value;
}

// ------------------------------------------------------------- subtraction

void POStatePWList::markExcluded(const ActionList& list, uint8_t value)
{
    for (size_t i = 1; i < list.size(); ++i) scratch[static_cast<size_t>(list[i])] = value;
}

void POStatePWList::subtract(const pwentry_t* entry, ActionList& list)
{
    requireStarted();
    requireActions(list, n);
    if (isAllExcept(list)) markExcluded(list, LISTED);
    OnExit restore{[&] {
        if (isAllExcept(list)) markExcluded(list, FREE);
    }};
    subtractMarked(entry, list);
}

// The four cases of scheduled set S (entry) against list L:
//   S plain, L plain:            drop the numbers of L that S has;
//   S plain, L all-except X:     L excludes X and S;
//   S all-except, L plain:       drop the numbers of L that S does not exclude;
//   S all-except Y, L all-except X: L := Y \ X, plain.
// Pre: the scratch marks of L's excluded numbers are LISTED; they stay so for
// an all-except result and are FREE again for a plain one.
void POStatePWList::subtractMarked(const pwentry_t* entry, ActionList& list)
{
    const std::vector<uint8_t>& bytes = entry->members;
    const auto byteOf = [&](int32_t action) { return bytes[static_cast<size_t>(action)]; };
    if (!isAllExcept(list)) {
        const uint8_t scheduled = entry->complement ? 0 : 1;
        std::erase_if(list, [&](int32_t action) { return byteOf(action) == scheduled; });
        return;
    }
    if (!entry->complement) {
        for (int32_t m : entry->marked) {
            if (scratch[static_cast<size_t>(m)] == FREE) {
                list.push_back(m);
                scratch[static_cast<size_t>(m)] = LISTED;
            }
        }
        return;
    }
    const size_t own = list.size();
    for (int32_t m : entry->marked) {
        if (scratch[static_cast<size_t>(m)] == FREE) list.push_back(m);
    }
    for (size_t i = 1; i < own; ++i) scratch[static_cast<size_t>(list[i])] = FREE;
    list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(own));
}

// ---------------------------------------------------------------------- put

pwentry_t* POStatePWList::put(POSuccessor& successor)
{
    OnExit recycle{[&] {
        if (successor.state != nullptr) SymbolicState::recycle(successor.state);
        successor.state = nullptr;
    }};
    requireStarted();
    requireActions(successor.actions, n);
    work.assign(successor.actions.begin(), successor.actions.end());
    holders.clear();
    if (isDeadlock(work)) {
        work.erase(work.begin());
        withdraw(work);
        return nullptr;
    }
    if (successor.state == nullptr) throw Bug("A successor without a state");
    const SymbolicState& state = *successor.state;
    const uint32_t h = storage->hashOf(state);

    if (isAllExcept(work)) markExcluded(work, LISTED);
    OnExit restore{[&] {
        if (isAllExcept(work)) markExcluded(work, FREE);
    }};
    pwentry_t* equal = nullptr;
    for (pwentry_t* e = static_cast<pwentry_t*>(table.bucketOf(h)); e != nullptr; e = nextEntry(e)) {
        if (e->hash != h) continue;
        const dbm::relation_t r = storage->relation(state, e->state);
        if (r != dbm::dbm_SUBSET && r != dbm::dbm_EQUAL) continue;
        holders.push_back(e);
        subtractMarked(e, work);
        if (r == dbm::dbm_EQUAL) equal = e;
        if (work.empty()) return nullptr;
    }

    if (equal == nullptr) {
        statenode_t* stored = storage->findOrInsert(state);
        pwentry_t* entry;
        try {
            entry = takeEntry();
            entry->pending = work;
            entry->marked.reserve(work.size());
        } catch (...) {
            storage->release(stored);
            throw;
        }
        for (int32_t action : work) {
            if (action == ALL_EXCEPT) {
                entry->complement = 1;
            } else {
                entry->members[static_cast<size_t>(action)] = 1;
                entry->marked.push_back(action);
            }
        }
        entry->state = stored;
        entry->hash = h;
        entry->flags = pwentry_t::QUEUED;
        table.insert(entry);
        holders.push_back(entry);
        return entry;
    }
    merge(equal, work);
    if ((equal->flags & pwentry_t::QUEUED) != 0) return nullptr;
    equal->flags |= pwentry_t::QUEUED;
    return equal;
}

// Merges the list into the entry of an equal state: scheduled and pending
// sets both gain the list's actions. The list has been reduced by the entry,
// so it shares no action with the scheduled set.
void POStatePWList::merge(pwentry_t* entry, const ActionList& list)
{
    std::vector<uint8_t>& bytes = entry->members;
    const auto at = [](int32_t action) { return static_cast<size_t>(action); };
    if (!entry->complement) {
        if (!isAllExcept(list)) {
            for (int32_t action : list) {
                bytes[at(action)] = 1;
                entry->marked.push_back(action);
                entry->pending.push_back(action);
            }
            return;
        }
        // The list excludes X (a superset of the scheduled set). The new
        // scheduled set is pending plus the list: actions expanded earlier
        // and no longer pending may be scheduled again later.
        for (int32_t m : entry->marked) bytes[at(m)] = 0;
        for (int32_t p : entry->pending) bytes[at(p)] = 1;
        entry->marked.clear();
        for (size_t i = 1; i < list.size(); ++i) {
            const int32_t x = list[i];
            if (bytes[at(x)] != 0) {
                bytes[at(x)] = 0;
            } else {
                bytes[at(x)] = 1;
                entry->marked.push_back(x);
            }
        }
        entry->complement = 1;
        entry->pending.assign(1, ALL_EXCEPT);
        entry->pending.insert(entry->pending.end(), entry->marked.begin(), entry->marked.end());
        return;
    }
    // The scheduled set is all-except: a reduced list is always plain.
    for (int32_t action : list) bytes[at(action)] = 0;
    std::erase_if(entry->marked, [&](int32_t m) { return bytes[at(m)] == 0; });
    if (!isAllExcept(entry->pending)) {
        entry->pending.insert(entry->pending.end(), list.begin(), list.end());
        return;
    }
    for (int32_t action : list) scratch[at(action)] = LISTED;
    OnExit restore{[&] {
        for (int32_t action : list) scratch[at(action)] = FREE;
    }};
    std::erase_if(entry->pending, [&](int32_t y) { return y != ALL_EXCEPT && scratch[at(y)] == LISTED; });
}

// --------------------------------------------------------------- withdrawal

void POStatePWList::withdraw(const ActionList& list)
{
    if (list.empty()) return;
    const size_t first = isAllExcept(list) ? 1 : 0;
    for (size_t i = first; i < list.size(); ++i) scratch[static_cast<size_t>(list[i])] = LISTED;
    OnExit restore{[&] {
        for (size_t i = first; i < list.size(); ++i) scratch[static_cast<size_t>(list[i])] = FREE;
    }};
    ChainedHashTable::iterator it(table);
    ChainedHashNode* node;
    while (it.next(node)) withdraw(static_cast<pwentry_t*>(node), list);
}

// Pending set P against the list T (its numbers marked LISTED):
//   P plain, T all-except X:  P := P and X;
//   P plain, T plain:         P := P without T;
//   P all-except Y, T all-except X: P := X \ Y, plain;
//   P all-except Y, T plain:  P excludes Y and T.
void POStatePWList::withdraw(pwentry_t* entry, const ActionList& list)
{
    ActionList& pending = entry->pending;
    if (pending.empty()) return;
    const auto at = [](int32_t action) { return static_cast<size_t>(action); };
    const bool listAll = isAllExcept(list);
    if (!isAllExcept(pending)) {
        const uint8_t dropped = listAll ? FREE : LISTED;
        std::erase_if(pending, [&](int32_t p) { return scratch[at(p)] == dropped; });
        return;
    }
    // Numbers excluded by both are told apart while the result is made.
    const size_t own = pending.size();
    bool unmarked = false;
    const auto unmark = [&] {
        if (unmarked) return;
        unmarked = true;
        for (size_t i = 1; i < own; ++i) {
            if (scratch[at(pending[i])] == BOTH) scratch[at(pending[i])] = LISTED;
        }
    };
    for (size_t i = 1; i < own; ++i) {
        if (scratch[at(pending[i])] == LISTED) scratch[at(pending[i])] = BOTH;
    }
    OnExit restore{unmark};
    for (size_t i = listAll ? 1 : 0; i < list.size(); ++i) {
        if (scratch[at(list[i])] == LISTED) pending.push_back(list[i]);
    }
    if (listAll) {
        unmark();
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(own));
    }
}

}  // namespace zuba
