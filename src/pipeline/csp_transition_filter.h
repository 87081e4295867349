#pragma once
// CSPTransitionFilter: the transition stage under CSP synchronisation, where
// every process that has a channel in its synchronisation alphabet must take
// part in a synchronisation on it.
//
// A channel is a CSP channel when at least two processes of the static list
// have it in their alphabets. An enabled edge that sends on a CSP channel is
// collected; every other enabled edge (no synchronisation, a receive, or a
// channel of one process only) fires alone at once, under the committed rule
// of the plain transition filter. Then, channel by channel in id order, a
// channel on which some process of its alphabet offers no edge is blocked;
// otherwise every combination of one collected edge per offering process
// comes out, the first process varying fastest, edges in process order.
// Last the end marker, which hands the state over.
//
// Errors and ownership as for TransitionFilter, including the refusal of a
// combination count beyond 32 bits ("$Combinatorial_explosion_caused_overflow").

#include "pipeline/transition_filter.h"

#include <cstdint>
#include <vector>

namespace pipeline {

class CSPTransitionFilter : public TransitionFilter {
public:
    /// The tables of TransitionFilter plus the set of CSP channels.
    void start() override;
    bool put(SymbolicState* state) override;

private:
    bool isCspChannel(int32_t id) const
    {
        const auto word = static_cast<size_t>(id) / 32;
        return word < cspChannels.size() && ((cspChannels[word] >> (id % 32)) & 1u) != 0;
    }
    void synchronise(SymbolicState* state, Successor& successor, uint32_t channel, bool committed);

    std::vector<uint32_t> cspChannels;  // bit id % 32 of word id / 32 for channel id
    std::vector<Edge**> groupStart;     // per process: its first collected edge
};

Connectable* makeCSPTransitionFilter(const FilterConfiguration* registry);

}  // namespace pipeline
