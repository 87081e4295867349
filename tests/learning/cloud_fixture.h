#pragma once
// Samples and candidates over free-standing edges for the cloud and filter
// tests: `edges[i]` are actions ordered by address, null is waiting.

#include "learning/action_candidate.h"
#include "learning/filter_sample.h"
#include "runtime/edge.h"

#include <initializer_list>
#include <vector>

namespace cloud_fixture {

using learning::ActionCandidate;
using learning::FilterSample;
using learning::FilterSamples;
using learning::ValueVector;

inline ValueVector point(std::initializer_list<double> values)
{
    ValueVector p = ValueVector::zeros(values.size());
    size_t i = 0;
    for (double v : values) p.data[i++] = v;
    return p;
}

inline FilterSample sample(std::initializer_list<double> at, const Edge* action, double value = 0)
{
    return {point(at), action, value};
}

/// Candidates for the actions, each valued `start`.
inline std::vector<ActionCandidate> candidates(std::initializer_list<const Edge*> actions, double start)
{
    std::vector<ActionCandidate> out;
    for (const Edge* e : actions) out.push_back(ActionCandidate{0, const_cast<Edge*>(e), start, 0, 0, 0});
    return out;
}

inline std::vector<double> values(const std::vector<ActionCandidate>& list)
{
    std::vector<double> out;
    for (const auto& c : list) out.push_back(c.value);
    return out;
}

}  // namespace cloud_fixture
