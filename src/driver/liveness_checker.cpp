/*
 * Searches depth first with two stacks that share state pointers: the path holds the states being
 * explored, the waiting stack their untried transitions. Properties come first, then start wires
 * the elements, and then put may run any number of searches. Each round of put takes a transition,
 * pops the path back to its source and sends a clone of that source through the chain, which may
 * push a new path state and its transitions. A state must therefore stay on the path until its
 * last transition has been taken.
 */
#include "driver/liveness_checker.h"

#include "driver/filter_registry.h"
#include "driver/stop_sinks.h"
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

#include <xxhash.h>

namespace keys = pipeline::keys;
using namespace filter_names;

namespace {

// Mixes the upper half into the lower one so both affect the result: 0x0000000100000003 gives 3 ^
// 1 = 2.
uint32_t fold(uint64_t h) { return static_cast<uint32_t>(h ^ (h >> 32)); }

// Null means that the registry made nothing or an element of another type, which is deleted here.
// The caller decides whether that is an error.
template <typename T>
T* made(const FilterConfiguration& registry, const char* name)
{
    pipeline::Connectable* element = registry.create(name);
    if (element == nullptr) return nullptr;
    T* typed = dynamic_cast<T*>(element);
    if (typed == nullptr) delete element;
    return typed;
}

}  // namespace

// ------------------------------------------------------------ DFS stack

DFSStack::~DFSStack()
{
    // Must come first: clear moves the entries of the path to spare, where the loop then deletes
    // them.
    clear();
    for (Entry* e : spare) delete e;
}

// Leaves the zone out, so states that differ only in their clocks meet in one bucket and can be
// compared for a loop. Locations are hashed by address, and their hash seeds that of the integers.
uint32_t DFSStack::discreteHash(const SymbolicState& s)
{
    const uint64_t h1 = XXH3_64bits_withSeed(s.locations.data(), s.locations.size() * sizeof(Location*), 0);
    return fold(XXH3_64bits_withSeed(s.ints.data(), s.ints.size() * sizeof(int32_t), fold(h1)));
}

bool DFSStack::put(Successor* s)
{
    SymbolicState* state = s->state;
    const uint32_t hash = discreteHash(*state);
    bool loop = false;
    for (ChainedHashNode* n = index.bucketOf(hash); n != nullptr && !loop; n = n->next) {
        if (n->hash != hash) continue;
        auto* e = static_cast<Entry*>(n);
        SymbolicState* stacked = e->successor.state;
        // A disowned entry stays in the index with a null state until it is released.
        if (stacked == nullptr || !state->equalsDiscrete(*stacked)) continue;
        if (!state->zone.intersects(stacked->zone)) continue;
        if (closesLoop(e, s)) {
            trace_t trace{stacked->storeIndex, state->storeIndex};
            loop = true;
            sink->put(&trace);
        }
    }
    // Pushed even when it closes a loop: the waiting stack will hold its
    // transitions, and the path must own every state they start from.
    Entry* e;
    if (spare.empty()) {
        e = new Entry();
    } else {
        e = spare.back();
        spare.pop_back();
    }
    e->hash = hash;
    e->next = nullptr;
    e->successor.state = state;
    e->successor.transition = Transition::intern(s->transition.data());
    e->successor.condition = s->condition;
    e->below = topEntry;
    try {
        index.insert(e);
    } catch (...) {
        e->successor.condition.reset();
        delete e;
        SymbolicState::recycle(state);
        throw;
    }
    // The path changes only after the insertion has succeeded, so a failure above leaves it as it
    // was.
    topEntry = e;
    ++count;
    return true;
}

void DFSStack::stepBackInto(SymbolicState* into, const Node& n, dbm::fed_t& zone)
{
    // Going backwards, the waiting in n is undone before the transition that led into n.
    liveness::past(*n.state, zone, stoppedBits);
    stepBack(into, n.transition, zone, *n.condition);
}

// Builds the cycle backwards from s, then keeps shrinking its zones until they support each other
// or one becomes empty. For a path e, a, b the nodes are s, b, a. The first round steps back from
// a into s, which takes the place of e because both have the same discrete part, then from s into
// b, and so on.
bool DFSStack::closesLoop(Entry* e, Successor* s)
{
    SymbolicState* target = s->state;
    SymbolicState* stacked = e->successor.state;
    // Everything in the stacked zone is found again after the cycle, so no back images are needed.
    if (stacked->zone.isSubsetOf(target->zone)) return true;
    dbm::fed_t z = target->zone;
    z &= stacked->zone;
    if (z.isEmpty()) return false;

    nodes.clear();
    nodes.push_back(Node{s->transition, &s->condition, target, z});
    for (Entry* b = topEntry; b != nullptr && b != e; b = b->below) {
        dbm::fed_t x = nodes.back().zone;
        stepBackInto(b->successor.state, nodes.back(), x);
        x &= b->successor.state->zone;
        nodes.push_back(Node{b->successor.transition, &b->successor.condition, b->successor.state, x});
    }

    // Around the cycle until one node's zone stays inside its back image.
    size_t last = nodes.size() - 1;
    size_t current = 0;
    dbm::fed_t x;
    for (;;) {
        x = nodes[last].zone;
        stepBackInto(nodes[current].state, nodes[last], x);
        Node& c = nodes[current];
        // Every other node's zone already lies inside the back image of the node it leads to. Once
        // this one does too, each remaining valuation can go round the cycle without leaving these
        // zones. Otherwise it is narrowed, and the next node must be checked again because its
        // target has shrunk.
        if (c.zone.isSubsetOf(x)) {
            nodes.clear();
            return true;
        }
        c.zone &= x;
        if (c.zone.isEmpty()) {
            nodes.clear();
            return false;
        }
        last = current;
        current = current + 1 == nodes.size() ? 0 : current + 1;
        if (current == 0) last = nodes.size() - 1;
    }
}

void DFSStack::release(Entry* e, bool remember)
{
    index.remove(e);
    topEntry = e->below;
    --count;
    // Detached before the entry is stored or deleted, so the state is still recycled when spare
    // cannot grow.
    SymbolicState* state = e->successor.state;
    e->successor.state = nullptr;
    e->successor.condition.reset();
    e->below = nullptr;
    try {
        spare.push_back(e);
    } catch (...) {
        delete e;
    }
    if (state == nullptr) return;
    if (remember) {
        try {
            // Must happen before the state is recycled, while its contents are still intact.
            passed->add(state);
        } catch (...) {
            SymbolicState::recycle(state);
            throw;
        }
    }
    SymbolicState::recycle(state);
}

// States are not remembered here because some of their transitions may be untried; in the passed
// list they would wrongly be skipped later.
void DFSStack::clear()
{
    while (topEntry != nullptr) release(topEntry, false);
}

void DFSStack::pop()
{
    if (topEntry == nullptr) throw Bug("Pop of an empty liveness path");
    release(topEntry, true);
}

// Has an effect only when the given state is on top. Clearing the pointer keeps release from
// recycling the state a second time.
void DFSStack::disownTop(SymbolicState* state)
{
    if (topEntry != nullptr && topEntry->successor.state == state) topEntry->successor.state = nullptr;
}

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
    passed = made<storage::PassedList>(registry, PASSED_LIST);
    if (passed == nullptr) throw Bug("The liveness checker needs a passed list");
    add(passed);
    successorFilter = made<pipeline::Filter<Successor, Successor>>(registry, SUCCESSOR_FILTER_LIVENESS);
    if (successorFilter == nullptr) throw Bug("The liveness checker needs a successor filter");
    add(successorFilter);
    traceStoreFilter = made<pipeline::Filter<Successor, Successor>>(registry, TRACESTORE_FILTER);
    if (traceStoreFilter != nullptr) add(traceStoreFilter);
    extrapolationFilter = made<pipeline::Filter<Successor, Successor>>(registry, EXTRAPOLATION_FILTER);
    if (extrapolationFilter != nullptr) add(extrapolationFilter);
    transitionFilter = made<pipeline::Filter<SymbolicState, Successor>>(registry, TRANSITION_FILTER_LIVENESS);
    if (transitionFilter == nullptr) throw Bug("The liveness checker needs a transition filter");
    add(transitionFilter);
    // With the special filter the path's state survives an exception, so PathToStates must not
    // disown it.
    const bool clonesSource = dynamic_cast<pipeline::SpecialLivenessTransitionFilter*>(transitionFilter) != nullptr;
    waiting = new WaitingStack();
    add(waiting);
    restrictedDelay = new RestrictedDelayFilter();
    add(restrictedDelay);
    convexDelay = new ConvexDelayFilter();
    add(convexDelay);
    dfs = new DFSStack(passed);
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

void LivenessChecker::setProperty(const char* key, void* value)
{
    setPropertyAll(elements, key, value);
    if (key == keys::STOP) {
        // Only ends the loop in put at its next test; the successor in progress still runs through
        // the chain.
        stopped = true;
    } else if (key == keys::EXPRESSION) {
        auto* phi = static_cast<Expression*>(value);
        // Both delay filters have received phi above, so choosing one here needs no further setup.
        delayFilter = phi->isConvex() ? static_cast<pipeline::Filter<Successor, Successor>*>(convexDelay)
                                      : static_cast<pipeline::Filter<Successor, Successor>*>(restrictedDelay);
    } else if (key == keys::TRACESTORE) {
        traceStoreWanted = value != nullptr;
    } else if (key == keys::SILENT) {
        silent = value != nullptr && *static_cast<bool*>(value);
    }
}

void LivenessChecker::start()
{
    if (delayFilter == nullptr) throw Bug("Liveness check started without an expression");
    // Without a job there is nobody to report progress to.
    const bool reporting = !silent && progress->job != nullptr;
    entry = reporting ? static_cast<pipeline::Sink<Successor>*>(progress) : successorFilter;
    // The fan-out collects its sinks, so without this a second start would feed each element
    // twice.
    fanOut->clearSinks();

    progress->setSink(successorFilter);
    pipeline::Generator<Successor>* last = successorFilter;
    // Links the next filter behind the current end, so optional filters can be left out without a
    // gap.
    auto chain = [&last](pipeline::Filter<Successor, Successor>* next) {
        last->setSink(next);
        last = next;
    };
    if (traceStoreWanted && traceStoreFilter != nullptr) chain(traceStoreFilter);
    chain(delayFilter);
    if (extrapolationFilter != nullptr) chain(extrapolationFilter);
    last->setSink(fanOut);

    // The order matters: the passed list turns away known states before any other work, and the
    // path must own a state before toState generates transitions that point to it.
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
    // Reset before the start state is sent, since a witness found there may already stop the
    // search.
    stopped = false;
    // The start state has no transition to fire, so it skips the successor filter.
    delayFilter->put(given);
    Successor w;
    w.transition = pipeline::emptyTransition();
    while (!stopped) {
        // With no transition left, every state on the path is fully explored and goes to the
        // passed list.
        if (!waiting->get(&w)) {
            while (!dfs->empty()) dfs->pop();
            return true;
        }
        while (!dfs->empty() && dfs->top() != w.state) dfs->pop();
        // The states popped above have no transitions left, since theirs lay higher on the waiting
        // stack. With path A, B and a next transition from A, B is remembered and A becomes the
        // top.
        if (dfs->empty()) throw Bug("Liveness search lost the source of a transition");
        // The source stays on the path for its other transitions, while the chain changes and
        // hands on the state it receives.
        w.state = w.state->clone();
        entry->put(&w);
    }
    // Reached only after a stop, when the path may be partly explored, so nothing is remembered.
    dfs->clear();
    waiting->clear();
    return true;
}

LivenessChecker* makeLivenessChecker(const FilterConfiguration& registry) { return new LivenessChecker(registry); }
