/*
 * Builds a chain of filters for one call, sends a clone of the given state through it and gathers
 * the results as records in a SuccessorList. States are passed down by ownership: a put here hands
 * its state on, stores it in a record or recycles it. SourceFilter and PrintTransitionSink share
 * recorded_source, which is filled between them for one zone at a time, so a zone must run to the
 * end of the chain before the next is sent. The deadlock test comes last and works on its own
 * clone.
 */
#include "driver/traces/symbolic_simulation.h"

#include "pipeline/deadlock.h"
#include "pipeline/element_registry.h"
#include "pipeline/filter_names.h"
#include "pipeline/property_keys.h"
#include "runtime/edge.h"
#include "runtime/errors.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/symbolic_contexts.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "zones/logic_error.h"

void SuccessorList::append(SymbolicState* source, Transition transition, SymbolicState* target)
{
    try {
        records.push_back({source, transition, target});
    } catch (...) {
        if (source) SymbolicState::recycle(source);
        if (target) SymbolicState::recycle(target);
        throw;
    }
}

void SuccessorList::clear()
{
    for (SuccessorRecord& r : records) {
        if (r.source) SymbolicState::recycle(r.source);
        if (r.target) SymbolicState::recycle(r.target);
    }
    records.clear();
}

SourceFilter::SourceFilter(System* system, SuccessorList* results)
    : results(results), recorded_source(SymbolicState::create(system))
{
}

SourceFilter::~SourceFilter() { SymbolicState::recycle(recorded_source); }

bool SourceFilter::put(Successor* s)
{
    if (s == nullptr) return sink->put(nullptr);
    SymbolicState* entry = s->state;
    const Transition transition = s->transition;
    const auto condition = s->condition;
    bool any = false;
    try {
        for (const dbm::dbm_t& zone : entry->zone) {
            SymbolicState* part = entry->copy();
            part->zone = dbm::fed_t(zone);
            // Emptying the recorded source before each part turns it into a signal: non-empty
            // after the put means the part got far enough for its source to be recorded. Otherwise
            // a part refused early would show the zone of the part before it and give a false
            // record.
            recorded_source->zone.setEmpty();
            Successor one{part, transition, condition};
            if (sink->put(&one)) {
                any = true;
            } else if (!recorded_source->zone.isEmpty()) {
                // Refused after its source was recorded, so the record has no target. With three
                // zones, one accepted, one refused after recording and one before, this filter
                // adds one record and put answers true.
                results->append(recorded_source->clone(), transition, nullptr);
            }
        }
    } catch (...) {
        SymbolicState::recycle(entry);
        throw;
    }
    SymbolicState::recycle(entry);
    return any;
}

bool PrintTransitionSink::put(Successor* s)
{
    if (s == nullptr) return true;
    SymbolicState* target = s->state;
    const SymbolicState* source = source_filter->recorded_source;
    try {
        if (source->zone.size() == 1 && target->zone.size() == 1) {
            SymbolicState* from = source->clone();
            results->append(from, s->transition, target);  // the target moves into the record
            return true;
        }
        auto t = target->zone.begin();
        // Zones are matched by position and the walk ends with the shorter side: three source
        // zones against two target zones give two records.
        for (auto z = source->zone.begin(); z != source->zone.end() && t != target->zone.end(); ++z, ++t) {
            SymbolicState* from = source->copy();
            from->zone = dbm::fed_t(*z);
            SymbolicState* to = target->copy();
            to->zone = dbm::fed_t(*t);
            results->append(from, s->transition, to);
        }
    } catch (...) {
        SymbolicState::recycle(target);
        throw;
    }
    SymbolicState::recycle(target);
    return true;
}

bool hasBroadcastClockGuards(const System& system)
{
    auto scan = [&](const std::vector<std::shared_ptr<Process>>& processes) {
        for (const auto& p : processes) {
            for (const auto& e : p->edges) {
                if (!e->clockGuard || e->clockGuard->isTrivial()) continue;
                for (const Interval& i : e->channelIds) {
                    // Receiving uses negative ids, so only the interval's part below zero counts.
                    // With lo = -3, hi = 2 and two channels, -3 is past the channel count and
                    // passed over, -2 and -1 are looked up as channels 2 and 1, and the loop ends
                    // at 0.
                    for (int64_t v = i.lo; v <= i.hi && v < 0; ++v) {
                        if (-v <= static_cast<int64_t>(system.channelCount()) &&
                            system.channel(static_cast<int32_t>(-v)).broadcast)
                            return true;
                    }
                }
            }
        }
        return false;
    };
    return scan(system.processes) || scan(system.dynamicProcesses);
}

namespace {

// An element of another type is deleted and answered as null, so callers treat it like a filter
// the registry did not supply.
template <typename T>
T* typed(pipeline::ElementNode*& list, pipeline::Connectable* element)
{
    if (element == nullptr) return nullptr;
    T* result = dynamic_cast<T*>(element);
    if (result == nullptr) {
        delete element;
        return nullptr;
    }
    pipeline::addElement(list, element);
    return result;
}

/// Owns the elements of one step and finishes them on every path.
struct ElementList {
    pipeline::ElementNode* head = nullptr;
    bool started = false;
    ~ElementList()
    {
        // Finishing needs a completed startAll and must come before the deletion. Exceptions are
        // swallowed because this destructor also runs during unwinding, where a second one would
        // end the program.
        if (started) {
            try {
                pipeline::finishAll(head);
            } catch (...) {
            }
        }
        pipeline::deleteElements(head);
    }
};

}  // namespace

SuccessorList symbolicSuccessors(System& system, const pipeline::ElementRegistry& registry, SymbolicState* state,
                                 StrategyInterface* strategy)
{
    using namespace pipeline;
    // Urgency is decided without clocks: a clock guard on an urgent edge
    // cannot be honoured in a zone step.
    if (system.clockGuardOnUrgentEdge) throw LogicError("$Clock_guards_are_not_allowed_on_urgent_edges");
    SuccessorList list;
    ElementList elements;
    auto* transitions =
        typed<Filter<SymbolicState, Successor>>(elements.head, registry.create(filter_names::TRANSITION_FILTER));
    if (transitions == nullptr) throw Bug("Symbolic simulation needs a transition filter");
    auto* successors =
        typed<Filter<Successor, Successor>>(elements.head, registry.create(filter_names::SUCCESSOR_FILTER));
    auto* copies = typed<Filter<Successor, Successor>>(elements.head, registry.create(filter_names::COPY_FILTER));
    auto* source = new SourceFilter(&system, &list);
    addElement(elements.head, source);
    auto* printer = new PrintTransitionSink(&list, source);
    addElement(elements.head, printer);
    auto* delay = typed<Filter<Successor, Successor>>(elements.head, registry.create(filter_names::DELAY_FILTER));

    // Linked from the end, each filter taking the sink built so far, so a missing optional filter
    // simply drops out. With neither copy nor delay filter the chain is transitions, source,
    // successors, printer.
    Sink<Successor>* next = printer;
    if (delay != nullptr) {
        delay->setSink(next);
        next = delay;
    }
    if (successors != nullptr) {
        successors->setSink(next);
        next = successors;
    }
    source->setSink(next);
    next = source;
    if (copies != nullptr) {
        copies->setSink(next);
        next = copies;
    }
    transitions->setSink(next);

    setPropertyAll(elements.head, {keys::RECORD_SOURCE, source->recorded_source});
    setPropertyAll(elements.head, {keys::STRATEGY, strategy});
    setPropertyAll(elements.head, {keys::SYSTEM, &system});
    startAll(elements.head);
    elements.started = true;

    // The delay and the invariant check work on the caller's state and precede both clones, so the
    // chain and the deadlock test start from the same result.
    if (!state->isTimeBlocked() && !state->hasEnabledUrgentTransition()) state->delay();
    {
        SymbolicEvalContext context(state);
        uint32_t failed = 0;
        if (!system.checkInvariants(context, &failed)) system.throwInvalidInvariant(context, failed);
    }
    transitions->put(state->clone());
    // With such guards the test is skipped, so the lack of a deadlock record then says nothing
    // about deadlock.
    if (!hasBroadcastClockGuards(system)) {
        DeadlockExpr deadlock(&registry, system);
        SymbolicState* probe = state->clone();
        try {
            SymbolicEvalContext context(probe);
            if (deadlock.evaluate(context) != 0) {
                // The record holds the deadlocked part of the state.
                SymbolicState* record = probe;
                // append owns the record even when it throws; were probe not cleared first, the
                // catch block would recycle the same state twice.
                probe = nullptr;
                list.append(record, emptyTransition(), nullptr);
            }
        } catch (...) {
            if (probe) SymbolicState::recycle(probe);
            throw;
        }
        if (probe) SymbolicState::recycle(probe);
    }
    return list;
}
