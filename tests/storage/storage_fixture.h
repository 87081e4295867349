#pragma once
// A small System built by hand for the storage tests: clocks, processes with
// locations, integer and meta slots, and a coloured state set over it.

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "storage/css.h"
#include "zones/data_allocator.h"
#include "zones/federation.h"

namespace storage_fixture {

inline dbm::raw_bound_t le(int32_t v) { return dbm::dbm_bound_le(v); }

/// lo <= x_k <= hi for each clock k = 1, 2, ... (pairs in order).
inline dbm::dbm_t box(dbm::cindex_t dim, std::initializer_list<std::pair<int32_t, int32_t>> ranges)
{
    dbm::dbm_t z(dim);
    z.setInit();
    dbm::cindex_t k = 1;
    for (const auto& [lo, hi] : ranges) {
        z.constrain(0, k, le(-lo));
        z.constrain(k, 0, le(hi));
        ++k;
    }
    return z;
}

class StorageSystem {
public:
    /// clocks: besides the reference clock; processes given by their location counts.
    StorageSystem(uint32_t clocks, std::initializer_list<uint32_t> processLocations, uint32_t ints, uint32_t metas)
        : system(std::make_shared<System>())
    {
        system->addClockVariable("#t(0)", false, false, 0.0);
        for (uint32_t c = 0; c < clocks; ++c) system->addClockVariable("x" + std::to_string(c), false, false, 0.0);
        for (uint32_t count : processLocations) {
            const auto index = static_cast<int32_t>(system->processes.size());
            auto p = std::make_shared<Process>(system.get(), "P" + std::to_string(index), "P", count);
            for (uint32_t l = 0; l < count; ++l) {
                Location* loc = system->locations.addLocation(index, static_cast<int32_t>(l), "L" + std::to_string(l),
                                                              {}, false, false, false);
                p->setLocation(static_cast<int32_t>(l), loc);
            }
            p->initial = p->locations.front();
            system->addProcess(p, false);
        }
        system->intSlotCount = ints;
        system->stateMetaSlotCount = metas;
    }

    dbm::cindex_t dim() const { return static_cast<dbm::cindex_t>(system->clocks.size()); }

    /// From now on a state costs the value of its first meta slot: the
    /// System's depth counter, made in that slot. States made after the call
    /// have at least one meta slot; a set made before keeps the layout it had.
    void costByFirstMeta()
    {
        const uint64_t metas = system->stateMetaSlotCount;
        system->stateMetaSlotCount = 0;
        system->enableDepthCounter();
        system->stateMetaSlotCount = metas > 0 ? metas : 1;
        system->costByDepth(true);
    }

    std::shared_ptr<storage::CSS> makeCSS(bool reduce = true,
                                          DiscreteRepresentation discrete = DiscreteRepresentation::compressed)
    {
        return std::make_shared<storage::CSS>(reduce, std::make_shared<base::DataAllocator>(),
                                              storage::makeDiscreteStorage(system, discrete));
    }

    /// A pooled state: location `l[p]` of each process, the ints, the zone.
    SymbolicState* state(std::vector<uint32_t> l, std::vector<int32_t> ints, const dbm::fed_t& zone,
                         std::vector<int32_t> metas = {})
    {
        SymbolicState* s = SymbolicState::create(system.get());
        for (size_t p = 0; p < system->processes.size(); ++p) {
            s->setLocation(p, system->processes[p]->locations[p < l.size() ? l[p] : 0]);
        }
        for (size_t i = 0; i < ints.size(); ++i) s->ints[i] = ints[i];
        for (size_t i = 0; i < metas.size(); ++i) s->metas[i] = metas[i];
        s->zone = zone;
        return s;
    }

    std::shared_ptr<System> system;
};

/// Bytes the allocator has handed out and not had back (from its report).
inline uint64_t bytesInUse(const base::DataAllocator& words)
{
    FILE* f = std::tmpfile();
    if (f == nullptr) return ~uint64_t{0};
    words.printStats(f);
    std::rewind(f);
    char line[256];
    uint64_t bytes = ~uint64_t{0};
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::sscanf(line, "Memory allocated : %llu", reinterpret_cast<unsigned long long*>(&bytes)) == 1) break;
    }
    std::fclose(f);
    return bytes;
}

}  // namespace storage_fixture
