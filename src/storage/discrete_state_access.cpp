// The state forms of the discrete storage: location pointers become local
// indices (the same numbers in every run, unlike addresses) and back.

#include "runtime/discrete_state.h"
#include "runtime/errors.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/system.h"
#include "storage/discrete_storage.h"

namespace storage {

// Bridges whole states and the raw-array operations of the storage. Storing or comparing locations
// first runs localIndices, which fills the shared buffer locals and, where packShifts is set,
// packedWord too; loading runs the other way, from handle to locals to pointers in the System's
// location tables. Integer and meta variables need no translation, so their arrays are passed
// straight through. Loading locations needs the System that makeDiscreteStorage attaches, while
// the other forms need only the layout.
DiscreteLayout layoutOf(const System& system)
{
    DiscreteLayout layout;
    const size_t processes = system.processCount();
    layout.locationCounts.reserve(processes);
    for (size_t i = 0; i < processes; ++i) {
        layout.locationCounts.push_back(static_cast<uint32_t>(system.getProcess(i)->locations.size()));
    }
    layout.integerCount = static_cast<uint32_t>(system.intSlotCount + system.dynamicIntSlotCount);
    layout.metaCount = static_cast<uint32_t>(system.stateMetaSlotCount);
    return layout;
}

std::shared_ptr<DiscreteStorage> makeDiscreteStorage(std::shared_ptr<System> system,
                                                     DiscreteRepresentation representation)
{
    if (!system) throw Bug("Discrete storage without a system");
    // The layout is taken by reference from the System here, so this must come before the move
    // below, which empties the pointer.
    std::shared_ptr<DiscreteStorage> storage = makeDiscreteStorage(layoutOf(*system), representation);
    storage->system = std::move(system);
    return storage;
}

const uint32_t* DiscreteStorage::localIndices(const DiscreteState& state)
{
    const size_t n = layout.locationCounts.size();
    // The loops below index the state's array unchecked up to n, so its size is settled here.
    if (state.locations.size() != n) throw Bug("Discrete state does not match the storage");
    Location* const* at = state.locations.data();
    uint32_t* out = locals.data();
    if (packShifts.empty()) {
        for (size_t i = 0; i < n; ++i) {
            const Location* l = at[i];
            if (l == nullptr) throw Bug("Cannot store a state with an inactive process");
            out[i] = static_cast<uint32_t>(l->localIndex);
        }
        return out;
    }
    // Cleared before locals is touched: if a null location throws midway, locals is half rewritten
    // and the old packedWord must not pass for it.
    packedFresh = false;
    const uint32_t* shift = packShifts.data();
    uint64_t word = 0;
    for (size_t i = 0; i < n; ++i) {
        const Location* l = at[i];
        if (l == nullptr) throw Bug("Cannot store a state with an inactive process");
        const auto index = static_cast<uint32_t>(l->localIndex);
        out[i] = index;
        // Each index is moved to its own bits. With shifts 0 and 2, indices 2 and 4 give 2 | 16 =
        // 18.
        word |= uint64_t{index} << shift[i];
    }
    packedWord = word;
    packedFresh = true;
    return out;
}

StoreResult DiscreteStorage::storeLocations(const DiscreteState& state, uint32_t hash, bool lookupOnly)
{
    return storeLocations(localIndices(state), hash, lookupOnly);
}

// Only a pointer goes on, so the state's ints must already have the layout's integer count.
StoreResult DiscreteStorage::storeVariables(const DiscreteState& state, uint32_t hash, bool lookupOnly)
{
    return storeVariables(state.ints.data(), hash, lookupOnly);
}

StoreResult DiscreteStorage::storeMetaVariables(const DiscreteState& state, uint32_t hash, bool lookupOnly)
{
    return storeMetaVariables(state.metas.data(), hash, lookupOnly);
}

bool DiscreteStorage::equalLocations(const DiscreteState& state, DiscreteHandle handle)
{
    // Handle 0 is answered from the layout alone; the state is not read.
    if (handle == 0) return layout.locationCounts.empty();
    return equalLocations(localIndices(state), handle);
}

bool DiscreteStorage::equalVariables(const DiscreteState& state, DiscreteHandle handle)
{
    return equalVariables(state.ints.data(), handle);
}

void DiscreteStorage::loadLocations(DiscreteState& state, DiscreteHandle handle)
{
    if (handle == 0) return;
    if (!system) throw Bug("Discrete storage without a system");
    const size_t n = layout.locationCounts.size();
    // Runs on the first load; later loads find n tables and reuse them.
    if (locationTables.size() != n) {
        locationTables.clear();
        for (size_t i = 0; i < n; ++i) locationTables.push_back(&system->getProcess(i)->locations);
    }
    // The load overwrites locals, so packedWord no longer describes it.
    packedFresh = false;
    loadLocations(locals.data(), handle);
    for (size_t i = 0; i < n; ++i) {
        const std::vector<Location*>& own = *locationTables[i];
        // Checked per process, so a throw leaves the earlier processes of the state already
        // overwritten.
        if (locals[i] >= own.size()) throw Bug("Corrupt stored location vector");
        state.locations[i] = own[locals[i]];
    }
}

void DiscreteStorage::loadVariables(DiscreteState& state, DiscreteHandle handle)
{
    loadVariables(state.ints.data(), handle);
}

void DiscreteStorage::loadMetaVariables(DiscreteState& state, DiscreteHandle handle)
{
    loadMetaVariables(state.metas.data(), handle);
}

}  // namespace storage
