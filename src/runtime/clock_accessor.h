#pragma once
// Names of a System's clocks for the zone printers.

#include "zones/dbm.h"

#include <cstdint>
#include <string>
#include <vector>

class System;
class DiscreteState;

class SystemClockAccessor : public dbm::ClockAccessor {
public:
    /// Maps every clock index to its clock variable, reading the variables' values in `state`.
    SystemClockAccessor(System* system, DiscreteState& state);
    /// Pre: a valid clock index.
    const std::string& getClockName(dbm::cindex_t index) const override;

private:
    System* system;
    std::vector<uint32_t> clockPositions;
};
