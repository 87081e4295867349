#pragma once
// Symbolic traces and the trace store. During a search the store keeps one
// record {transition, predecessor index} per kept state; each SymbolicState
// carries the index of its record (storeIndex, its "trace reference"). A trace
// is read back by walking predecessor links to the root. Traces are shared
// cursors over transitions; they copy the steps and outlive the store.
//
// Indices are int32 with -1 for "none". Invariant of MemoryTraceStore: a
// record's predecessor is -1 or the index of an earlier record, so every walk
// ends at a root. Single-threaded.

#include "runtime/transition.h"

#include <cstdint>
#include <deque>
#include <memory>

/// A trace named by two store indices: the way to the state of `first`, then on
/// from there to the state of `second` (first == second: no second part).
struct trace_t {
    int32_t first = -1;
    int32_t second = -1;
};

/// A rewindable cursor over a finite sequence of transitions. Read it as:
/// rewind; while (!atEnd()) { use current(); next(); }
class Trace : public std::enable_shared_from_this<Trace> {
public:
    virtual ~Trace() = default;
    virtual void rewind() = 0;
    /// Advances by one step; at the end it stays there.
    virtual void next() = 0;
    virtual uint32_t size() const = 0;
    /// The step under the cursor. Pre: !atEnd() (except NullTrace: the empty transition).
    virtual Transition current() const = 0;
    virtual bool atEnd() const = 0;
};

/// The empty trace.
class NullTrace : public Trace {
public:
    void rewind() override {}
    void next() override {}
    uint32_t size() const override { return 0; }
    Transition current() const override;
    bool atEnd() const override { return true; }
};

/// A trace that holds its steps.
class MTSTrace : public Trace {
public:
    MTSTrace() : position(steps.end()) {}
    void rewind() override { position = steps.begin(); }
    void next() override
    {
        if (position != steps.end()) ++position;
    }
    uint32_t size() const override { return static_cast<uint32_t>(steps.size()); }
    Transition current() const override { return *position; }
    bool atEnd() const override { return position == steps.end(); }

    std::deque<Transition> steps;
    std::deque<Transition>::const_iterator position;
};

/// `first` followed by `second`; both parts shared.
class ConcatTrace : public Trace {
public:
    ConcatTrace(std::shared_ptr<Trace> first, std::shared_ptr<Trace> second);
    void rewind() override;
    void next() override;
    uint32_t size() const override { return first->size() + second->size(); }
    Transition current() const override { return part->current(); }
    bool atEnd() const override { return !part; }

    std::shared_ptr<Trace> first, second;
    std::shared_ptr<Trace> part;  ///< the part the cursor is in; empty past the end

private:
    void skipEmptyParts();
};

/// Joins two traces; an empty part is left out (the other is answered itself).
std::shared_ptr<Trace> concat(std::shared_ptr<Trace> first, std::shared_ptr<Trace> second);

class TraceStore : public std::enable_shared_from_this<TraceStore> {
public:
    virtual ~TraceStore() = default;
    /// Appends {transition, predecessor}; answers the new record's index.
    virtual uint32_t push(Transition transition, int32_t predecessor) = 0;
    /// Removes the last record.
    virtual void pop() = 0;
    /// The predecessor of record `index` (-1 for a root).
    virtual int32_t predecessor(int32_t index) const = 0;
    /// The steps from the root to record `index`; -1 gives an empty trace.
    virtual std::shared_ptr<Trace> getTrace(int32_t index) const = 0;
    /// The steps from record `from` to record `to`, `from` a proper ancestor of `to`.
    virtual std::shared_ptr<Trace> createTrace(int32_t from, int32_t to) const = 0;
};

class MemoryTraceStore : public TraceStore {
public:
    struct Record {
        Transition transition;
        int32_t predecessor;
    };

    /// `limit`: the most records kept, at most 2^31 so every index fits in int32.
    explicit MemoryTraceStore(uint64_t limit = uint64_t(1) << 31);

    /// Throws Bug when `predecessor` is neither -1 nor an existing record, and
    /// std::length_error when the store already holds `limit` records.
    uint32_t push(Transition transition, int32_t predecessor) override;
    /// Pre: not empty (Bug otherwise).
    void pop() override;
    /// Throws Bug for an index that names no record.
    int32_t predecessor(int32_t index) const override;
    /// Throws Bug for an index below -1 or past the last record.
    std::shared_ptr<Trace> getTrace(int32_t index) const override;
    /// Empty trace when from == to, to == -1 or an index is past the end; Bug
    /// "Invalid arguments in call to MemoryTraceStore::createTrace" when `from`
    /// is not an ancestor of `to`.
    std::shared_ptr<Trace> createTrace(int32_t from, int32_t to) const override;

    size_t size() const { return records.size(); }

    std::deque<Record> records;

private:
    uint64_t limit;
};
