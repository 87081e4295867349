/*
 * Lets time pass in successors without leaving phi, and tests states for a run that ends without a
 * loop. Each delay filter evaluates phi on the incoming zone, delays the state, narrows the result
 * again and sends on what survives the invariants. The detectors look at a state without changing
 * it for the elements after them: they restore its zone or work on clones. Evaluating an
 * expression or the invariants is more than a test here, since it also shrinks the state's zone to
 * the part that satisfies them. Filters need their expression set before the first put.
 */
#include "driver/liveness/liveness_filters.h"

#include "pipeline/deadlock.h"
#include "pipeline/pipeline_errors.h"
#include "pipeline/property_keys.h"
#include "pipeline/strategy_interface.h"
#include "runtime/errors.h"
#include "runtime/expression.h"
#include "runtime/symbolic_contexts.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

using pipeline::keys::EXPRESSION;
using pipeline::keys::STRATEGY;

namespace liveness {

bool timeCanPass(const SymbolicState& state)
{
    return !state.isTimeBlocked() && !state.hasEnabledUrgentTransition();
}

void past(SymbolicState& state, dbm::fed_t& zone, std::vector<uint32_t>& bits)
{
    if (!timeCanPass(state)) return;
    const System* system = state.getSystem();
    if (system->hasStopwatches) {
        // Rounds the clock count up to whole 32-bit words, doubles that and adds two: 40 clocks
        // give 2 * 2 + 2 = 6 words, all zero before the set is filled.
        bits.assign(2 * ((system->clocks.size() + 31) / 32) + 2, 0);
        SymbolicEvalContext context(&state);
        if (system->stoppedClocks(context, bits.data())) {
            zone.downStopped(bits.data());
            return;
        }
    }
    zone.down();
}

void letTimePass(SymbolicState& state, StrategyInterface* strategy)
{
    if (strategy != nullptr) {
        strategy->delay(&state);
    } else {
        state.delay();
    }
}

}  // namespace liveness

namespace {

void checkStable(StrategyInterface* strategy)
{
    if (strategy != nullptr && !strategy->isZoneStable()) throw UnstableZoneStrategyUnsupported();
}

// Callers treat 0 as "no valuation satisfies e". With any other result the state's zone may have
// been narrowed, so a caller that needs the old zone must save it first.
int32_t evaluate(Expression& e, SymbolicState* state)
{
    SymbolicEvalContext context(state);
    return e.evaluate(context);
}

// hasDeadlock calls this for its effect on the zone and ignores the answer.
bool invariantsHold(SymbolicState* state)
{
    SymbolicEvalContext context(state);
    return state->getSystem()->checkInvariants(context, nullptr);
}

/// Recycles the state and answers false.
bool drop(Successor* s)
{
    SymbolicState::recycle(s->state);
    return false;
}

}  // namespace

// ------------------------------------------------------------ delay filters

void ConvexDelayFilter::setProperty(const pipeline::Property& property)
{
    if (auto* given = property.as(STRATEGY)) {
        strategy = *given;
        checkStable(strategy);
    } else if (auto* expression = property.as(EXPRESSION)) {
        // Shares ownership, so phi stays alive after the caller drops its own reference.
        phi = (*expression)->shared_from_this();
    }
}

bool ConvexDelayFilter::put(Successor* s)
{
    SymbolicState* state = s->state;
    if (!phi) throw Bug("Liveness delay filter without an expression");
    try {
        if (evaluate(*phi, state) == 0) return drop(s);
        // One cut is enough for a convex phi: if it holds at the start and at the end of a delay,
        // it holds in between. With phi x <= 5 and a zone 0 <= x <= 2, the delay gives x >= 0 and
        // the second evaluation 0 <= x <= 5.
        if (liveness::timeCanPass(*state)) {
            liveness::letTimePass(*state, strategy);
            evaluate(*phi, state);  // narrows the delayed zone back to phi
        }
        // The result of the second evaluation is ignored above, so an empty zone has to be caught
        // here.
        if (state->zone.isEmpty() || !invariantsHold(state)) return drop(s);
    } catch (...) {
        SymbolicState::recycle(state);
        throw;
    }
    // Outside the try block, so an exception from a later element does not recycle the state here:
    // DFSStack::put, for one, already recycles it when its insertion fails.
    return sink->put(s);
}

void RestrictedDelayFilter::setProperty(const pipeline::Property& property)
{
    if (auto* given = property.as(STRATEGY)) {
        strategy = *given;
        checkStable(strategy);
    } else if (auto* expression = property.as(EXPRESSION)) {
        std::shared_ptr<Expression> next = (*expression)->shared_from_this();
        // Both expressions are built in locals first: if negate throws, the members keep their old
        // matching pair.
        std::shared_ptr<Expression> negation = next->negate();
        phi = std::move(next);
        notPhi = std::move(negation);  // may be missing: only needed when this filter runs
    }
}

bool RestrictedDelayFilter::put(Successor* s)
{
    SymbolicState* state = s->state;
    if (!phi || !notPhi) throw Bug("Liveness delay filter without an expression");
    try {
        if (evaluate(*phi, state) == 0) return drop(s);
        if (liveness::timeCanPass(*state)) {
            liveness::letTimePass(*state, strategy);
            const dbm::fed_t delayed = state->zone;
            dbm::fed_t kept(delayed.getDimension());
            // Takes the convex pieces one at a time. For a piece x >= 0 and phi "x < 2 or x > 4",
            // part starts as both ranges; the negation gives 2 <= x <= 4, whose future is x >= 2,
            // so only x < 2 is kept. The range x > 4 satisfies phi but can only be reached by
            // waiting through the violation.
            for (const dbm::dbm_t& d : delayed) {
                state->zone = d;
                if (evaluate(*phi, state) == 0) continue;
                dbm::fed_t part = state->zone;
                // The evaluation of phi has narrowed the zone, so the negation must start from the
                // full piece again.
                state->zone = d;
                if (evaluate(*notPhi, state) != 0) {
                    state->zone.up();
                    part -= state->zone;
                }
                kept |= part;
            }
            state->zone = kept;
            if (kept.isEmpty()) return drop(s);
        }
        if (!invariantsHold(state)) return drop(s);
    } catch (...) {
        SymbolicState::recycle(state);
        throw;
    }
    return sink->put(s);
}

// ------------------------------------------------------------ detectors

void UnboundednessDetector::setProperty(const pipeline::Property& property)
{
    auto* given = property.as(STRATEGY);
    if (given == nullptr) return;
    strategy = *given;
    checkStable(strategy);
}

bool UnboundednessDetector::put(Successor* s)
{
    SymbolicState* state = s->state;
    if (!liveness::timeCanPass(*state)) return true;
    bool diverges;
    if (strategy == nullptr) {
        diverges = state->zone.isUnbounded();
    } else {
        // Under a strategy only its waiting lets time diverge. The zone is
        // narrowed to the waiting region just for the test: the elements
        // after this one take the strategy's moves from the whole zone.
        const dbm::fed_t whole = state->zone;  // shares the body; the narrowing copies on write
        // The empty transition stands for waiting when the strategy is asked what it allows.
        const Transition delayAction = pipeline::emptyTransition();
        try {
            diverges = strategy->allows(state, &delayAction) && state->zone.isUnbounded();
        } catch (...) {
            state->zone = whole;
            throw;
        }
        state->zone = whole;
    }
    if (!diverges) return true;
    trace_t trace{state->storeIndex, state->storeIndex};
    sink->put(&trace);
    return true;
}

DeadlockDetector::DeadlockDetector(const pipeline::ElementRegistry* registry)
{
    if (registry == nullptr) throw Bug("The deadlock detector needs a registry");
    // Takes zones that can still act out of the remainder. It answers false once nothing is left,
    // because further zones could not change the result. It writes to this detector's own member,
    // so the detector must stay at its address.
    auto subtract = [this](dbm::fed_t* zone) {
        remainder -= *zone;
        return !remainder.isEmpty();
    };
    auto* remainderSink = new pipeline::FunctionToSinkAdapter<decltype(subtract), dbm::fed_t>(subtract);
    add(remainderSink);
    tester = new pipeline::DeadlockHelper(registry);
    add(tester);
    tester->setSink(remainderSink);
}

void DeadlockDetector::setProperty(const pipeline::Property& property)
{
    if (auto* given = property.as(STRATEGY)) {
        strategy = *given;
        checkStable(strategy);
    }
    setPropertyAll(elements, property);
}

bool DeadlockDetector::put(Successor* s)
{
    if (hasDeadlock(s->state)) {
        trace_t trace{s->state->storeIndex, s->state->storeIndex};
        sink->put(&trace);
    }
    return true;
}

// Starts from all valuations of the state and removes those that have a way on: first the ones the
// tester finds able to fire, then the ones that can wait their way out. Whatever is left is a
// deadlock. All narrowing is done on two clones, which are recycled on both the normal and the
// failing path.
bool DeadlockDetector::hasDeadlock(SymbolicState* state)
{
    SymbolicState* delayed = state->clone();
    SymbolicState* own = nullptr;
    try {
        const bool timePasses = liveness::timeCanPass(*delayed);
        if (timePasses) {
            liveness::letTimePass(*delayed, strategy);
            invariantsHold(delayed);
        }
        own = state->clone();
        invariantsHold(own);
        remainder = own->zone;
        // The tester gets the delayed clone, so transitions that become enabled only after waiting
        // count too.
        if (!remainder.isEmpty()) tester->put(delayed);
        bool deadlock = false;
        if (!remainder.isEmpty()) {
            // Keeps only what waiting adds beyond the zone, then goes back in time from there.
            // With own x <= 3 and delayed x <= 5, the difference is 3 < x <= 5 and its past covers
            // all of x <= 3, so there is no deadlock.
            delayed->zone -= own->zone;
            liveness::past(*delayed, delayed->zone, stoppedBits);
            remainder -= delayed->zone;
            deadlock = !remainder.isEmpty();
        }
        remainder = dbm::fed_t(remainder.getDimension());
        SymbolicState::recycle(own);
        SymbolicState::recycle(delayed);
        return deadlock;
    } catch (...) {
        if (own != nullptr) SymbolicState::recycle(own);
        SymbolicState::recycle(delayed);
        throw;
    }
}
