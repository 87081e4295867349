#pragma once
// Storage of the discrete parts of stored states: location vectors, integer
// variables and meta variables, each distinct content held once with a
// reference count (hash-consing).
//
// A part is named by a handle: 1 + the entry's position, or 0 for the empty
// part of a system without processes, integer variables or meta variables.
// Entries live in blocks of 120,000 and never move; freed handles are reused
// (most recently freed first) before new ones are made. Integer and meta
// variables share one map: equal bytes under one hash share one entry.
//
// The caller computes the hash of a part and gives equal parts equal hashes.
// A store returns (handle, found): found when an equal entry existed (or the
// part is empty). In lookup-only mode nothing is added and no count changes;
// only `found` counts then. Every store without lookup-only is balanced by
// one release; a release of a handle that is not live raises an internal
// error. When the last entry goes, the storage clears itself and handle
// numbering restarts at 1.
//
// Location vectors are passed as one local location index per process, or
// taken from (and written into) a DiscreteState of the storage's System, whose
// arrays must have the System's sizes; a state with an inactive process (a
// null location) cannot be stored.
//
// Representations of makeDiscreteStorage: copied, "HashMap + Copy integers"
// (values as they are); compressed, "HashMap + Compress integers" (packed
// locations, compressed variables; see storage/encoders.h).
//
// Single-threaded.

#include <cstdint>
#include <memory>
#include <vector>

#include "pipeline/option_modes.h"
#include "storage/encoders.h"

class DiscreteState;
class Location;
class System;

namespace storage {

/// A stored discrete part; 0 is the empty part. One width with the state
/// set's entries, which hold handles as they are.
using DiscreteHandle = uint32_t;

struct StoreResult {
    DiscreteHandle handle;
    bool found;
};

class DiscreteStorage : public std::enable_shared_from_this<DiscreteStorage> {
public:
    /// Which map a release works on.
    enum class Map { locations, variables };

    virtual ~DiscreteStorage() = default;

    /// Writes the stored part into the arrays (of the layout's sizes); handle 0 writes nothing.
    virtual void loadLocations(uint32_t* local, DiscreteHandle handle) = 0;
    virtual StoreResult storeLocations(const uint32_t* local, uint32_t hash, bool lookupOnly) = 0;
    /// The part equals the stored one; for handle 0, true iff the part is empty.
    virtual bool equalLocations(const uint32_t* local, DiscreteHandle handle) = 0;
    virtual void loadVariables(int32_t* values, DiscreteHandle handle) = 0;
    virtual void loadMetaVariables(int32_t* values, DiscreteHandle handle) = 0;
    virtual StoreResult storeVariables(const int32_t* values, uint32_t hash, bool lookupOnly) = 0;
    virtual StoreResult storeMetaVariables(const int32_t* values, uint32_t hash, bool lookupOnly) = 0;
    virtual bool equalVariables(const int32_t* values, DiscreteHandle handle) = 0;
    /// Forgets every entry; handles restart at 1.
    virtual void clear() = 0;
    /// Drop one reference (0 is ignored).
    virtual void releaseLocations(DiscreteHandle handle) = 0;
    virtual void releaseVariables(DiscreteHandle handle) = 0;
    virtual void releaseMetaVariables(DiscreteHandle handle) = 0;
    /// Add one reference (0 is ignored); returns the handle.
    virtual DiscreteHandle addLocationsReference(DiscreteHandle handle) = 0;
    virtual DiscreteHandle addVariablesReference(DiscreteHandle handle) = 0;
    /// The entry's reference count is 1. Pre: handle not 0.
    virtual bool isUniqueLocations(DiscreteHandle handle) = 0;
    virtual bool isUniqueVariables(DiscreteHandle handle) = 0;
    virtual bool isUniqueMetaVariables(DiscreteHandle handle) = 0;
    /// The handle that is the part itself, for a part small enough to be
    /// one; 0 otherwise (the part must then be looked up or compared).
    virtual DiscreteHandle ownLocations(const uint32_t* /*local*/) { return 0; }
    virtual DiscreteHandle ownVariables(const int32_t* /*values*/) { return 0; }
    /// The release step on the given map.
    virtual void releaseFrom(DiscreteHandle handle, Map map) = 0;
    /// Memory hints for a coming store of a part under the hash. They change nothing.
    virtual void prefetchLocations(uint32_t /*hash*/) const {}
    virtual void prefetchVariables(uint32_t /*hash*/) const {}

    /// Live entries.
    virtual uint64_t entryCount() const = 0;
    /// Bytes held: entry blocks, map nodes and buckets, heap buffers.
    virtual uint64_t bytesUsed() const = 0;

    // The same operations on the discrete part of a state of the storage's
    // System (the storage must have been made from a System).
    StoreResult storeLocations(const DiscreteState& state, uint32_t hash, bool lookupOnly);
    StoreResult storeVariables(const DiscreteState& state, uint32_t hash, bool lookupOnly);
    StoreResult storeMetaVariables(const DiscreteState& state, uint32_t hash, bool lookupOnly);
    void loadLocations(DiscreteState& state, DiscreteHandle handle);
    void loadVariables(DiscreteState& state, DiscreteHandle handle);
    void loadMetaVariables(DiscreteState& state, DiscreteHandle handle);
    bool equalLocations(const DiscreteState& state, DiscreteHandle handle);
    bool equalVariables(const DiscreteState& state, DiscreteHandle handle);

    /// The state's location vector as local indices, in a buffer of the
    /// storage (valid until the next call). Throws Bug for a null location.
    const uint32_t* localIndices(const DiscreteState& state);

    const DiscreteLayout& getLayout() const { return layout; }
    /// The System the storage was made from, null for one made from a layout.
    const System* getSystem() const { return system.get(); }

protected:
    explicit DiscreteStorage(const DiscreteLayout& layout) : layout(layout), locals(layout.locationCounts.size()) {}

    DiscreteLayout layout;
    std::shared_ptr<System> system;
    std::vector<uint32_t> locals;
    // Where each local index lies in the one packed word of a location vector,
    // for a storage that packs them so (empty otherwise): localIndices packs
    // the word in the same pass, and packedWord holds it while locals is as
    // that pass left it (packedFresh).
    std::vector<uint32_t> packShifts;
    uint64_t packedWord = 0;
    bool packedFresh = false;
    /// The location table of each process of the System, looked up once
    /// (on the first state load) instead of for every process of every load.
    std::vector<const std::vector<Location*>*> locationTables;

    friend std::shared_ptr<DiscreteStorage> makeDiscreteStorage(std::shared_ptr<System> system,
                                                                DiscreteRepresentation representation);
};

/// The layout of the states of the System: every process (static and dynamic)
/// with its number of locations, the integer and meta slot counts.
DiscreteLayout layoutOf(const System& system);

/// A storage of the representation for states of the System (kept by shared
/// reference).
std::shared_ptr<DiscreteStorage> makeDiscreteStorage(std::shared_ptr<System> system,
                                                     DiscreteRepresentation representation);
/// A storage of the representation for raw parts of the layout (no state operations).
std::shared_ptr<DiscreteStorage> makeDiscreteStorage(const DiscreteLayout& layout,
                                                     DiscreteRepresentation representation);
/// The representation's name (a static string).
const char* discreteStorageName(DiscreteRepresentation representation);

}  // namespace storage
