/*
 * Finds the edge combinations that can fire from a state and emits each with that same state,
 * ending with the end marker that hands the state over. start needs the system and lays out flat
 * tables whose sizes put relies on; planGathering then picks the receivers the walk may leave out.
 * put walks the current locations, emits unsynchronised edges at once, collects senders and
 * receivers by channel, and pairs them or calls broadcast. The transition buffer is shared by
 * these steps, and unless an interned transition is at hand the sink sees a view of it, valid only
 * during the call.
 */
#include "pipeline/transition_filter.h"

#include "pipeline/guard_context.h"
#include "pipeline/property_keys.h"
#include "runtime/edge.h"
#include "runtime/errors.h"
#include "runtime/expression.h"
#include "runtime/expressions.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/symbolic_contexts.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "zones/exceptions.h"

#include <algorithm>
#include <limits>
#include <sstream>
#include <typeinfo>

namespace pipeline {

namespace {

// Static processes come first, dynamic ones after them: with 3 static processes, index 4 is
// dynamicProcesses[1]. put uses the same numbering for the state's locations.
Process* processAt(const System& system, uint64_t index)
{
    const size_t statics = system.processes.size();
    return index < statics ? system.processes[index].get() : system.dynamicProcesses[index - statics].get();
}

// Null when the process keeps no edge list for the location, which callers treat as having no
// edges.
const std::vector<std::shared_ptr<Edge>>* outgoingOf(const Process& process, const Location& location)
{
    const auto index = static_cast<size_t>(location.localIndex);
    return index < process.outgoing.size() ? &process.outgoing[index] : nullptr;
}

}  // namespace

void TransitionFilter::setProperty(const pipeline::Property& property)
{
    if (auto* v = property.as(keys::SYSTEM)) system = *v;
}

// Must run again when the system or its set of processes changes, since the counts, slots and edge
// pointers below are taken from it.
void TransitionFilter::start()
{
    if (system == nullptr) throw Bug("TransitionFilter started without a system");
    // Dynamic instances are scanned by put as well, so they are counted here too.
    processCount = system->processes.size() + system->dynamicProcesses.size();
    channelCount = static_cast<uint32_t>(system->channelCount());
    maxReceivers = 0;
    mayCommit.forget();

    // Slots needed per channel: a process is in one location at a time, so it adds the maximum
    // over its locations, not their sum. Two sends on a channel in one location and one in another
    // add 2.
    std::vector<uint64_t> totalSends(channelCount + 1, 0);
    std::vector<uint64_t> totalReceives(channelCount + 1, 0);
    std::vector<uint64_t> processSends(channelCount + 1);
    std::vector<uint64_t> processReceives(channelCount + 1);
    // The first half counts sends, the second receives. With 4 channels, a send on channel 3 is
    // counted at index 3 and a receive on it at 5 + 3 = 8.
    std::vector<uint64_t> here(2 * (channelCount + 1));
    const auto limit = static_cast<int64_t>(channelCount);
    for (uint64_t p = 0; p < processCount; ++p) {
        const Process* process = processAt(*system, p);
        std::fill(processSends.begin(), processSends.end(), 0);
        std::fill(processReceives.begin(), processReceives.end(), 0);
        for (const Location* location : process->locations) {
            if (location == nullptr) continue;
            const auto* edges = outgoingOf(*process, *location);
            if (edges == nullptr) continue;
            std::fill(here.begin(), here.end(), 0);
            for (const auto& edge : *edges) {
                for (const Interval& i : edge->channelIds) {
                    // An edge whose channel depends on the state counts for each channel it may
                    // name. Positive values send, negative ones receive, and the clipping keeps
                    // the index inside the table.
                    for (int64_t v = std::max<int64_t>(i.lo, -limit); v <= std::min<int64_t>(i.hi, limit); ++v) {
                        if (v > 0) ++here[static_cast<size_t>(v)];
                        if (v < 0) ++here[channelCount + 1 + static_cast<size_t>(-v)];
                    }
                }
            }
            for (uint32_t v = 1; v <= channelCount; ++v) {
                const uint64_t receives = here[channelCount + 1 + v];
                processSends[v] = std::max(processSends[v], here[v]);
                processReceives[v] = std::max(processReceives[v], receives);
                // The most receiving edges one location has for one channel, which is the row
                // width of broadcastTable.
                maxReceivers = std::max(maxReceivers, receives);
            }
        }
        for (uint32_t v = 1; v <= channelCount; ++v) {
            totalSends[v] += processSends[v];
            totalReceives[v] += processReceives[v];
        }
    }

    uint64_t sends = 0;
    uint64_t receives = 0;
    for (uint32_t v = 1; v <= channelCount; ++v) {
        sends += totalSends[v];
        receives += totalReceives[v];
    }
    // The start and end tables point into this vector, so it must not be resized before the next
    // start.
    slots.assign(sends + receives + 1, nullptr);
    sendStart.assign(channelCount + 1, nullptr);
    sendEnd.assign(channelCount + 1, nullptr);
    receiveStart.assign(channelCount + 1, nullptr);
    receiveEnd.assign(channelCount + 1, nullptr);
    Edge** cursor = slots.data();
    // Channel ids start at 1, these tables at 0. Each start is also the previous channel's limit,
    // hence the extra entry: send totals 2, 0, 3 give offsets 0, 2, 2 and the limit 5.
    for (uint32_t c = 0; c < channelCount; ++c) {
        sendStart[c] = sendEnd[c] = cursor;
        cursor += totalSends[c + 1];
    }
    sendStart[channelCount] = cursor;
    for (uint32_t c = 0; c < channelCount; ++c) {
        receiveStart[c] = receiveEnd[c] = cursor;
        cursor += totalReceives[c + 1];
    }
    receiveStart[channelCount] = cursor;
    // Every process's outgoing edges per location, flat, so that put walks
    // plain pointers instead of the processes' nested lists.
    spanFirst.assign(processCount + 1, 0);
    // spanFirst leads to a process's first location in edgeStart, and edgeStart to the location's
    // first edge. Locations with 2 and 1 edges in one process and 3 in the next give spanFirst 0,
    // 2, 3 and edgeStart 0, 2, 3, 6, so a location's edges end where the next entry begins.
    edgeStart.clear();
    edgeList.clear();
    for (uint64_t p = 0; p < processCount; ++p) {
        const Process* process = processAt(*system, p);
        spanFirst[p] = static_cast<uint32_t>(edgeStart.size());
        for (const auto& edges : process->outgoing) {
            edgeStart.push_back(static_cast<uint32_t>(edgeList.size()));
            for (const auto& edge : edges) edgeList.push_back(edge.get());
        }
    }
    spanFirst[processCount] = static_cast<uint32_t>(edgeStart.size());
    edgeStart.push_back(static_cast<uint32_t>(edgeList.size()));
    // put appends to received without a bound test. The longest edge list of each process, summed,
    // is enough because put visits one location per process.
    size_t receivable = 0;
    for (uint64_t p = 0; p < processCount; ++p) {
        uint32_t longest = 0;
        for (uint32_t l = spanFirst[p]; l < spanFirst[p + 1]; ++l)
            longest = std::max(longest, edgeStart[l + 1] - edgeStart[l]);
        receivable += longest;
    }
    received.assign(receivable, Received{nullptr, 0});
    // One entry per edge, filled when the edge first fires alone. A shape keeps its position in
    // the full list, so its copy among the kept shapes still finds the same entry.
    single.assign(edgeList.size(), Transition());
    pairs.assign(pairSlots, Pair{nullptr, nullptr, Transition(), 0});
    shapes.clear();
    shapes.reserve(edgeList.size());
    for (const Edge* edge : edgeList) {
        // As Edge::isIntegerGuardSatisfied and Edge::syncValue answer without evaluating.
        const auto* guard = dynamic_cast<const Constant*>(edge->wholeGuard.get());
        const auto* sync = dynamic_cast<const Constant*>(edge->syncExpression.get());
        const bool enabled = !edge->wholeGuard || (guard != nullptr && guard->getValue() != 0);
        // The context of put reads integers from the state's slots, as the comparison does.
        const auto comparison = edge->wholeGuard ? slotComparisonOf(*edge->wholeGuard) : std::nullopt;
        const auto clock = edge->wholeGuard ? clockTestOf(*edge->wholeGuard) : std::nullopt;
        // The first class that fits wins; a guard that fits none is left to the evaluator.
        const GuardTest test = enabled      ? GuardTest::none
                               : comparison ? GuardTest::comparison
                               : clock      ? GuardTest::clock
                                            : GuardTest::evaluated;
        // 0 stands for an edge without synchronisation. For a synchronisation that is no constant
        // it is not used, as constantSync is then false.
        const int32_t value = sync != nullptr ? sync->getValue() : 0;
        // A constant naming no channel is left to put, which reports it when the edge is enabled.
        const bool constant = (!edge->syncExpression || sync != nullptr) && value >= -static_cast<int64_t>(channelCount) &&
                              value <= static_cast<int64_t>(channelCount);
        shapes.push_back(EdgeShape{value, test, constant, static_cast<uint32_t>(shapes.size()),
                                   comparison.value_or(SlotComparison{0, 0, SlotComparison::Relation::equal, false}),
                                   clock.value_or(ClockTest{0, 0, 0, nullptr})});
    }
    planGathering();
    // A channel is entered only with its first edge, so these lists never outgrow the reserve.
    sendChannels.clear();
    sendChannels.reserve(channelCount);
    receiveChannels.clear();
    receiveChannels.reserve(channelCount);
    // Room for one edge of each process and the closing null, but at least 3, since put writes
    // entries 1 and 2 even for a single process.
    transition.assign(std::max<uint64_t>(processCount + 1, 3), nullptr);
    broadcastTable.assign(processCount * maxReceivers, nullptr);
    counters.assign(processCount, 0);
}

// Splits the edges into those each walk must visit and receivers that are looked up only once
// their channel has a sender. A channel is gathered entirely or not at all, which keeps its
// receivers in the order a full walk would meet them.
void TransitionFilter::planGathering()
{
    // A receiver that must be met where it lies (an evaluated guard, a
    // synchronisation that is not a constant) keeps every channel it may
    // name from being gathered; so does one whose channels are not known.
    gatheredChannel.assign(channelCount, 1);
    const auto limit = static_cast<int64_t>(channelCount);
    auto gatherable = [](const EdgeShape& shape) {
        return shape.constantSync && shape.sync < 0 && shape.guard != GuardTest::evaluated;
    };
    bool known = true;
    for (size_t k = 0; k < edgeList.size(); ++k) {
        const Edge* edge = edgeList[k];
        if (gatherable(shapes[k])) continue;
        if (!shapes[k].constantSync && edge->channelIds.empty()) known = false;
        for (const Interval& i : edge->channelIds) {
            // Only receives matter here: the upper clip at -1 leaves nothing of a sender's
            // interval. Value -1 is channel index 0.
            for (int64_t v = std::max<int64_t>(i.lo, -limit); v <= std::min<int64_t>(i.hi, -1); ++v)
                gatheredChannel[static_cast<size_t>(-v - 1)] = 0;
        }
    }
    // Only the base class's own hook takes every value unasked.
    planned = known && typeid(*this) == typeid(TransitionFilter) ? Walk::kept : Walk::every;
    // A receiver that could be gathered is still kept when another receiver on its channel cannot.
    auto gathers = [&](size_t k) {
        return planned == Walk::kept && gatherable(shapes[k]) &&
               gatheredChannel[static_cast<size_t>(-shapes[k].sync - 1)] != 0;
    };
    // keptStart gets one entry for each of edgeStart's, so spanFirst serves both tables and put
    // can switch between them.
    keptStart.clear();
    keptEdges.clear();
    keptShapes.clear();
    gatheredClocks = 0;
    gatheredPrograms.clear();
    std::vector<std::vector<Gathered>> byChannel(channelCount);
    for (uint64_t p = 0; p < processCount; ++p) {
        for (uint32_t l = spanFirst[p]; l < spanFirst[p + 1]; ++l) {
            keptStart.push_back(static_cast<uint32_t>(keptEdges.size()));
            for (uint32_t k = edgeStart[l]; k < edgeStart[l + 1]; ++k) {
                if (!gathers(k)) {
                    keptEdges.push_back(edgeList[k]);
                    keptShapes.push_back(shapes[k]);
                    continue;
                }
                const EdgeShape& shape = shapes[k];
                byChannel[static_cast<size_t>(-shape.sync - 1)].push_back(
                    Gathered{static_cast<uint32_t>(p), static_cast<int32_t>(l - spanFirst[p]), edgeList[k],
                             shape.guard, shape.comparison, shape.clock.i, shape.clock.j, shape.clock.raw});
                if (shape.guard == GuardTest::clock) {
                    // The smallest zone dimension that contains the clocks of all gathered guards:
                    // a guard on clocks 2 and 5 needs dimension 6.
                    gatheredClocks = std::max({gatheredClocks, shape.clock.i + 1, shape.clock.j + 1});
                    // Each program is stored once, so walkFor asks about it once per state,
                    // however many guards share it.
                    if (std::find(gatheredPrograms.begin(), gatheredPrograms.end(), shape.clock.program) ==
                        gatheredPrograms.end())
                        gatheredPrograms.push_back(shape.clock.program);
                }
            }
        }
    }
    keptStart.push_back(static_cast<uint32_t>(keptEdges.size()));
    // Flattens the lists: channel c's receivers lie from gatherStart[c] up to gatherStart[c + 1],
    // ordered by process, location and edge.
    gatherStart.assign(channelCount + 1, 0);
    gathered.clear();
    for (uint32_t c = 0; c < channelCount; ++c) {
        gatherStart[c] = static_cast<uint32_t>(gathered.size());
        gathered.insert(gathered.end(), byChannel[c].begin(), byChannel[c].end());
    }
    gatherStart[channelCount] = static_cast<uint32_t>(gathered.size());
    // With nothing to gather the full lists do the same work, and walkFor returns at its first
    // test.
    if (gathered.empty()) planned = Walk::every;
}

// Chosen anew for each state, as zone dimensions may differ. gather tests clock guards directly on
// the zone, which needs their clocks inside it and straight programs; otherwise the full walk
// takes over, with its fallback to evaluation.
TransitionFilter::Walk TransitionFilter::walkFor(uint32_t dimension) const
{
    if (planned == Walk::every || dimension < gatheredClocks) return Walk::every;
    for (const Program* program : gatheredPrograms) {
        // Relies on straight depending on the program alone, so the clocks and the bound may be
        // zero.
        const ClockTest test{0, 0, 0, program};
        if (!test.straight()) return Walk::every;
    }
    return Walk::kept;
}

// Fills the receive slots of one channel that has a sender, from the receivers the kept walk left
// out.
inline void TransitionFilter::gather(const SymbolicState& state, uint32_t c)
{
    // As the walk tests these guards (walkFor made every clock test straight).
    const int32_t* const ints = state.ints.data();
    Location* const* const at = state.locations.data();
    Edge** to = receiveEnd[c];
    Edge** const bound = receiveStart[c + 1];
    const Gathered* const end = gathered.data() + gatherStart[c + 1];
    for (const Gathered* g = gathered.data() + gatherStart[c]; g != end; ++g) {
        const Location* location = at[g->process];
        // Of the recorded receivers only those leaving the process's current location count.
        if (location == nullptr || location->localIndex != g->local) continue;
        if (g->guard == GuardTest::comparison) {
            if (!g->comparison.holds(ints)) continue;
        } else if (g->guard == GuardTest::clock && !state.zone.intersectsConstraint(g->i, g->j, g->raw)) {
            continue;
        }
        if (to == bound) throw Bug("Receive slots of a channel overflow");
        *to++ = g->edge;
    }
    // Entering the channel here lets the next put empty its slots.
    if (to != receiveEnd[c] && receiveEnd[c] == receiveStart[c]) receiveChannels.push_back(c);
    receiveEnd[c] = to;
}

bool TransitionFilter::emit(SymbolicState* state, Successor& successor)
{
    // The view is not interned: the buffer is overwritten for the next successor.
    return emit(state, successor, Transition::view(transition.data()));
}

bool TransitionFilter::emit(SymbolicState* state, Successor& successor, Transition t)
{
    // Downstream may change the record in place, so it is filled anew each time.
    successor.state = state;
    successor.transition = t;
    successor.condition.reset();
    return sink->put(&successor);
}

// Tells whether the constraints can hold together, leaving the state as it was because the other
// edges are tested on the same zone.
bool DiscreteGuardContext::constrainAll(const dbm::clock_constraint_t* constraints, size_t n)
{
    SymbolicState& state = *getSymbolicState();
    if (n == 1) return state.satisfies(constraints[0].i, constraints[0].j, constraints[0].bound);
    // Several constraints must be applied jointly: in a zone with x from 0 to 10, x <= 2 and x >=
    // 5 are each possible, but not both.
    const dbm::fed_t whole = state.zone;  // shares the body; restored below
    const bool possible = state.constrainAll(constraints, n);
    state.zone = whole;
    return possible;
}

// Looks up the interned transition of a pair in a table with one slot per hash value. The result
// is empty when none is known, and the caller then emits the buffer's view instead.
Transition TransitionFilter::pairOf(Edge* sender, Edge* receiver)
{
    const uint64_t mixed = (reinterpret_cast<uintptr_t>(sender) * 0x9E3779B97F4A7C15ull) ^
                           (reinterpret_cast<uintptr_t>(receiver) * 0xC2B2AE3D27D4EB4Full);
    // The mask needs pairSlots to be a power of two. The shift leaves 10 bits, so at most 1024
    // slots are reachable.
    Pair& slot = pairs[static_cast<size_t>(mixed >> 54) & (pairSlots - 1)];
    if (slot.sender == sender && slot.receiver == receiver) {
        // A pipeline that never interns it is not asked each time.
        if (slot.interned.data() != nullptr)
            return slot.interned;
        // Failed lookups are repeated only when the count is a power of two: at the calls 1, 2, 4,
        // 8 and so on.
        const uint32_t misses = ++slot.misses;
        if ((misses & (misses - 1)) != 0)
            return slot.interned;
    } else {
        // A colliding pair simply replaces the old one. Both pointers are compared above, so a
        // collision costs a lookup but never returns another pair's transition.
        slot = Pair{sender, receiver, Transition(), 1};
    }
    // Pre: transition holds the pair and its null.
    slot.interned = Transition::find(transition.data());
    return slot.interned;
}

// Owns the state until the end marker is emitted; the successors before it only lend it to the
// sink. Their answers are dropped, and the result is the sink's answer to the end marker.
bool TransitionFilter::put(SymbolicState* state)
{
    Successor successor{state, Transition::view(transition.data()), {}};
    try {
        transition[1] = nullptr;
        transition[2] = nullptr;
        // Only the channels the last state filled need emptying (also after
        // an exception in the middle of the last put).
        for (uint32_t c : receiveChannels) receiveEnd[c] = receiveStart[c];
        for (uint32_t c : sendChannels) sendEnd[c] = sendStart[c];
        receiveChannels.clear();
        sendChannels.clear();
        // When a process is in a committed location, only transitions with at least one edge from
        // a committed location may fire. The tests on committed below apply this to each kind of
        // transition.
        const bool committed = mayCommit.in(*system, *state);
        DiscreteGuardContext context(state);
        bool sender = false;
        const auto channels = static_cast<int32_t>(channelCount);
        const dbm::cindex_t dimension = state->zone.getDimension();
        const Walk walk = walkFor(dimension);
        // The tables do not move during put: plain pointers, so that the
        // guard and emit calls do not make every access reload them.
        Edge* const* all = walk == Walk::kept ? keptEdges.data() : edgeList.data();
        const EdgeShape* const allShapes = walk == Walk::kept ? keptShapes.data() : shapes.data();
        const uint32_t* const first = spanFirst.data();
        const uint32_t* const starts = walk == Walk::kept ? keptStart.data() : edgeStart.data();
        Edge** const* const receiveFrom = receiveStart.data();
        Edge*** const receiveTo = receiveEnd.data();
        Edge** const* const sendFrom = sendStart.data();
        Edge*** const sendTo = sendEnd.data();
        Received* heard = received.data();
        const int32_t* const ints = state->ints.data();
        // This class's own hook takes every value: only a derived class's
        // may refuse one, so only then is it asked for each edge.
        const bool askHook = typeid(*this) != typeid(TransitionFilter);
        for (uint64_t p = 0; p < processCount; ++p) {
            const Location* location = state->getLocation(p);
            if (location == nullptr) continue;
            const auto local = static_cast<size_t>(location->localIndex);
            // There is no list for this location, so reading the span would run into the next
            // process's entries.
            if (local >= first[p + 1] - first[p]) continue;  // no outgoing list
            const uint32_t* span = &starts[first[p] + local];
            Edge* const* const end = all + span[1];
            const EdgeShape* shape = allShapes + span[0];
            for (Edge* const* e = all + span[0]; e != end; ++e, ++shape) {
                Edge* edge = *e;
                if (shape->guard == GuardTest::comparison) {
                    if (!shape->comparison.holds(ints)) continue;
                } else if (shape->guard == GuardTest::clock) {
                    // The context's satisfies is the state's, which with both
                    // clocks in the zone is the zone's test alone.
                    const ClockTest& c = shape->clock;
                    // A clock outside this state's zone, or a program that is not straight, goes
                    // through the evaluator instead.
                    if (c.i < dimension && c.j < dimension && c.straight()) {
                        if (!state->zone.intersectsConstraint(c.i, c.j, c.raw)) continue;
                    } else if (!edge->isIntegerGuardSatisfied(context)) {
                        continue;
                    }
                } else if (shape->guard == GuardTest::evaluated && !edge->isIntegerGuardSatisfied(context)) {
                    continue;
                }
                const int32_t v = shape->constantSync ? shape->sync : edge->syncValue(context);
                if (askHook && !acceptSynchronisation(v)) continue;
                // Constants were checked by start, so only evaluated values can be out of range
                // here.
                if (!shape->constantSync && (v < -channels || v > channels))
                    throw Bug("Synchronisation value %1% names no channel", std::to_string(v));
                // Receivers are only noted for now, since a sender may still turn up in a later
                // process. Value -3 is noted as channel index 2.
                if (v < 0) {
                    *heard++ = Received{edge, static_cast<uint32_t>(-v - 1)};
                } else if (v > 0) {
                    const auto c = static_cast<uint32_t>(v - 1);
                    Edge** const at = sendTo[c];
                    // The next channel's start is this channel's limit; writing there would
                    // overwrite its first sender.
                    if (at == sendFrom[c + 1]) throw Bug("Send slots of a channel overflow");
                    if (at == sendFrom[c]) sendChannels.push_back(c);
                    *at = edge;
                    sendTo[c] = at + 1;
                    sender = true;
                } else {
                    if (committed && !edge->source->committed) continue;
                    transition[0] = edge;
                    transition[1] = nullptr;
                    // Interned once and kept until the next start, so later states reuse it
                    // without a search.
                    Transition& alone = single[shape->alone];
                    if (alone.data() == nullptr) alone = Transition::intern(transition.data());
                    emit(state, successor, alone);
                }
            }
        }
        // Without a sender neither a pair nor a broadcast can fire, so the noted receivers are
        // dropped.
        if (sender) {
            // The receivers of the channels with a sender, each channel's in the order met.
            for (const Received* r = received.data(); r != heard; ++r) {
                const uint32_t c = r->channel;
                if (sendTo[c] == sendFrom[c]) continue;
                Edge** const at = receiveTo[c];
                if (at == receiveFrom[c + 1]) throw Bug("Receive slots of a channel overflow");
                if (at == receiveFrom[c]) receiveChannels.push_back(c);
                *at = r->edge;
                receiveTo[c] = at + 1;
            }
            // The channels with a sender, in id order as a walk over all would meet them.
            std::sort(sendChannels.begin(), sendChannels.end());
            for (uint32_t c : sendChannels) {
                // After a full walk the receivers are already in their slots, and gathering would
                // enter them twice.
                if (walk == Walk::kept && gatheredChannel[c] != 0) gather(*state, c);
                const ChannelRecord& record = system->channel(static_cast<int32_t>(c + 1));
                if (record.broadcast) {
                    broadcast(state, successor, c, committed);
                } else if (receiveStart[c] != receiveEnd[c]) {
                    // Closes the pair; pairOf reads the buffer up to this null.
                    transition[2] = nullptr;
                    for (Edge** s = sendStart[c]; s != sendEnd[c]; ++s) {
                        transition[0] = *s;
                        for (Edge** r = receiveStart[c]; r != receiveEnd[c]; ++r) {
                            // One process cannot take both sides of a synchronisation.
                            if ((*r)->process == (*s)->process) continue;
                            if (committed && !(*s)->source->committed && !(*r)->source->committed) continue;
                            transition[1] = *r;
                            const Transition interned = pairOf(*s, *r);
                            if (interned.data() != nullptr)
                                emit(state, successor, interned);
                            else
                                emit(state, successor);
                        }
                    }
                }
            }
        }
    } catch (...) {
        // Also reached when the sink throws on an earlier successor, as the state is still owned
        // here then.
        SymbolicState::recycle(state);
        throw;
    }
    // An empty transition is the end marker. It is emitted outside the try block because its
    // receiver owns the state, and recycling it here as well would release it twice.
    transition[0] = nullptr;
    const bool result = emit(state, successor);
    successor.condition.reset();
    return result;
}

// The product of the receiver counts over the processes that have any: counts 2, 0 and 3 give 6,
// and no receivers at all give 1. channelId counts from 1 and serves only the error message.
uint64_t TransitionFilter::combinationCount(const SymbolicState* state, uint32_t channelId) const
{
    uint64_t combinations = 1;
    for (uint64_t p = 0; p < processCount; ++p) {
        if (counters[p] == 0) continue;
        combinations *= counters[p];
        // Tested after each factor, so the running product is back within 32 bits before the next
        // multiplication.
        if (combinations > std::numeric_limits<uint32_t>::max()) {
            std::ostringstream text;
            state->printReadable(text);
            throw SuccessorException(text.str().c_str(), system->channel(static_cast<int32_t>(channelId)).name.c_str(),
                                     "$Combinatorial_explosion_caused_overflow");
        }
    }
    return combinations;
}

// Emits the broadcasts of each sender on channel index c. Unlike a pair, a sender without
// receivers still goes on to emitCombinations, with all counters zero.
void TransitionFilter::broadcast(SymbolicState* state, Successor& successor, uint32_t c, bool committed)
{
    const uint64_t columns = maxReceivers;
    for (Edge** s = sendStart[c]; s != sendEnd[c]; ++s) {
        // Rebuilt for each sender, because the sender's own process is left out of its receivers.
        std::fill(counters.begin(), counters.end(), 0);
        bool flag = (*s)->source->committed;
        for (Edge** r = receiveStart[c]; r != receiveEnd[c]; ++r) {
            if ((*r)->process == (*s)->process) continue;
            const auto p = static_cast<uint64_t>((*r)->process->index);
            // Row p lists the receivers of process p: with 3 columns, the second one of process 2
            // lies at 2 * 3 + 1 = 7. maxReceivers keeps a row from running into the next.
            broadcastTable[p * columns + counters[p]++] = *r;
            flag = flag || (*r)->source->committed;
        }
        // One flag covers all combinations, since the receivers listed for a process all leave its
        // current location.
        if (!flag && committed) continue;
        transition[0] = *s;
        emitCombinations(state, successor, c + 1, 1,
                         [&](uint64_t p, uint64_t i) { return broadcastTable[p * columns + i]; });
    }
    transition[1] = nullptr;
    transition[2] = nullptr;
}

Connectable* makeTransitionFilter(const FilterConfiguration*) { return new TransitionFilter(); }

}  // namespace pipeline
