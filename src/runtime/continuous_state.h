#pragma once
// The clock side of a state: a valuation (ConcreteState) or a zone
// (SymbolicState). Clock indices are positions in the zone, 0 being the
// reference clock. A raw constraint (i, j, raw) bounds x_i - x_j by the raw
// bound (c << 1) | w, w = 1 for "<=", 0 for "<".

#include "model/document/position.h"
#include "zones/dbm_raw.h"

#include <cstddef>
#include <cstdint>

class ContinuousState {
public:
    virtual ~ContinuousState() = default;
    /// Tests and, where the state can, narrows; false when some constraint fails.
    virtual bool constrainAll(const dbm::clock_constraint_t* constraints, size_t n) = 0;
    virtual bool tightenDouble(uint32_t i, uint32_t j, bool strict, double bound) = 0;
    /// Tests only.
    virtual bool satisfies(uint32_t i, uint32_t j, int32_t raw) = 0;
    virtual bool satisfiesDouble(uint32_t i, uint32_t j, bool strict, double bound) = 0;
    virtual void setClock(uint32_t i, int32_t value) = 0;
    /// x_i := x_j
    virtual void copyClock(uint32_t i, uint32_t j) = 0;
    virtual void setClockDouble(uint32_t i, const ZOLT::position_t* pos, double value) = 0;
    virtual double getClockDouble(uint32_t i) = 0;
};
