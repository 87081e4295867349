#pragma once
// TransitionFilter: the first stage of symbolic successor generation.
//
// Takes one SymbolicState and puts one Successor per transition enabled by the
// integer guards: single edges without synchronisation (in process and edge
// order, as they are met), then per channel in id order the handshake pairs and
// the broadcast combinations; last the end marker, which hands the state over.
// Every successor before the end marker carries the source state itself. A
// single edge comes as its interned transition, the same array every time;
// the others are views of the filter's own array, valid during put only.
//
// The collection tables are sized in start over the static and the dynamic
// processes; put allocates nothing (its evaluation context is on the stack).
//
// Errors: a guard or synchronisation that cannot be evaluated, a downstream
// exception before the end marker, or a broadcast whose number of receiver
// combinations does not fit in 32 bits (SuccessorException
// "$Combinatorial_explosion_caused_overflow"): the state is recycled and the
// exception passes. After the end marker the state is downstream's.

#include "compiler/program_expression.h"
#include "pipeline/committed_locations.h"
#include "pipeline/connectable.h"
#include "pipeline/element_registry.h"
#include "pipeline/successor.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class Edge;
class System;
class SymbolicState;

namespace pipeline {

class TransitionFilter : public AbstractFilter<SymbolicState, Successor> {
public:
    /// Sizes the tables for the system. Throws Bug without "verifier:SYSTEM".
    void start() override;
    /// Reads "verifier:SYSTEM".
    void setProperty(const Property& property) override;
    /// Takes ownership of `state`; returns the end marker's put result.
    bool put(SymbolicState* state) override;
    /// Whether an enabled edge with this synchronisation value takes part.
    virtual bool acceptSynchronisation(int32_t value) { return true; }

protected:
    bool emit(SymbolicState* state, Successor& successor);
    /// emit with the given transition instead of a view of `transition`.
    bool emit(SymbolicState* state, Successor& successor, Transition t);
    void broadcast(SymbolicState* state, Successor& successor, uint32_t channel, bool committed);
    /// The product of the non-zero counters. Throws SuccessorException when it
    /// leaves 32 bits (counted in 64 bits, so it is refused, never wrapped).
    uint64_t combinationCount(const SymbolicState* state, uint32_t channelId) const;
    /// Emits every combination of one edge per process with a non-zero
    /// counter, the first such process varying fastest; the edges go into
    /// `transition` from index `first` on, in process order, and
    /// `edgeOf(p, i)` is process p's i-th edge. Throws as combinationCount.
    template <typename EdgeOf>
    void emitCombinations(SymbolicState* state, Successor& successor, uint32_t channelId, size_t first,
                          EdgeOf&& edgeOf)
    {
        const uint64_t combinations = combinationCount(state, channelId);
        for (uint64_t k = 0; k < combinations; ++k) {
            uint64_t i = k;  // mixed radix: digit p counts process p's edges
            size_t n = first;
            for (uint64_t p = 0; p < processCount; ++p) {
                if (counters[p] == 0) continue;
                transition[n++] = edgeOf(p, i % counters[p]);
                i /= counters[p];
            }
            transition[n] = nullptr;
            emit(state, successor);
        }
    }

    System* system = nullptr;
    uint64_t processCount = 0;
    uint32_t channelCount = 0;
    uint64_t maxReceivers = 0;
    CommittedLocations mayCommit;
    // Process p's location with local index l has the outgoing edges
    // edgeList[edgeStart[spanFirst[p] + l]] up to edgeList[edgeStart[spanFirst[p] + l + 1]].
    std::vector<uint32_t> spanFirst;
    std::vector<uint32_t> edgeStart;
    std::vector<Edge*> edgeList;
    // Per edgeList entry, what put would read from the edge before its guard
    // is evaluated: how the integer guard is tested (not at all when it is
    // none or the constant true; straight in the state's slots when it
    // compares one state variable with a constant) and the synchronisation
    // value when it is a constant. Taken in start, so that edges of those
    // kinds cost no visit to the edge.
    enum class GuardTest : uint8_t {
        none,        // holds without evaluation
        comparison,  // `comparison` on the state's slots
        clock,       // `clock` on the state's zone, when straight and its clocks are in the zone
        evaluated,   // the edge evaluates it
    };
    struct EdgeShape {
        int32_t sync;  // when constantSync
        GuardTest guard;
        bool constantSync;  // no synchronisation, or a constant naming a channel
        uint32_t alone;             // the edge's index in edgeList (and in single)
        SlotComparison comparison;  // when guard is comparison
        ClockTest clock;            // when guard is clock
    };
    std::vector<EdgeShape> shapes;
    // Receivers gathered per channel instead of met edge by edge. A channel
    // is gathered when every edge that may receive on it names it as a
    // constant and has a guard that cannot fail to evaluate (none, a slot
    // comparison, a clock test): then skipping its receivers while no
    // process sends on it changes nothing but the work. The walk of put
    // meets only the kept edges (keptStart spans keptEdges as edgeStart spans
    // edgeList); the gathered channel c's receivers lie in process and edge
    // order from gathered[gatherStart[c]] up to gathered[gatherStart[c + 1]].
    // A clock test answers straight only with its clocks in the zone and its
    // program's limit high enough: otherwise, and for a derived class, put
    // walks every edge.
    struct Gathered {
        uint32_t process;
        int32_t local;  // the source location's local index
        Edge* edge;
        GuardTest guard;            // none, comparison or clock
        SlotComparison comparison;  // when guard is comparison
        uint32_t i, j;              // when guard is clock: the constraint
        int32_t raw;
    };
    enum class Walk : uint8_t { every, kept };
    void planGathering();
    Walk walkFor(uint32_t dimension) const;
    void gather(const SymbolicState& state, uint32_t channel);
    Walk planned = Walk::every;  // kept when some receiver is gathered
    uint32_t gatheredClocks = 0;  // one past the largest clock a gathered clock test names
    std::vector<const Program*> gatheredPrograms;
    std::vector<uint8_t> gatheredChannel;  // per channel index: 1 when gathered
    std::vector<uint32_t> keptStart;
    std::vector<Edge*> keptEdges;
    std::vector<EdgeShape> keptShapes;
    std::vector<uint32_t> gatherStart;
    std::vector<Gathered> gathered;
    // Per edgeList entry, the edge alone as an interned transition, interned
    // the first time it fires (null before): the same array each time, so
    // that keeping the successor needs no table lookup.
    std::vector<Transition> single;
    // Handshakes met before, by their two edges, as interned transitions
    // (the transition filter never interns one itself: the filters after it
    // do, in their order); a slot keeps the last pair hashed to it.
    struct Pair {
        const Edge* sender;
        const Edge* receiver;
        Transition interned;  // null while not found interned
        uint32_t misses;      // looked up again at each power of two only
    };
    static constexpr size_t pairSlots = 1024;  // a power of two
    std::vector<Pair> pairs;
    Transition pairOf(Edge* sender, Edge* receiver);
    std::vector<Edge*> slots;
    // Per channel index c: start and fill cursor; index channelCount holds the
    // end of the last channel, so start[c + 1] bounds channel c.
    std::vector<Edge**> sendStart;
    std::vector<Edge**> sendEnd;
    std::vector<Edge**> receiveStart;
    std::vector<Edge**> receiveEnd;
    // The enabled receiving edges of the current state in process and edge
    // order, with their channel index: only those on a channel with a sender
    // are put in the channel's receive slots. Room for the longest outgoing
    // list of every process.
    struct Received {
        Edge* edge;
        uint32_t channel;
    };
    std::vector<Received> received;
    // The channels whose send or receive cursor the current state moved.
    std::vector<uint32_t> sendChannels;
    std::vector<uint32_t> receiveChannels;
    std::vector<Edge*> transition;
    std::vector<Edge*> broadcastTable;  // processCount x maxReceivers
    std::vector<uint64_t> counters;     // per process
};

Connectable* makeTransitionFilter(const FilterConfiguration* registry);

}  // namespace pipeline
