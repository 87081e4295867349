#pragma once
// The context in which the transition filters test guards on a source state.

#include "runtime/symbolic_contexts.h"

namespace pipeline {

/// Tests guards on the source state without narrowing its zone: the successor
/// filter applies the clock guard later, on the successor's own copy, and
/// constraining the shared source zone here would empty it for every other
/// edge of the state. Clock constraints still rule out edges that no point of
/// the zone enables.
class DiscreteGuardContext : public SymbolicEvalContext {
public:
    using SymbolicEvalContext::SymbolicEvalContext;
    bool constrainAll(const dbm::clock_constraint_t* constraints, size_t n) override;
    bool tightenDouble(uint32_t, uint32_t, bool, double, const ZOLT::position_t*) override { return true; }
};

}  // namespace pipeline
