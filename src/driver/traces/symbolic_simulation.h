#pragma once
// One symbolic simulation step: the successors of a state the client sent.
//
// The chain is transition filter -> copy filter -> SourceFilter -> successor
// filter -> delay filter -> PrintTransitionSink, the filters made by name from
// the registry. SourceFilter splits a state into its zones and records, per
// transition, the part of the source zone it is taken from (the successor
// filter writes it into the record-source state); PrintTransitionSink appends
// one record per successor. A transition whose successor the chain dropped
// gives a record without target; a state that can deadlock ends the list with
// a record holding the state, the empty transition and no target.

#include "pipeline/connectable.h"
#include "pipeline/successor.h"

#include <vector>

class StrategyInterface;
class SymbolicState;
class System;

namespace pipeline {
class ElementRegistry;
}

/// One entry of a successor answer: the source part, the transition, the
/// target (null: dropped, or a deadlock record with the empty transition).
struct SuccessorRecord {
    SymbolicState* source = nullptr;
    Transition transition;
    SymbolicState* target = nullptr;
};

/// Owns its records' states: they go back to their pool with the list.
class SuccessorList {
public:
    SuccessorList() = default;
    SuccessorList(SuccessorList&& other) noexcept : records(std::move(other.records)) { other.records.clear(); }
    SuccessorList& operator=(SuccessorList&&) = delete;
    SuccessorList(const SuccessorList&) = delete;
    ~SuccessorList() { clear(); }

    /// Takes ownership of both states (also when appending fails).
    void append(SymbolicState* source, Transition transition, SymbolicState* target);
    void clear();

    std::vector<SuccessorRecord> records;
};

class SourceFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    /// `recorded_source` is a new pooled state of the system.
    SourceFilter(System* system, SuccessorList* results);
    ~SourceFilter() override;
    bool put(Successor* successor) override;

    SuccessorList* results;
    SymbolicState* recorded_source;
};

class PrintTransitionSink : public pipeline::Sink<Successor> {
public:
    PrintTransitionSink(SuccessorList* results, SourceFilter* source_filter)
        : results(results), source_filter(source_filter)
    {
    }
    bool put(Successor* successor) override;

    SuccessorList* results;
    SourceFilter* source_filter;
};

/// The successors of `state` (not taken over; time may pass in it first).
/// Throws LogicError "$Clock_guards_are_not_allowed_on_urgent_edges" for a
/// system with such guards, CannotEvaluateExpression "Invalid invariant for
/// this state" when the state violates an invariant of its locations, and
/// lets evaluation errors of the chain pass; nothing leaks either way.
SuccessorList symbolicSuccessors(System& system, const pipeline::ElementRegistry& registry, SymbolicState* state,
                                 StrategyInterface* strategy);

/// Some receiving edge of a broadcast channel has a clock guard.
bool hasBroadcastClockGuards(const System& system);
