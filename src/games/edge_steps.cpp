/*
 * Records a transition's step into a scratch record and hands out one shared record per distinct
 * step, found by hashing and comparing constraints and writes.
 */
#include "games/edge_steps.h"

#include <algorithm>
#include <cstdint>

#include <xxhash.h>

namespace zuba {

size_t EdgeSteps::Hash::operator()(const StepRecord& step) const noexcept
{
    // Both arrays are plain words without padding: hashed as bytes.
    static_assert(sizeof(dbm::clock_constraint_t) == 3 * sizeof(uint32_t));
    static_assert(sizeof(step.writes[0]) == 2 * sizeof(int32_t));
    // The hash of the writes seeds that of the constraints, so the result depends on both arrays.
    const XXH64_hash_t writes = XXH3_64bits(step.writes.data(), step.writes.size() * sizeof(step.writes[0]));
    return XXH3_64bits_withSeed(step.constraints.data(), step.constraints.size() * sizeof(dbm::clock_constraint_t),
                                writes);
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
    // Looking up first means scratch is copied only for a new step. Elements of an unordered_set
    // stay in place when it rehashes and none is erased here, so callers may keep the reference.
    const auto at = distinct.find(scratch);
    if (at != distinct.end()) return *at;
    return *distinct.insert(scratch).first;
}

}  // namespace zuba
