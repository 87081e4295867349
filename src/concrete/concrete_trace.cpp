/*
 * Cuts a run into steps. Delays add up in `total`, setTransition marks a step as pending, and the
 * next recorded state closes it and clears both for the step after. The criterion functions
 * compare a finished trace with the kept one.
 */
#include "concrete/concrete_trace.h"

namespace {

Transition emptyTransition()
{
    // A list holding only the terminator, so a step that is pure delay still has a readable
    // transition.
    static Edge* const none[1] = {nullptr};
    return Transition::intern(none);
}

}  // namespace

ConcreteTrace::ConcreteTrace(const ConcreteState& start) : transition(emptyTransition()), initial(start) {}

void ConcreteTrace::setTransition(Edge* const* edges, const ConcreteState&)
{
    transition = Transition::intern(edges);
    pending = true;
}

void ConcreteTrace::recordState(const ConcreteState& state)
{
    // With nothing pending, `total` is left alone, so the delay so far counts towards the next
    // step.
    if (!pending) return;
    steps.push_back({total, transition, state});
    total = 0;
    pending = false;
    transition = emptyTransition();
}

void ConcreteTrace::recordStep(const ConcreteState& state)
{
    // A delay alone makes a step; with no delay and no transition nothing is recorded.
    if (total > 0) pending = true;
    recordState(state);
}

bool TraceCriterion::keepSearching() const
{
    if (kind == TraceKind::some) return kept == nullptr;
    return kind == TraceKind::optimal;
}

bool TraceCriterion::isShorter(const ConcreteTrace& trace) const { return trace.size() < kept->size(); }

bool TraceCriterion::endsEarlier(uint32_t clock, const ConcreteTrace& trace) const
{
    return trace.endState().getValuation()[clock] < kept->endState().getValuation()[clock];
}
