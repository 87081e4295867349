#include "games/partial/local_reachability.h"

#include "driver/verification_job.h"
#include "games/partial/partial_keys.h"

namespace zuba {

POLocalReachabilityFilter::POLocalReachabilityFilter(const FilterConfiguration& registry, bool inverted)
{
    waitingList = new POStateWaitingList();
    add(waitingList);
    std::unique_ptr<POActionFilter> made = inverted ? makePOActionFilter(true, registry)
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
    pwList->setProperty(property);
    pipeline::CompoundFilter<waitingkey_t, POSuccessor>::setProperty(property);
}

void POLocalReachabilityFilter::start()
{
    action->setSink(fork);
    fork->setSink(check);
    fork->setThenSink(waitingList);
    fork->setElseSink(sink);
    check->watch(&observation);
    POStatePWList* list = pwList.get();
    pipeline::setPropertyAll(elements, {keys::POZUBAPWLIST, list});
    pwList->start();
    pipeline::CompoundFilter<waitingkey_t, POSuccessor>::start();
}

void POLocalReachabilityFilter::finish()
{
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
    try {
        for (const MemberList& list : members)
            for (statenode_t* member : list) waitingList->push(pwList->newMember(member));
        const void* entry = nullptr;
        while (!stopped && waitingList->get(&entry)) {
            if (!silent && job != nullptr) job->progress();  // may ask to stop
            action->put(&entry);
        }
    } catch (...) {
        waitingList->clear();
        throw;
    }
    closureSize = pwList->size();
    waitingList->clear();
    if (stopped) return true;
    return sink->put(nullptr);
}

}  // namespace zuba
