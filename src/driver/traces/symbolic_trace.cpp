/*
 * Replays a stored trace forwards, one transition at a time, and keeps the last nodes of the paths
 * found; earlier steps hang from them by prev. One list holds both the nodes still to be stepped
 * and their successors, with a null entry between the generations. The Append sink takes a new
 * node's predecessor from the front of that list, so a node must stay there until its step has
 * returned. Each generation is reduced to its maximal states before the next step.
 */
#include "driver/traces/symbolic_trace.h"

#include "pipeline/connectable.h"
#include "pipeline/element_registry.h"
#include "pipeline/filter_names.h"
#include "pipeline/property_keys.h"
#include "pipeline/successor.h"
#include "pipeline/successor_filter.h"
#include "runtime/errors.h"
#include "runtime/expression.h"
#include "runtime/symbolic_contexts.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

#include <iterator>

Path::~Path()
{
    if (state) SymbolicState::recycle(state);
    // Predecessors that only this node holds go one by one here: letting each
    // destructor release the next would recurse once per step of the trace.
    std::shared_ptr<Path> p = std::move(prev);
    // Stops at the first node that someone else holds, such as a prefix shared with another final
    // node; that holder keeps the rest of the chain alive.
    while (p && p.use_count() == 1) {
        std::shared_ptr<Path> up = std::move(p->prev);
        p = std::move(up);  // the old node dies with an empty prev
    }
}

namespace {

/// The frontier's sink: one node per zone of the successor's state, linked to
/// the frontier's front element.
struct Append {
    Frontier* frontier;
    bool operator()(Successor* s) const
    {
        if (s == nullptr) return true;
        SymbolicState* state = s->state;
        std::shared_ptr<Path> prev = frontier->empty() ? nullptr : frontier->front();
        try {
            if (state->zone.size() <= 1) {
                frontier->push_back(std::make_shared<Path>(prev, s->transition, state));
                return true;
            }
            std::vector<std::shared_ptr<Path>> made;
            for (const dbm::dbm_t& zone : state->zone) {
                SymbolicState* part = state->copy();
                part->zone = dbm::fed_t(zone);
                made.push_back(std::make_shared<Path>(prev, s->transition, part));
            }
            SymbolicState::recycle(state);
            frontier->insert(frontier->end(), made.begin(), made.end());
        } catch (...) {
            SymbolicState::recycle(state);
            throw;
        }
        return true;
    }
};

struct Elements {
    pipeline::ElementNode* head = nullptr;
    bool started = false;
    ~Elements()
    {
        // Only started elements are finished, and an exception from that must not leave a
        // destructor.
        if (started) {
            try {
                pipeline::finishAll(head);
            } catch (...) {
            }
        }
        pipeline::deleteElements(head);
    }
    template <typename T>
    T* add(pipeline::Connectable* element)
    {
        if (element == nullptr) return nullptr;
        T* typed = dynamic_cast<T*>(element);
        if (typed == nullptr) {
            delete element;
            return nullptr;
        }
        pipeline::addElement(head, element);
        return typed;
    }
};

/// Keeps only the maximal states of the frontier.
void reduce(Frontier& r)
{
    for (auto a = r.begin(); a != r.end();) {
        bool removedA = false;
        for (auto b = std::next(a); b != r.end();) {
            // Of zones x<=3, x<=5 and x<=5 the first is a subset and goes, and of the two equal
            // ones the earlier stays. Once a is erased the inner loop must end: a then names the
            // next node, which may be b itself, and comparing it with itself would erase it.
            const dbm::relation_t rel = (*a)->state->relation(*(*b)->state);
            if (rel == dbm::dbm_SUBSET) {
                a = r.erase(a);
                removedA = true;
                break;
            }
            if (rel == dbm::dbm_SUPERSET || rel == dbm::dbm_EQUAL) {
                b = r.erase(b);
            } else {
                ++b;
            }
        }
        if (!removedA) ++a;
    }
}

/// replayTrace; where a step cannot be followed and there are no refinement
/// lists, `strict` fails, otherwise the frontier is left empty.
void replay(const pipeline::ElementRegistry& registry, const SymbolicState& initial, Trace& trace, Frontier& r,
            Frontier* l1, Frontier* l2, bool strict)
{
    using namespace pipeline;
    System* system = const_cast<System*>(initial.getSystem());
    // In these systems a step runs the transition filter on the whole state, and byTransition, set
    // to the wanted transition, sits before the delay filter. In other systems the transition goes
    // straight into the successor filter, which is then required.
    const bool full = system->prioritised || system->broadcastReceiverClockGuard;
    Elements elements;
    auto* delay = elements.add<Filter<Successor, Successor>>(registry.create(filter_names::DELAY_FILTER));
    auto* successor = elements.add<Filter<Successor, Successor>>(registry.create(filter_names::SUCCESSOR_FILTER));
    auto* append = new FunctionToSinkAdapter<Append, Successor>(Append{&r});
    addElement(elements.head, append);
    Filter<Successor, Successor>* copy = nullptr;
    Filter<SymbolicState, Successor>* transitions = nullptr;
    FilterSuccessorByTransition* byTransition = nullptr;
    if (full) {
        copy = elements.add<Filter<Successor, Successor>>(registry.create(filter_names::COPY_FILTER));
        transitions = elements.add<Filter<SymbolicState, Successor>>(registry.create(filter_names::TRANSITION_FILTER));
        byTransition = new FilterSuccessorByTransition();
        addElement(elements.head, byTransition);
        if (transitions == nullptr) throw Bug("A trace replay needs a transition filter");
    } else if (successor == nullptr) {
        throw Bug("A trace replay needs a successor filter");
    }
    if (delay == nullptr) throw Bug("A trace replay needs a delay filter");
    setPropertyAll(elements.head, {keys::SYSTEM, system});
    startAll(elements.head);
    elements.started = true;

    delay->setSink(append);
    Sink<Successor>* stepEntry = nullptr;
    if (full) {
        byTransition->setSink(delay);
        Sink<Successor>* next = byTransition;
        if (successor) {
            successor->setSink(next);
            next = successor;
        }
        if (copy) {
            copy->setSink(next);
            next = copy;
        }
        transitions->setSink(next);
    } else {
        successor->setSink(delay);
        stepEntry = successor;
    }

    // The chain takes over the state it is given, so it gets a clone and the node keeps its own.
    auto step = [&](const SymbolicState& from, Transition t) {
        if (full) {
            byTransition->transition = t;
            transitions->put(from.clone());
        } else {
            Successor s{from.clone(), t, nullptr};
            stepEntry->put(&s);
        }
    };

    // The initial generation: the delayed initial zones, with no predecessor.
    r.push_back(nullptr);
    {
        Successor s{initial.clone(), emptyTransition(), nullptr};
        delay->put(&s);
    }
    r.pop_front();
    if (l2) l2->clear();

    bool fallbackUsed = false;
    trace.rewind();
    while (!trace.atEnd()) {
        const Transition t = trace.current();
        const bool collecting = l1 != nullptr && !fallbackUsed;
        if (collecting) l1->clear();
        // The null ends the current generation and successors gather behind it. From [A, B], with
        // A giving A1 and B nothing, the list becomes [A, B, null], [B, null, A1], [null, A1] and
        // at last [A1].
        r.push_back(nullptr);
        while (r.front() != nullptr) {
            std::shared_ptr<Path> p = r.front();
            step(*p->state, t);
            if (collecting) l1->push_back(p);
            r.pop_front();
        }
        r.pop_front();
        if (r.empty()) {
            // No node could follow t. Without l1 the replay ends here; with it, t is tried again
            // from widened zones. That happens for one step at most, and a later failure ends the
            // replay with an empty list.
            if (l1 == nullptr && strict) throw Bug("Cannot generate the trace");
            if (l1 == nullptr) return;
            if (fallbackUsed) break;
            for (const std::shared_ptr<Path>& q : *l1) {
                SymbolicState* widened = q->state->copy();
                try {
                    // setInit drops the bounds on the clocks while the discrete part stays, so the
                    // clock values reached so far no longer decide whether t can be taken.
                    widened->zone.setInit();
                    step(*widened, t);
                } catch (...) {
                    SymbolicState::recycle(widened);
                    throw;
                }
                SymbolicState::recycle(widened);
            }
            fallbackUsed = true;
            if (r.empty()) break;
        }
        reduce(r);
        // The trace moves on only when some node was reached, so after a failure it still stands
        // at the transition that failed.
        trace.next();
    }
    // Nodes that depend on a widened zone do not show that the trace can be run, so they go to l2,
    // or are dropped without one, and r is left empty. When no widening was needed, l1 still holds
    // the generation before the last step, so a filled l1 alone is no sign of failure.
    if (fallbackUsed && !r.empty()) {
        if (l2) l2->splice(l2->begin(), r);
        r.clear();
    }
}

}  // namespace

void replayTrace(const pipeline::ElementRegistry& registry, const SymbolicState& initial, Trace& trace, Frontier& r,
                 Frontier* l1, Frontier* l2)
{
    replay(registry, initial, trace, r, l1, l2, true);
}

void followTrace(const pipeline::ElementRegistry& registry, const SymbolicState& initial, Trace& trace,
                 Frontier& frontier)
{
    replay(registry, initial, trace, frontier, nullptr, nullptr, false);
}

std::shared_ptr<Path> reconstructTrace(const pipeline::ElementRegistry& registry, const SymbolicState& initial,
                                       const std::shared_ptr<Trace>& trace,
                                       const std::shared_ptr<Expression>& target, Frontier* l1, Frontier* l2)
{
    Frontier r;
    replayTrace(registry, initial, *trace, r, l1, l2);
    if (r.empty()) return nullptr;
    if (!target) return r.front();
    for (const std::shared_ptr<Path>& node : r) {
        // Evaluation gets a clone because a context can narrow or write the state it works on, and
        // the node's zone is part of the answer.
        SymbolicState* probe = node->state->clone();
        bool holds = false;
        try {
            SymbolicEvalContext context(probe);
            holds = target->evaluate(context) != 0;
        } catch (...) {
            SymbolicState::recycle(probe);
            throw;
        }
        SymbolicState::recycle(probe);
        if (holds) return node;
    }
    return nullptr;
}

// Paths may share a prefix, but a node has one next: after calls for B and then C, both with
// predecessor A, A leads to C. Link a path just before walking it forwards. The last node's own
// next is left as it was.
Path* linkPathForward(Path* node)
{
    while (node->prev) {
        node->prev->next = node;
        node = node->prev.get();
    }
    return node;
}
