#pragma once
// WideningCycles: a depth-first search's shortcut round cycles that widen a zone.
//
// Depth first, a search that goes round a cycle whose zone grows a little each
// time (one process's clock runs on while the others loop and reset theirs)
// stores and explores the whole cycle once for every step of growth, and
// explores later each state it left waiting on the way. This element stands
// between the last successor stage and the passed/waiting list. A successor
// that has the discrete part of a state on the search path at most `span`
// states up, and a zone that strictly includes that state's zone, closes such
// a cycle: it is held back, and once the expansion is over the cycle is
// followed from it, round after round, as long as each round ends in a zone
// that strictly includes the end of the round before. Only the last end goes
// on to the list, in the held successor's place.
//
// Following: each step expands the state before it completely through the
// search's own stages and takes the successor with the discrete part of the
// path's state at that place whose (single) zone includes the zone found
// there in the round before. A step without one, or a round whose end does
// not grow, ends the following.
//
// Sound: every state followed is a successor of the one before it, so the
// last end is reachable, with the trace of every step in the trace store when
// the search keeps one; the ends only grow, so the last one includes the held
// successor and everything reachable from that is reachable from it, which
// the search then explores as any stored state. The states between are never
// stored, so nothing claims them explored. Nothing is lost either when the
// states compared are not ancestors: the path only says where to look.
//
// Use: enter() each state the search hands out, before its expansion, with
// the height of the list's waiting order just after; release() after the
// expansion. Allocates nothing per state once the path is full (pooled
// states, reused vectors). Single-threaded.

#include "pipeline/connectable.h"
#include "pipeline/successor.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class SymbolicState;
class System;

class WideningCycles : public pipeline::Sink<Successor> {
public:
    /// `expand` takes a state and puts its successors back into this element
    /// (through the search's stages); following ends once `stop` is set.
    WideningCycles(System* system, size_t span, pipeline::Sink<SymbolicState>* expand,
                   const std::optional<std::string>& stop);
    ~WideningCycles() override;
    WideningCycles(const WideningCycles&) = delete;
    WideningCycles& operator=(const WideningCycles&) = delete;

    /// Where successors go on (the list).
    void setSink(pipeline::Sink<Successor>* next) { sink = next; }
    /// The search explores `state` next; `height` is the waiting order's size
    /// once it was taken. Path states whose successors have all been taken
    /// (their height is above) leave the path.
    void enter(const SymbolicState& state, uint64_t height);
    /// Passes the successor on, or holds it back when it closes a widening
    /// cycle (at most one per expansion). The flush signal passes.
    bool put(Successor* successor) override;
    /// Follows the held successor's cycle, if any, and passes the last end on.
    void release();
    /// Forgets the path and recycles a held successor.
    void clear();

    /// Successors stored wider than found since the element was made.
    uint64_t widened() const { return widenedCount; }

private:
    struct Node {
        SymbolicState* state = nullptr;
        uint64_t height = 0;
        uint64_t key = 0;  // of the discrete part
    };
    /// The node at place i of the path, 0 the oldest.
    Node& node(size_t i) { return ring[(first + i) % ring.size()]; }
    /// Follows the cycle from the held successor, which becomes the last end that grew.
    void follow();
    /// Expands a copy of `from` and keeps in `step` its first successor with
    /// the discrete part of `to` and a zone that includes `to`'s; answers
    /// whether there is one.
    bool takeStep(const SymbolicState& from, const SymbolicState* to);
    void dropStep();

    System* system;
    pipeline::Sink<Successor>* sink = nullptr;
    pipeline::Sink<SymbolicState>* expand;
    const std::optional<std::string>& stop;
    std::vector<Node> ring;  // the newest `count` states of the path
    size_t first = 0;
    size_t count = 0;
    Successor held{};  // state null when none
    size_t heldFrom = 0;
    const SymbolicState* target = nullptr;  // while following: what the next step must reach
    Successor step{};                      // the successor that reaches it
    std::vector<SymbolicState*> round;  // the states of the round before, per step
    std::vector<SymbolicState*> next;   // of the round under way
    uint64_t widenedCount = 0;
};
