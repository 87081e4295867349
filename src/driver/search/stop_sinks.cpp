/*
 * Receives what a search pipeline yields and reports to the search element through properties. The
 * two state sinks share `reached`, which holds at most one pooled state: a replaced state is
 * recycled first, and the base destructor returns the last one.
 */
#include "driver/search/stop_sinks.h"

#include "runtime/symbolic_state.h"

#include <cassert>

namespace {
char stopSinkText[] = "Stopped by StopSink";
char traceStopSinkText[] = "Stopped by TraceStopSink";
}  // namespace

StopSink::StopSink(pipeline::Connectable* target, CostFunction costFunction)
    : target(target), costFunction(costFunction)
{
}

StopSink::~StopSink()
{
    if (reached) SymbolicState::recycle(reached);
}

bool StopSink::put(Successor* successor)
{
    if (!successor) {
        if (reached) SymbolicState::recycle(reached);
        reached = nullptr;
        return false;
    }
    if (reached) SymbolicState::recycle(reached);
    reached = successor->state;
    // Without a cost function, `cost` keeps its initial 0.
    if (costFunction) cost = costFunction(reached);
    target->setProperty({pipeline::keys::STOP, stopSinkText});
    // The property carries the pointer while this sink still owns the state, so it is good only
    // until the next put or the sink's destruction.
    target->setProperty({pipeline::keys::REACHEDSTATE, reached});
    return true;
}

MinCostSink::MinCostSink(pipeline::Connectable* target, CostFunction costFunction) : StopSink(target, costFunction)
{
    cost = noCost;
    // Nothing is kept yet, so a failing call leaves nothing behind.
    target->setProperty({pipeline::keys::MINCOST, cost});
}

bool MinCostSink::put(Successor* successor)
{
    assert(successor && costFunction);
    int32_t c = costFunction(successor->state);
    // Strict, so ties keep the earlier state: costs 7, 5, 5 keep the first 5 and recycle the
    // second.
    if (c < cost) {
        cost = c;
        target->setProperty({pipeline::keys::MINCOST, cost});
        if (reached) SymbolicState::recycle(reached);
        reached = successor->state;
    } else {
        SymbolicState::recycle(successor->state);
    }
    return true;
}

bool TraceStopSink::put(trace_t* value)
{
    found = true;
    trace = *value;
    target->setProperty({pipeline::keys::STOP, traceStopSinkText});
    return true;
}

std::unique_ptr<pipeline::Connectable> makeJobProgressFilter(const SearchContext&)
{
    return std::make_unique<JobProgressFilter<SymbolicState>>();
}
