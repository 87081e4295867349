/*
 * Assembles a depth-first search from registry filters and its own stacks and detectors, then
 * drives it from put(). Each round takes a waiting transition, pops the path back to that
 * transition's source and sends a copy of the source through the chain, which may push a new state
 * and queue its transitions. EXPRESSION has to be set before start(), which links the chain, and
 * start() has to precede put(). The path, the waiting stack and the stop flag are shared between
 * the loop and the filters.
 */
#include "driver/liveness/liveness_checker.h"

#include "driver/search/filter_registry.h"
#include "driver/search/stop_sinks.h"
#include "driver/jobs/verification_job.h"
#include "pipeline/basic_filters.h"
#include "pipeline/liveness_transition_filter.h"
#include "pipeline/property_keys.h"
#include "pipeline/successor_filter.h"
#include "runtime/errors.h"
#include "runtime/expression.h"
#include "runtime/symbolic_contexts.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "storage/passed_list.h"

namespace keys = pipeline::keys;
using namespace filter_names;

// ------------------------------------------------------------ checker

/// Successor generation for a state on the path. A plain transition filter
/// recycles its source state when a guard throws; the path must then forget it.
class LivenessChecker::PathToStates : public pipeline::SuccessorToSymbolicStateFilter {
public:
    PathToStates(DFSStack* path, bool sourceRecycledOnError) : path(path), sourceRecycledOnError(sourceRecycledOnError) {}

    bool put(Successor* s) override
    {
        if (s == nullptr) return true;
        SymbolicState* state = s->state;
        try {
            return SuccessorToSymbolicStateFilter::put(s);
        } catch (...) {
            // The entry has to let go of the state before the exception travels on; otherwise a
            // later clear() would return it to the pool a second time.
            if (sourceRecycledOnError) path->disownTop(state);
            throw;
        }
    }

private:
    DFSStack* path;
    bool sourceRecycledOnError;
};

LivenessChecker::LivenessChecker(const FilterConfiguration& registry)
{
    passed = pipeline::made<storage::PassedList>(registry, PASSED_LIST);
    if (passed == nullptr) throw Bug("The liveness checker needs a passed list");
    add(passed);
    successorFilter = pipeline::made<pipeline::Filter<Successor, Successor>>(registry, SUCCESSOR_FILTER_LIVENESS);
    if (successorFilter == nullptr) throw Bug("The liveness checker needs a successor filter");
    add(successorFilter);
    traceStoreFilter = pipeline::made<pipeline::Filter<Successor, Successor>>(registry, TRACESTORE_FILTER);
    if (traceStoreFilter != nullptr) add(traceStoreFilter);
    extrapolationFilter = pipeline::made<pipeline::Filter<Successor, Successor>>(registry, EXTRAPOLATION_FILTER);
    if (extrapolationFilter != nullptr) add(extrapolationFilter);
    transitionFilter = pipeline::made<pipeline::Filter<SymbolicState, Successor>>(registry, TRANSITION_FILTER_LIVENESS);
    if (transitionFilter == nullptr) throw Bug("The liveness checker needs a transition filter");
    add(transitionFilter);
    // The kind of transition filter decides who owns the source after an exception: with the
    // special filter the path keeps its state, with another one PathToStates disowns it.
    const bool clonesSource = dynamic_cast<pipeline::SpecialLivenessTransitionFilter*>(transitionFilter) != nullptr;
    waiting = new WaitingStack();
    add(waiting);
    restrictedDelay = new RestrictedDelayFilter();
    add(restrictedDelay);
    convexDelay = new ConvexDelayFilter();
    add(convexDelay);
    // The stack gets the address of the flag, not its value, so a STOP that arrives during a loop
    // test is seen there too.
    dfs = new DFSStack(passed, &stopped);
    add(dfs);
    toState = new PathToStates(dfs, !clonesSource);
    add(toState);
    deadlock = new DeadlockDetector(&registry);
    add(deadlock);
    unbounded = new UnboundednessDetector();
    add(unbounded);
    fanOut = new pipeline::While<Successor>();
    add(fanOut);
    progress = new JobProgressFilter<Successor>();
    add(progress);
}

LivenessChecker::~LivenessChecker() = default;

void LivenessChecker::setProperty(const pipeline::Property& property)
{
    setPropertyAll(elements, property);
    if (property.as(keys::STOP)) {
        // put() resets this flag when it begins, so a STOP ends only the search that is running.
        stopped = true;
    } else if (auto* expression = property.as(keys::EXPRESSION)) {
        Expression* phi = *expression;
        // Both delay filters are elements, but start() links only the chosen one into the chain.
        delayFilter = phi->isConvex() ? static_cast<pipeline::Filter<Successor, Successor>*>(convexDelay)
                                      : static_cast<pipeline::Filter<Successor, Successor>*>(restrictedDelay);
    } else if (auto* store = property.as(keys::TRACESTORE)) {
        traceStoreWanted = *store != nullptr;
    } else if (auto* quiet = property.as(keys::SILENT)) {
        silent = *quiet;
    }
}

void LivenessChecker::start()
{
    if (delayFilter == nullptr) throw Bug("Liveness check started without an expression");
    // Without a job there is nobody to report progress to.
    const bool reporting = !silent && progress->job != nullptr;
    entry = reporting ? static_cast<pipeline::Sink<Successor>*>(progress) : successorFilter;
    // setSink() on the fan-out adds a sink, so without this a second start() would deliver each
    // successor twice.
    fanOut->clearSinks();

    progress->setSink(successorFilter);
    pipeline::Generator<Successor>* last = successorFilter;
    // Appends a filter and makes it the new tail. With a trace store and no extrapolation, the
    // links run successor filter, trace store, delay filter, fan-out.
    auto chain = [&last](pipeline::Filter<Successor, Successor>* next) {
        last->setSink(next);
        last = next;
    };
    if (traceStoreWanted && traceStoreFilter != nullptr) chain(traceStoreFilter);
    chain(delayFilter);
    if (extrapolationFilter != nullptr) chain(extrapolationFilter);
    last->setSink(fanOut);

    // The passed list comes first because it leads to the DFS stack: a state must be on the path
    // before toState generates from it, since put() later looks for the source there.
    fanOut->setSink(passed);
    fanOut->setSink(deadlock);
    fanOut->setSink(unbounded);
    fanOut->setSink(toState);

    passed->setSink(dfs);
    dfs->setSink(sink);
    toState->setSink(transitionFilter);
    transitionFilter->setSink(waiting);
    unbounded->setSink(sink);
    deadlock->setSink(sink);
    startAll(elements);
}

void LivenessChecker::finish()
{
    dfs->clear();
    waiting->clear();
    passed->clear();
}

bool LivenessChecker::put(Successor* given)
{
    stopped = false;
    // The start state has no incoming transition to execute, so it skips the successor filter. Its
    // own transitions are waiting once this returns, unless a witness has already set the stop
    // flag.
    delayFilter->put(given);
    Successor w;
    w.transition = pipeline::emptyTransition();
    while (!stopped) {
        // With nothing waiting, the states left on the path are fully explored, so they are popped
        // into the passed list rather than cleared.
        if (!waiting->get(&w)) {
            while (!dfs->empty()) dfs->pop();
            return true;
        }
        while (!dfs->empty() && dfs->top() != w.state) dfs->pop();
        // The pops above compare pointers, not contents. With path A, B, C and a waiting
        // transition from A, C and B are popped as explored and A stays on top; an empty path
        // means the source was not on it.
        if (dfs->empty()) throw Bug("Liveness search lost the source of a transition");
        // The original stays on the path, where other waiting transitions may still refer to it by
        // address, so the chain gets a copy to change.
        w.state = w.state->clone();
        entry->put(&w);
    }
    // After a stop the path is only partly explored. clear() drops it without recording it,
    // whereas pop() would make later searches skip these states.
    dfs->clear();
    waiting->clear();
    return true;
}

LivenessChecker* makeLivenessChecker(const FilterConfiguration& registry) { return new LivenessChecker(registry); }
