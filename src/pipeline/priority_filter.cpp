/*
 * Turns the transitions gathered for one source state into prioritised successors when the end
 * marker arrives. The public put records transitions, then gives the source to emitTotal or
 * emitPartial; both describe each transition as an entry, rank entries with before and send
 * results through the private put. The two held pointers name the states this filter must still
 * recycle, so they are cleared before a state leaves. setProperty picks the algorithm and has to
 * come before the end marker to count for that group.
 */
#include "pipeline/priority_filter.h"

#include "pipeline/property_keys.h"
#include "runtime/clock_expressions.h"
#include "runtime/edge.h"
#include "runtime/expression.h"
#include "runtime/expressions.h"
#include "runtime/process.h"
#include "runtime/symbolic_contexts.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

#include <cstdlib>

namespace pipeline {

namespace {

// The cast makes a negative priority very large: -1 becomes 4294967295 and outranks 7.
uint32_t priorityOf(const Edge& edge) { return static_cast<uint32_t>(edge.process->priority); }

/// Bit (x, y) of the channel-priority matrix; a matrix too small for the
/// channels holds no bit.
bool channelAbove(const System& system, uint32_t x, uint32_t y)
{
    // The extra one makes room for channel 0. With 3 channels n is 4, and the bit for (2, 1) sits
    // at 2 * 4 + 1 = 9.
    const size_t n = system.channelCount() + 1;
    const size_t at = static_cast<size_t>(x) * n + y;
    return x < n && y < n && at < system.channelPriorities.size() && system.channelPriorities[at];
}

}  // namespace

void PriorityFilter::setProperty(const pipeline::Property& property)
{
    auto* v = property.as(keys::SYSTEM);
    if (v != nullptr && *v != nullptr) {
        partialOrder = !(*v)->totalPriorityOrder;
        // The cached conditions were built from the edges of the system set before. A null system
        // leaves both the mode and the cache as they were.
        notEnabledOf.clear();
    }
}

void PriorityFilter::finish() { transitions.clear(); }

PriorityFilter::Entry PriorityFilter::describe(SymbolicState* state, Transition t) const
{
    SymbolicEvalContext context(state);
    const Edge& first = *t[0];
    const int32_t v = first.syncValue(context);
    const System& system = *state->getSystem();
    const auto channel = static_cast<uint32_t>(std::abs(v));
    // Only a positive value can count as broadcast. The range test comes before the lookup, so
    // channel(v) is not asked about 0 or a number beyond the last channel.
    const bool broadcast = v > 0 && channel <= system.channelCount() && system.channel(v).broadcast;
    uint32_t priority = priorityOf(first);
    // The first edge is already counted, and the list ends with null. Process priorities 2, 5 and
    // 3 give 5; a broadcast whose first edge has 2 stays at 2.
    if (!broadcast)
        for (Edge* const* e = t.begin() + 1; *e != nullptr; ++e)
            if (priorityOf(**e) > priority) priority = priorityOf(**e);
    return {t, channel, priority, broadcast};
}

bool PriorityFilter::before(const System& system, const Entry& a, const Entry& b) const
{
    // Keeps a transition from blocking itself, since emitPartial compares each entry with the
    // whole list, itself included.
    if (a.transition == b.transition) return false;
    // Both directions of the matrix are asked before the process priorities: if b's channel is
    // above a's, a loses even with priority 9 against 1.
    if (channelAbove(system, a.channel, b.channel)) return true;
    if (channelAbove(system, b.channel, a.channel)) return false;
    return a.priority > b.priority;
}

bool PriorityFilter::hasPriorityOver(SymbolicState* state, Transition a, Transition b)
{
    if (Transition::equals(a, b)) return false;
    return before(*state->getSystem(), describe(state, a), describe(state, b));
}

const std::shared_ptr<Expression>& PriorityFilter::notEnabled(const Entry& entry)
{
    std::shared_ptr<Expression>& result = notEnabledOf[entry.transition];
    if (result) return result;
    for (Edge* const* e = entry.transition.begin(); *e != nullptr; ++e) {
        // A broadcast fires whatever its receivers' guards say.
        if (entry.broadcast && e != entry.transition.begin()) break;
        // An edge without a clock guard is enabled everywhere, so its negation is the constant 0.
        // Guards g1 and g2 give "not g1 or not g2", as one failing guard stops the whole
        // transition.
        auto negated = (*e)->clockGuard ? (*e)->clockGuard->negate() : makeConstant(0);
        result = result ? std::make_shared<OrExpr>(result, negated) : negated;
    }
    return result;
}

bool PriorityFilter::put(SymbolicState* state, Transition t, const std::shared_ptr<Expression>& condition)
{
    // Once put, the state is downstream's, whatever happens there.
    if (state == heldSource) heldSource = nullptr;
    if (state == heldCopy) heldCopy = nullptr;
    // The successor lives in this stack frame, so its address is good only during the call. Both
    // emitters ignore the answer, so a false from the sink does not end the group.
    Successor out{state, t, condition};
    return sink->put(&out);
}

bool PriorityFilter::put(Successor* s)
{
    if (s == nullptr) return true;
    if (!s->isEndMarker()) {
        transitions.push_back(Transition::intern(s->transition.data()));
        return true;
    }
    SymbolicState* source = s->state;
    try {
        if (transitions.empty()) {
            SymbolicState::recycle(source);
        } else if (partialOrder) {
            emitPartial(source);
        } else {
            emitTotal(source);
        }
    } catch (...) {
        // Each pointer is null once its state has been passed on, so a throw from the sink does
        // not recycle the state it was given.
        for (SymbolicState** held : {&heldSource, &heldCopy}) {
            if (*held != nullptr) SymbolicState::recycle(*held);
            *held = nullptr;
        }
        transitions.clear();
        throw;
    }
    transitions.clear();
    // The flush goes out even when no transition was collected or none was admissible.
    sink->put(nullptr);
    return true;
}

void PriorityFilter::emitTotal(SymbolicState* source)
{
    heldSource = source;
    const System& system = *source->getSystem();
    entries.clear();
    for (Transition t : transitions) entries.push_back(describe(source, t));
    // Insertion sort: stable, and it never leaves the array whatever the
    // relation looks like, where std::sort would need a strict weak order.
    for (size_t i = 1; i < entries.size(); ++i) {
        // x moves left only past entries it beats, so equals keep their order. Process priorities
        // 1, 3, 3 with no channel order become 3, 3, 1.
        const Entry x = entries[i];
        size_t j = i;
        for (; j > 0 && before(system, x, entries[j - 1]); --j) entries[j] = entries[j - 1];
        entries[j] = x;
    }

    const size_t n = entries.size();
    if (source->zoneDimension() < 2) {
        // Without clocks every collected transition is enabled: only the first class fires.
        size_t end = 1;
        while (end < n && !before(system, entries[0], entries[end])) ++end;
        // The last transition takes the source itself, which saves a clone. It has to be the last,
        // because the clones before it are copied from the source.
        for (size_t k = 0; k < end; ++k)
            put(k + 1 == end ? source : source->clone(), entries[k].transition, nullptr);
        return;
    }

    // Gathers the conditions of the finished classes. With classes A, B and C, successors of A get
    // no condition, those of B "not A", those of C "not A and not B".
    std::shared_ptr<Expression> higher;
    for (size_t first = 0; first < n;) {
        size_t end = first + 1;
        while (end < n && !before(system, entries[first], entries[end])) ++end;
        const bool more = end < n;
        std::shared_ptr<Expression> classCondition;
        for (size_t k = first; k < end; ++k) {
            if (more) classCondition = conjoinClockExprs(classCondition, notEnabled(entries[k]));
            put(source->clone(), entries[k].transition, higher);
        }
        if (!more) break;
        higher = conjoinClockExprs(higher, classCondition);
        SymbolicEvalContext context(source);
        // Evaluating on the source also cuts its zone, and the next class clones that cut zone.
        // Earlier cuts are still in it, so this class's condition alone is enough here.
        if (classCondition->evaluate(context) == 0) break;  // the classes above cover the zone
        first = end;
    }
    heldSource = nullptr;
    SymbolicState::recycle(source);
}

void PriorityFilter::emitPartial(SymbolicState* source)
{
    heldSource = source;
    const System& system = *source->getSystem();
    entries.clear();
    for (Transition t : transitions) entries.push_back(describe(source, t));
    const size_t n = entries.size();
    if (source->zoneDimension() < 2) {
        admissible.assign(n, 1);
        // Stays n when nothing is admissible, which a cyclic priority relation can cause; the
        // source is then recycled.
        size_t last = n;
        for (size_t t = 0; t < n; ++t) {
            for (size_t u = 0; u < n && admissible[t]; ++u)
                if (before(system, entries[u], entries[t])) admissible[t] = 0;
            if (admissible[t]) last = t;
        }
        if (last == n) {
            heldSource = nullptr;
            SymbolicState::recycle(source);
            return;
        }
        // With admissible 1, 0, 1, 0 last is 2: transition 0 gets a clone and transition 2 the
        // source. This is why the flags are complete before anything is put.
        for (size_t t = 0; t <= last; ++t)
            if (admissible[t]) put(t == last ? source : source->clone(), entries[t].transition, nullptr);
        return;
    }

    for (size_t t = 0; t < n; ++t) {
        std::shared_ptr<Expression> blocked;
        for (size_t u = 0; u < n; ++u) {
            if (!before(system, entries[u], entries[t])) continue;
            blocked = conjoinClockExprs(blocked, notEnabled(entries[u]));
        }
        // Blockers differ per transition, so each cuts a clone of its own; cutting the source
        // would carry one restriction over to the next transition. The copy is held because
        // evaluating may throw.
        SymbolicState* copy = heldCopy = source->clone();
        bool fires = true;
        if (blocked) {
            SymbolicEvalContext context(copy);
            fires = blocked->evaluate(context) != 0;
        }
        if (fires) {
            put(copy, entries[t].transition, blocked);
        } else {
            heldCopy = nullptr;
            SymbolicState::recycle(copy);
        }
    }
    heldSource = nullptr;
    SymbolicState::recycle(source);
}

// The configuration is not read. The filter works in total-order mode until a system says
// otherwise.
Connectable* makePriorityFilter(const FilterConfiguration*) { return new PriorityFilter(); }

}  // namespace pipeline
