#pragma once
// ConcreteDWLogCtx: a concrete evaluation context that carries out the
// writes of one transition and records which state indexes they touched, so
// that the observers of a run re-evaluate only the expressions that read
// them. Recorded:
//  - intWrites, doubleWrites: variables written with a changed value (a NaN
//    never equals, so writing NaN over NaN counts);
//  - clockWrites: every clock write;
//  - metaWrites: system meta variables whose value changed.
// Copying one clock into another records nothing.
//
// A run reuses one context: clear() before each transition empties the sets
// and keeps their storage, so that recording allocates nothing once the sets
// have grown.

#include "runtime/evaluation_context.h"
#include "runtime/interval_set.h"

#include <cstdint>

class ConcreteDWLogCtx : public ConcreteEvalContext {
public:
    explicit ConcreteDWLogCtx(ConcreteState* state) : ConcreteEvalContext(state) {}

    /// Forgets the recorded indexes.
    void clear();

    void setClock(uint32_t i, int32_t value, const ZOLT::position_t* pos) override;
    void setClockDouble(uint32_t i, const ZOLT::position_t* pos, double value) override;
    void setInt(size_t slot, int32_t value, const ZOLT::position_t* pos) override;
    void setDouble(size_t slot, const ZOLT::position_t* pos, double value) override;
    void onMetaWrite(int32_t id, int32_t value) override;
    void onMetaFPWrite(int32_t id, double value) override;

    IntervalSet intWrites;
    IntervalSet doubleWrites;
    IntervalSet clockWrites;
    IntervalSet metaWrites;
};
