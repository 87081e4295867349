/*
 * Expands one set node into its closure and passes on the successors that leave its observation.
 * Members enter the waiting list, and each entry taken from it goes through the action stage to
 * the fork. The fork sends successors with the current observation back to the waiting list and
 * the others to the sink. Once the list is drained, actions that label a cycle go out as a
 * deadlock list, followed by a null flush.
 */
#include "games/partial/local_reachability.h"

#include "driver/jobs/verification_job.h"
#include "games/partial/partial_keys.h"
#include "runtime/symbolic_state.h"

namespace zuba {

POLocalReachabilityFilter::POLocalReachabilityFilter(const FilterConfiguration& registry, bool inverted)
    : inverted(inverted)
{
    waitingList = new POStateWaitingList();
    add(waitingList);
    // Both games need the actions that get stuck; for the inverted ones only
    // time locks count (a play may wait for ever inside a safe observation).
    std::unique_ptr<POActionFilter> made = inverted ? makePOLockingActionFilter(true, registry)
                                                    : makePOActionFilterD(true, registry);
    action = made.get();
    add(made.release());
    fork = new POPidFork();
    add(fork);
    check = new POPidCheck();
    add(check);
    pwList = makeStatePWList();
}

void POLocalReachabilityFilter::setProperty(const pipeline::Property& property)
{
    if (auto* given = property.as(keys::POZUBASETGRAPH)) setGraph = (*given)->shared_from_this();
    else if (auto* given = property.as(pipeline::keys::JOB)) job = *given;
    else if (auto* given = property.as(pipeline::keys::SILENT)) silent = *given;
    else if (property.as(pipeline::keys::STOP)) stopped = true;
    else if (auto* given = property.as(pipeline::keys::SYSTEM)) system = *given;
    // The list is not one of the compound's elements, so properties have to be forwarded to it
    // separately.
    pwList->setProperty(property);
    pipeline::CompoundFilter<waitingkey_t, POSuccessor>::setProperty(property);
}

void POLocalReachabilityFilter::start()
{
    action->setSink(fork);
    fork->setSink(check);
    fork->setThenSink(waitingList);
    fork->setElseSink(sink);
    // The check keeps the address, so put only has to assign observation to retarget the fork.
    check->watch(&observation);
    waitingList->recordMoves(inverted ? nullptr : &moves);
    POStatePWList* list = pwList.get();
    pipeline::setPropertyAll(elements, {keys::POZUBAPWLIST, list});
    pwList->start();
    pipeline::CompoundFilter<waitingkey_t, POSuccessor>::start();
}

void POLocalReachabilityFilter::finish()
{
    // Clearing the waiting list also clears pwList, so it comes before pwList is finished.
    waitingList->clear();
    pipeline::CompoundFilter<waitingkey_t, POSuccessor>::finish();
    pwList->finish();
}

bool POLocalReachabilityFilter::put(waitingkey_t* key)
{
    setnode_t* node = POZubaSetGraph::nodeOf(*key);
    observation = node->observation;
    members.clear();
    setGraph->members(node, members);
    if (!inverted) moves.reset(pwList->actionCount());
    try {
        for (const MemberList& list : members)
            for (statenode_t* member : list) waitingList->push(pwList->newMember(member));
        const void* entry = nullptr;
        // The stop flag is tested before every entry because progress() may set it during the
        // loop.
        while (!stopped && waitingList->get(&entry)) {
            if (!silent && job != nullptr) job->progress();  // may ask to stop
            // Must precede action->put, since same-class successors come back to the waiting list
            // within that call and are recorded as moves from this source.
            if (!inverted) moves.setSource(static_cast<const pwentry_t*>(entry));
            action->put(&entry);
        }
    } catch (...) {
        waitingList->clear();
        throw;
    }
    // Read before clear(), which empties the list.
    closureSize = pwList->size();
    waitingList->clear();
    if (stopped) return true;
    if (!inverted) {
        // Works on node numbers alone, so it does not touch the entries cleared above.
        moves.cyclicActions(staying.actions);
        if (!staying.actions.empty()) {
            // Every entry scheduled for an action was reached under it from a
            // member, so a cycle anywhere in the closure is one the node allows.
            staying.actions.insert(staying.actions.begin(), DEADLOCK);
            staying.state = SymbolicState::create(system);
            staying.state->partitionTag = observation + 1;  // not the node's class
            sink->put(&staying);
        }
    }
    return sink->put(nullptr);
}

}  // namespace zuba
