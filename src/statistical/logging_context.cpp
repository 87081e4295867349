/*
 * Setters pair the base context's write with an insert into the matching set; variables are first
 * compared with their old value, clocks are not.
 */
#include "statistical/logging_context.h"

#include "runtime/discrete_state.h"

void ConcreteDWLogCtx::clear()
{
    intWrites.clear();
    doubleWrites.clear();
    clockWrites.clear();
    metaWrites.clear();
}

void ConcreteDWLogCtx::setClock(uint32_t i, int32_t value, const ZOLT::position_t* pos)
{
    clockWrites.insert(static_cast<int32_t>(i));
    ConcreteEvalContext::setClock(i, value, pos);
}

void ConcreteDWLogCtx::setClockDouble(uint32_t i, const ZOLT::position_t* pos, double value)
{
    clockWrites.insert(static_cast<int32_t>(i));
    ConcreteEvalContext::setClockDouble(i, pos, value);
}

void ConcreteDWLogCtx::setInt(size_t slot, int32_t value, const ZOLT::position_t* pos)
{
    // Must precede the base write, which replaces the old value: over a 7, writing 7 ends here,
    // writing 8 is stored and recorded.
    if (getInt(slot, pos) == value) return;
    ConcreteEvalContext::setInt(slot, value, pos);
    intWrites.insert(static_cast<int32_t>(slot));
}

void ConcreteDWLogCtx::setDouble(size_t slot, const ZOLT::position_t* pos, double value)
{
    // Zeros of either sign compare equal, so -0.0 over 0.0 is neither stored nor recorded.
    if (getDouble(slot, pos) == value) return;
    ConcreteEvalContext::setDouble(slot, pos, value);
    doubleWrites.insert(static_cast<int32_t>(slot));
}

// No comparison here: a call records the id whatever the value.
void ConcreteDWLogCtx::onMetaWrite(int32_t id, int32_t) { metaWrites.insert(id); }

void ConcreteDWLogCtx::onMetaFPWrite(int32_t id, double) { metaWrites.insert(id); }
