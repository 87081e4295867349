#pragma once
// CommittedLocations: whether a system has a committed location at all. In a
// system without one no state has one, so the filters that ask a state for a
// committed location (once per state or successor) can skip the walk over its
// locations. The answer is looked up again when the system or its number of
// locations changes; forget makes the next call look again.

#include "runtime/system.h"

#include <cstdint>

namespace pipeline {

class CommittedLocations {
public:
    /// Whether some static or dynamic location of the system is committed.
    bool any(const System& system)
    {
        const uint64_t now = system.locations.size() + system.locations.dynamicSize();
        return &system == seen && now == count ? found : lookUp(system, now);
    }
    void forget() { seen = nullptr; }

private:
    bool lookUp(const System& system, uint64_t now);

    const System* seen = nullptr;
    uint64_t count = 0;
    bool found = true;
};

}  // namespace pipeline
