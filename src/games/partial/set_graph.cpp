#include "games/partial/set_graph.h"

#include <algorithm>
#include <memory>

#include "games/partial/partial_keys.h"
#include "runtime/errors.h"
#include "runtime/symbolic_state.h"

namespace zuba {

std::shared_ptr<POZubaSetGraph> makeSetGraph() { return std::make_shared<POZubaSetGraph>(POZubaSetGraph::Token{}); }

POZubaSetGraph::~POZubaSetGraph()
{
    for (uint64_t b = 0; b < table.getBucketCount(); ++b) {
        ChainedHashNode* node = table.takeBucket(b);
        while (node != nullptr) {
            auto* set = static_cast<setnode_t*>(node);
            node = node->next;
            destroy(set);
        }
    }
}

void POZubaSetGraph::setProperty(const pipeline::Property& property)
{
    if (auto* given = property.as(keys::POZUBASTATESTORAGE)) {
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
    node->hash = static_cast<uint32_t>(observation);
    node->next = nullptr;
    table.insert(node);
    return node;
}

setnode_t* POZubaSetGraph::initialNode(const SymbolicState& state)
{
    POZubaStateStorage& store = requireStorage();
    auto node = std::make_unique<setnode_t>();
    node->members.emplace_back();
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
    for (const MemberList& list : node->members) {
        for (statenode_t* member : list) store.addRef(member);
    }
    return enter(node.release(), store.observation(lists.front().front()));
}

void POZubaSetGraph::findByObservation(int32_t observation, std::vector<setnode_t*>& out) const
{
    const size_t before = out.size();
    const auto hash = static_cast<uint32_t>(observation);
    for (ChainedHashNode* p = table.bucketOf(hash); p != nullptr; p = p->next) {
        if (p->hash == hash) out.push_back(static_cast<setnode_t*>(p));
    }
    // Each one went to the front in turn: the newest found comes first.
    std::reverse(out.begin() + static_cast<std::ptrdiff_t>(before), out.end());
    std::rotate(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(before), out.end());
}

setedge_t* POZubaSetGraph::addEdge(setnode_t* source, setnode_t* target, int32_t action)
{
    source->outgoing.reserve(source->outgoing.size() + 1);
    target->incoming.reserve(target->incoming.size() + 1);
    auto* edge = new setedge_t{source, target, action};
    source->outgoing.push_back(edge);
    target->incoming.push_back(edge);
    return edge;
}

void POZubaSetGraph::freeNode(setnode_t* node)
{
    requireStorage();
    // Edges from other nodes into this one belong to their sources.
    for (setedge_t* edge : node->incoming) {
        if (edge->source == node) continue;
        auto& out = edge->source->outgoing;
        out.erase(std::find(out.begin(), out.end(), edge));
        delete edge;
    }
    node->incoming.clear();
    for (setedge_t* edge : node->outgoing) {
        if (edge->target == node) continue;
        auto& in = edge->target->incoming;
        in.erase(std::find(in.begin(), in.end(), edge));
    }
    if (node == initialSet) initialSet = nullptr;
    table.remove(node);
    destroy(node);
}

void POZubaSetGraph::destroy(setnode_t* node) noexcept
{
    for (MemberList& list : node->members) {
        for (statenode_t* member : list) storage->release(member);
    }
    for (setedge_t* edge : node->outgoing) delete edge;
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
    if (&list != &node->winningActions) node->winningActions = list;
}

void POZubaSetGraph::setNonLosingActions(setnode_t* node, const ActionList& list)
{
    if (&list != &node->nonLosingActions) node->nonLosingActions = list;
}

}  // namespace zuba
