/*
 * Keeps every set node in three indexes at once: a hash table that owns the nodes, per-observation
 * lists in creation order, and key buckets chained through the nodes themselves. A new node gets
 * its member references first and then passes through enter, which computes its key and mask and
 * links it everywhere; freeNode undoes each link before destroy releases the members and edges.
 * Edges live in fixed blocks and are recycled through a spare list, so their addresses stay valid
 * while the graph lives. The storage must be set before a node is made or freed.
 */
#include "games/partial/set_graph.h"

#include <algorithm>
#include <memory>

#include "games/partial/partial_keys.h"
#include "runtime/errors.h"
#include "runtime/symbolic_state.h"

namespace zuba {

std::shared_ptr<POZubaSetGraph> makeSetGraph() { return std::make_shared<POZubaSetGraph>(POZubaSetGraph::Token{}); }

namespace {

// Each xor-shift and each multiplication by an odd constant can be undone, so different inputs
// give different results. Zero stays zero. The final shift spreads high bits downwards, but
// callers take the top bits, which depend on the whole input.
uint64_t mix(uint64_t x)
{
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ull;
    x ^= x >> 33;
    return x;
}

constexpr size_t EDGE_BLOCK = 256;

/// Room for one more without a reallocation per element.
template <class T>
void roomForOne(std::vector<T>& v)
{
    // Doubling keeps appends cheap on average: a full list of 4 grows to 8, an empty one starts at
    // 4.
    if (v.size() == v.capacity()) v.reserve(std::max<size_t>(4, 2 * v.size()));
}

}  // namespace

POZubaSetGraph::~POZubaSetGraph()
{
    for (uint64_t b = 0; b < table.getBucketCount(); ++b) {
        ChainedHashNode* node = table.takeBucket(b);
        while (node != nullptr) {
            auto* set = static_cast<setnode_t*>(node);
            // The successor is read before destroy, which deletes the node.
            node = node->next;
            destroy(set);
        }
    }
}

void POZubaSetGraph::setProperty(const pipeline::Property& property)
{
    if (auto* given = property.as(keys::POZUBASTATESTORAGE)) {
        // The shared reference keeps the storage alive until the graph's destructor has released
        // the members.
        storage = (*given)->shared_from_this();
    }
}

POZubaStateStorage& POZubaSetGraph::requireStorage() const
{
    if (!storage) throw Bug("Set graph used before it has a state storage");
    return *storage;
}

setnode_t* POZubaSetGraph::enter(setnode_t* node, int32_t observation)
{
    node->observation = observation;
    // The table hash is the observation alone, so nodes of one observation share a hash there;
    // finer lookup goes through membersKey.
    node->hash = static_cast<uint32_t>(observation);
    node->next = nullptr;
    node->made = madeCount++;
    node->membersKey = keyOf(observation, node->members);
    node->discreteMask = maskOf(node->members);
    ObservationClass& same = classes[observation];
    // Room in the class list and in the key buckets is made before the node is linked, so the
    // push_back and enterKey after table.insert have nothing left to allocate.
    roomForOne(same.nodes);
    if (keyCount + 1 > keyBuckets.size()) {  // at most one node per bucket on average
        const size_t buckets = std::max<size_t>(64, 2 * keyBuckets.size());
        std::vector<setnode_t*> fresh(buckets, nullptr);
        // The shift leaves as many top bits as the bucket index needs: 64 buckets give 64 - 58 = 6
        // bits, so shift 58; the 65th node doubles the table to 128 and the shift becomes 57.
        int shift = 64;
        while ((size_t{1} << (64 - shift)) < buckets) --shift;
        for (setnode_t* chain : keyBuckets) {
            while (chain != nullptr) {
                setnode_t* following = chain->nextWithKey;
                setnode_t*& head = fresh[chain->membersKey >> shift];
                // Pushing at the head reverses nodes that land in the same bucket, so chain order
                // says nothing about age; compare `made` for that.
                chain->nextWithKey = head;
                head = chain;
                chain = following;
            }
        }
        keyBuckets.swap(fresh);
        keyShift = shift;
    }
    table.insert(node);
    same.nodes.push_back(node);
    enterKey(node);
    return node;
}

// Pre: keyBuckets is not empty, which enter ensures by growing first; the initial keyShift of 64
// would not be a valid shift.
void POZubaSetGraph::enterKey(setnode_t* node)
{
    setnode_t*& head = keyBuckets[node->membersKey >> keyShift];
    node->nextWithKey = head;
    head = node;
    ++keyCount;
}

// Pre: the node is in its chain, as the walk stops only on finding it. Its membersKey must
// therefore stay as enter computed it.
void POZubaSetGraph::removeKey(setnode_t* node)
{
    setnode_t** link = &keyBuckets[node->membersKey >> keyShift];
    while (*link != node) link = &(*link)->nextWithKey;
    *link = node->nextWithKey;
    node->nextWithKey = nullptr;
    --keyCount;
}

uint64_t POZubaSetGraph::keyOf(int32_t observation, const std::vector<MemberList>& lists) const
{
    // A sum, so the order of the lists does not matter.
    uint64_t parts = 0;
    for (const MemberList& list : lists)
        if (!list.empty()) parts += mix(storage->hash(list.front()));
    // The observation fills the high half and the list count the low half: observation 3 with 2
    // lists gives 0x0000000300000002. An empty list adds no part but still counts here.
    const uint64_t head = (static_cast<uint64_t>(static_cast<uint32_t>(observation)) << 32) | lists.size();
    return mix(parts ^ mix(head));
}

// The top six bits of the mixed hash pick a bit from 0 to 63. Two discrete parts may share a bit,
// so a bit missing from the other mask rules out inclusion, while a subset of bits does not prove
// it.
uint64_t POZubaSetGraph::maskOf(const std::vector<MemberList>& lists) const
{
    uint64_t mask = 0;
    for (const MemberList& list : lists)
        if (!list.empty()) mask |= uint64_t{1} << (mix(storage->hash(list.front())) >> 58);
    return mask;
}

const std::vector<setnode_t*>& POZubaSetGraph::decidedOf(int32_t observation) const
{
    // A shared empty list lets the function return a reference even when the observation has no
    // class.
    static const std::vector<setnode_t*> none;
    const auto found = classes.find(observation);
    return found == classes.end() ? none : found->second.decided;
}

// The setters call this only while the node has neither decision flag, so a node that later gains
// the second flag is not listed twice.
void POZubaSetGraph::noteDecided(setnode_t* node)
{
    const auto found = classes.find(node->observation);
    if (found == classes.end()) return;  // not entered yet
    found->second.decided.push_back(node);
}

setnode_t* POZubaSetGraph::initialNode(const SymbolicState& state)
{
    POZubaStateStorage& store = requireStorage();
    auto node = std::make_unique<setnode_t>();
    node->members.emplace_back();
    // Room is made before findOrInsert hands over its reference, so the push_back cannot fail and
    // lose it.
    node->members.back().reserve(1);
    node->members.back().push_back(store.findOrInsert(state));
    initialSet = enter(node.release(), state.partitionTag);
    return initialSet;
}

setnode_t* POZubaSetGraph::newNode(const std::vector<MemberList>& lists)
{
    POZubaStateStorage& store = requireStorage();
    if (lists.empty() || lists.front().empty()) throw Bug("A set node needs a member");
    auto node = std::make_unique<setnode_t>();
    node->members = lists;
    // References are taken only after the lists are copied, so a failed copy leaves no count
    // raised.
    for (const MemberList& list : node->members) {
        for (statenode_t* member : list) store.addRef(member);
    }
    return enter(node.release(), store.observation(lists.front().front()));
}

void POZubaSetGraph::findByObservation(int32_t observation, std::vector<setnode_t*>& out) const
{
    const auto found = classes.find(observation);
    if (found == classes.end()) return;
    out.insert(out.begin(), found->second.nodes.begin(), found->second.nodes.end());
}

setedge_t* POZubaSetGraph::newEdge(setnode_t* source, setnode_t* target, int32_t action)
{
    setedge_t* edge = nullptr;
    if (!spareEdges.empty()) {
        edge = spareEdges.back();
        spareEdges.pop_back();
    } else {
        if (edgesLeft == 0) {
            edgeBlocks.push_back(std::make_unique<setedge_t[]>(EDGE_BLOCK));
            edgesLeft = EDGE_BLOCK;
        }
        // Counts up through the block as edgesLeft falls: 256 left gives index 0, 1 left gives
        // index 255.
        edge = &edgeBlocks.back()[EDGE_BLOCK - edgesLeft--];
    }
    *edge = setedge_t{source, target, action};
    return edge;
}

void POZubaSetGraph::freeEdge(setedge_t* edge) noexcept
{
    try {
        spareEdges.push_back(edge);
    } catch (...) {  // the block still owns it; it is only not reused
    }
}

setedge_t* POZubaSetGraph::addEdge(setnode_t* source, setnode_t* target, int32_t action)
{
    // Room first, so that nothing fails once the edge is linked.
    roomForOne(source->outgoing);
    roomForOne(target->incoming);
    setedge_t* edge = newEdge(source, target, action);
    source->outgoing.push_back(edge);
    target->incoming.push_back(edge);
    return edge;
}

void POZubaSetGraph::reserveEdges(setnode_t* source, size_t more)
{
    source->outgoing.reserve(source->outgoing.size() + more);
}

void POZubaSetGraph::freeNode(setnode_t* node)
{
    // Checked before anything is unlinked, because destroy uses the storage and is noexcept.
    requireStorage();
    // Edges from other nodes into this one belong to their sources.
    for (setedge_t* edge : node->incoming) {
        // A self-loop is in both lists of this node. Both loops skip it, and destroy frees it once
        // with the outgoing edges; freeing it here too would put it in the spare list twice.
        if (edge->source == node) continue;
        auto& out = edge->source->outgoing;
        out.erase(std::find(out.begin(), out.end(), edge));
        freeEdge(edge);
    }
    node->incoming.clear();
    // Outgoing edges are only taken out of their targets' lists here; destroy recycles them.
    for (setedge_t* edge : node->outgoing) {
        if (edge->target == node) continue;
        auto& in = edge->target->incoming;
        in.erase(std::find(in.begin(), in.end(), edge));
    }
    if (node == initialSet) initialSet = nullptr;
    // The indexes are cleared while the node still exists, since its observation and membersKey
    // locate its entries.
    table.remove(node);
    removeKey(node);
    ObservationClass& same = classes[node->observation];
    same.nodes.erase(std::find(same.nodes.begin(), same.nodes.end(), node));
    const auto decided = std::find(same.decided.begin(), same.decided.end(), node);
    if (decided != same.decided.end()) same.decided.erase(decided);
    destroy(node);
}

// Incoming edges are left alone: freeNode has already dealt with them, and in the graph's
// destructor each one is recycled by its source.
void POZubaSetGraph::destroy(setnode_t* node) noexcept
{
    for (MemberList& list : node->members) {
        for (statenode_t* member : list) storage->release(member);
    }
    for (setedge_t* edge : node->outgoing) freeEdge(edge);
    delete node;
}

void POZubaSetGraph::setDeadlockActions(setnode_t* node, const ActionList& list)
{
    node->deadlockActions.insert(node->deadlockActions.begin(), list.begin(), list.end());
}

void POZubaSetGraph::members(const setnode_t* node, std::vector<MemberList>& out) const
{
    out.insert(out.end(), node->members.begin(), node->members.end());
}

void POZubaSetGraph::setWinningActions(setnode_t* node, const ActionList& list)
{
    // Passing the node's own list is allowed and changes nothing.
    if (&list != &node->winningActions) node->winningActions = list;
}

void POZubaSetGraph::setNonLosingActions(setnode_t* node, const ActionList& list)
{
    if (&list != &node->nonLosingActions) node->nonLosingActions = list;
}

}  // namespace zuba
