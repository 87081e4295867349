/*
 * Turns a symbolic state into successors, where a CSP channel needs an edge from each static
 * process that has it in its alphabet. start derives the shared channels from those alphabets. For
 * each state, put emits edges outside this scheme at once and collects the CSP edges per channel;
 * synchronise then combines them, channel by channel. A successor with a null first edge closes
 * the state's output.
 */
#include "pipeline/csp_transition_filter.h"

#include "pipeline/guard_context.h"
#include "runtime/edge.h"
#include "runtime/errors.h"
#include "runtime/expression.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/symbolic_contexts.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "zones/exceptions.h"

#include <algorithm>
#include <limits>
#include <sstream>

namespace pipeline {

namespace {

Process* processAt(const System& system, uint64_t index)
{
    const size_t statics = system.processes.size();
    return index < statics ? system.processes[index].get() : system.dynamicProcesses[index - statics].get();
}

bool hasChannel(const Process& process, uint32_t id)
{
    // Bits are indexed by the channel id itself: id 33 is bit 1 of word 1. A process with a
    // shorter array lacks the channel.
    const size_t word = id / 32;
    return word < process.cspChannels.size() && ((process.cspChannels[word] >> (id % 32)) & 1u) != 0;
}

}  // namespace

void CSPTransitionFilter::start()
{
    TransitionFilter::start();
    // A bit seen in two processes' alphabets is a CSP channel.
    const size_t words = (channelCount + 32) / 32;
    std::vector<uint32_t> seen(words, 0);
    cspChannels.assign(words, 0);
    for (const auto& process : system->processes) {
        for (size_t w = 0; w < words && w < process->cspChannels.size(); ++w) {
            // The test against `seen` must precede the update below, or a process would match its
            // own bits and every channel it uses would count as shared.
            cspChannels[w] |= seen[w] & process->cspChannels[w];
            seen[w] |= process->cspChannels[w];
        }
    }
    groupStart.assign(processCount, nullptr);
}

bool CSPTransitionFilter::put(SymbolicState* state)
{
    Successor successor{state, Transition::view(transition.data()), {}};
    try {
        transition[1] = nullptr;
        transition[2] = nullptr;
        // Resetting the write ends discards the edges collected for the previous state.
        for (uint32_t c = 0; c < channelCount; ++c) sendEnd[c] = sendStart[c];
        const bool committed = state->hasCommitted();
        DiscreteGuardContext context(state);
        bool collected = false;
        const auto channels = static_cast<int32_t>(channelCount);
        for (uint64_t p = 0; p < processCount; ++p) {
            const Location* location = state->getLocation(p);
            if (location == nullptr) continue;
            const Process& process = *processAt(*system, p);
            const auto index = static_cast<size_t>(location->localIndex);
            if (index >= process.outgoing.size()) continue;
            for (const auto& shared : process.outgoing[index]) {
                Edge* edge = shared.get();
                const bool enabled = edge->isIntegerGuardSatisfied(context);
                if (!enabled) continue;
                const int32_t v = edge->syncValue(context);
                if (v < -channels || v > channels) throw Bug("Synchronisation value %1% names no channel", std::to_string(v));
                // CSP edges are collected before the committed test below, because one participant
                // in a committed location is enough; synchronise decides that for the whole group.
                if (v > 0 && isCspChannel(v)) {
                    const auto c = static_cast<uint32_t>(v - 1);
                    // The slots of channel c end where those of c + 1 begin, so a write past them
                    // would overwrite another channel's edges.
                    if (sendEnd[c] == sendStart[c + 1]) throw Bug("Send slots of a channel overflow");
                    *sendEnd[c]++ = edge;
                    collected = true;
                    continue;
                }
                if (committed && !edge->source->committed) continue;
                transition[0] = edge;
                transition[1] = nullptr;
                emit(state, successor);
            }
        }
        if (collected) {
            for (uint32_t c = 0; c < channelCount; ++c)
                if (sendStart[c] != sendEnd[c]) synchronise(state, successor, c, committed);
        }
    } catch (...) {
        SymbolicState::recycle(state);
        throw;
    }
    transition[0] = nullptr;
    const bool result = emit(state, successor);
    successor.condition.reset();
    return result;
}

void CSPTransitionFilter::synchronise(SymbolicState* state, Successor& successor, uint32_t c, bool committed)
{
    const uint32_t id = c + 1;
    std::fill(counters.begin(), counters.end(), 0);
    // The scan goes by process, so each process's edges stand together.
    for (Edge** e = sendStart[c]; e != sendEnd[c]; ++e) {
        const auto p = static_cast<uint64_t>((*e)->process->index);
        // With edges a, b of process 0 and c of process 2, the counts become 2, 0, 1 and the
        // groups start at a and c. Entries of processes with count 0 may be stale.
        if (counters[p]++ == 0) groupStart[p] = e;
    }
    bool flag = false;
    for (uint64_t p = 0; p < processCount; ++p) {
        if (counters[p] == 0) {
            // A static process that knows the channel but offers no enabled edge blocks it
            // entirely; dynamic processes never block.
            if (p < system->processes.size() && hasChannel(*system->processes[p], id)) return;  // blocked
        } else {
            // A process's edges here all leave its current location, so the first one answers for
            // the group.
            flag = flag || (*groupStart[p])->source->committed;
        }
    }
    if (committed && !flag) return;
    emitCombinations(state, successor, id, 0, [&](uint64_t p, uint64_t i) { return groupStart[p][i]; });
    transition[1] = nullptr;
    transition[2] = nullptr;
}

Connectable* makeCSPTransitionFilter(const FilterConfiguration*) { return new CSPTransitionFilter(); }

}  // namespace pipeline
