/*
 * Turns symbolic states into records of storage handles and back. setProperty has to supply a
 * System first, because that creates the two storages used for storing, loading and comparing.
 * insert stores the parts of a state and links a record into the hash table, while find looks the
 * same parts up without storing them. release counts down and, at zero, unlinks the record and
 * hands it to destroy, which returns the handles and parks the record on the spare list for a
 * later insert.
 */
#include "games/partial/state_storage.h"

#include "games/discrete_hash.h"
#include "runtime/errors.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "zones/data_allocator.h"

namespace zuba {

namespace {
statenode_t* next(statenode_t* node) { return static_cast<statenode_t*>(node->next); }
}  // namespace

std::shared_ptr<POZubaStateStorage> makeStateStorage()
{
    return std::make_shared<POZubaStateStorage>(POZubaStateStorage::Token{});
}

POZubaStateStorage::~POZubaStateStorage()
{
    for (uint64_t b = 0; b < table.getBucketCount(); ++b) {
        ChainedHashNode* node = table.takeBucket(b);
        while (node != nullptr) {
            auto* record = static_cast<statenode_t*>(node);
            // Step on before destroy, which overwrites next to chain the record onto the spare
            // list.
            node = node->next;
            destroy(record);
        }
    }
    // The loop above has moved the table's records here too, so this one pass deletes both those
    // and the records freed earlier.
    while (spare != nullptr) {
        statenode_t* record = spare;
        spare = next(record);
        delete record;
    }
}

void POZubaStateStorage::setProperty(const pipeline::Property& property)
{
    if (auto* given = property.as(pipeline::keys::SYSTEM)) {
        // Stored records hold handles of the present storages, which new storages could not
        // resolve, so the System may change only while the table is empty.
        if (table.size() != 0) throw Bug("Cannot change the System of a state storage in use");
        system = *given;
        dimension = static_cast<uint32_t>(system->clocks.size());
        discrete = storage::makeDiscreteStorage(system->shared_from_this(), DiscreteRepresentation::compressed);
        zones = storage::makeZoneStorage(std::make_shared<base::DataAllocator>(), 0, storage::ZoneStorageKind::copy16);
    }
}

void POZubaStateStorage::requireSystem() const
{
    if (system == nullptr) throw Bug("State storage used before it has a System");
}

uint32_t POZubaStateStorage::hashOf(const SymbolicState& state)
{
    requireSystem();
    return discreteHashes(*discrete, state).entry;
}

statenode_t* POZubaStateStorage::insert(const SymbolicState& state)
{
    requireSystem();
    if (state.zone.isEmpty()) throw Bug("Cannot store an empty zone");
    const DiscreteHashes h = discreteHashes(*discrete, state);
    const dbm::dbm_t& zone = state.zone.const_dbmt();

    // Reuse a freed record if there is one. Its fields still hold the values of its last use, so
    // each is set again below.
    statenode_t* node = spare;
    if (node != nullptr) spare = next(node);
    else node = new statenode_t;
    node->next = nullptr;
    node->hash = h.entry;
    node->observation = state.partitionTag;
    node->references = 1;
    // Cleared before the first store, so that if one throws, the catch block does not release
    // handles left from the record's previous use.
    node->integers = 0;
    node->metas = 0;
    node->locations = 0;
    try {
        node->integers = discrete->storeVariables(state, h.integers, false).handle;
        node->metas = discrete->storeMetaVariables(state, metaHash(state), false).handle;
        node->locations = discrete->storeLocations(state, h.locations, false).handle;
        // The zone goes last: if this throws there is no zone handle to give back, and the catch
        // block need only undo the discrete parts.
        node->zone = zones->store(zone, zoneHash(zone));
    } catch (...) {
        discrete->releaseVariables(node->integers);
        discrete->releaseMetaVariables(node->metas);
        discrete->releaseLocations(node->locations);
        node->next = spare;
        spare = node;
        throw;
    }
    // Linked only when all handles are set, so a failed insert leaves the table as it was.
    table.insert(node);
    return node;
}

SymbolicState* POZubaStateStorage::load(const statenode_t* node)
{
    requireSystem();
    SymbolicState* state = SymbolicState::create(system);
    // Until the return nobody else holds the pooled state, so a failing load must recycle it here.
    try {
        discrete->loadLocations(*state, node->locations);
        discrete->loadVariables(*state, node->integers);
        discrete->loadMetaVariables(*state, node->metas);
        dbm::dbm_t zone(dimension);
        zones->load(zone, node->zone);
        state->zone = zone;
    } catch (...) {
        SymbolicState::recycle(state);
        throw;
    }
    state->partitionTag = node->observation;
    return state;
}

// Gives back the four handles and keeps the record for reuse. It does not touch the table, so the
// record must already be out of its bucket.
void POZubaStateStorage::destroy(statenode_t* node) noexcept
{
    discrete->releaseVariables(node->integers);
    discrete->releaseMetaVariables(node->metas);
    discrete->releaseLocations(node->locations);
    zones->release(node->zone);
    node->next = spare;
    spare = node;
}

void POZubaStateStorage::release(statenode_t* node)
{
    if (--node->references > 0) return;
    // Unlink first: the bucket chain runs through next, which destroy redirects to the spare list.
    table.remove(node);
    destroy(node);
}

statenode_t* POZubaStateStorage::find(const SymbolicState& state)
{
    requireSystem();
    const DiscreteHashes h = discreteHashes(*discrete, state);
    const storage::StoreResult ints = discrete->storeVariables(state, h.integers, true);
    // A part that is not in the storage cannot belong to a stored record, so the search ends
    // without walking the bucket.
    if (!ints.found) return nullptr;
    const storage::StoreResult locs = discrete->storeLocations(state, h.locations, true);
    if (!locs.found) return nullptr;
    const dbm::dbm_t& zone = state.zone.const_dbmt();
    for (auto* p = static_cast<statenode_t*>(table.bucketOf(h.entry)); p != nullptr; p = next(p)) {
        // Equal parts share a handle, so comparing handles compares contents. The zone relation is
        // worked out only for records that pass these integer tests.
        if (p->hash == h.entry && p->locations == locs.handle && p->integers == ints.handle &&
            zones->relation(zone, p->zone) == dbm::dbm_EQUAL) {
            return p;
        }
    }
    return nullptr;
}

statenode_t* POZubaStateStorage::findOrInsert(const SymbolicState& state)
{
    if (statenode_t* found = find(state)) {
        // Both paths give the caller one reference: a record found with count 1 goes to 2, and a
        // new one starts at 1.
        ++found->references;
        return found;
    }
    return insert(state);
}

dbm::relation_t POZubaStateStorage::relation(const SymbolicState& state, const statenode_t* node)
{
    requireSystem();
    if (!discrete->equalLocations(state, node->locations) || !discrete->equalVariables(state, node->integers)) {
        return dbm::dbm_DIFFERENT;
    }
    return zoneRelation(state, node);
}

dbm::relation_t POZubaStateStorage::zoneRelation(const SymbolicState& state, const statenode_t* node)
{
    requireSystem();
    return zones->relation(state.zone.const_dbmt(), node->zone);
}

dbm::relation_t POZubaStateStorage::storedRelation(const statenode_t* a, const statenode_t* b)
{
    requireSystem();
    return zones->relation(a->zone, b->zone);
}

dbm::relation_t POZubaStateStorage::dbmRelation(const dbm::raw_bound_t* matrix, const statenode_t* node)
{
    requireSystem();
    // A raw matrix does not carry its size, so the System's clock count is passed along; the
    // matrix must have that dimension.
    return zones->relation(matrix, dimension, node->zone);
}

void POZubaStateStorage::loadZone(dbm::fed_t& out, const statenode_t* node)
{
    if (node == nullptr) return;
    requireSystem();
    dbm::dbm_t zone(dimension);
    zones->load(zone, node->zone);
    // Replaces the old content only after the load succeeded, so an exception leaves out
    // unchanged.
    out = zone;
}

}  // namespace zuba
