#pragma once
// Buffers the integer writes of a transition's updates: integer slots are read
// and written in a caller-owned buffer until commit(); every other access goes
// to the state directly.

#include "runtime/evaluation_context.h"

class ModestContext : public EvaluationContext {
public:
    /// Copies the first `count` integer slots of base's discrete state into
    /// `buffer` (caller-owned, at least `count` entries).
    ModestContext(EvaluationContext& base, int32_t* buffer, uint64_t count);

    int32_t getInt(size_t slot, const ZOLT::position_t* pos) override;
    void setInt(size_t slot, int32_t value, const ZOLT::position_t* pos) override;
    SymbolicState* getSymbolicState() override;

    /// Copies the buffer back over the first `count` integer slots.
    void commit();

private:
    uint64_t count;
    int32_t* buffer;
    EvaluationContext* base;
};
