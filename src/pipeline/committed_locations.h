#pragma once
// CommittedLocations: whether a system has a committed location at all. In a
// system without one no state has one, so the filters that ask a state for a
// committed location (once per state or successor) can skip the walk over its
// locations. The answer is looked up again when the system or its number of
// locations changes; forget makes the next call look again.

#include "runtime/discrete_state.h"
#include "runtime/location.h"
#include "runtime/system.h"

#include <cstdint>
#include <vector>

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
    /// Whether the state is in a committed location: state.hasCommitted(),
    /// reading only the slots of the processes that own one when every
    /// committed location is static (a process's slot holds its own locations).
    bool in(const System& system, const DiscreteState& state)
    {
        if (!any(system)) return false;
        if (!owners.empty() && owners.back() < state.locations.size()) {
            Location* const* at = state.locations.data();
            for (uint32_t p : owners)
                if (at[p] != nullptr && at[p]->committed) return true;
            return false;
        }
        return state.hasCommitted();
    }

private:
    bool lookUp(const System& system, uint64_t now);

    const System* seen = nullptr;
    uint64_t count = 0;
    bool found = true;
    // The processes owning a committed location, ascending; empty when a
    // dynamic location is committed (then every slot is read).
    std::vector<uint32_t> owners;
};

}  // namespace pipeline
