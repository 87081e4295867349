/*
 * Finds where in a zone some transition can be taken, by running transitions forward and their
 * results backward. DeadlockHelper::put first lets the transition filter fill two lists through
 * collect, then offers the listed transitions to the copy filter, and makeRegion turns what comes
 * out into regions of the source state. The expressions own the helper and a sink that adds each
 * region to an accumulator or subtracts it; run then writes the accumulator into the state's zone.
 * `source`, `stopped` and the lists serve one put at a time, so evaluations of one object must not
 * overlap.
 */
#include "pipeline/filter_names.h"
#include "pipeline/deadlock.h"

#include "pipeline/pipeline_errors.h"
#include "pipeline/property_keys.h"
#include "runtime/edge.h"
#include "runtime/errors.h"
#include "runtime/symbolic_contexts.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

#include <ostream>

namespace pipeline {

namespace {

template <typename F, typename T>
FunctionToSinkAdapter<F, T>* makeAdapter(F function)
{
    return new FunctionToSinkAdapter<F, T>(std::move(function));
}

}  // namespace

DeadlockHelper::DeadlockHelper(const ElementRegistry* registry)
{
    transitionFilter = made<Filter<SymbolicState, Successor>>(registry, filter_names::TRANSITION_FILTER);
    if (transitionFilter == nullptr) throw Bug("The deadlock test needs a transition filter");
    add(transitionFilter);
    successorFilter = made<Filter<Successor, Successor>>(registry, filter_names::SUCCESSOR_FILTER);
    if (successorFilter != nullptr) add(successorFilter);
    copyFilter = made<Filter<Successor, Successor>>(registry, filter_names::COPY_FILTER);
    if (copyFilter == nullptr) throw Bug("The deadlock test needs a copy filter");
    add(copyFilter);

    // Both lambdas must precede the local `collect`: from its declaration on, that pointer hides
    // the member function the first lambda calls.
    auto collectFn = [this](Successor* s) { return collect(s); };
    auto regionFn = [this](Successor* s) { return makeRegion(s); };
    auto* collect = makeAdapter<decltype(collectFn), Successor>(collectFn);
    add(collect);
    auto* region = makeAdapter<decltype(regionFn), Successor>(regionFn);
    add(region);
    transitionFilter->setSink(collect);
    if (successorFilter != nullptr) {
        copyFilter->setSink(successorFilter);
        successorFilter->setSink(region);
    } else {
        copyFilter->setSink(region);
    }
}

void DeadlockHelper::setProperty(const pipeline::Property& property)
{
    setPropertyAll(elements, property);
    if (auto* v = property.as(keys::SYSTEM)) system = *v;
}

void DeadlockHelper::start()
{
    if (system == nullptr) throw Bug("The deadlock test started without a system");
    if (sink == nullptr) throw Bug("The deadlock test started without a sink");
    // Clock count rounded up to 32-bit words, doubled, plus two: 33 clocks give (33 + 31) / 32 =
    // 2, hence 6 words.
    stoppedBits.assign(2 * ((system->clocks.size() + 31) / 32) + 2, 0);
    startAll(elements);
}

// Runs inside transitionFilter->put and only sorts transitions for later. The end marker's state
// is not recycled here, because put takes the clone back.
bool DeadlockHelper::collect(Successor* s)
{
    if (s->isEndMarker()) return true;
    const Transition t = Transition::intern(s->transition.data());
    bool clockFreeGuards = true;
    // The edge list ends with a null pointer. One edge with a nontrivial clock guard makes the
    // whole transition clocked.
    for (Edge* const* e = t.begin(); *e != nullptr; ++e) {
        if ((*e)->clockGuard && !(*e)->clockGuard->isTrivial()) clockFreeGuards = false;
    }
    (clockFreeGuards ? clockFree : clocked).push_back(t);
    return true;
}

// Owns the target state and recycles it on both ways out, so the sink may use the zone only during
// its put. A refusal travels through `stopped`, not through the result, which stays true.
bool DeadlockHelper::makeRegion(Successor* s)
{
    SymbolicState* target = s->state;
    try {
        SymbolicEvalContext context(target);
        if (system->checkInvariants(context, nullptr)) {
            dbm::fed_t& zone = target->zone;
            stepBack(source, s->transition, zone, s->condition);
            // Only a source that lets time pass may reach its region by waiting: a region x >= 5
            // then grows down to x >= 0, but stays x >= 5 when time is blocked.
            if (!source->isTimeBlocked() && !source->hasEnabledUrgentTransition()) {
                bool someStopped = false;
                if (system->hasStopwatches) {
                    SymbolicEvalContext sourceContext(source);
                    someStopped = system->stoppedClocks(sourceContext, stoppedBits.data());
                }
                if (someStopped) {
                    zone.downStopped(stoppedBits.data());
                } else {
                    zone.down();
                }
            }
            if (!sink->put(&zone)) stopped = true;
        }
    } catch (...) {
        SymbolicState::recycle(target);
        throw;
    }
    SymbolicState::recycle(target);
    return true;
}

bool DeadlockHelper::put(SymbolicState* state)
{
    clockFree.clear();
    clocked.clear();
    stopped = false;
    source = state;
    SymbolicState* probe = nullptr;  // ours while set
    try {
        // The transition filter owns what it is given (and recycles it when a
        // guard throws), so it gets a clone; the clone later ends the group.
        SymbolicState* given = state->clone();
        transitionFilter->put(given);
        probe = given;
        // With nothing enabled the sink is never called: a subtracting caller keeps its whole
        // zone, a collecting one gets nothing.
        if (clockFree.empty() && clocked.empty()) {
            SymbolicState::recycle(probe);
            probe = nullptr;
            return true;
        }
        Successor successor;
        auto offer = [&](Transition t) {
            successor.state = state;
            successor.transition = t;
            successor.condition.reset();
            copyFilter->put(&successor);
        };
        // If A and B are clock-free and met in that order, and C is clocked, the offers run B, A,
        // C. A refusal ends both loops.
        for (auto t = clockFree.rbegin(); t != clockFree.rend() && !stopped; ++t) offer(*t);
        for (auto t = clocked.begin(); t != clocked.end() && !stopped; ++t) offer(*t);
        // The clone passes to the filters, so `probe` is cleared first; otherwise the catch block
        // could recycle it a second time. This closing put happens after a refusal too.
        successor.state = probe;
        probe = nullptr;
        successor.transition = emptyTransition();
        successor.condition.reset();
        copyFilter->put(&successor);
        successor.condition.reset();
    } catch (...) {
        // Nothing a filter still holds may leak into the next evaluation.
        if (probe != nullptr) SymbolicState::recycle(probe);
        finishAll(elements);
        clockFree.clear();
        clocked.clear();
        throw;
    }
    return !stopped;
}

}  // namespace pipeline

// ------------------------------------------------------------ expressions

using namespace pipeline;

// No destructor runs when a constructor throws, so each step here frees what the earlier ones
// built.
DeadlockExpressionBase::DeadlockExpressionBase(const ElementRegistry* registry, const System& system,
                                               bool collectUnion)
    : Expression(false, false, false), registry(registry), system(&system), collectUnion(collectUnion)
{
    try {
        deadlockHelper = new DeadlockHelper(registry);
        addElement(elements, deadlockHelper);
    } catch (...) {
        // addElement changes the head only once the node exists, so a null list means that no node
        // owns the helper yet.
        if (elements == nullptr) delete deadlockHelper;
        throw;
    }
    // The union accepts every region. Subtraction refuses once nothing is left: from x in [0,10],
    // the region [0,6] leaves (6,10], and [4,10] then empties it, so further transitions are not
    // tried.
    auto take = [this](dbm::fed_t* zone) {
        if (this->collectUnion) {
            accumulator |= *zone;
            return true;
        }
        accumulator -= *zone;
        return !accumulator.isEmpty();
    };
    auto* sinkAdapter = new FunctionToSinkAdapter<decltype(take), dbm::fed_t>(take);
    try {
        addElement(elements, sinkAdapter);
    } catch (...) {
        delete sinkAdapter;
        deleteElements(elements);
        throw;
    }
    // The sink and the system must both be set before startAll, because DeadlockHelper::start
    // throws without either.
    deadlockHelper->setSink(sinkAdapter);
    try {
        setPropertyAll(elements, {keys::SYSTEM, const_cast<System*>(&system)});
        startAll(elements);
    } catch (...) {
        deleteElements(elements);
        throw;
    }
}

DeadlockExpressionBase::~DeadlockExpressionBase()
{
    // An exception leaving a destructor would end the program, so it is dropped and the elements
    // are still deleted.
    try {
        finishAll(elements);
    } catch (...) {
    }
    deleteElements(elements);
}

SymbolicState* DeadlockExpressionBase::run(EvaluationContext& context)
{
    SymbolicState* state = context.getSymbolicState();
    if (state == nullptr) throw QueryError("Deadlock check is supported only on symbolic states.");
    if (collectUnion) {
        accumulator.setEmptyWithDimension(state->zone.getDimension());
    } else {
        accumulator = state->zone;
    }
    try {
        deadlockHelper->put(state);
    } catch (...) {
        // Drops the partial result; the state's zone is still as it was given.
        accumulator = dbm::fed_t(1);
        throw;
    }
    if (collectUnion) {
        // Only valuations of the state itself: the regions reach into the past.
        accumulator &= state->zone;
    }
    state->zone = accumulator;
    accumulator = dbm::fed_t(1);
    return state;
}

DeadlockExpr::DeadlockExpr(const ElementRegistry* registry, const System& system)
    : DeadlockExpressionBase(registry, system, false)
{
}

void DeadlockExpr::accept(ExpressionVisitor& visitor) { visitor.visitDeadlockExpr(*this); }

// Builds a new expression with its own pipeline from the same registry and system, which must
// therefore outlive both expressions.
std::shared_ptr<Expression> DeadlockExpr::negate() { return std::make_shared<NotDeadlockExpr>(registry, *system); }

int32_t DeadlockExpr::evaluate(EvaluationContext& context) { return run(context)->zone.isEmpty() ? 0 : 1; }

std::ostream& DeadlockExpr::print(std::ostream& out) const { return out << "deadlock"; }

void DeadlockExpr::normalise() { throw Bug("DeadlockExpr::normalise() is not implemented"); }

NotDeadlockExpr::NotDeadlockExpr(const ElementRegistry* registry, const System& system)
    : DeadlockExpressionBase(registry, system, true)
{
}

void NotDeadlockExpr::accept(ExpressionVisitor& visitor) { visitor.visitNotDeadlockExpr(*this); }

std::shared_ptr<Expression> NotDeadlockExpr::negate() { return std::make_shared<DeadlockExpr>(registry, *system); }

// Not the complement of DeadlockExpr's answer: if x in [0,10] can move only up to 6, both
// expressions answer 1, leaving [0,6] here and (6,10] there.
int32_t NotDeadlockExpr::evaluate(EvaluationContext& context) { return run(context)->zone.isEmpty() ? 0 : 1; }

std::ostream& NotDeadlockExpr::print(std::ostream& out) const { return out << "not deadlock"; }

void NotDeadlockExpr::normalise() { throw Bug("NotDeadlockExpr::normalise() is not implemented"); }

