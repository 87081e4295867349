/*
 * Drives the search as a loop over one waiting list of set nodes. A forward key goes through local
 * reachability into the set builder, which adds successors and puts new keys on the same list; a
 * backward key goes to back-propagation, which feeds that list too. The stages share the set
 * graph, the state storage and the pointer to the node being expanded. start has to run before
 * solve, because it connects the stages and hands them the storage and the graph.
 */
#include "games/partial/po_solver.h"

#include <algorithm>

#include "driver/search/filter_registry.h"
#include "driver/jobs/verification_job.h"
#include "games/partial/partial_keys.h"
#include "games/partial/po_strategy.h"
#include "games/zuba_filter.h"
#include "runtime/errors.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

namespace zuba {

POZubaFilter::POZubaFilter(const FilterConfiguration& registry, bool inverted, POStrategy* strategy)
    : inverted(inverted)
{
    pipeline::Connectable* list = registry.create(names::PO_WAITING_LIST);
    waiting = dynamic_cast<WaitingList*>(list);
    if (waiting == nullptr) {
        // The list has not been added to the compound yet, so it has to be deleted here. A null
        // list takes the same path harmlessly.
        delete list;
        throw Bug("The partial-observation solver needs a \"%1%\"", std::string(names::PO_WAITING_LIST));
    }
    add(waiting);
    buildSet = makePOBuildSetFilter().release();
    add(buildSet);
    backPropagation = new POBackPropagateFilter(inverted);
    add(backPropagation);
    localReachability = new POLocalReachabilityFilter(registry, inverted);
    add(localReachability);
    setGraph = makeSetGraph();
    stateStorage = makeStateStorage();
    if (strategy != nullptr) strategy->setGraph(setGraph);
}

void POZubaFilter::setProperty(const pipeline::Property& property)
{
    if (auto* given = property.as(pipeline::keys::SYSTEM)) system = *given;
    else if (auto* given = property.as(pipeline::keys::JOB)) job = *given;
    else if (auto* given = property.as(pipeline::keys::SILENT)) silent = *given;
    else if (property.as(pipeline::keys::STOP)) stopped = true;
    // Forwarded even when recognised above, since the set builder, for one, also reads the system
    // and the job.
    stateStorage->setProperty(property);
    setGraph->setProperty(property);
    pipeline::CompoundFilter<SymbolicState, int>::setProperty(property);
}

void POZubaFilter::start()
{
    localReachability->setSink(buildSet);
    buildSet->setSink(waiting);
    backPropagation->setSink(waiting);
    // The builder gets the address of the pointer, not its value, so it sees the node that solve
    // stores before each expansion.
    buildSet->setCurrentNode(&current);
    POZubaStateStorage* storage = stateStorage.get();
    setProperty({keys::POZUBASTATESTORAGE, storage});
    POZubaSetGraph* graph = setGraph.get();
    setProperty({keys::POZUBASETGRAPH, graph});
    stateStorage->start();
    setGraph->start();
    pipeline::CompoundFilter<SymbolicState, int>::start();
}

void POZubaFilter::finish()
{
    // The stages finish first: the set builder still releases its stored states into the storage
    // at this point.
    pipeline::CompoundFilter<SymbolicState, int>::finish();
    setGraph->finish();
    stateStorage->finish();
}

int POZubaFilter::solve(SymbolicState& initial)
{
    if (!localReachability->checkInitial(&initial)) return 0;
    setnode_t* start = setGraph->initialNode(initial);
    // An initial state that already meets an objective decides the game;
    // the winning observation counts first, as for every other set node.
    if (job != nullptr) {
        const PartialObservationQuery& query = job->recordOf<PartialObservationQuery>();
        const auto bit = [&](uint32_t i) { return (static_cast<uint32_t>(start->observation) >> (i % 32)) & 1u; };
        if (bit(query.goalBit()) != 0) setGraph->setWinning(start);
        else if (bit(query.losingBit()) != 0) setGraph->setLosing(start);
        if (setGraph->isWinning(start) || setGraph->isLosing(start)) {
            system->assertNoStopwatches();
            decided = true;
            return setGraph->isWinning(start) ? 1 : 0;
        }
    }
    waitingkey_t key{start, Direction::forward, {}};
    waiting->put(&key);
    system->assertNoStopwatches();
    bool answer = false;
    bool lost = false;
    while (!stopped && waiting->get(&key)) {
        if (decided) break;
        ++taken;
        if (!silent && job != nullptr) {
            job->progress();  // may ask to stop
            if (stopped) break;
        }
        // Unmarked before the key is handled, so that this very step can queue the node again; a
        // mark left standing would make the builder drop the new key.
        setGraph->unmarkQueued(key);
        setnode_t* node = POZubaSetGraph::nodeOf(key);
        if (key.direction == Direction::forward) {
            // Has to be set before the put, because the builder reads it when it adds the edges.
            current = node;
            localReachability->put(&key);
            ++expanded;
            closureMax = std::max(closureMax, localReachability->lastClosureSize());
            closureTotal += localReachability->lastClosureSize();
            system->assertNoStopwatches();
            continue;
        }
        backPropagation->put(&key);
        if (!setGraph->isInitial(node)) continue;
        if (setGraph->isWinning(node)) {
            answer = true;
            decided = true;
        } else if (setGraph->isLosing(node)) {
            lost = true;
            decided = true;
        }
    }
    // When the list runs empty or a stop comes with the initial node undecided, both flags are
    // false: the inverted game answers 1 and the plain one 0.
    return inverted ? (lost ? 0 : 1) : (answer ? 1 : 0);
}

std::unique_ptr<POZubaFilter> makePOZubaFilter(const FilterConfiguration& registry, POStrategy* strategy)
{
    return std::make_unique<POZubaFilter>(registry, false, strategy);
}

std::unique_ptr<POZubaFilter> makeInvertedPOZubaFilter(const FilterConfiguration& registry, POStrategy* strategy)
{
    return std::make_unique<POZubaFilter>(registry, true, strategy);
}

}  // namespace zuba
