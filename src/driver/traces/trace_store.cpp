/*
 * Keeps transitions as records that point back to a predecessor, and turns a chain of records into
 * a trace that is read forwards. push accepts only -1 or an existing record as predecessor, so
 * indexes fall along a chain and walking back ends. ConcatTrace reads two traces as one through
 * `part`, which is null once both are used up.
 */
#include "driver/traces/trace_store.h"

#include "runtime/errors.h"

#include <stdexcept>

Transition NullTrace::current() const
{
    static Edge* const none[] = {nullptr};
    return Transition::intern(none);
}

// `first` alone would name the moved-from parameter, hence this->first. The parts are not rewound
// here, so reading starts where each of them stands.
ConcatTrace::ConcatTrace(std::shared_ptr<Trace> first, std::shared_ptr<Trace> second)
    : first(std::move(first)), second(std::move(second)), part(this->first)
{
    skipEmptyParts();
}

void ConcatTrace::skipEmptyParts()
{
    // concat never makes an empty part, but a direct construction may: a part
    // at its end is skipped so current() is never asked of an ended part.
    if (part == first && part->atEnd()) part = second;
    if (part == second && part->atEnd()) part.reset();
}

void ConcatTrace::rewind()
{
    first->rewind();
    // Needed because next moves on to the second part without rewinding it.
    second->rewind();
    part = first;
    skipEmptyParts();
}

void ConcatTrace::next()
{
    if (!part) return;
    part->next();
    if (part->atEnd()) {
        part = part == first ? second : nullptr;
        skipEmptyParts();
    }
}

std::shared_ptr<Trace> concat(std::shared_ptr<Trace> first, std::shared_ptr<Trace> second)
{
    // With one side empty the other object itself is returned, so its reading position is shared
    // with its other holders.
    if (first->size() == 0) return second;
    if (second->size() == 0) return first;
    return std::make_shared<ConcatTrace>(std::move(first), std::move(second));
}

// The cap makes 2147483647 the highest index, the largest int32.
MemoryTraceStore::MemoryTraceStore(uint64_t limit) : limit(std::min<uint64_t>(limit, uint64_t(1) << 31)) {}

uint32_t MemoryTraceStore::push(Transition transition, int32_t predecessor)
{
    if (predecessor < -1 || (predecessor >= 0 && static_cast<size_t>(predecessor) >= records.size()))
        throw Bug("Invalid predecessor in call to MemoryTraceStore::push");
    // Past 2^31 records an index no longer fits in the states' int32 and would
    // alias -1 or other records.
    if (records.size() >= limit) throw std::length_error("Trace store full: too many states for a diagnostic trace");
    records.push_back({transition, predecessor});
    return static_cast<uint32_t>(records.size() - 1);
}

void MemoryTraceStore::pop()
{
    if (records.empty()) throw Bug("pop on an empty trace store");
    records.pop_back();
}

int32_t MemoryTraceStore::predecessor(int32_t index) const
{
    if (index < 0 || static_cast<size_t>(index) >= records.size())
        throw Bug("Invalid arguments in call to MemoryTraceStore::predecessor");
    return records[static_cast<size_t>(index)].predecessor;
}

std::shared_ptr<Trace> MemoryTraceStore::getTrace(int32_t index) const
{
    if (index == -1) return std::make_shared<NullTrace>();
    if (index < -1 || static_cast<size_t>(index) >= records.size())
        throw Bug("Invalid arguments in call to MemoryTraceStore::getTrace");
    auto trace = std::make_shared<MTSTrace>();
    // The walk starts at the end, so push_front restores the order. The root's transition is left
    // out: in a chain of records 0, 1, 2 with root 0, index 2 gives the transitions of 1 and 2,
    // and index 0 an empty trace.
    while (records[index].predecessor != -1) {
        trace->steps.push_front(records[index].transition);
        index = records[index].predecessor;
    }
    trace->rewind();
    return trace;
}

std::shared_ptr<Trace> MemoryTraceStore::createTrace(int32_t from, int32_t to) const
{
    // An index past the end gives an empty trace here, while getTrace throws.
    if (from == to || to == -1 || static_cast<int64_t>(std::max(from, to)) >= static_cast<int64_t>(records.size()))
        return std::make_shared<NullTrace>();
    if (to < -1 || from < -1) throw Bug("Invalid arguments in call to MemoryTraceStore::createTrace");
    auto trace = std::make_shared<MTSTrace>();
    do {
        const Record& r = records[to];
        // `from` must be an ancestor of `to`; meeting the root first throws. In a chain 0, 1, 2,
        // going from 1 to 2 gives just the transition of 2.
        if (r.predecessor == -1) throw Bug("Invalid arguments in call to MemoryTraceStore::createTrace");
        trace->steps.push_front(r.transition);
        to = r.predecessor;
    } while (to != from);
    trace->rewind();
    return trace;
}
