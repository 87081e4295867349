#include "games/edge_steps.h"

#include <algorithm>

namespace zuba {

size_t EdgeSteps::Hash::operator()(const StepRecord& step) const noexcept
{
    size_t h = step.constraints.size() * 31 + step.writes.size();
    const auto mix = [&h](uint64_t v) { h = (h ^ v) * 0x100000001b3ULL + (h >> 29); };
    for (const dbm::clock_constraint_t& c : step.constraints)
        mix((uint64_t{c.i} << 48) ^ (uint64_t{c.j} << 32) ^ static_cast<uint32_t>(c.bound));
    for (const auto& [clock, value] : step.writes)
        mix((static_cast<uint64_t>(static_cast<uint32_t>(clock)) << 32) ^ static_cast<uint32_t>(value));
    return h;
}

bool EdgeSteps::Equal::operator()(const StepRecord& a, const StepRecord& b) const noexcept
{
    const auto same = [](const dbm::clock_constraint_t& x, const dbm::clock_constraint_t& y) {
        return x.i == y.i && x.j == y.j && x.bound == y.bound;
    };
    return a.writes == b.writes &&
           std::equal(a.constraints.begin(), a.constraints.end(), b.constraints.begin(), b.constraints.end(), same);
}

const StepRecord& EdgeSteps::record(SymbolicState& source, Transition t)
{
    recordStep(&source, t, nullptr, scratch);
    const auto at = distinct.find(scratch);
    if (at != distinct.end()) return *at;
    return *distinct.insert(scratch).first;
}

}  // namespace zuba
