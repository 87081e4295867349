#pragma once
// The distinct steps of a game graph's edges (the source's invariants, the
// guards and the updates, read from the source's state). Back-propagation
// steps back over the same edges again and again, from the target when it
// grows and from the source when it is evaluated; each edge keeps a pointer
// to its step, and edges with equal steps (most of them) share one record.
//
// Records live as long as the table. Single-threaded.

#include <cstddef>
#include <unordered_set>

#include "runtime/symbolic_contexts.h"
#include "runtime/transition.h"

class SymbolicState;

namespace zuba {

class EdgeSteps {
public:
    /// The shared record of t's step from the source; throws as recordStep.
    const StepRecord& record(SymbolicState& source, Transition t);

private:
    struct Hash {
        size_t operator()(const StepRecord& step) const noexcept;
    };
    struct Equal {
        bool operator()(const StepRecord& a, const StepRecord& b) const noexcept;
    };
    std::unordered_set<StepRecord, Hash, Equal> distinct;
    StepRecord scratch;
};

}  // namespace zuba
