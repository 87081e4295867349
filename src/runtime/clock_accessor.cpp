/*
 * Inverts the mapping from clock variables to clock indices once, in the constructor, so that
 * later name lookups are plain table reads; the table reflects the state given then and does not
 * follow later changes.
 */
#include "runtime/clock_accessor.h"

#include "runtime/discrete_state.h"
#include "runtime/evaluation_context.h"
#include "runtime/system.h"
#include "runtime/variable.h"

SystemClockAccessor::SystemClockAccessor(System* system, DiscreteState& state)
    : system(system), clockPositions(system->clockCount(), 0)
{
    EvaluationContext context(&state, nullptr);
    const size_t k = clockPositions.size();
    for (size_t i = 0; i < k; ++i) {
        // If two variables hold the same index, the later one supplies the name.
        const int32_t index = system->getClock(static_cast<uint32_t>(i))->getValue(context, 0, nullptr);
        // Indices outside the table would write past it; they keep no name.
        if (index >= 0 && static_cast<size_t>(index) < k)
            clockPositions[index] = static_cast<uint32_t>(i);
    }
}

const std::string& SystemClockAccessor::getClockName(dbm::cindex_t index) const
{
    return system->getClock(clockPositions[index])->getName();
}
