#include "pipeline/committed_locations.h"

#include "runtime/location.h"

namespace pipeline {

bool CommittedLocations::lookUp(const System& system, uint64_t now)
{
    seen = &system;
    count = now;
    found = false;
    for (uint64_t l = 0; l < now && !found; ++l) {
        const Location* at = system.locations.get(static_cast<uint32_t>(l));
        found = at != nullptr && at->committed;
    }
    return found;
}

}  // namespace pipeline
