#pragma once
// Rebuilding a symbolic trace: the transitions of a stored trace are replayed
// from the initial state through the same successor filters the search used,
// zone by zone, into a chain of Path nodes (one per step, each with the
// transition taken and the state reached).
//
// The replay keeps a frontier of candidate nodes, since one step may lead to
// several zones. A step nobody can follow fails with Bug "Cannot generate the
// trace", unless refinement lists are given (the trace check of an
// over-approximated search): then L1 gets the generation before the failing
// step and L2 the nodes reached through widened zones.
//
// The successor filters come by name from the registry the search used,
// through the pipeline's interface, so traces sit below the search.

#include "driver/traces/trace_store.h"
#include "runtime/transition.h"

#include <list>
#include <memory>

class Expression;
class SymbolicState;

namespace pipeline {
class ElementRegistry;
}

class Path : public std::enable_shared_from_this<Path> {
public:
    Path(std::shared_ptr<Path> prev, Transition transition, SymbolicState* state)
        : prev(std::move(prev)), transition(transition), state(state)
    {
    }
    /// Returns the state to its pool. Predecessors left without owner are
    /// destroyed in a loop, not recursively: a chain of any length is safe.
    ~Path();
    Path(const Path&) = delete;
    Path& operator=(const Path&) = delete;

    std::shared_ptr<Path> prev;
    Path* next = nullptr;  ///< set by linkPathForward; not owned
    Transition transition;
    SymbolicState* state;  ///< owned
    double delay = 0;
};

using Frontier = std::list<std::shared_ptr<Path>>;

/// Fills `frontier` with the nodes the whole trace reaches (see above).
void replayTrace(const pipeline::ElementRegistry& registry, const SymbolicState& initial, Trace& trace,
                 Frontier& frontier, Frontier* l1, Frontier* l2);

/// As replayTrace without refinement lists, except that a step nobody can
/// follow leaves `frontier` empty instead of failing.
void followTrace(const pipeline::ElementRegistry& registry, const SymbolicState& initial, Trace& trace,
                 Frontier& frontier);

/// The last node of the rebuilt trace, or empty. With a target expression, the
/// first final node whose state satisfies it (empty when none does).
std::shared_ptr<Path> reconstructTrace(const pipeline::ElementRegistry& registry, const SymbolicState& initial,
                                       const std::shared_ptr<Trace>& trace,
                                       const std::shared_ptr<Expression>& target, Frontier* l1 = nullptr,
                                       Frontier* l2 = nullptr);

/// Sets the next links along the prev chain; answers the first node.
Path* linkPathForward(Path* last);
