/*
 * Scans the locations below `now`, static slots before dynamic ones, and rebuilds the cached
 * answer with the sorted list of processes owning a committed one.
 */
#include "pipeline/committed_locations.h"

#include "runtime/location.h"

#include <algorithm>

namespace pipeline {

bool CommittedLocations::lookUp(const System& system, uint64_t now)
{
    seen = &system;
    count = now;
    found = false;
    owners.clear();
    bool dynamic = false;
    for (uint64_t l = 0; l < now; ++l) {
        const Location* at = system.locations.get(static_cast<uint32_t>(l));
        if (at == nullptr || !at->committed) continue;
        found = true;
        if (l >= system.locations.size() || at->getProcessIndex() < 0 ||
            static_cast<size_t>(at->getProcessIndex()) >= system.processes.size())
            dynamic = true;
        else
            owners.push_back(static_cast<uint32_t>(at->getProcessIndex()));
    }
    std::sort(owners.begin(), owners.end());
    owners.erase(std::unique(owners.begin(), owners.end()), owners.end());
    // A committed location without a static owner leaves the list incomplete, so it is emptied and
    // in() asks state.hasCommitted() instead.
    if (dynamic) owners.clear();
    return found;
}

}  // namespace pipeline
