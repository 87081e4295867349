#pragma once
// One action a learned strategy may take in a state (an edge, or waiting when
// the edge is null) with what is known of it, and the list of the candidates
// of a state. `value` starts at 1.0, becomes the learned value, then the weight.

#include <cstdint>
#include <vector>

class Edge;

namespace learning {

struct ActionCandidate {
    double delay = 0.0;    ///< edges: the earliest permitted time (never positive); waiting: 0
    Edge* edge = nullptr;  ///< null: waiting
    double value = 0.0;
    uint64_t count = 0;  ///< samples behind the value
    double variance = 0.0;
    int32_t channel = 0;  ///< the edge's synchronisation value; 0 for none and for waiting
};

struct CandidateList {
    std::vector<ActionCandidate> candidates;
    /// The largest latest permitted time over the candidate edges; 0 without one.
    double horizon = 0.0;
    /// How long waiting stays permitted when it is a candidate; 0 otherwise.
    double waitLatest = 0.0;
    /// The earliest delay after which the base strategy permits an edge that
    /// it does not permit now; +inf when there is none.
    double nextOpening = 0.0;
    /// How long a wait chosen now lasts before the choice must be made again:
    /// until the base strategy opens another edge or stops the wait.
    double waitEnd() const { return nextOpening < waitLatest ? nextOpening : waitLatest; }
};

/// The identity by which the learners know an action: the edge's address, 0 for waiting.
inline uint64_t actionIdentity(const Edge* edge) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(edge)); }

}  // namespace learning
