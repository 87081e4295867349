/*
 * Collects the successor states of one set node and turns them into edges of the set graph. put
 * sorts the states into groups by action and observation, with one list of stored states per
 * discrete part; a null item ends the node and runs flush. flush drops stuck actions, spreads the
 * complement group, finds or makes a set node per group and queues keys for the solver. Groups,
 * exclusions and deadlocks belong to the node being expanded and are cleared after a flush, while
 * emptied containers are kept for reuse. Graph, storage and system have to arrive through
 * setProperty before the first item.
 */
#include "games/partial/set_building.h"

#include <algorithm>

#include "driver/jobs/verification_job.h"
#include "games/partial/partial_keys.h"
#include "runtime/errors.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

namespace zuba {

namespace {

uint64_t groupKey(int32_t action, int32_t pid)
{
    // The cast of pid to 32 bits stops a negative value from filling the action half with sign
    // bits. Action -2 with pid 5 gives 0xFFFFFFFE00000005.
    return (static_cast<uint64_t>(static_cast<uint32_t>(action)) << 32) | static_cast<uint32_t>(pid);
}

/// The top `bits` bits of the key's Fibonacci hash.
size_t slotHash(uint64_t key, int bits)
{
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}

}  // namespace

POBuildSetFilter::~POBuildSetFilter()
{
    // Without a storage nothing can have been stored, so there is nothing to release.
    if (stateStorage) clearAll();
}

void POBuildSetFilter::setProperty(const pipeline::Property& property)
{
    if (auto* given = property.as(keys::POZUBASETGRAPH)) {
        setGraph = (*given)->shared_from_this();
    } else if (auto* given = property.as(keys::POZUBASTATESTORAGE)) {
        // The stage co-owns the graph and the storage, so its destructor can still release states
        // after the solver has dropped its own pointers.
        stateStorage = (*given)->shared_from_this();
    } else if (auto* given = property.as(pipeline::keys::SYSTEM)) {
        if (*given != nullptr) {
            dimension = static_cast<uint32_t>((*given)->clocks.size());
            actionCount = static_cast<uint32_t>((*given)->actionCount);
        }
    } else if (auto* given = property.as(pipeline::keys::JOB)) {
        if (*given != nullptr) {
            const PartialObservationQuery& query = (*given)->recordOf<PartialObservationQuery>();
            winBit = static_cast<int32_t>(query.goalBit());
            loseBit = static_cast<int32_t>(query.losingBit());
        }
    }
}

void POBuildSetFilter::start()
{
    // Both tables are indexed by action number and sized here, so the system has to be known
    // before start.
    excluded.assign(actionCount, 0);
    deadlockMark.assign(actionCount, 0);
}

void POBuildSetFilter::finish()
{
    // Comes first, because it resets marks in excluded by way of the exclusions list.
    clearAll();
    excluded.clear();
    deadlockMark.clear();
}

// Probes linearly from the key's hash and returns the slot holding the pair, or the free slot
// where it belongs. Slots hold index + 1, so 0 means free. The loop has no other end, so the table
// must not be empty and must keep a free slot.
size_t POBuildSetFilter::slotOf(int32_t action, int32_t pid) const
{
    const size_t mask = groupSlots.size() - 1;
    for (size_t s = slotHash(groupKey(action, pid), groupSlotBits);; s = (s + 1) & mask) {
        const uint32_t held = groupSlots[s];
        if (held == 0) return s;
        const Group& g = groups[held - 1];
        if (g.action == action && g.pid == pid) return s;
    }
}

POBuildSetFilter::Group* POBuildSetFilter::findGroup(int32_t action, int32_t pid)
{
    if (groupSlots.empty()) return nullptr;
    const uint32_t held = groupSlots[slotOf(action, pid)];
    return held == 0 ? nullptr : &groups[held - 1];
}

void POBuildSetFilter::indexGroup(size_t i)
{
    // At most half full, so every probe ends at a free slot.
    if (2 * groups.size() > groupSlots.size()) {
        // The first table gets 16 slots, enough for 8 groups; the ninth (18 > 16) brings it to 32.
        // The new table starts empty, so the old groups are entered again together with the new
        // one.
        groupSlotBits = std::max(groupSlotBits + 1, 4);
        while ((size_t{1} << groupSlotBits) < 2 * groups.size()) ++groupSlotBits;
        groupSlots.assign(size_t{1} << groupSlotBits, 0);
        for (size_t k = 0; k < groups.size(); ++k) groupSlots[slotOf(groups[k].action, groups[k].pid)] = static_cast<uint32_t>(k + 1);
        return;
    }
    groupSlots[slotOf(groups[i].action, groups[i].pid)] = static_cast<uint32_t>(i + 1);
}

void POBuildSetFilter::reindexGroups()
{
    std::fill(groupSlots.begin(), groupSlots.end(), 0);
    complementGroups.clear();
    for (size_t i = 0; i < groups.size(); ++i) {
        indexGroup(i);
        if (groups[i].action == ALL_EXCEPT) complementGroups.push_back(i);
    }
}

// Finds the group or makes one at the end of the vector, from a spare if there is one. The vector
// may move, so references to groups taken earlier must not be used afterwards.
POBuildSetFilter::Group& POBuildSetFilter::groupOf(int32_t action, int32_t pid)
{
    if (Group* g = findGroup(action, pid)) return *g;
    if (spareGroups.empty()) {
        groups.push_back(Group{action, pid, {}});
    } else {
        groups.push_back(std::move(spareGroups.back()));
        spareGroups.pop_back();
        groups.back().action = action;
        groups.back().pid = pid;
    }
    indexGroup(groups.size() - 1);
    if (action == ALL_EXCEPT) complementGroups.push_back(groups.size() - 1);
    return groups.back();
}

MemberList& POBuildSetFilter::newList(Group& group)
{
    if (spareLists.empty()) {
        group.members.emplace_back();
    } else {
        group.members.push_back(std::move(spareLists.back()));
        spareLists.pop_back();
    }
    return group.members.back();
}

MemberList* POBuildSetFilter::listOf(Group& group, const statenode_t* node)
{
    // The members of a list share their discrete part, so the first one stands for the list. The
    // hash is compared first as the cheaper test.
    const uint32_t h = stateStorage->hash(node);
    for (MemberList& list : group.members)
        if (stateStorage->hash(list.front()) == h && stateStorage->sameDiscrete(list.front(), node)) return &list;
    return nullptr;
}

// Keeps the list free of members that lie inside another one. It takes over the caller's reference
// to node, which ends up in the list or is released. Once a member has been swallowed, node cannot
// lie inside a later one, because that one would then have contained the swallowed member.
void POBuildSetFilter::mergeInto(MemberList& list, statenode_t* node)
{
    for (size_t i = 0; i < list.size();) {
        const int r = stateStorage->storedRelation(node, list[i]);
        if (r == dbm::dbm_SUPERSET) {
            stateStorage->release(list[i]);
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        if (r == dbm::dbm_SUBSET || r == dbm::dbm_EQUAL) {
            stateStorage->release(node);
            return;
        }
        ++i;
    }
    list.push_back(node);
}

void POBuildSetFilter::addToGroup(const SymbolicState& state, int32_t action, int32_t pid)
{
    Group& group = groupOf(action, pid);
    SymbolicState* one = state.copy();
    struct Recycle {
        SymbolicState* s;
        ~Recycle() { SymbolicState::recycle(s); }
    } recycle{one};
    MemberList* list = nullptr;
    // The zones are stored one by one. They share one discrete part, so the list found or made for
    // the first serves the rest, and the group reference stays valid because no group is added in
    // the loop.
    for (const dbm::dbm_t& d : state.zone) {
        one->zone = dbm::fed_t(d);
        statenode_t* node = stateStorage->findOrInsert(*one);
        if (list == nullptr) list = listOf(group, node);
        if (list == nullptr) {
            list = &newList(group);
            list->push_back(node);
            continue;
        }
        mergeInto(*list, node);
    }
}

// Copies the members of the complement groups into the groups of the given actions, observation by
// observation, and leaves the complement groups as they are. The given actions are plain ones, so
// groupOf adds nothing to complementGroups and the iterator stays valid.
void POBuildSetFilter::spreadComplement(const ActionList& spread)
{
    for (int32_t x : spread) {
        for (auto w = complementGroups.rbegin(); w != complementGroups.rend(); ++w) {
            const size_t from = *w;
            const int32_t pid = groups[from].pid;
            groupOf(x, pid);  // may move the vector: index again below
            Group& target = *findGroup(x, pid);
            Group& source = groups[from];
            for (const MemberList& members : source.members) {
                MemberList* list = listOf(target, members.front());
                if (list == nullptr) {
                    newList(target).assign(members.begin(), members.end());
                    // Both groups now hold the same stored states and release them separately, so
                    // the copy needs references of its own. The source list has no member inside
                    // another, so it is copied without merging.
                    for (statenode_t* node : members) stateStorage->addRef(node);
                    continue;
                }
                for (statenode_t* node : members) {
                    stateStorage->addRef(node);
                    mergeInto(*list, node);
                }
            }
        }
    }
}

bool POBuildSetFilter::put(POSuccessor* item)
{
    zonesOf = nullptr;  // groups may change
    if (item == nullptr) {
        flush();
        return true;
    }
    SymbolicState* state = item->state;
    // The guard below now owns the state and recycles it on every way out, throws included, so the
    // item must not point to it any more.
    item->state = nullptr;
    struct Recycle {
        SymbolicState* s;
        ~Recycle() { SymbolicState::recycle(s); }
    } recycle{state};
    const ActionList& list = item->actions;
    requireActions(list, actionCount);
    if (isDeadlock(list)) {
        // The first entry is the deadlock marker; what follows is a plain list or itself a
        // complement list.
        work.assign(list.begin() + 1, list.end());
        mergeDeadlocks(work);
        return true;
    }
    if (state->zone.isEmpty()) return true;
    const int32_t pid = state->partitionTag;
    if (!isAllExcept(list)) {
        for (int32_t a : list) addToGroup(*state, a, pid);
        return true;
    }
    // [-2, X]: X' := X without the actions excluded already.
    work.clear();
    // With exclusions {1, 2} and X = {2, 3}, this loop unmarks 2, marks 3 and puts 3 into work.
    // The next loop marks 2 again and records the state under 1, and the exclusions end as {3, 1,
    // 2}.
    for (size_t i = 1; i < list.size(); ++i) {
        const int32_t x = list[i];
        if (isExcluded(x)) {
            excluded[static_cast<size_t>(x)] = 0;  // in X and in the exclusions
        } else {
            excluded[static_cast<size_t>(x)] = 1;
            work.push_back(x);
        }
    }
    for (int32_t c : exclusions) {
        if (!isExcluded(c)) {
            excluded[static_cast<size_t>(c)] = 1;  // excluded here too
        } else {
            addToGroup(*state, c, pid);
        }
    }
    // The marks of X' are set and must stay; those of the old exclusions
    // are set again above. Reached under c in the old exclusions but not in
    // X: recorded under c explicitly (done in the loop, where its mark was set).
    if (!work.empty()) spreadComplement(work);
    // Added after the spreading: the older complement states were also reached under the newly
    // excluded actions, but this state was not, so it must not be copied to them.
    addToGroup(*state, ALL_EXCEPT, pid);
    exclusions.insert(exclusions.begin(), work.begin(), work.end());
    return true;
}

// Makes nodeDeadlocks the union of two action sets, each given as a plain list or as all actions
// except some. A plain list joined to a complement removes its actions from the exceptions, so
// [-2, 1, 2] with [2, 5] becomes [-2, 1]; two complements keep the exceptions they have in common.
// deadlockMark is scratch space and has to be all zero again at the end.
void POBuildSetFilter::mergeDeadlocks(const ActionList& list)
{
    const bool haveComplement = isAllExcept(nodeDeadlocks);
    const bool givenComplement = isAllExcept(list);
    if (nodeDeadlocks.empty()) {
        nodeDeadlocks = list;
        return;
    }
    auto mark = [&](const ActionList& from, size_t skip, uint8_t value) {
        for (size_t i = skip; i < from.size(); ++i) deadlockMark[static_cast<size_t>(from[i])] = value;
    };
    auto keepUnmarked = [&](ActionList& into, size_t skip) {
        into.erase(std::remove_if(into.begin() + static_cast<std::ptrdiff_t>(skip), into.end(),
                                  [&](int32_t a) { return deadlockMark[static_cast<size_t>(a)] != 0; }),
                   into.end());
    };
    auto keepMarked = [&](ActionList& into, size_t skip) {
        into.erase(std::remove_if(into.begin() + static_cast<std::ptrdiff_t>(skip), into.end(),
                                  [&](int32_t a) { return deadlockMark[static_cast<size_t>(a)] == 0; }),
                   into.end());
    };
    if (!haveComplement && !givenComplement) {
        mark(nodeDeadlocks, 0, 1);
        for (int32_t a : list) {
            if (deadlockMark[static_cast<size_t>(a)] != 0) continue;
            nodeDeadlocks.insert(nodeDeadlocks.begin(), a);
            deadlockMark[static_cast<size_t>(a)] = 1;
        }
        // nodeDeadlocks includes the added actions by now, so walking it resets their marks too.
        mark(nodeDeadlocks, 0, 0);
    } else if (haveComplement && !givenComplement) {
        mark(list, 0, 1);
        keepUnmarked(nodeDeadlocks, 1);
        mark(list, 0, 0);
    } else if (haveComplement && givenComplement) {
        mark(list, 1, 1);
        keepMarked(nodeDeadlocks, 1);
        mark(list, 1, 0);
    } else {
        // The result has to be a complement list, so it is made from the given one: plain [1] with
        // [-2, 1, 4] gives [-2, 4].
        merged.assign(list.begin(), list.end());
        mark(nodeDeadlocks, 0, 1);
        keepUnmarked(merged, 1);
        mark(nodeDeadlocks, 0, 0);
        nodeDeadlocks.swap(merged);
    }
}

void POBuildSetFilter::recycleGroup(Group& group)
{
    for (MemberList& list : group.members) {
        for (statenode_t* node : list) stateStorage->release(node);
        list.clear();
        spareLists.push_back(std::move(list));
    }
    group.members.clear();
}

// Swaps the surviving groups to the front in their old order, which sends the emptied ones to the
// back, where they become spares. Indices change, so the lookup table and complementGroups are
// rebuilt.
void POBuildSetFilter::removeGroups(bool (*doomed)(const Group&, const POBuildSetFilter&))
{
    size_t kept = 0;
    for (size_t i = 0; i < groups.size(); ++i) {
        if (doomed(groups[i], *this)) {
            recycleGroup(groups[i]);
            continue;
        }
        if (kept != i) std::swap(groups[kept], groups[i]);
        ++kept;
    }
    while (groups.size() > kept) {
        spareGroups.push_back(std::move(groups.back()));
        groups.pop_back();
    }
    reindexGroups();
}

void POBuildSetFilter::pruneDeadlocked()
{
    if (nodeDeadlocks.empty()) return;
    if (!isAllExcept(nodeDeadlocks)) {
        for (int32_t a : nodeDeadlocks) deadlockMark[static_cast<size_t>(a)] = 1;
        // A complement group stays even if stuck actions fall under it; recordQuietActions lists
        // those actions as quiet later.
        removeGroups([](const Group& g, const POBuildSetFilter& self) {
            return g.action >= 0 && self.deadlockMark[static_cast<size_t>(g.action)] != 0;
        });
        for (int32_t a : nodeDeadlocks) deadlockMark[static_cast<size_t>(a)] = 0;
        return;
    }
    // Every action but E is stuck.
    for (size_t i = 1; i < nodeDeadlocks.size(); ++i) deadlockMark[static_cast<size_t>(nodeDeadlocks[i])] = 1;
    removeGroups([](const Group& g, const POBuildSetFilter& self) {
        return g.action >= 0 && self.deadlockMark[static_cast<size_t>(g.action)] == 0;
    });
    // The complement group is about to go, so its members first move into the groups of the
    // actions in E. Excluded actions are left out, because the complement group does not cover
    // them.
    if (!complementGroups.empty()) {
        work.clear();
        for (size_t i = 1; i < nodeDeadlocks.size(); ++i)
            if (!isExcluded(nodeDeadlocks[i])) work.push_back(nodeDeadlocks[i]);
        spreadComplement(work);
        removeGroups([](const Group& g, const POBuildSetFilter&) { return g.action == ALL_EXCEPT; });
    }
    for (size_t i = 1; i < nodeDeadlocks.size(); ++i) deadlockMark[static_cast<size_t>(nodeDeadlocks[i])] = 0;
}

void POBuildSetFilter::loadZone(dbm::fed_t& out, const MemberList& list)
{
    out.setEmptyWithDimension(dimension);
    for (const statenode_t* node : list) {
        stateStorage->loadZone(zone, node);
        out |= zone;
    }
}

// Builds the union of list i on first use and keeps it while the same group is compared with
// several set nodes. The cache goes by the group's address, so zonesOf has to be reset when groups
// change or move.
const dbm::fed_t& POBuildSetFilter::groupZone(const Group& g, size_t i)
{
    if (zonesOf != &g) {
        zonesOf = &g;
        groupZoneLoaded.assign(g.members.size(), 0);
        if (groupZones.size() < g.members.size()) groupZones.resize(g.members.size());
    }
    if (groupZoneLoaded[i] == 0) {
        loadZone(groupZones[i], g.members[i]);
        groupZoneLoaded[i] = 1;
    }
    return groupZones[i];
}

ptrdiff_t POBuildSetFilter::sameDiscreteIn(const std::vector<MemberList>& lists, const MemberList& list) const
{
    for (size_t i = 0; i < lists.size(); ++i)
        if (stateStorage->sameDiscrete(lists[i].front(), list.front())) return static_cast<ptrdiff_t>(i);
    return -1;
}

int POBuildSetFilter::listRelation(const Group& g, size_t gi, const MemberList& other)
{
    const MemberList& mine = g.members[gi];
    // The same stored states on both sides settle equality without loading a zone. Comparing one
    // way is enough, since the sizes agree and a list holds no state twice.
    if (mine.size() == other.size() &&
        std::all_of(mine.begin(), mine.end(),
                    [&](const statenode_t* n) { return std::find(other.begin(), other.end(), n) != other.end(); }))
        return dbm::dbm_EQUAL;
    // Two lists may cut the same union into different zones, so the unions are compared exactly.
    loadZone(right, other);
    return groupZone(g, gi).exactRelation(right);
}

bool POBuildSetFilter::sameMembers(const Group& g, const setnode_t* c)
{
    const std::vector<MemberList>& theirs = c->members;
    // Discrete parts are distinct within a node, so equal counts plus a match for each of their
    // lists pair the lists one to one.
    if (theirs.size() != g.members.size()) return false;
    // Discrete parts first: most candidates fail there, before any zone is loaded.
    matched.clear();
    for (const MemberList& list : theirs) {
        const ptrdiff_t i = sameDiscreteIn(g.members, list);
        if (i < 0) return false;
        matched.push_back(i);
    }
    for (size_t k = 0; k < theirs.size(); ++k)
        if (listRelation(g, static_cast<size_t>(matched[k]), theirs[k]) != dbm::dbm_EQUAL) return false;
    return true;
}

// Returns 0 for no inclusion, 1 when c lies strictly inside g, 2 when g lies strictly inside c,
// and 3 when they are equal; winning chooses which direction is tested. If g has two lists and
// they equal two of c's three, the result with winning set is 2.
int POBuildSetFilter::inclusion(const Group& g, const setnode_t* c, bool winning)
{
    const std::vector<MemberList>& theirs = c->members;
    // winning: g inside c; losing: c inside g.
    const size_t inner = winning ? g.members.size() : theirs.size();
    const size_t outer = winning ? theirs.size() : g.members.size();
    if (inner > outer) return 0;
    matched.clear();
    if (winning) {
        for (const MemberList& list : g.members) {
            const ptrdiff_t i = sameDiscreteIn(theirs, list);
            if (i < 0) return 0;
            matched.push_back(i);
        }
    } else {
        for (const MemberList& list : theirs) {
            const ptrdiff_t i = sameDiscreteIn(g.members, list);
            if (i < 0) return 0;
            matched.push_back(i);
        }
    }
    bool strict = inner != outer;
    for (size_t k = 0; k < matched.size(); ++k) {
        const size_t gi = winning ? k : static_cast<size_t>(matched[k]);
        const MemberList& other = winning ? theirs[static_cast<size_t>(matched[k])] : theirs[k];
        int r = listRelation(g, gi, other);  // g's list against the node's
        // listRelation looks from g's side, but in the losing case the inner list is c's, so
        // subset and superset trade places.
        if (!winning && r != dbm::dbm_EQUAL && r != dbm::dbm_DIFFERENT) r = r == dbm::dbm_SUBSET ? dbm::dbm_SUPERSET : dbm::dbm_SUBSET;
        // r is now the inner list against the outer one.
        if (r == dbm::dbm_SUBSET) strict = true;
        else if (r != dbm::dbm_EQUAL) return 0;
    }
    if (!strict) return 3;
    return winning ? 2 : 1;
}

void POBuildSetFilter::queue(setnode_t* node, Direction direction)
{
    key.state = node;
    key.direction = direction;
    key.payload.clear();
    // The mark keeps a waiting key from being queued twice; solve removes it when it takes the
    // key.
    if (setGraph->isQueued(key)) return;
    sink->put(&key);
    setGraph->markQueued(key);
}

void POBuildSetFilter::notify(setnode_t* current, bool& notified)
{
    if (notified) return;
    notified = true;
    queue(current, Direction::backward);
}

setnode_t* POBuildSetFilter::equalNode(const Group& g)
{
    // Equal member lists have equal keys: only the key's chain can hold the
    // node. Of several, the oldest is the one a walk of the class meets first.
    const uint64_t key = setGraph->keyOf(g.pid, g.members);
    setnode_t* found = nullptr;
    for (setnode_t* c = setGraph->chainOf(key); c != nullptr; c = c->nextWithKey) {
        // Different keys can share a chain and different contents can share a key, so the members
        // still have to be compared after these tests.
        if (c->membersKey != key || c->observation != g.pid) continue;
        if (found != nullptr && found->made < c->made) continue;
        if (sameMembers(g, c)) found = c;
    }
    return found;
}

setnode_t* POBuildSetFilter::coverOf(const Group& g, const setnode_t* before, bool& winning)
{
    // The last decided node of the class, in the order the nodes were made
    // and before `before`, that covers the group: winning when the group lies
    // inside it, losing when it lies inside the group. A list inside another
    // has its discrete part there too, so the masks rule most nodes out.
    const uint64_t mask = setGraph->maskOf(g.members);
    setnode_t* cover = nullptr;
    for (setnode_t* c : setGraph->decidedOf(g.pid)) {
        if (before != nullptr && c->made >= before->made) continue;
        if (cover != nullptr && c->made < cover->made) continue;
        const bool inside = setGraph->isWinning(c);
        const uint64_t innerMask = inside ? mask : c->discreteMask;
        const uint64_t outerMask = inside ? c->discreteMask : mask;
        // With inner mask 0110 and outer mask 0100 the bit 0010 is left over: the inner set has a
        // discrete part that the outer one lacks, and no zone needs loading.
        if ((innerMask & ~outerMask) != 0) continue;
        // Result 3, equality, does not count as a cover.
        if (inclusion(g, c, inside) == (inside ? 2 : 1)) {
            cover = c;
            winning = inside;
        }
    }
    return cover;
}

void POBuildSetFilter::flush()
{
    setnode_t* current = *currentNode;
    // Clears the collected data on every way out, so a throw does not leave this node's groups to
    // the next one.
    struct Reset {
        POBuildSetFilter& self;
        ~Reset() { self.clearAll(); }
    } reset{*this};
    // Pruning goes first because it may dissolve the complement group, which leaves nothing to
    // spread. After these two steps the groups stay put, as the loop below needs for its
    // references and the zone cache.
    pruneDeadlocked();
    spreadComplementOverPlainActions();
    setGraph->reserveEdges(current, groups.size());
    bool notified = false;
    zonesOf = nullptr;
    for (const Group& g : groups) {
        if (g.members.empty()) continue;
        bool settled = false;
        setnode_t* successor = successorOf(g, settled);
        // Groups and edges mark the complement differently, so the number is translated here.
        setGraph->addEdge(current, successor, g.action == ALL_EXCEPT ? COMPLEMENT_GROUP : g.action);
        if (settled) notify(current, notified);
    }
    setGraph->setDeadlockActions(current, nodeDeadlocks);
    recordQuietActions(current);
    // Decided now or not, the node is judged once its edges are known: an
    // action without any edge counts too.
    notify(current, notified);
}

void POBuildSetFilter::spreadComplementOverPlainActions()
{
    // An action with a group of its own can also fall under the complement group. Its own edges
    // have to show both, so the complement members are copied in.
    if (complementGroups.empty()) return;
    work.clear();
    // Gathered before spreading, which may grow groups. An action with groups in two observations
    // is listed twice, but the second pass finds its members already there and mergeInto releases
    // the extra references.
    for (const Group& g : groups)
        if (g.action >= 0 && !isExcluded(g.action)) work.push_back(g.action);
    if (!work.empty()) spreadComplement(work);
}

// Picks the set node for a group: an equal one if it exists, otherwise a new one that is decided
// at once by its observation or a cover, or else queued for expansion. settled only brings the
// current node's backward key forward, since flush queues it in any case.
setnode_t* POBuildSetFilter::successorOf(const Group& g, bool& settled)
{
    setnode_t* same = equalNode(g);
    if (hasBit(g.pid, winBit) || hasBit(g.pid, loseBit)) {
        settled = true;
        // An observation with both bits set makes the new node winning.
        return same != nullptr ? same : newDecidedNode(g, hasBit(g.pid, winBit), nullptr);
    }
    // Walking the class in the order the nodes were made, the equal node
    // ends the walk, and the last cover met before it (or in the whole
    // class when there is none) counts.
    if (same != nullptr && setGraph->isDecided(same)) {
        settled = true;
        return same;
    }
    bool coverWinning = false;
    setnode_t* cover = coverOf(g, same, coverWinning);
    settled = cover != nullptr;
    if (same != nullptr) return same;
    if (cover != nullptr) return newDecidedNode(g, coverWinning, cover);
    setnode_t* made = setGraph->newNode(g.members);
    queue(made, Direction::forward);
    return made;
}

setnode_t* POBuildSetFilter::newDecidedNode(const Group& g, bool winning, setnode_t* cover)
{
    setnode_t* made = setGraph->newNode(g.members);
    if (winning) {
        setGraph->setWinning(made);
        if (cover != nullptr) setGraph->setWinningCover(made, cover);
    } else {
        setGraph->setLosing(made);
        if (cover != nullptr) setGraph->setLosingCover(made, cover);
    }
    return made;
}

// The actions under which nothing leaves the node's class: neither a group
// of their own nor the complement group covers them (excluded from it, or
// stuck). Without actions at all, waiting is the one choice (-1).
void POBuildSetFilter::recordQuietActions(setnode_t* current)
{
    // Mark 1 means the action has a group of its own, mark 2 that it is stuck. Take 4 actions, a
    // group for 0, a complement group with exclusions {0, 1} and deadlocks [2]: 0 is skipped, 1 is
    // quiet as excluded, 2 as stuck, and 3 is covered by the complement group, which gives [1, 2].
    bool complement = false;
    for (const Group& g : groups) {
        if (g.members.empty()) continue;
        if (g.action == ALL_EXCEPT) complement = true;
        else deadlockMark[static_cast<size_t>(g.action)] = 1;
    }
    const bool plainDeadlocks = !nodeDeadlocks.empty() && !isAllExcept(nodeDeadlocks);
    if (plainDeadlocks)
        for (int32_t a : nodeDeadlocks) deadlockMark[static_cast<size_t>(a)] |= 2;
    work.clear();
    if (actionCount == 0 && !complement) work.push_back(COMPLEMENT_GROUP);
    for (uint32_t a = 0; a < actionCount; ++a) {
        const uint8_t mark = deadlockMark[a];
        // Reset while reading, so the table is all zero for the next node.
        deadlockMark[a] = 0;
        if ((mark & 1) != 0) continue;
        if (!complement || excluded[a] != 0 || (mark & 2) != 0) work.push_back(static_cast<int32_t>(a));
    }
    current->quietActions = work;
}

void POBuildSetFilter::clearAll()
{
    zonesOf = nullptr;
    // The marks are found through the exclusions, so they are reset before that list is emptied.
    for (int32_t a : exclusions) excluded[static_cast<size_t>(a)] = 0;
    exclusions.clear();
    complementGroups.clear();
    // With no groups left the slots are zero already, because reindexGroups clears them after a
    // removal.
    if (!groups.empty()) std::fill(groupSlots.begin(), groupSlots.end(), 0);
    for (Group& g : groups) {
        recycleGroup(g);
        spareGroups.push_back(std::move(g));
    }
    groups.clear();
    nodeDeadlocks.clear();
}

std::unique_ptr<POBuildSetFilter> makePOBuildSetFilter() { return std::make_unique<POBuildSetFilter>(); }

}  // namespace zuba
