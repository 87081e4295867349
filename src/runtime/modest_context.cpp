/*
 * Puts a flat integer buffer in front of a discrete state. The constructor fills it, getInt and
 * setInt use it for slots below count, and commit writes it back; a context dropped without commit
 * leaves those slots of the state as they were.
 */
#include "runtime/modest_context.h"

#include "runtime/discrete_state.h"
#include "runtime/errors.h"

#include <algorithm>
#include <cassert>

ModestContext::ModestContext(EvaluationContext& base, int32_t* buffer, uint64_t count)
    : EvaluationContext(base), count(count), buffer(buffer), base(&base)
{
    DiscreteState& d = requireDiscrete();
    // Checked before the copy, which would otherwise read past the end of ints; a smaller count is
    // allowed and leaves the later slots unbuffered.
    if (count > d.ints.size())
        throw Bug(messages::stateSizeMismatch);
    std::copy_n(d.ints.begin(), count, buffer);
}

int32_t ModestContext::getInt(size_t slot, const ZOLT::position_t* pos)
{
    if (slot < count)
        return buffer[slot];
    return EvaluationContext::getInt(slot, pos);
}

void ModestContext::setInt(size_t slot, int32_t value, const ZOLT::position_t* pos)
{
    if (slot < count)
        buffer[slot] = value;
    else
        EvaluationContext::setInt(slot, value, pos);
}

// Asks the original context, because the base part copied in the constructor does not carry the
// overrides of a derived context.
SymbolicState* ModestContext::getSymbolicState() { return base->getSymbolicState(); }

void ModestContext::commit() { std::copy_n(buffer, count, requireDiscrete().ints.begin()); }
