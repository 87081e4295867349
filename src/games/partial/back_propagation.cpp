#include "games/partial/back_propagation.h"

#include <algorithm>

#include "games/partial/partial_keys.h"
#include "runtime/errors.h"
#include "runtime/system.h"

namespace zuba {

void POBackPropagateFilter::setProperty(const pipeline::Property& property)
{
    if (auto* given = property.as(keys::POZUBASETGRAPH)) {
        graph = (*given)->shared_from_this();
    } else if (auto* system = property.as(pipeline::keys::SYSTEM)) {
        n = static_cast<uint32_t>(std::max((*system)->actionCount, 0));
    }
}

void POBackPropagateFilter::start()
{
    rows.assign(size_t{n} + 1, Row{});
    touched.clear();
    touched.reserve(size_t{n} + 1);
}

void POBackPropagateFilter::finish()
{
    rows = {};
    touched = {};
}

bool POBackPropagateFilter::put(waitingkey_t* key)
{
    if (!graph || rows.size() != size_t{n} + 1) throw Bug("Back-propagation used before start");
    setnode_t* node = POZubaSetGraph::nodeOf(*key);
    struct Reset {
        POBackPropagateFilter& f;
        ~Reset()
        {
            for (uint32_t i : f.touched) f.rows[i] = Row{};
            f.touched.clear();
            f.winning.clear();
            f.nonLosing.clear();
        }
    } reset{*this};

    for (auto e = node->outgoing.rbegin(); e != node->outgoing.rend(); ++e) {
        const setedge_t& edge = **e;
        requireAction(edge.action, n, COMPLEMENT_GROUP);
        const auto i = static_cast<uint32_t>(edge.action + 1);
        Row& row = rows[i];
        row.allWinning = row.allWinning && graph->isWinning(edge.target);
        row.someLosing = row.someLosing || graph->isLosing(edge.target);
        if (!row.seen) {
            row.seen = true;
            touched.push_back(i);
        }
    }
    // The complement group's edges stand for the actions that have neither
    // edges of their own nor none at all; when no action is left for it
    // (every one listed or quiet), its edges choose nothing.
    const ActionList& quiet = node->quietActions;
    const size_t explicitRows = touched.size() - (rows[0].seen ? 1 : 0);
    const bool complementChooses =
        n == 0 ? rows[0].seen : explicitRows + quiet.size() < static_cast<size_t>(n);

    bool allLosing = true;
    for (uint32_t i : touched) {
        const Row& row = rows[i];
        const int32_t action = static_cast<int32_t>(i) - 1;
        if (i == 0 && !complementChooses) continue;
        if (row.allWinning) winning.push_back(action);
        if (!row.someLosing) nonLosing.push_back(action);
        allLosing = allLosing && row.someLosing;
    }
    // A quiet action keeps every play in the node's observation: it never
    // reaches a goal, and never a losing observation either.
    // Except where it ends in a time lock (a deadlock action of the node).
    if (inverted) {
        const ActionList& locked = node->deadlockActions;
        const bool lockedAllExcept = isAllExcept(locked);
        for (int32_t action : quiet) {
            const bool listed = std::find(locked.begin(), locked.end(), action) != locked.end();
            if (listed != lockedAllExcept) continue;
            nonLosing.push_back(action);
            allLosing = false;
        }
    }
    if (!winning.empty()) {
        graph->setWinning(node);
        graph->setWinningActions(node, winning);
    } else if (allLosing) {
        graph->setLosing(node);
    }
    if (!graph->isLosing(node)) graph->setNonLosingActions(node, nonLosing);
    if (!graph->isWinning(node) && !graph->isLosing(node)) return true;

    for (auto e = node->incoming.rbegin(); e != node->incoming.rend(); ++e) {
        waitingkey_t predecessor;
        predecessor.state = (*e)->source;
        predecessor.direction = Direction::backward;
        if (graph->isWinning((*e)->source) || graph->isLosing((*e)->source) || graph->isQueued(predecessor)) {
            continue;
        }
        if (sink == nullptr) throw Bug("Back-propagation without a waiting list");
        sink->put(&predecessor);
        graph->markQueued(predecessor);
    }
    return true;
}

}  // namespace zuba
